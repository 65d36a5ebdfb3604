/*
 * Builds and paints the controls of a settings panel: a segmented choice, an on/off switch with
 * its text, and a captioned slider over equal steps. Colours and sizes come from one shared style,
 * so layout and paint code work with the same numbers. A user's input travels up from the inner Qt
 * button or slider and leaves as one signal of the surrounding widget. State set by code stays
 * silent: the segments and the switch report clicks only, and the slider's signals are blocked
 * while its value is set. An owner can therefore show stored settings without hearing them back as
 * changes.
 */
#include "remote/workspace/connection_settings_parts.h"

#include "remote/workspace/workspace_style.h"

#include "ui/dialog_card.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// Colours come from the dark palette whatever theme is active, and are copied once, when the
// single instance is built.
struct SettingsControlsStyle {
    QColor trough = workspaceStyle().segmentTrough;
    QColor selectedFrom = paletteFor(ThemeMode::dark).primary;
    QColor selectedTo = paletteFor(ThemeMode::dark).secondary;
    QColor selectedLabel = paletteFor(ThemeMode::dark).onAccent;
    QColor label = paletteFor(ThemeMode::dark).panelMutedText;
    QColor hoverLabel = paletteFor(ThemeMode::dark).panelText;
    QColor switchOff = paletteFor(ThemeMode::dark).panelBorder;
    QColor knob = workspaceStyle().knob;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    QColor title = paletteFor(ThemeMode::dark).panelTitle;
    QColor subtitle = paletteFor(ThemeMode::dark).panelMutedText;
    int segmentHeight = 36;
    int segmentPadding = 12;
    int segmentLabelPixelSize = 13;
    // Used as the trough's margin and spacing, and taken off the segment's height and radius as
    // well; changing it moves all of these together.
    int troughInset = 3;
    qreal segmentRadius = 10;
    QSize switchSize = QSize(44, 24);
    int knobInset = 3;
    int titlePixelSize = 14;
    int subtitlePixelSize = 12;
    int valueTextWidth = 64;
};

const SettingsControlsStyle &controlsStyle()
{
    // Built on the first call rather than at program start, so the palette and style functions
    // don't run during static initialisation.
    static const SettingsControlsStyle s;
    return s;
}

// Shared by sizeHint() and paintEvent(): text measured in one font and painted in another would be
// cut off or leave gaps.
QFont segmentFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(controlsStyle().segmentLabelPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

SegmentButton::SegmentButton(const QString &label, QWidget *parent) : PaintedButton(parent)
{
    setText(label);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    const SettingsControlsStyle &s = controlsStyle();
    // The height is what the trough leaves inside its margins: 36 - 2 * 3 = 30.
    return {QFontMetrics(segmentFont(font())).horizontalAdvance(text()) + 2 * s.segmentPadding,
            s.segmentHeight - 2 * s.troughInset};
}

QSize SegmentButton::minimumSizeHint() const
{
    // Leaves the label's width out (2 * 12 = 24 pixels), so a narrow panel can squeeze the
    // segments; paintEvent() then elides the text.
    return {2 * controlsStyle().segmentPadding, sizeHint().height()};
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    const SettingsControlsStyle &s = controlsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel keeps the antialiased edge inside the widget, where it isn't clipped.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // 10 - 3 = 7: the pill's corner runs parallel to the trough's corner around it.
    const qreal radius = s.segmentRadius - s.troughInset;
    if (isChecked()) {
        QLinearGradient gradient(pill.topLeft(), pill.topRight());
        gradient.setColorAt(0, s.selectedFrom);
        gradient.setColorAt(1, s.selectedTo);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(pill, radius, radius);
    }
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // A 2 pixel pen reaches 1 pixel to each side of its path, so the inset of 1 puts the
        // ring's outer edge on the pill's edge.
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), radius, radius);
    }
    const QFont font = segmentFont(this->font());
    painter.setFont(font);
    painter.setPen(isChecked() ? s.selectedLabel : (isHovered() ? s.hoverLabel : s.label));
    // Leaves about 4 pixels free on each side; the lower bound keeps the text width from going
    // negative in a segment narrower than 8.
    painter.drawText(pill, Qt::AlignCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, std::max(0, width() - 8)));
}

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    const SettingsControlsStyle &s = controlsStyle();
    m_group->setExclusive(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(s.troughInset, s.troughInset, s.troughInset, s.troughInset);
    row->setSpacing(s.troughInset);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new SegmentButton(labels.at(i), this);
        // The explicit id makes button(), checkedId() and idClicked work in segment indexes;
        // without it the group would assign negative ids of its own.
        m_group->addButton(button, i);
        row->addWidget(button, 1);
    }
    setFixedHeight(s.segmentHeight);
    // The group has already checked the button when this arrives, so checkedId() can't tell a
    // repeated click from a change. m_selected still holds the earlier choice and can.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // An exclusive group keeps the clicked segment checked; only a change of segment counts.
        if (id == m_selected) {
            return;
        }
        // Stored before the signal, so a slot that calls setSelectedIndex() in response has the
        // last word.
        m_selected = id;
        Q_EMIT segmentChosen(id);
    });
}

void SegmentedControl::setSelectedIndex(int index)
{
    QAbstractButton *button = m_group->button(index);
    if (button == nullptr) {
        return;
    }
    button->setChecked(true);
    // Must follow the shown segment. With 0 chosen and 2 then shown by code, a stale 0 here would
    // make a click on segment 0 look like a repeat and go unreported.
    m_selected = index;
}

int SegmentedControl::selectedIndex() const
{
    // Gives -1 until a segment is checked; the constructor selects none.
    return m_group->checkedId();
}

SegmentButton *SegmentedControl::segment(int index) const
{
    // The cast holds because the constructor puts nothing but SegmentButtons into the group. An
    // index without a segment gives null.
    return static_cast<SegmentButton *>(m_group->button(index));
}

int SegmentedControl::count() const
{
    return int(m_group->buttons().size());
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    const SettingsControlsStyle &s = controlsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(s.trough);
    painter.drawRoundedRect(QRectF(rect()), s.segmentRadius, s.segmentRadius);
}

SwitchToggle::SwitchToggle(QWidget *parent) : PaintedButton(parent)
{
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const
{
    return controlsStyle().switchSize;
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    const SettingsControlsStyle &s = controlsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    if (isChecked()) {
        QLinearGradient gradient(track.topLeft(), track.topRight());
        gradient.setColorAt(0, s.selectedFrom);
        gradient.setColorAt(1, s.selectedTo);
        painter.setBrush(gradient);
    } else {
        painter.setBrush(s.switchOff);
    }
    painter.drawRoundedRect(track, radius, radius);
    // At 44 x 24 the track is 43 x 23 and the knob 23 - 2 * 3 = 17 wide. Its left edge is at 0.5 +
    // 3 = 3.5 when off and at 43.5 - 3 - 17 = 23.5 when on.
    const qreal knob = track.height() - 2 * s.knobInset;
    const qreal x = isChecked() ? track.right() - s.knobInset - knob : track.left() + s.knobInset;
    painter.setBrush(s.knob);
    painter.drawEllipse(QRectF(x, track.top() + s.knobInset, knob, knob));
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

SwitchRow::SwitchRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_toggle(new SwitchToggle(this))
{
    const SettingsControlsStyle &s = controlsStyle();
    // The toggle has no text of its own, so a screen reader needs the title from here.
    m_toggle->setAccessibleName(title);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(makeDialogLabel(title, s.titlePixelSize, true, s.title, this));
    text->addWidget(makeDialogLabel(subtitle, s.subtitlePixelSize, false, s.subtitle, this));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    row->addLayout(text, 1);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // clicked, not toggled: shown states set by the dialog are not user changes.
    connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) { Q_EMIT switched(on); });
}

void SwitchRow::setOn(bool on)
{
    m_toggle->setChecked(on);
}

// At least one division is kept, because valueOfStep() divides by the count: 0 or a negative
// number becomes 1, a slider with just its two ends.
SliderRow::SliderRow(double minimum, double maximum, int divisions, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_divisions(std::max(1, divisions)),
      m_caption(makeDialogLabel(QString(), controlsStyle().titlePixelSize, true, controlsStyle().title, this)),
      m_valueText(makeDialogLabel(QString(), controlsStyle().subtitlePixelSize, false, controlsStyle().subtitle, this)),
      m_slider(new QSlider(Qt::Horizontal, this))
{
    m_valueText->setWordWrap(false);
    m_valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the groove's length steady while the text changes during a drag.
    m_valueText->setFixedWidth(controlsStyle().valueTextWidth);
    m_slider->setRange(0, m_divisions);
    m_slider->setSingleStep(1);
    // Qt's default page step of 10 would carry a slider with few divisions from one end to the
    // other on a single Page Up.
    m_slider->setPageStep(1);
    m_slider->setTracking(true);
    // The handle's negative margins let it stand out of the groove: 4 + 2 * 6 = 16 high, as wide
    // as it is, and round with a radius of 8.
    m_slider->setStyleSheet(
        QStringLiteral(
            "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
            "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
            "QSlider::handle:horizontal { background: %3; width: 16px; margin: -6px 0px; border-radius: 8px; }")
            .arg(cssColour(workspaceStyle().sliderGroove), cssColour(paletteFor(ThemeMode::dark).primary),
                 cssColour(workspaceStyle().knob)));
    auto *sliderLine = new QHBoxLayout;
    sliderLine->setContentsMargins(0, 0, 0, 0);
    sliderLine->setSpacing(8);
    sliderLine->addWidget(m_slider, 1);
    sliderLine->addWidget(m_valueText);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    column->addWidget(m_caption);
    column->addLayout(sliderLine);
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) { Q_EMIT valueChanged(valueOfStep(step)); });
    m_slider->installEventFilter(this);
}

bool SliderRow::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel scrolls the panel unless the slider was picked first: a slider passing under the
    // pointer mid-scroll must not change (and send) a setting.
    if (watched == m_slider && event->type() == QEvent::Wheel && !m_slider->hasFocus()) {
        // Both lines are needed: returning true keeps the event from the slider, and the ignored
        // flag lets Qt offer it to the parent widgets.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the thumb only. The text beside it stays as it was until setValueText() is called.
void SliderRow::setValue(double value)
{
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(stepOf(value));
}

void SliderRow::setCaption(const QString &caption)
{
    m_caption->setText(caption);
    m_slider->setAccessibleName(caption);
}

void SliderRow::setValueText(const QString &text)
{
    m_valueText->setText(text);
}

// Steps outside 0..m_divisions land on the nearest end. Rounding to six decimals means that steps
// closer together than a millionth could give equal values.
double SliderRow::valueOfStep(int step) const
{
    const double t = double(std::clamp(step, 0, m_divisions)) / m_divisions;
    const double value = m_minimum + (m_maximum - m_minimum) * t;
    // 0.4 + 0.6 * 1/6 is 0.49999999999999994 in doubles; the step means 0.5.
    return std::round(value * 1e6) / 1e6;
}

// Inverse of valueOfStep(), rounding to the nearest step. In a range of 0.4 to 1.0 with 6
// divisions, 0.72 gives t = 0.533 and 3.2 steps, so step 3, which reads back as 0.7.
int SliderRow::stepOf(double value) const
{
    // NaN, either infinity and an empty or reversed range all give step 0; std::clamp needs
    // ordered bounds, and equal bounds would divide by zero below.
    if (!std::isfinite(value) || m_maximum <= m_minimum) {
        return 0;
    }
    const double t = (std::clamp(value, m_minimum, m_maximum) - m_minimum) / (m_maximum - m_minimum);
    return std::clamp(int(std::lround(t * m_divisions)), 0, m_divisions);
}

} // namespace lumo

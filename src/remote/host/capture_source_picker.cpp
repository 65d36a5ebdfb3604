/*
 * Draws the card where the user picks a screen or window to share, and turns clicks and keys into
 * one answer. Control runs in a loop: a chip or tile calls into the list object, the list emits
 * changed(), and rebuild() derives the chips, body page, tiles, share button and Tab order from
 * the list's state again. Showing the card schedules the first listing. The ways out meet in
 * finish(), which lets the first one through and drops the rest. The function at the end puts the
 * card on an overlay route and turns its signal into the result of a coroutine.
 */
#include "remote/host/capture_source_picker.h"

#include "core/async.h"
#include "ui/button_action.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/glyphs.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/painted_button.h"
#include "ui/theme.h"
#include "remote/host/capture_source_tile.h"
#include "remote/host/host_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcCapturePicker, "lumo.remote.host.picker")

namespace {

// Colours come from the dark palette whatever theme the app is in, and are read once, when the
// object is built. Sizes are in pixels.
struct PickerStyle {
    QColor accent = paletteFor(ThemeMode::dark).primary;
    QColor onAccent = paletteFor(ThemeMode::dark).onAccent;
    QColor title = dialogCardLook().title;
    QColor message = dialogCardLook().message;
    QColor chipBorder = paletteFor(ThemeMode::dark).panelBorder;
    QColor chipLabel = paletteFor(ThemeMode::dark).panelLabel;
    QColor iconHover = hostStyle().pickerHover;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    int padding = dialogCardLook().padding;
    int titlePixelSize = 18;
    int messagePixelSize = 14;
    int sectionGap = 16;
    int chipHeight = 32;
    int chipPadding = 14;
    int chipPixelSize = 13;
    int chipSpacing = 8;
    int closeSize = 32;
    int closeGlyph = 18;
    int spinnerSize = 36;
    int spinnerTurnMs = 1000;
    int gridSpacing = 8;
    int screenColumns = 2;
    int windowColumns = 3;
    qreal disabledOpacity = 0.45;
    // The %1 takes the handle colour. Zero-height line controls remove the arrow buttons, and
    // transparent pages leave only the handle visible.
    QString scrollBarStyle =
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(cssColour(paletteFor(ThemeMode::dark).scrollHandle));
};

// Built on the first call and shared from then on, so a later change in the palette or card look
// does not reach it.
const PickerStyle &pickerStyle()
{
    static const PickerStyle s;
    return s;
}

// "Tum ekran" / "Pencere": a pill, filled with the accent while it stands for the current type.
class TypeChip final : public PaintedButton {
public:
    // Being checkable makes Qt toggle the chip on a click, which the picker's click handler then
    // corrects. The fixed policy keeps the pill at its sizeHint().
    TypeChip(const QString &label, QWidget *parent) : PaintedButton(parent)
    {
        setText(label);
        setCheckable(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Measures with the same bold font that paintEvent() draws with; the widget's plain font would
    // give too narrow a pill. A label 60 px wide gives 60 + 2 * 14 = 88 by 32.
    [[nodiscard]] QSize sizeHint() const override
    {
        const PickerStyle &s = pickerStyle();
        const QFontMetrics metrics(labelFont());
        return {metrics.horizontalAdvance(text()) + 2 * s.chipPadding, s.chipHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PickerStyle &s = pickerStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px border on the outermost pixels, so it stays sharp
        // and is not cut off. A 32 px chip gets a 31 px pill with a radius of 15.5.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = pill.height() / 2;
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.accent);
        } else {
            painter.setPen(QPen(s.chipBorder, 1));
            painter.setBrush(isHovered() ? s.iconHover : QColor(Qt::transparent));
        }
        painter.drawRoundedRect(pill, radius, radius);
        if (showsFocusRing()) {
            painter.setPen(QPen(s.focusRing, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring shrinks its radius by the same 1.5 as its inset, so its round ends stay
            // concentric with the pill's: 15.5 becomes 14.
            painter.drawRoundedRect(pill.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
        }
        painter.setFont(labelFont());
        painter.setPen(isChecked() ? s.onAccent : s.chipLabel);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Shared by sizeHint() and paintEvent(); if the two used different fonts, the text would no
    // longer fit its pill.
    [[nodiscard]] QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(pickerStyle().chipPixelSize);
        f.setBold(true);
        return f;
    }
};

// The close cross of the title row; named by its tooltip.
class CloseButton final : public PaintedButton {
public:
    explicit CloseButton(QWidget *parent) : PaintedButton(parent)
    {
        setToolTip(QStringLiteral("Kapat"));
        setFixedSize(pickerStyle().closeSize, pickerStyle().closeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PickerStyle &s = pickerStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc behind the cross answers to hover, press and keyboard focus alike, but gets an
        // outline only for focus.
        if (isHovered() || isDown() || showsFocusRing()) {
            painter.setPen(showsFocusRing() ? QPen(s.focusRing, 1.5) : QPen(Qt::NoPen));
            painter.setBrush(s.iconHover);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // The centre is taken from a QRectF because QRect::center() rounds down to whole pixels.
        // In the 32 px button it is 16, so the 18 px glyph spans 7 to 25; with QRect it would sit
        // one pixel too far up and left.
        const QRectF box(QRectF(rect()).center() - QPointF(s.closeGlyph / 2.0, s.closeGlyph / 2.0),
                         QSizeF(s.closeGlyph, s.closeGlyph));
        paintGlyph(painter, Glyph::close, box, s.message);
    }
};

// The turning arc shown while the sources are listed; turns only while visible.
class Spinner final : public QWidget {
public:
    // A loop count of -1 repeats until stop(). The end values 0 and 360 are the same angle, so the
    // jump back at each turn is not seen. Nothing runs yet: showEvent() starts the animation.
    explicit Spinner(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
    {
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(pickerStyle().spinnerTurnMs);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_angle = value.toReal();
            update();
        });
    }

protected:
    // The stacked body shows one page at a time, so switching pages is enough to start and stop
    // the turning; rebuild() needs no calls for it.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_turn->start();
    }

    void hideEvent(QHideEvent *event) override
    {
        m_turn->stop();
        QWidget::hideEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const PickerStyle &s = pickerStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(QRectF(rect()).center() - QPointF(s.spinnerSize / 2.0, s.spinnerSize / 2.0),
                         QSizeF(s.spinnerSize, s.spinnerSize));
        QPen pen(s.accent, 3.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign
        // makes the arc turn clockwise. At 90 degrees it starts at -1440 and spans 4320, three
        // quarters of the circle. The inset of 2 leaves room for half of the 3.5 px pen.
        painter.drawArc(box.adjusted(2, 2, -2, -2), int(-m_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation *m_turn = nullptr;
    qreal m_angle = 0;
};

} // namespace

// An interval of zero or less falls back to kRefreshInterval, so passing 0 ms refreshes every 3000
// ms instead of without pause.
CaptureSourcePicker::CaptureSourcePicker(DesktopCapturer &capturer, std::chrono::milliseconds refreshInterval,
                                         QWidget *parent)
    : QWidget(parent),
      m_list(new CaptureSourceList(capturer, refreshInterval.count() > 0 ? refreshInterval : kRefreshInterval, this))
{
    const PickerStyle &s = pickerStyle();
    setObjectName(QStringLiteral("captureSourcePicker"));
    setMaximumSize(kMaxWidth, kMaxHeight);

    auto *title =
        makeDialogLabel(QStringLiteral("Paylasmak istediginizi secin"), s.titlePixelSize, true, s.title, this);
    title->setObjectName(QStringLiteral("captureSourcePickerTitle"));
    m_close = new CloseButton(this);
    m_close->setObjectName(QStringLiteral("captureSourcePickerClose"));
    connect(m_close, &QAbstractButton::clicked, this, [this] { runButtonAction([this] { cancel(); }); });

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);

    m_screenChip = new TypeChip(QStringLiteral("Tum ekran"), this);
    m_screenChip->setObjectName(QStringLiteral("captureSourceChipScreen"));
    m_windowChip = new TypeChip(QStringLiteral("Pencere"), this);
    m_windowChip->setObjectName(QStringLiteral("captureSourceChipWindow"));
    const std::pair<QAbstractButton *, CaptureSourceType> chips[] = {{m_screenChip, CaptureSourceType::screen},
                                                                     {m_windowChip, CaptureSourceType::window}};
    for (const auto &[chip, type] : chips) {
        // The handler captures its own copy of the type, since the loop variables are gone by the
        // time a click arrives.
        connect(chip, &QAbstractButton::clicked, this, [this, type] {
            runButtonAction([this, type] {
                chooseType(type);
                // A click toggles the checkable chip; the current type decides what shows checked.
                m_screenChip->setChecked(sourceType() == CaptureSourceType::screen);
                m_windowChip->setChecked(sourceType() == CaptureSourceType::window);
            });
        });
    }
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(s.chipSpacing);
    chipRow->addWidget(m_screenChip);
    chipRow->addWidget(m_windowChip);
    chipRow->addStretch();

    m_body = new QStackedWidget(this);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_spinner = new Spinner(m_body);
    m_message = makeDialogLabel(QString(), s.messagePixelSize, false, s.message, m_body);
    m_message->setObjectName(QStringLiteral("captureSourcePickerMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutTiles() sizes the grid itself; a resizable widget would have its size overruled by the
    // scroll area.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(s.scrollBarStyle);
    // Made without a parent because setWidget() below takes ownership of it.
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("captureSourceGrid"));
    m_scroll->setWidget(m_grid);
    // setWidget turns the fill on; the card's own colour shows through instead.
    m_grid->setAutoFillBackground(false);
    // The viewport gets its real width only once the card is laid out, and loses some when the
    // scroll bar appears. eventFilter() lays the tiles out again at each such resize.
    m_scroll->viewport()->installEventFilter(this);
    m_body->addWidget(m_spinner);
    m_body->addWidget(m_message);
    m_body->addWidget(m_scroll);

    m_cancel = new DialogActionButton(QStringLiteral("Iptal"), true, this);
    m_cancel->setObjectName(QStringLiteral("captureSourcePickerCancel"));
    m_cancel->setOnTap([this] { cancel(); });
    m_share = new DialogActionButton(QStringLiteral("Paylas"), false, this);
    m_share->setObjectName(QStringLiteral("captureSourcePickerShare"));
    m_share->setOnTap([this] { confirm(); });
    // The button owns the effect; rebuild() fetches it back through graphicsEffect() to dim the
    // button while nothing is selected.
    m_share->setGraphicsEffect(new QGraphicsOpacityEffect(m_share));
    QHBoxLayout *actions = makeAnswerRow(m_cancel, m_share);

    auto *layout = new QVBoxLayout(this);
    // The buttons keep room for their shadow below them; the bottom padding is shorter by that much.
    layout->setContentsMargins(s.padding, s.padding, s.padding,
                               std::max(0, s.padding - DialogActionButton::kShadowRoom));
    layout->setSpacing(0);
    layout->addLayout(titleRow);
    layout->addSpacing(s.sectionGap);
    layout->addLayout(chipRow);
    layout->addSpacing(s.sectionGap);
    // The body is the one stretching row, so it takes the height left over by the title, chips and
    // buttons.
    layout->addWidget(m_body, 1);
    layout->addSpacing(s.sectionGap);
    layout->addLayout(actions);

    // These two come last because rebuild() touches the chips, body, grid and buttons, which must
    // all exist by then. The list starts out as loading, so the direct call puts up the spinner
    // before anything has been listed.
    connect(m_list, &CaptureSourceList::changed, this, &CaptureSourcePicker::rebuild);
    rebuild();
}

// The base destructor deletes the child widgets and the list after m_tiles and m_tileOrder are
// already gone. A changed() emitted that late must not reach rebuild().
CaptureSourcePicker::~CaptureSourcePicker()
{
    // The tiles go before the list; nothing of it is shown any more.
    disconnect(m_list, nullptr, this, nullptr);
}

QList<CaptureSourceTile *> CaptureSourcePicker::tiles() const
{
    return m_body->currentWidget() == m_scroll ? m_tileOrder : QList<CaptureSourceTile *>();
}

QString CaptureSourcePicker::bodyMessage() const
{
    return m_body->currentWidget() == m_message ? m_message->text() : QString();
}

// Any type other than screen yields the window chip.
QAbstractButton *CaptureSourcePicker::chip(CaptureSourceType type) const
{
    return type == CaptureSourceType::screen ? m_screenChip : m_windowChip;
}

QAbstractButton *CaptureSourcePicker::closeButton() const
{
    return m_close;
}

void CaptureSourcePicker::chooseType(CaptureSourceType type)
{
    m_list->chooseType(type);
}

void CaptureSourcePicker::select(CaptureSource *source)
{
    m_list->select(source);
}

// The selection is a guarded pointer and reads null once its source is destroyed. Without a
// selection nothing happens and the card stays open.
void CaptureSourcePicker::confirm()
{
    if (const QPointer<CaptureSource> source = m_list->selected()) {
        finish(source);
    }
}

// The common path for the close button, "Iptal", Escape, a dismissal asked for by the route and
// the caller's cancel function. A null source stands for no choice.
void CaptureSourcePicker::cancel()
{
    finish(nullptr);
}

void CaptureSourcePicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag keeps the first listing
    // from being started twice. The list is the timer's context object, so a card destroyed before
    // the timer fires drops the call.
    if (m_loadScheduled) {
        return;
    }
    m_loadScheduled = true;
    // The first list follows the first frame, so the dialog appears before the desktop is walked.
    QTimer::singleShot(0, m_list, &CaptureSourceList::start);
}

// The hint equals the maximum size set in the constructor, so the card asks for all it may have
// and a small window can still shrink it.
QSize CaptureSourcePicker::sizeHint() const
{
    return {kMaxWidth, kMaxHeight};
}

bool CaptureSourcePicker::hasHeightForWidth() const
{
    // The card takes its full height (or what the window has), whatever its texts need.
    return false;
}

bool CaptureSourcePicker::focusNextPrevChild(bool next)
{
    // The window's focus chain runs through the page behind as well; walk it and skip everything
    // that isn't a focusable control of this card.
    QWidget *start = focusWidget();
    // With the focus outside the card, the walk starts at the card itself, which lies in the chain
    // but is never picked.
    if (start == nullptr || !isAncestorOf(start)) {
        start = this;
    }
    QWidget *candidate = start;
    // Goes round the chain at most once. The comparison with the start comes after the body, so
    // when the focused control is the only eligible one, it is found again and keeps the focus.
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate != nullptr && candidate != this && isAncestorOf(candidate) && candidate->isVisible() &&
            candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus) != 0) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != nullptr && candidate != start);
    // True even when no control took the focus: Qt then counts the Tab key as handled, and it goes
    // no further.
    return true;
}

void CaptureSourcePicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDialogCard(painter, rect());
}

void CaptureSourcePicker::keyPressEvent(QKeyEvent *event)
{
    // Returning without the base call leaves the event accepted, so Escape does not travel on to
    // the parent. Other keys go to QWidget, which passes them up.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptureSourcePicker::mousePressEvent(QMouseEvent *event)
{
    // A press on the card is not a press on the page or barrier behind it.
    event->accept();
}

// Serves two kinds of watched object: the viewport, whose width decides the cell size, and the
// tiles, whose arrow keys must be caught before the tile handles them. The resize is not
// swallowed, so the scroll area's own handling still runs.
bool CaptureSourcePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        layoutTiles();
    }
    if (event->type() == QEvent::KeyPress) {
        // For anything but a tile the cast gives null, which is never stored in m_tileOrder, so
        // the index is -1 and the key passes through.
        const auto index = m_tileOrder.indexOf(qobject_cast<CaptureSourceTile *>(watched));
        if (index >= 0 && moveAmongTiles(int(index), static_cast<QKeyEvent *>(event)->key())) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CaptureSourcePicker::moveAmongTiles(int from, int key)
{
    // The arrows move through the grid as it is drawn and stop at its edges. A button's own arrow
    // handling walks the Tab order instead, which runs from the last tile to "Iptal": the next
    // Enter would then cancel the share.
    const int columns =
        sourceType() == CaptureSourceType::screen ? pickerStyle().screenColumns : pickerStyle().windowColumns;
    // In three columns, tile 4 leads left to 3, right to 5, up to 1 and down to 7. Left from 3 and
    // right from 5 stay put instead of wrapping to another row.
    int to = from;
    switch (key) {
    case Qt::Key_Left:
        to = from % columns == 0 ? from : from - 1;
        break;
    case Qt::Key_Right:
        to = from % columns == columns - 1 ? from : from + 1;
        break;
    case Qt::Key_Up:
        to = from - columns;
        break;
    case Qt::Key_Down:
        to = from + columns;
        break;
    default:
        return false;
    }
    // Catches moves past the first or last row and into the gap of an unfilled one. With five
    // tiles in three columns, up from 1 gives -2, and both right from 4 (5) and down from 3 (6)
    // miss. The focus then stays, but the arrow still counts as handled.
    if (to >= 0 && to < m_tileOrder.size()) {
        CaptureSourceTile *target = m_tileOrder.at(to);
        target->setFocus(Qt::TabFocusReason);
        m_scroll->ensureWidgetVisible(target);
    }
    return true;
}

void CaptureSourcePicker::finish(QPointer<CaptureSource> result)
{
    // close() succeeds once, which makes it the guard that finished() is emitted a single time. It
    // also ends listing and refreshing before the receiver runs.
    if (!m_list->close()) {
        return;
    }
    qCInfo(lcCapturePicker) << "[CaptureSourcePicker] closed" << (result ? "with a source" : "without a source");
    // Kept last, so nothing here touches the card after its receivers have run.
    Q_EMIT finished(result);
}

void CaptureSourcePicker::rebuild()
{
    m_screenChip->setChecked(sourceType() == CaptureSourceType::screen);
    m_windowChip->setChecked(sourceType() == CaptureSourceType::window);

    // Stays empty while loading or after a failure, so rebuildTiles() then removes all tiles.
    // Loading takes precedence over an error, and an error over an empty list.
    QList<CaptureSource *> shown;
    if (m_list->isLoading()) {
        m_body->setCurrentWidget(m_spinner);
    } else if (const std::optional<QString> error = m_list->errorText()) {
        m_message->setText(*error);
        m_body->setCurrentWidget(m_message);
    } else {
        shown = m_list->shownSources();
        if (shown.isEmpty()) {
            m_message->setText(QStringLiteral("Kaynak bulunamadi."));
            m_body->setCurrentWidget(m_message);
        } else {
            m_body->setCurrentWidget(m_scroll);
        }
    }
    rebuildTiles(shown);

    const bool canShare = !m_list->selected().isNull();
    m_share->setEnabled(canShare);
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_share->graphicsEffect())) {
        effect->setOpacity(canShare ? 1.0 : pickerStyle().disabledOpacity);
        // The effect is switched off at full opacity, so an enabled button is painted directly
        // instead of through an offscreen image.
        effect->setEnabled(!canShare);
    }
    // Runs after rebuildTiles(), since new tiles would otherwise stay at the place in the focus
    // chain where they were created. The signal follows last, when the card matches the list
    // again.
    updateTabOrder();
    Q_EMIT stateChanged();
}

// Moves each tile still needed out of m_tiles, so whatever is left there afterwards has no source
// in the list. With tiles A and B and sources B and C, B is reused, C is created and A is removed.
void CaptureSourcePicker::rebuildTiles(const QList<CaptureSource *> &shown)
{
    // Tiles are kept per source id, so a tile never swaps the source (and thumbnail) it stands for.
    QHash<QString, CaptureSourceTile *> kept;
    QList<CaptureSourceTile *> order;
    const QPointer<CaptureSource> selected = m_list->selected();
    const QString selectedId = selected ? selected->id() : QString();
    for (CaptureSource *source : shown) {
        const QString id = source->id();
        CaptureSourceTile *tile = m_tiles.take(id);
        if (tile == nullptr) {
            tile = new CaptureSourceTile(source, false, {}, m_grid);
            tile->setObjectName(QStringLiteral("captureSourceTile"));
            // Asks the tile for its source at the moment of the tap, because setSource() may have
            // given it another object since.
            tile->setOnTap([this, tile] { select(tile->source()); });
            tile->installEventFilter(this);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            tile->show();
        } else {
            // The id is the same, but the object behind it may be a new one, so the tile is
            // pointed at the current source.
            tile->setSource(source);
        }
        tile->setSelected(id == selectedId);
        kept.insert(id, tile);
        order.append(tile);
    }
    for (CaptureSourceTile *gone : std::as_const(m_tiles)) {
        // Later: the removal may come from inside the tile's own signal handling.
        gone->setSource(nullptr);
        // Deletion waits for the event loop, so the tile must be out of sight, and rid of its
        // source, before then.
        gone->hide();
        gone->deleteLater();
    }
    m_tiles = std::move(kept);
    // Replaced together with m_tiles and before layoutTiles(), which reads it. Tiles awaiting
    // deletion are no longer in it, so the arrow keys cannot reach them.
    m_tileOrder = std::move(order);
    layoutTiles();
}

void CaptureSourcePicker::layoutTiles()
{
    const PickerStyle &s = pickerStyle();
    const int columns = sourceType() == CaptureSourceType::screen ? s.screenColumns : s.windowColumns;
    const int width = m_scroll->viewport()->width();
    // The division rounds down, so a row never exceeds the viewport. At 600 px, three columns give
    // (600 - 16) / 3 = 194 and two give (600 - 8) / 2 = 296. The clamp covers a viewport narrower
    // than its gaps.
    const int cell = std::max(0, (width - (columns - 1) * s.gridSpacing) / columns);
    const auto count = int(m_tileOrder.size());
    // Rounds up to whole rows: seven tiles in three columns give 9 / 3 = 3, and no tiles give 2 /
    // 3 = 0.
    const int rows = (count + columns - 1) / columns;
    // There is one gap fewer than there are rows: three rows of 194 make 582 + 16 = 598. Without
    // the check, zero rows would give a negative height.
    const int height = rows > 0 ? rows * cell + (rows - 1) * s.gridSpacing : 0;
    m_grid->resize(width, height);
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Cells are square and one step apart, a step being a cell plus its gap. In three columns
        // of 194, tile 4 is in row 1, column 1, and starts at 202, 202.
        m_tileOrder.at(i)->setGeometry(column * (cell + s.gridSpacing), row * (cell + s.gridSpacing), cell, cell);
    }
}

void CaptureSourcePicker::updateTabOrder()
{
    QList<QWidget *> chain{m_close, m_screenChip, m_windowChip};
    for (CaptureSourceTile *tile : std::as_const(m_tileOrder)) {
        chain.append(tile);
    }
    chain.append(m_cancel);
    chain.append(m_share);
    // setTabOrder() places its second widget right after its first, so the pairs must be linked
    // from front to back. Two tiles make a chain of seven and six calls.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
    }
}

// A QCoro task starts running at once, so the context and host are used before the first
// suspension. The failure branches post null instead of returning early, so every outcome passes
// through the same await at the end.
QCoro::Task<QPointer<CaptureSource>> showCaptureSourcePicker(QWidget *context, QPointer<DesktopCapturer> capturer,
                                                             PickerCancel cancel,
                                                             std::chrono::milliseconds refreshInterval)
{
    DialogAnswer<QPointer<CaptureSource>> answer;
    const std::function<void(QPointer<CaptureSource>)> post = answer.poster();
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcCapturePicker) << "[CaptureSourcePicker] no content area to show the picker in";
        post(nullptr);
    } else if (capturer.isNull()) {
        qCWarning(lcCapturePicker) << "[CaptureSourcePicker] no capturer to list sources with";
        post(nullptr);
    } else {
        auto *picker = new CaptureSourcePicker(*capturer, refreshInterval);
        OverlayDialogBehaviour behaviour;
        behaviour.cardWidth = CaptureSourcePicker::kMaxWidth;
        // Only the card's own controls and Escape close it.
        behaviour.barrierDismisses = false;
        behaviour.escapeDismisses = true;
        auto *route = new OverlayDialogRoute(picker, behaviour, [post] { post(nullptr); });
        // The route only asks for the dismissal; sending it through cancel() keeps it under the
        // same once-only guard as the card's buttons.
        QObject::connect(route, &OverlayDialogRoute::dismissRequested, picker, &CaptureSourcePicker::cancel);
        // The source travels as a guarded pointer captured by value, so one destroyed before the
        // route runs the callback arrives as null.
        QObject::connect(
            picker, &CaptureSourcePicker::finished, route,
            [route, post](const QPointer<CaptureSource> &source) { route->finish([post, source] { post(source); }); });
        host->insert(route, OverlayFit::fill);
        route->open(picker->chip(picker->sourceType()));
        // Filled only when a picker is really put up. The function holds the card by guarded
        // pointer and checks isClosed(), so calling it after the answer, or after the card is
        // gone, does nothing.
        if (cancel) {
            *cancel = [guarded = QPointer<CaptureSourcePicker>(picker)] {
                if (guarded && !guarded->isClosed()) {
                    guarded->cancel();
                }
            };
        }
    }
    auto awaiter = answer.awaiter();
    co_return co_await awaiter;
}

} // namespace lumo

/*
 * Builds the modal panel that edits one session's connection settings and waits until it is
 * closed. The coroutine at the end puts the card on an overlay route and suspends; the card works
 * on its own copy of the settings. A control's signal becomes an edit, the edit makes a new
 * settings value, that value replaces the copy and goes to the store callback, and then the
 * controls are redrawn from the copy. Changes are therefore stored as they are made, and closing
 * the panel only ends the wait: there is no cancel that takes them back.
 */
#include "remote/workspace/connection_settings_dialog.h"

#include "core/async.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/dialog_card_widget.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "remote/workspace/connection_settings_parts.h"
#include "remote/session/session_code_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcConnectionSettings, "lumo.remote.workspace.settings")

namespace {

// Sizes are in pixels. sectionSpacing is the whole gap above a section heading, with the column's
// ordinary rowSpacing counted in it, so it should stay at or above rowSpacing.
struct SettingsPanelStyle {
    int cardWidth = 620;
    int windowMargin = 16; // barrier visible above and below a card taller than the window
    int sectionPixelSize = 15;
    QColor section = paletteFor(ThemeMode::dark).secondary;
    int labelPixelSize = 14;
    QColor label = paletteFor(ThemeMode::dark).panelTitle;
    int rowSpacing = 10;
    int sectionSpacing = 22;
    int closeButtonWidth = 120;
};

// Built on the first call, not at program start, so the palette is not asked for its colours
// during static initialisation.
const SettingsPanelStyle &panelStyle()
{
    static const SettingsPanelStyle s;
    return s;
}

// Fixed notation with a point whatever the locale: 1 gives "1.00" and 1.256 gives "1.26".
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// resolutionScale as a whole percentage; clamped before converting, whatever was stored.
int percentOf(double scale)
{
    // NaN and the infinities have no whole percentage to show, and lround gives no defined result
    // for them, so they read as 0.
    if (!std::isfinite(scale)) {
        return 0;
    }
    // Rounded, not truncated: 0.58 * 100 comes out just under 58 in doubles and would otherwise
    // show as 57. A stored 12.0 is clamped to 10 and shows as 1000.
    return int(std::lround(std::clamp(scale, 0.0, 10.0) * 100));
}

// targetFps := the slider value divided by 5, rounded, times 5.
int fpsOf(double sliderValue)
{
    // 37.4 / 5 is 7.48, which rounds to 7 and gives 35; 37.5 / 5 is 7.5, which lround takes away
    // from zero to 8 and gives 40.
    return int(std::lround(std::clamp(sliderValue, 0.0, 1000.0) / 5)) * 5;
}

// Nearest whole number within low..high. Clamping comes first, so the rounded value fits an int;
// low must not exceed high, as std::clamp requires.
int wholeOf(double sliderValue, int low, int high)
{
    return int(std::lround(std::clamp(sliderValue, double(low), double(high))));
}

// The mode as written in the label above the clipboard segments; the segments have their own texts
// in buildControls. There is no default case, so compilers that check enum switches can point out
// an enumerator added later.
QString clipboardModeText(ClipboardSyncMode mode)
{
    switch (mode) {
    case ClipboardSyncMode::disabled:
        return QStringLiteral("Kapali");
    case ClipboardSyncMode::bidirectional:
        return QStringLiteral("Cift Yon");
    case ClipboardSyncMode::hostToViewer:
        return QStringLiteral("Host -> Viewer");
    case ClipboardSyncMode::viewerToHost:
        return QStringLiteral("Viewer -> Host");
    }
    // Reached only for a value that matches no enumerator; the label then ends after its colon.
    return {};
}

QString audioProfileText(AudioQualityProfile profile)
{
    switch (profile) {
    case AudioQualityProfile::low:
        return QStringLiteral("Dusuk");
    case AudioQualityProfile::medium:
        return QStringLiteral("Orta");
    case AudioQualityProfile::high:
        return QStringLiteral("Yuksek");
    }
    return {};
}

// These three tables tie a segment's position to its value. Their order must match the labels and
// object names given in buildControls: position 1 of kClipboardModes is bidirectional, and the
// second clipboard segment is "Cift Yon". Reordering one side alone would store a different value
// from the one the user picked.
constexpr ConnectionQualityProfile kProfiles[] = {ConnectionQualityProfile::fast, ConnectionQualityProfile::balanced,
                                                  ConnectionQualityProfile::quality};
constexpr ClipboardSyncMode kClipboardModes[] = {ClipboardSyncMode::disabled, ClipboardSyncMode::bidirectional,
                                                 ClipboardSyncMode::hostToViewer, ClipboardSyncMode::viewerToHost};
constexpr AudioQualityProfile kAudioProfiles[] = {AudioQualityProfile::low, AudioQualityProfile::medium,
                                                  AudioQualityProfile::high};

// The reverse of valueAt, used when a stored value has to select its segment. A value that is not
// in the table gives -1.
template <typename T, size_t N>
int indexIn(const T (&values)[N], T value)
{
    const auto *found = std::find(std::begin(values), std::end(values), value);
    return found == std::end(values) ? -1 : int(found - std::begin(values));
}

// The index a segmented control reported, as one of `values`; none for an index outside them.
template <typename T, size_t N>
std::optional<T> valueAt(const T (&values)[N], int index)
{
    if (index < 0 || index >= int(N)) {
        return std::nullopt;
    }
    return values[index];
}

// Names go to segments by position. The index advances even where the control has no segment, so a
// missing one does not shift the names after it.
void nameSegments(SegmentedControl *control, std::initializer_list<const char *> names)
{
    int i = 0;
    for (const char *name : names) {
        if (SegmentButton *segment = control->segment(i++)) {
            segment->setObjectName(QLatin1String(name));
        }
    }
}

// The panel's card. It edits a copy of the tab's settings and hands every change to the
// workspace at once; what it shows is always rebuilt from that copy.
class ConnectionSettingsCard final : public DialogCardWidget {
public:
    // The order matters: buildControls needs m_content and m_column, and refresh comes last
    // because it uses the control pointers that buildControls sets. Nothing is stored during
    // construction; the first call to the store follows a change to a control.
    ConnectionSettingsCard(const QString &code, SessionSettings initial,
                           std::function<void(const SessionSettings &)> store, std::function<void()> close)
        : m_current(std::move(initial)), m_store(std::move(store)), m_close(std::move(close))
    {
        const DialogCardLook &look = dialogCardLook();
        setObjectName(QStringLiteral("connectionSettingsDialog"));

        m_title = makeDialogLabel(QStringLiteral("Baglanti Ayarlari (") + formatSessionCode(code) + QLatin1Char(')'),
                                  look.titlePixelSize, true, look.title, this);
        m_title->setObjectName(QStringLiteral("connectionSettingsTitle"));

        // Has no parent until setWidget below hands it to the scroll area, which then owns it
        // together with the controls created inside it.
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("connectionSettingsContent"));
        m_column = new QVBoxLayout(m_content);
        m_column->setContentsMargins(0, 0, 8, 0);
        m_column->setSpacing(panelStyle().rowSpacing);
        buildControls();
        // Takes up spare height below the last row, so the rows keep their spacing when the column
        // is shorter than the viewport.
        m_column->addStretch();

        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("connectionSettingsScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Keeps the scroll area itself from becoming a Tab stop between the controls.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidgetResizable(true);
        m_scroll->setWidget(m_content);
        // setWidget turns the column's background on; the card paints it.
        m_content->setAutoFillBackground(false);
        m_scroll->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setStyleSheet(
            QStringLiteral("QScrollArea { background: transparent; }"
                           "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                .arg(cssColour(paletteFor(ThemeMode::dark).scrollHandle)));

        m_closeButton = new DialogActionButton(QStringLiteral("Kapat"), true, this);
        m_closeButton->setObjectName(QStringLiteral("connectionSettingsCloseButton"));
        m_closeButton->setFixedWidth(panelStyle().closeButtonWidth);
        // The callback is tested first because calling an empty std::function throws.
        m_closeButton->setOnTap([this] {
            if (m_close) {
                m_close();
            }
        });

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(look.padding, look.padding, look.padding,
                                   std::max(0, look.padding - DialogActionButton::kShadowRoom));
        // This spacing and the margins above are repeated in sizeHint, which adds up the same 16s
        // and the same reduced bottom padding. Change both together, or the card asks for a height
        // that does not fit its layout.
        layout->setSpacing(16);
        layout->addWidget(m_title);
        // The scroll area has the only stretch, so when the card is capped at the window height
        // the column gives way while the title and the button stay in view.
        layout->addWidget(m_scroll, 1);
        layout->addWidget(m_closeButton, 0, Qt::AlignRight);

        refresh();
    }

    [[nodiscard]] QWidget *initialFocus() const { return m_profile->segment(0); }

    // Makes a parent that sizes the card go by sizeHint, where the height is limited to the
    // window, instead of by a height computed for a width.
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }

    // Adds up the layout by hand: padding, title, gap, the column at full height, gap, button and
    // bottom padding. The column is measured directly because a scroll area's own hint does not
    // follow the full height of its content.
    [[nodiscard]] QSize sizeHint() const override
    {
        const DialogCardLook &look = dialogCardLook();
        const int width = panelStyle().cardWidth;
        const int inner = width - 2 * look.padding;
        const int contentHeight = m_content->layout()->hasHeightForWidth()
                                      ? m_content->layout()->totalHeightForWidth(inner)
                                      : m_content->sizeHint().height();
        const int titleHeight = m_title->heightForWidth(inner);
        const int natural = look.padding + titleHeight + 16 + contentHeight + 16 + m_closeButton->sizeHint().height() +
                            std::max(0, look.padding - DialogActionButton::kShadowRoom);
        // Taller than the window: the column scrolls instead, with some barrier left to click.
        const QWidget *route = parentWidget();
        // Without a parent there is no window to fit into, so the natural height stands.
        if (route == nullptr) {
            return {width, natural};
        }
        // In a parent 800 high the limit is 800 - 2 * 16 = 768, so a natural height of 1200
        // becomes 768 and one of 500 stays. The inner max keeps the upper bound from going
        // negative in a tiny window, since std::clamp needs low <= high.
        return {width, std::clamp(natural, 0, std::max(0, route->height() - 2 * panelStyle().windowMargin))};
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        // Tab cycles through the card's own controls; the page behind is out of reach.
        QWidget *start = focusWidget() != nullptr ? focusWidget() : this;
        // Walks Qt's circular focus chain from the focused control and takes the first visible,
        // enabled Tab stop inside the card. The start is itself tested when the walk comes back
        // round to it, so a lone control keeps the focus and the loop ends.
        QWidget *candidate = start;
        do {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
                (candidate->focusPolicy() & Qt::TabFocus) != 0) {
                // The reason carries the direction, so a control can tell keyboard focus from a
                // click.
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (candidate != start && candidate != nullptr);
        // Also true when no control qualifies: false would let Qt treat the Tab key as unhandled
        // and pass it on.
        return true;
    }

private:
    QLabel *addSection(const QString &text)
    {
        const SettingsPanelStyle &s = panelStyle();
        // The layout already puts rowSpacing between rows, so only the rest is added: 22 - 10 =
        // 12.
        m_column->addSpacing(s.sectionSpacing - s.rowSpacing);
        QLabel *label = makeDialogLabel(text, s.sectionPixelSize, true, s.section, m_content);
        m_column->addWidget(label);
        return label;
    }

    // Starts empty; refresh writes the text, which includes the current value.
    QLabel *addLabel(const QString &objectName)
    {
        const SettingsPanelStyle &s = panelStyle();
        QLabel *label = makeDialogLabel(QString(), s.labelPixelSize, true, s.label, m_content);
        label->setObjectName(objectName);
        m_column->addWidget(label);
        return label;
    }

    // Ties a switch to one bool of the settings through a member pointer, so a new on/off setting
    // needs just this call and a setOn line in refresh. The object name goes to the inner toggle,
    // not to the row.
    SwitchRow *addSwitch(const QString &title, const QString &subtitle, const QString &objectName,
                         bool SessionSettings::*field)
    {
        auto *row = new SwitchRow(title, subtitle, m_content);
        row->toggle()->setObjectName(objectName);
        m_column->addWidget(row);
        QObject::connect(row, &SwitchRow::switched, this,
                         [this, field](bool on) { change([field, on](SessionSettings &s) { s.*field = on; }); });
        return row;
    }

    // Only creates and names the row: "targetFps" gives "targetFpsSlider" and "targetFpsLabel".
    // The caller connects valueChanged, because settings differ in how the slider's double is
    // converted, and refresh fills in the caption and the value.
    SliderRow *addSlider(double minimum, double maximum, int divisions, const QString &name)
    {
        auto *row = new SliderRow(minimum, maximum, divisions, m_content);
        row->slider()->setObjectName(name + QStringLiteral("Slider"));
        row->caption()->setObjectName(name + QStringLiteral("Label"));
        m_column->addWidget(row);
        return row;
    }

    SegmentedControl *addSegments(const QStringList &labels)
    {
        auto *control = new SegmentedControl(labels, m_content);
        m_column->addWidget(control);
        return control;
    }

    // The order of the calls is the order on screen and, as Qt chains widgets in the order they
    // are created, also the Tab order. Each control needs a matching line in refresh, or it will
    // not show the stored value.
    void buildControls()
    {
        const SettingsPanelStyle &s = panelStyle();
        m_column->addWidget(makeDialogLabel(QStringLiteral("Profil"), s.labelPixelSize, true, s.label, m_content));
        m_profile = addSegments({QStringLiteral("Hizli"), QStringLiteral("Dengeli"), QStringLiteral("Kalite")});
        nameSegments(m_profile, {"profileFast", "profileBalanced", "profileQuality"});
        QObject::connect(m_profile, &SegmentedControl::segmentChosen, this, [this](int index) {
            // A preset yields a complete settings value, so it goes straight to commit instead of
            // through change. The refresh that follows updates the other controls to match, and an
            // index outside the table is ignored.
            if (const auto profile = valueAt(kProfiles, index)) {
                commit(applyQualityPreset(m_current, *profile));
            }
        });

        addSection(QStringLiteral("Kalite / Bant Genisligi"));
        m_adaptive = addSwitch(QStringLiteral("Adaptif Kalite"),
                               QStringLiteral("Baglanti kosullarina gore kaliteyi dinamik ayarla"),
                               QStringLiteral("adaptiveQualitySwitch"), &SessionSettings::adaptiveQuality);
        // 15 to 60 in 9 divisions makes steps of 5, the same grid fpsOf rounds to.
        m_fps = addSlider(15, 60, 9, QStringLiteral("targetFps"));
        QObject::connect(m_fps, &SliderRow::valueChanged, this, [this](double value) {
            change([fps = fpsOf(value)](SessionSettings &s) { s.targetFps = fps; });
        });
        m_scale = addSlider(0.4, 1.0, 6, QStringLiteral("resolutionScale"));
        QObject::connect(m_scale, &SliderRow::valueChanged, this,
                         [this](double value) { change([value](SessionSettings &s) { s.resolutionScale = value; }); });

        addSection(QStringLiteral("Girdi Kontrolu"));
        // The three factor sliders share a step of 0.1: 1.0 / 10, 2.3 / 23 and 2.8 / 28.
        m_pointerSpeed = addRealSlider(0.7, 1.7, 10, QStringLiteral("pointerSpeed"), &SessionSettings::pointerSpeed);
        m_relativeSensitivity = addRealSlider(0.2, 2.5, 23, QStringLiteral("relativePointerSensitivity"),
                                              &SessionSettings::relativePointerSensitivity);
        m_scrollSensitivity =
            addRealSlider(0.2, 3.0, 28, QStringLiteral("scrollSensitivity"), &SessionSettings::scrollSensitivity);
        m_relativeMouse = addSwitch(QStringLiteral("Nispi Fare Modu"),
                                    QStringLiteral("Ozellikle oyunlarda daha dogal fare hareketi saglar"),
                                    QStringLiteral("relativeMouseModeSwitch"), &SessionSettings::relativeMouseMode);
        m_suppressShortcuts =
            addSwitch(QStringLiteral("Yerel Kisayollari Bastir"),
                      QStringLiteral("Ctrl/Alt/Shift kombinasyonlarini yerelde engelle"),
                      QStringLiteral("suppressLocalShortcutsSwitch"), &SessionSettings::suppressLocalShortcuts);

        addSection(QStringLiteral("Pano ve Dosya"));
        m_autoAccept = addSwitch(QStringLiteral("Dosya Otomatik Kabul"),
                                 QStringLiteral("Boyut limiti uygunsa gelen dosyalari otomatik kabul et"),
                                 QStringLiteral("autoAcceptFilesSwitch"), &SessionSettings::autoAcceptFiles);
        // 1014 MB in 101 divisions is about 10.04 per step, so positions are not whole numbers;
        // wholeOf turns 20.04 into 20 before it is stored.
        m_fileSize = addSlider(10, 1024, 101, QStringLiteral("maxFileSize"));
        QObject::connect(m_fileSize, &SliderRow::valueChanged, this, [this](double value) {
            change([mb = wholeOf(value, 10, 1024)](SessionSettings &s) { s.maxFileSizeMb = mb; });
        });
        m_clipboardLabel = addLabel(QStringLiteral("clipboardModeLabel"));
        m_clipboard = addSegments({QStringLiteral("Kapali"), QStringLiteral("Cift Yon"), QStringLiteral("Host->Viewer"),
                                   QStringLiteral("Viewer->Host")});
        nameSegments(m_clipboard,
                     {"clipboardDisabled", "clipboardBidirectional", "clipboardHostToViewer", "clipboardViewerToHost"});
        QObject::connect(m_clipboard, &SegmentedControl::segmentChosen, this, [this](int index) {
            if (const auto mode = valueAt(kClipboardModes, index)) {
                change([mode = *mode](SessionSettings &s) { s.clipboardSyncMode = mode; });
            }
        });

        addSection(QStringLiteral("Ses ve Oturum"));
        m_audio = addSwitch(QStringLiteral("Ses"), QStringLiteral("Uzak sistem sesini ac/kapat"),
                            QStringLiteral("audioEnabledSwitch"), &SessionSettings::audioEnabled);
        m_audioLabel = addLabel(QStringLiteral("audioProfileLabel"));
        m_audioProfile = addSegments({QStringLiteral("Dusuk"), QStringLiteral("Orta"), QStringLiteral("Yuksek")});
        nameSegments(m_audioProfile, {"audioLow", "audioMedium", "audioHigh"});
        QObject::connect(m_audioProfile, &SegmentedControl::segmentChosen, this, [this](int index) {
            if (const auto profile = valueAt(kAudioProfiles, index)) {
                change([profile = *profile](SessionSettings &s) { s.audioQuality = profile; });
            }
        });
        m_autoReconnect = addSwitch(QStringLiteral("Otomatik Yeniden Baglan"),
                                    QStringLiteral("Baglanti koparsa otomatik baglanmayi dene"),
                                    QStringLiteral("autoReconnectSwitch"), &SessionSettings::autoReconnect);
        // 60 / 12 gives steps of 5 seconds. 0 is a valid choice, and the caption describes it as
        // off.
        m_keepAlive = addSlider(0, 60, 12, QStringLiteral("keepAlive"));
        QObject::connect(m_keepAlive, &SliderRow::valueChanged, this, [this](double value) {
            change([seconds = wholeOf(value, 0, 60)](SessionSettings &s) { s.keepAliveSeconds = seconds; });
        });

        addSection(QStringLiteral("Imlec ve Gorunum"));
        m_remoteCursor =
            addSwitch(QStringLiteral("Uzak Imlec Goster"), QStringLiteral("Viewer tarafinda imleci gor/gizle"),
                      QStringLiteral("showRemoteCursorSwitch"), &SessionSettings::showRemoteCursor);
        m_hideHostCursor = addSwitch(QStringLiteral("Host Imlecini Gizle"),
                                     QStringLiteral("Host bilgisayardaki sistem imlecini gizle"),
                                     QStringLiteral("hideHostCursorSwitch"), &SessionSettings::hideHostCursor);

        addSection(QStringLiteral("Ekran Olcekleme"));
        m_fit = addSegments({QStringLiteral("Sigdir"), QStringLiteral("Doldur")});
        nameSegments(m_fit, {"fitContain", "fitFill"});
        QObject::connect(m_fit, &SegmentedControl::segmentChosen, this, [this](int index) {
            // Two segments stand for one bool: index 0 stores true and index 1 false. Another
            // index changes nothing, where a bare comparison with 0 would have stored false.
            // refresh maps the bool back the same way.
            if (index == 0 || index == 1) {
                change([contain = index == 0](SessionSettings &s) { s.fitContain = contain; });
            }
        });
    }

    // For settings that keep the slider's double as it is. Rounding to two decimals happens only
    // in the text written by showFactor.
    SliderRow *addRealSlider(double minimum, double maximum, int divisions, const QString &name,
                             double SessionSettings::*field)
    {
        SliderRow *row = addSlider(minimum, maximum, divisions, name);
        QObject::connect(row, &SliderRow::valueChanged, this, [this, field](double value) {
            change([field, value](SessionSettings &s) { s.*field = value; });
        });
        return row;
    }

    // Rebuilds every control from m_current; nothing reports back while it does.
    void refresh()
    {
        const SessionSettings &s = m_current;
        // The profile is not remembered as a choice but worked out from the settings each time, so
        // changing another control can also change which segment is selected here.
        m_profile->setSelectedIndex(indexIn(kProfiles, qualityProfileOf(s)));
        m_adaptive->setOn(s.adaptiveQuality);

        // Texts come from the setting, not from the slider's position, so a stored value outside
        // the slider's range is still shown as stored: 75 would read "Hedef FPS (75)".
        m_fps->setCaption(QStringLiteral("Hedef FPS (%1)").arg(s.targetFps));
        m_fps->setValueText(QString::number(s.targetFps));
        m_fps->setValue(s.targetFps);
        const QString percent = QString::number(percentOf(s.resolutionScale)) + QLatin1Char('%');
        m_scale->setCaption(QStringLiteral("Cozunurluk Olcegi (") + percent + QLatin1Char(')'));
        m_scale->setValueText(percent);
        m_scale->setValue(s.resolutionScale);

        showFactor(m_pointerSpeed, QStringLiteral("Fare Hiz"), s.pointerSpeed);
        showFactor(m_relativeSensitivity, QStringLiteral("Nispi Fare Hassasiyeti"), s.relativePointerSensitivity);
        showFactor(m_scrollSensitivity, QStringLiteral("Tekerlek Hassasiyeti"), s.scrollSensitivity);
        m_relativeMouse->setOn(s.relativeMouseMode);
        m_suppressShortcuts->setOn(s.suppressLocalShortcuts);

        m_autoAccept->setOn(s.autoAcceptFiles);
        m_fileSize->setCaption(QStringLiteral("Maksimum Dosya Boyutu (%1 MB)").arg(s.maxFileSizeMb));
        m_fileSize->setValueText(QStringLiteral("%1 MB").arg(s.maxFileSizeMb));
        m_fileSize->setValue(s.maxFileSizeMb);
        m_clipboardLabel->setText(QStringLiteral("Pano Modu: ") + clipboardModeText(s.clipboardSyncMode));
        m_clipboard->setSelectedIndex(indexIn(kClipboardModes, s.clipboardSyncMode));

        m_audio->setOn(s.audioEnabled);
        m_audioLabel->setText(QStringLiteral("Ses Profili: ") + audioProfileText(s.audioQuality));
        m_audioProfile->setSelectedIndex(indexIn(kAudioProfiles, s.audioQuality));
        m_autoReconnect->setOn(s.autoReconnect);
        m_keepAlive->setCaption(QStringLiteral("Keepalive Suresi (%1 sn, 0 = kapali)").arg(s.keepAliveSeconds));
        m_keepAlive->setValueText(QStringLiteral("%1 sn").arg(s.keepAliveSeconds));
        m_keepAlive->setValue(s.keepAliveSeconds);

        m_remoteCursor->setOn(s.showRemoteCursor);
        m_hideHostCursor->setOn(s.hideHostCursor);
        m_fit->setSelectedIndex(s.fitContain ? 0 : 1);
    }

    // Writes one factor in both places: 1.25 for "Fare Hiz" gives the caption "Fare Hiz (1.25x)"
    // and the value text "1.25x".
    static void showFactor(SliderRow *row, const QString &name, double value)
    {
        const QString factor = twoDecimals(value) + QLatin1Char('x');
        row->setCaption(name + QStringLiteral(" (") + factor + QLatin1Char(')'));
        row->setValueText(factor);
        row->setValue(value);
    }

    // The common path for edits of a single field. The edit is a callable taking SessionSettings
    // by reference; the result replaces m_current in commit, so storing and redrawing happen in
    // one place.
    template <typename Edit>
    void change(Edit edit)
    {
        commit(copySessionSettings(m_current, std::move(edit)));
    }

    // The copy is replaced before the store is called, so code that gets back into the card from
    // there already finds the new values. If the store throws, the error is reported and the new
    // values stay in the card and on screen.
    void commit(SessionSettings next)
    {
        m_current = std::move(next);
        // Taken before the call because the store may destroy the card. The token is a local, so
        // it can still be read afterwards; once it reads false, no member may be touched, and that
        // rules out refresh.
        const auto alive = m_liveness.token();
        if (m_store) {
            try {
                m_store(m_current);
            } catch (...) {
                // Called from a control's signal: nothing may cross the event loop from here.
                reportUncaughtError(describeException(std::current_exception()), {});
            }
        }
        if (!alive) {
            return;
        }
        refresh();
    }

    // The one source for what the card shows. Assign it only in commit, or the store and the
    // controls fall out of step with it.
    SessionSettings m_current;
    std::function<void(const SessionSettings &)> m_store;
    std::function<void()> m_close;
    // The widgets from here on belong to their Qt parents and are not deleted by the card. They
    // are null until the constructor and buildControls have set them.
    QLabel *m_title = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QScrollArea *m_scroll = nullptr;
    DialogActionButton *m_closeButton = nullptr;
    SegmentedControl *m_profile = nullptr;
    SwitchRow *m_adaptive = nullptr;
    SliderRow *m_fps = nullptr;
    SliderRow *m_scale = nullptr;
    SliderRow *m_pointerSpeed = nullptr;
    SliderRow *m_relativeSensitivity = nullptr;
    SliderRow *m_scrollSensitivity = nullptr;
    SwitchRow *m_relativeMouse = nullptr;
    SwitchRow *m_suppressShortcuts = nullptr;
    SwitchRow *m_autoAccept = nullptr;
    SliderRow *m_fileSize = nullptr;
    QLabel *m_clipboardLabel = nullptr;
    SegmentedControl *m_clipboard = nullptr;
    SwitchRow *m_audio = nullptr;
    QLabel *m_audioLabel = nullptr;
    SegmentedControl *m_audioProfile = nullptr;
    SwitchRow *m_autoReconnect = nullptr;
    SliderRow *m_keepAlive = nullptr;
    SwitchRow *m_remoteCursor = nullptr;
    SwitchRow *m_hideHostCursor = nullptr;
    SegmentedControl *m_fit = nullptr;
    Liveness m_liveness;
};

} // namespace

// Finishes when the panel is closed and returns nothing, since each change has already gone to the
// store. The code, settings and callback are taken by value because a coroutine can outlive the
// caller's arguments. Without an overlay host it logs a warning and finishes at once, and the
// store is never called.
QCoro::Task<> showConnectionSettingsDialog(QWidget *context, QString code, SessionSettings initial,
                                           std::function<void(const SessionSettings &)> store)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        qCWarning(lcConnectionSettings) << "[ViewerWorkspace] no content area for the connection settings";
        co_return;
    }
    DialogAnswer<bool> closed;
    const auto post = closed.poster();
    // The card needs its close callback before the route exists, because the route is constructed
    // around the card. The shared holder breaks that circle: it starts empty and gets the route
    // further down. As a QPointer it turns null when the route is destroyed, so a late close does
    // nothing.
    auto routeHolder = std::make_shared<QPointer<OverlayDialogRoute>>();
    auto closeRoute = [routeHolder, post] {
        if (OverlayDialogRoute *route = routeHolder->data()) {
            // The answer is posted from the callback given to finish, not at the moment of the
            // click.
            route->finish([post] { post(true); });
        }
    };
    // The settings and the store callback are moved into the card and must not be used below this
    // line.
    auto *card = new ConnectionSettingsCard(code, std::move(initial), std::move(store), closeRoute);
    OverlayDialogBehaviour behaviour;
    // The same width that the card's sizeHint reports; both read it from panelStyle.
    behaviour.cardWidth = panelStyle().cardWidth;
    // The last argument gives the route its own way to post the answer, so the wait can also end
    // without closeRoute.
    auto *route = new OverlayDialogRoute(card, behaviour, [post] { post(true); });
    *routeHolder = route;
    route->setObjectName(QStringLiteral("connectionSettingsBarrier"));
    // A dismissal of the route takes the same path as the close button. The route is also the
    // connection's context, so the connection ends with it.
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, closeRoute);
    // Inserted before it is opened, so the route already has its place in the host when the first
    // profile segment is handed over for focus.
    host->insert(route, OverlayFit::fill);
    route->open(card->initialFocus());
    auto awaiter = closed.awaiter();
    // Suspends until one of the posted answers arrives; the value itself carries no information.
    // The answer object lives in the coroutine's frame for the whole wait.
    co_await awaiter;
}

} // namespace lumo

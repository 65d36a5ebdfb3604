/*
 * Builds the cards for update notices, progress and questions, and shows each in an overlay route
 * on the host. A question travels from a prompt struct through a content builder into ask(), which
 * opens the card and suspends; the pressed button's index comes back and the caller maps it to its
 * result. The order of the buttons in a content builder and the switch that reads the index
 * therefore have to change together. Routes and host are held through QPointer, so a destroyed
 * window leaves null pointers, and opening anything then does nothing or returns the unanswered
 * value.
 */
#include "portal/update_dialogs.h"

#include "ui/animation_curves.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/glyphs.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

namespace {

// The colours come from the dark palette whatever theme is active, so the labels, badges and
// spinner styled from here don't follow a theme change. Alphas are out of 255.
struct UpdateDialogLook {
    AppPalette palette = paletteFor(ThemeMode::dark);
    int cardWidth = 520;
    int progressWidth = 360;
    int iconSide = 24;
    int titlePixelSize = 17;
    int textPixelSize = 14;
    int notePixelSize = 12;
    int spacing = 14;
    int badgeRadius = 8;
    int badgePadding = 8;
    int highlightAlpha = 89; // 35 %
    int plainBadgeAlpha = 31; // 12 %
    int labelAlpha = 179; // 70 %
    int spinnerStroke = 2;
    int spinnerTurnMs = 900;
};

const UpdateDialogLook &look()
{
    static const UpdateDialogLook s;
    return s;
}

QLabel *iconLabel(Glyph glyph, const QColor &colour, QWidget *parent)
{
    return makeDialogIcon(glyph, colour, look().iconSide, parent);
}

} // namespace

VersionBadgeRow::VersionBadgeRow(const QString &label, const QString &versionText, bool highlighted, QWidget *parent)
    : QWidget(parent), m_versionText(versionText), m_highlighted(highlighted)
{
    const UpdateDialogLook &s = look();
    QColor labelColour = s.palette.panelText;
    labelColour.setAlpha(s.labelAlpha);
    auto *name = makeDialogLabel(label, s.textPixelSize, false, labelColour, this);
    auto *badge = makeDialogLabel(versionText, s.textPixelSize, true, s.palette.panelTitle, this);
    // The badge stays on one line at its own width; the label beside it has the stretch and takes
    // the rest of the row.
    badge->setWordWrap(false);
    QColor fill = highlighted ? s.palette.primary : QColor(Qt::white);
    fill.setAlpha(highlighted ? s.highlightAlpha : s.plainBadgeAlpha);
    // HexArgb keeps the alpha in the style sheet, where a plain name() would drop it and give an
    // opaque badge. White at alpha 31 becomes #1fffffff.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: 2px %3px; }")
                             .arg(fill.name(QColor::HexArgb))
                             .arg(s.badgeRadius)
                             .arg(s.badgePadding));
    badge->setAccessibleName(versionText);
    setAccessibleName(label + QLatin1Char(' ') + versionText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(name, 1);
    layout->addWidget(badge);
}

UpdateSpinner::UpdateSpinner(const QString &caption, QWidget *parent)
    : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setAccessibleName(caption);
    // One turn runs from 0 to 360 degrees, which look the same, so the endless loop (-1) has no
    // visible jump where it restarts.
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(look().spinnerTurnMs);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
    m_turn->start();
}

void UpdateSpinner::paintEvent(QPaintEvent *)
{
    const UpdateDialogLook &s = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(s.palette.primary, s.spinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset leaves room for the stroke: in the 28-unit square the arc's box is 24 wide, and
    // the pen reaches 1 unit beyond it on each side.
    const QRectF ring = QRectF(rect()).adjusted(s.spinnerStroke, s.spinnerStroke, -s.spinnerStroke, -s.spinnerStroke);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Negating the
    // angle makes the ring turn clockwise: at 90 degrees the start is -1440, six o'clock. The
    // 270-degree span leaves a quarter open, without which no motion would be seen.
    painter.drawArc(ring, static_cast<int>(-m_angle * 16), 270 * 16);
}

// Lays the content out from top to bottom; empty paragraphs, rows or note add no widget. The card
// doesn't close itself: it emits chosen(), and whoever opened it finishes the route.
UpdateDialogCard::UpdateDialogCard(const UpdateCardContent &content, QWidget *parent) : DialogCardWidget(parent)
{
    const UpdateDialogLook &s = look();
    const int padding = dialogCardLook().padding;
    setObjectName(content.objectName);
    setAccessibleName(content.title);

    auto *layout = new QVBoxLayout(this);
    // The bottom margin is reduced by the buttons' kShadowRoom, but never below 0; the other three
    // sides keep the full padding.
    layout->setContentsMargins(padding, padding, padding, std::max(0, padding - DialogActionButton::kShadowRoom));
    layout->setSpacing(s.spacing);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(iconLabel(content.warningIcon ? Glyph::warning : Glyph::update,
                                  content.warningIcon ? s.palette.warning : s.palette.primary, this));
    titleRow->addWidget(makeDialogLabel(content.title, s.titlePixelSize, true, dialogCardLook().title, this), 1);
    layout->addLayout(titleRow);

    for (const QString &paragraph : content.paragraphs) {
        layout->addWidget(makeDialogLabel(paragraph, s.textPixelSize, false, s.palette.panelLabel, this));
    }
    for (const UpdateCardContent::Row &row : content.rows) {
        layout->addWidget(new VersionBadgeRow(row.label, row.versionText, row.highlighted, this));
    }
    if (!content.note.isEmpty()) {
        layout->addWidget(makeDialogLabel(content.note, s.notePixelSize, false, s.palette.panelMutedText, this));
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(dialogCardLook().buttonSpacing);
    buttons->addStretch(1);
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        // The button's second argument is the inverse of `filled`, hence the negation.
        auto *button = new DialogActionButton(content.buttons[i].label, !content.buttons[i].filled, this);
        // Nothing is preselected: a stray Enter must not start an installation.
        button->setFocusPolicy(Qt::TabFocus);
        // Captured by value, so each button keeps its own position in content.buttons as its
        // answer.
        const int index = static_cast<int>(i);
        button->setOnTap([this, index] { Q_EMIT chosen(index); });
        buttons->addWidget(button);
        m_buttons.push_back(button);
    }
    layout->addLayout(buttons);
}

// Has no button and no signal, so it stays until its route is finished from outside.
UpdateProgressCard::UpdateProgressCard(const QString &objectName, const QString &caption, QWidget *parent)
    : DialogCardWidget(parent)
{
    const int padding = dialogCardLook().padding;
    setObjectName(objectName);
    setAccessibleName(caption);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(look().spacing);
    layout->addWidget(new UpdateSpinner(caption, this));
    layout->addWidget(makeDialogLabel(caption, look().textPixelSize, false, look().palette.panelLabel, this), 1);
}

OverlayUpdatePrompts::OverlayUpdatePrompts(OverlayHost *host) : m_host(host)
{
}

OverlayUpdatePrompts::~OverlayUpdatePrompts() = default;

bool OverlayUpdatePrompts::isReady() const
{
    return !m_host.isNull();
}

// Fire and forget: no pointer to the route is kept, so a second notice opens its own card and the
// close methods don't touch either. Without a host the message is dropped.
void OverlayUpdatePrompts::showNotice(QString message)
{
    if (m_host.isNull()) {
        return;
    }
    UpdateCardContent content;
    content.objectName = QStringLiteral("updateNoticeCard");
    content.title = QStringLiteral("Güncelleme");
    content.paragraphs = {message};
    content.buttons = {{QStringLiteral("Tamam"), true}};
    auto *card = new UpdateDialogCard(content);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = look().cardWidth;
    behaviour.barrierDismisses = false;
    behaviour.layer = DialogLayer::update;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    route->setObjectName(QStringLiteral("UpdateInfo"));
    route->setAccessibleName(QStringLiteral("UpdateInfo"));
    // With the route as context the connection ends when the route does. The index is ignored and
    // the callbacks are empty because nobody waits for an answer.
    QObject::connect(card, &UpdateDialogCard::chosen, route, [route] { route->finish([] {}); });
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, [route] { route->finish([] {}); });
    m_host->insert(route, OverlayFit::fill);
    route->open(nullptr);
}

// Opens a progress card that neither a click beside it nor Escape dismisses, so the caller has to
// keep the returned route to close it. Returns null without a host; the caller stores that null,
// and its next open tries again.
OverlayDialogRoute *OverlayUpdatePrompts::openProgress(const QString &objectName, const QString &caption)
{
    if (m_host.isNull()) {
        return nullptr;
    }
    auto *card = new UpdateProgressCard(objectName, caption);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = look().progressWidth;
    behaviour.barrierDismisses = false;
    behaviour.escapeDismisses = false;
    behaviour.layer = DialogLayer::update;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    route->setObjectName(objectName + QStringLiteral("Barrier"));
    m_host->insert(route, OverlayFit::fill);
    route->open(nullptr);
    return route;
}

// A repeated call while the indicator exists does nothing. The pointer clears itself if the route
// is destroyed with its window, after which a new one can be opened.
void OverlayUpdatePrompts::openCheckProgress()
{
    if (m_checkProgress.isNull()) {
        m_checkProgress = openProgress(QStringLiteral("updateCheckProgress"), kCheckProgressText);
    }
}

void OverlayUpdatePrompts::closeCheckProgress()
{
    // The member is emptied before finish() runs, so a second close finds nothing, and an open
    // that follows at once builds a new indicator instead of taking the closing one for a live
    // one.
    if (const QPointer<OverlayDialogRoute> route = std::exchange(m_checkProgress, nullptr)) {
        route->finish([] {});
    }
}

// Tracked apart from the check indicator, so opening or closing one leaves the other alone.
void OverlayUpdatePrompts::openDownloadProgress()
{
    if (m_downloadProgress.isNull()) {
        m_downloadProgress = openProgress(QStringLiteral("updateDownloadProgress"), kDownloadProgressText);
    }
}

void OverlayUpdatePrompts::closeDownloadProgress()
{
    if (const QPointer<OverlayDialogRoute> route = std::exchange(m_downloadProgress, nullptr)) {
        route->finish([] {});
    }
}

// `automatic` changes the question's wording and nothing else. The "v" is added here, so the
// prompt carries bare versions: "1.4" is shown as "v1.4". askOptional() reads the buttons by
// position.
UpdateCardContent OverlayUpdatePrompts::optionalContent(const OptionalUpdatePrompt &prompt)
{
    UpdateCardContent content;
    content.objectName = QStringLiteral("optionalUpdateCard");
    content.title = QStringLiteral("Yeni sürüm var");
    content.paragraphs = {prompt.automatic
                              ? QStringLiteral("Yeni bir sürüm yayınlandı. Şimdi güncellemek ister misiniz?")
                              : QStringLiteral("Daha yeni bir Lumo sürümü mevcut. Güncellemek ister misiniz?")};
    content.rows = {{QStringLiteral("Şu anki sürümünüz"), QStringLiteral("v") + prompt.runningVersion, false},
                    {QStringLiteral("Yeni sürüm"), QStringLiteral("v") + prompt.offeredVersion, true}};
    content.note = QStringLiteral(
        "Güncelle derseniz kurulum dosyası indirilir, kurulum başlar ve uygulama kapanır. Hayır derseniz şimdilik "
        "bu sürümü atlamış olursunuz; otomatik kontrollerde bir süre yeniden sorulmaz.");
    content.buttons = {{QStringLiteral("Hayır"), false},
                       {QStringLiteral("Sadece indirme sayfası"), false},
                       {QStringLiteral("Evet, güncelle"), true}};
    return content;
}

// Offers no way to decline: both buttons lead towards the update. Their order is what
// askMandatory() switches on.
UpdateCardContent OverlayUpdatePrompts::mandatoryContent(const MandatoryUpdatePrompt &prompt)
{
    UpdateCardContent content;
    content.objectName = QStringLiteral("mandatoryUpdateCard");
    content.title = QStringLiteral("Zorunlu güncelleme");
    content.warningIcon = true;
    content.paragraphs = {QStringLiteral("Yönetici hesabınız için en az v") + prompt.requiredVersion +
                          QStringLiteral(" sürümü zorunludur. Güncellemeden uygulamayı kullanmaya devam edemezsiniz.")};
    content.rows = {{QStringLiteral("Cihazınız"), QStringLiteral("v") + prompt.runningVersion, false},
                    {QStringLiteral("Gerekli"), QStringLiteral("v") + prompt.requiredVersion, true}};
    content.note = QStringLiteral("Güncelle derseniz kurulum indirilir ve başlatılır; uygulama kapanır.");
    content.buttons = {{QStringLiteral("İndirme sayfasını aç"), false}, {QStringLiteral("Güncelle ve kur"), true}};
    return content;
}

// Has a single button, index 0, which showUnavailable() tests for.
UpdateCardContent OverlayUpdatePrompts::unavailableContent(const MandatoryUpdatePrompt &prompt)
{
    UpdateCardContent content;
    content.objectName = QStringLiteral("updateUnavailableCard");
    content.title = QStringLiteral("Zorunlu güncelleme");
    content.warningIcon = true;
    content.paragraphs = {QStringLiteral("Yönetici en az ") + prompt.requiredVersion +
                              QStringLiteral(" sürümünü zorunlu kıldı; ancak Windows kurulum adresi sunucuda kapalı "
                                             "veya tanımlı değil. Panelde İndirme → Windows ayarını kontrol edin."),
                          QStringLiteral("Siz: v") + prompt.runningVersion};
    content.buttons = {{QStringLiteral("Uygulamayı kapat"), true}};
    return content;
}

// Opens the card and suspends until an answer is posted: the index of a pressed button, or
// `unanswered` from the route's own callback or a withdrawal. `route` is written before the
// suspension and not touched after it; null means that the question can't be withdrawn.
QCoro::Task<int> OverlayUpdatePrompts::ask(UpdateCardContent content, int unanswered, DialogLayer layer,
                                           QPointer<OverlayDialogRoute> *route)
{
    // Answers at once without suspending, so a question asked after the window is gone doesn't
    // leave its caller waiting.
    if (m_host.isNull()) {
        co_return unanswered;
    }
    DialogAnswer<int> answer;
    const auto post = answer.poster();
    auto *card = new UpdateDialogCard(content);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = look().cardWidth;
    // Only the buttons answer: no click beside the card, no Escape.
    behaviour.barrierDismisses = false;
    behaviour.escapeDismisses = false;
    behaviour.layer = layer;
    auto *opened = new OverlayDialogRoute(card, behaviour, [post, unanswered] { post(unanswered); });
    opened->setObjectName(content.objectName + QStringLiteral("Barrier"));
    // The answer goes to finish() as a callback instead of being posted here, so the route decides
    // when the waiting coroutine resumes.
    QObject::connect(card, &UpdateDialogCard::chosen, opened,
                     [opened, post](int index) { opened->finish([post, index] { post(index); }); });
    if (route != nullptr) {
        *route = opened;
        // Kept for a later withdrawOptional(). The guard covers a route destroyed in the meantime,
        // and the int argument is unused: what gets posted is `unanswered`.
        m_withdrawOptional = [guard = QPointer<OverlayDialogRoute>(opened), post, unanswered](int) {
            if (guard) {
                guard->finish([post, unanswered] { post(unanswered); });
            }
        };
    }
    m_host->insert(opened, OverlayFit::fill);
    opened->open(nullptr);
    // `this` may be gone when the answer comes: only locals below.
    auto awaiter = answer.awaiter();
    co_return co_await awaiter;
}

QCoro::Task<UpdateChoice> OverlayUpdatePrompts::askOptional(OptionalUpdatePrompt prompt)
{
    // This number shares one int with the button indices, so it has to lie outside 0 to 2 to reach
    // the default branch below.
    const int withdrawn = static_cast<int>(UpdateChoice::withdrawn);
    UpdateCardContent content = optionalContent(prompt);
    // No member is used after this await, since this object may be gone by then. m_optional isn't
    // reset here; it turns null by itself once the route is destroyed.
    const int index = co_await ask(std::move(content), withdrawn, DialogLayer::update, &m_optional);
    // Buttons left to right: "Hayır", "Sadece indirme sayfası", "Evet, güncelle".
    switch (index) {
    case 0:
        co_return UpdateChoice::declined;
    case 1:
        co_return UpdateChoice::downloadPage;
    case 2:
        co_return UpdateChoice::install;
    default:
        co_return UpdateChoice::withdrawn;
    }
}

// Closes an open optional prompt, whose askOptional() then returns `withdrawn`. Does nothing if
// none is open or its route is already gone.
void OverlayUpdatePrompts::withdrawOptional()
{
    if (!m_optional.isNull() && m_withdrawOptional) {
        // The callback is moved out of the member before it is called, so it can run once at most,
        // even if finishing the route leads back here. The 0 is ignored.
        std::exchange(m_withdrawOptional, nullptr)(0);
    }
    m_optional = nullptr;
}

QCoro::Task<UpdateChoice> OverlayUpdatePrompts::askMandatory(MandatoryUpdatePrompt prompt)
{
    const int withdrawn = static_cast<int>(UpdateChoice::withdrawn);
    UpdateCardContent content = mandatoryContent(prompt);
    // Passing null for the route keeps withdrawOptional() from reaching this prompt. The indices
    // differ from the optional prompt's: 0 is the download page here, not a refusal.
    const int index = co_await ask(std::move(content), withdrawn, DialogLayer::mandatory, nullptr);
    // Buttons left to right: "İndirme sayfasını aç", "Güncelle ve kur".
    switch (index) {
    case 0:
        co_return UpdateChoice::downloadPage;
    case 1:
        co_return UpdateChoice::install;
    default:
        co_return UpdateChoice::withdrawn;
    }
}

QCoro::Task<bool> OverlayUpdatePrompts::showUnavailable(MandatoryUpdatePrompt prompt)
{
    UpdateCardContent content = unavailableContent(prompt);
    // -1 can't be a button index, so a missing host or a route destroyed with its window gives
    // false, and true means that the close button was pressed.
    const int index = co_await ask(std::move(content), -1, DialogLayer::mandatory, nullptr);
    co_return index == 0;
}

} // namespace lumo

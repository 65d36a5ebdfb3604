/*
 * Builds the page where the user shares this screen, and ties its widgets to a session and its
 * channels. Data flows one way: a state change in the session, its banner or the channels calls
 * rebuild(), which takes a fresh HostPageView snapshot and lets render() write it to the widgets.
 * Button presses go the other way, into the session, the file transfer or the recorder. The page
 * also serves as the session's HostPrompts, showing the dialogs it asks for. Leaving or destroying
 * the page disposes of the session, whichever comes first.
 */
#include "remote/host/host_page.h"

#include "ui/ad_slot.h"
#include "ui/animation_curves.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_card.h"
#include "ui/gradient_button.h"
#include "ui/info_dialog.h"
#include "ui/theme.h"
#include "ui/toast_service.h"
#include "remote/host/capture_source_picker.h"
#include "remote/host/connection_request_dialog.h"
#include "ui/incoming_file_dialog.h"
#include "remote/host/host_page_parts.h"
#include "remote/host/host_session_texts.h"
#include "remote/host/host_status_chip.h"
#include "remote/host/host_style.h"
#include "remote/channels/file_transfer.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/session_recorder.h"
#include "remote/session/host_session.h"
#include "remote/session/session_code_format.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

namespace {

struct HostPageStyle {
    QColor card = hostStyle().card;
    QColor cardBorder = hostStyle().cardBorder;
    QColor accent = paletteFor(ThemeMode::dark).primary;
    QColor accentTo = paletteFor(ThemeMode::dark).secondary;
    QColor title = paletteFor(ThemeMode::dark).panelTitle;
    QColor subtitle = paletteFor(ThemeMode::dark).panelMutedText;
    qreal cardRadius = 16;
    int cardPadding = 18;
    int bodyMaxWidth = 700;
    int bodyMargin = 20;
    int bodySpacing = 16;
    int titleBarHeight = 56;
    int titlePixelSize = 18;
    int cardTitlePixelSize = 16;
    int cardSubtitlePixelSize = 13;
    int tileSize = 44;
    int helpCardWidth = 460;
};

const HostPageStyle &pageStyle()
{
    static const HostPageStyle s;
    return s;
}

// A fixed four characters, so the mask doesn't give away the password's length.
const QString kMasked = QStringLiteral("****");

// A rounded card; its outline takes the accent colour while highlighted.
class HostCard final : public QWidget {
public:
    explicit HostCard(QWidget *parent) : QWidget(parent) { }

    void setHighlighted(bool highlighted)
    {
        m_highlighted = highlighted;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const HostPageStyle &s = pageStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_highlighted ? s.accent : s.cardBorder, m_highlighted ? 1.5 : 1));
        painter.setBrush(s.card);
        // The inset is half of the thicker 1.5 pen, so neither outline is cut off at the widget's
        // edge and the card keeps its shape when the highlight changes.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), s.cardRadius, s.cardRadius);
    }

private:
    bool m_highlighted = false;
};

// The icon tile of a card header, in the accent gradient.
class AccentTile final : public QWidget {
public:
    AccentTile(HostGlyph glyph, QWidget *parent) : QWidget(parent), m_glyph(glyph)
    {
        setFixedSize(pageStyle().tileSize, pageStyle().tileSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const HostPageStyle &s = pageStyle();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, s.accent);
        gradient.setColorAt(1, s.accentTo);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        // Half of the 44-unit tile: a 22-unit glyph, starting (44 - 22) / 2 = 11 from each edge.
        const qreal glyph = width() * 0.5;
        paintHostGlyph(painter, m_glyph, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                       paletteFor(ThemeMode::dark).onAccent);
    }

private:
    HostGlyph m_glyph;
};

} // namespace

// Copies what render() needs into a plain value, so one pass works on one consistent state.
// Whether the password is shown belongs to the page, not the session, and so comes in as a
// parameter.
HostPageView HostPageView::of(const HostSession &session, const HostChannels &channels, bool passwordVisible)
{
    HostPageView view;
    view.sessionId = session.sessionId();
    view.code = session.code();
    view.password = session.password();
    view.sharing = session.sharing();
    view.peerConnected = session.peerConnected();
    view.passwordVisible = passwordVisible;
    view.statusText = hostStatusText(session.status());
    view.bannerText = session.banner().text();
    view.bannerProgress = session.banner().progress();
    view.bannerIsError = session.banner().isError();
    view.remoteClipboardFileName = channels.remoteClipboardFileName();
    view.fileSendBusy = channels.fileSendBusy();
    view.recording = channels.recording();
    view.awaitingRecordConsent = channels.awaitingRecordConsent();
    return view;
}

// The first match wins, and the order matters: a running recording must offer to stop, and a
// pending consent must show as waiting, before the plain start label is considered. When none of
// the three applies, the label says there is no connection.
QString HostPageView::recordLabel() const
{
    if (recording) {
        return QStringLiteral("Kaydi Durdur");
    }
    if (awaitingRecordConsent) {
        return QStringLiteral("Kayit Onayi Bekleniyor...");
    }
    if (canRecord()) {
        return QStringLiteral("Kaydi Baslat");
    }
    return QStringLiteral("Baglanti Yok");
}

// The services move into the returned function, which keeps them and can be called more than once.
// The session it makes is a raw pointer, meant to be owned by the given parent.
HostSessionFactory hostSessionFactory(HostServices services)
{
    return [services = std::move(services)](HostPrompts &prompts, QObject *parent) {
        return new HostSession(services, prompts, parent);
    };
}

HostPage::HostPage(const HostSessionFactory &makeSession, AdRegistry &ads, QWidget *parent) : QWidget(parent)
{
    const HostPageStyle &s = pageStyle();
    setObjectName(QStringLiteral("hostPage"));
    // Dark whatever the app's theme is: these roles are the page's own and don't follow the window.
    setPalette(toQPalette(paletteFor(ThemeMode::dark)));
    setAutoFillBackground(false);

    // Created before the card builders run, since they use m_column as the parent of their cards.
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("hostPageBody"));
    m_column->setMaximumWidth(s.bodyMaxWidth);
    m_topAd = new AdSlot(AdSize::leaderboard, QStringLiteral("host_top"), ads, m_column);
    m_bottomAd = new AdSlot(AdSize::banner, QStringLiteral("host_bottom"), ads, m_column);
    m_statusChip = new HostStatusChip(m_column);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(s.bodySpacing);
    column->addWidget(m_topAd);
    column->addWidget(buildCredentialsCard());
    column->addWidget(buildControlsCard());
    column->addWidget(m_statusChip);
    column->addWidget(m_bottomAd);
    column->addStretch(1);

    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(s.bodyMargin, s.bodyMargin, s.bodyMargin, s.bodyMargin);
    // The column takes up to its maximum width; the stretches share what is left, which centres it.
    centre->addStretch(1);
    // With 1040 of width, 1000 remain inside the margins: the column stops at 700 and the
    // stretches get 150 each. With 640, the weight of 1000 against 1 and 1 gives the column nearly
    // the whole 600.
    centre->addWidget(m_column, 1000);
    centre->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("hostPageScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(body);

    m_banner = new HostStatusBanner;
    // The frame is what gets hidden, not the banner inside it, so the 12 units of bottom margin
    // vanish too.
    m_bannerFrame = new QWidget;
    auto *bannerMargins = new QVBoxLayout(m_bannerFrame);
    bannerMargins->setContentsMargins(14, 0, 14, 12);
    bannerMargins->addWidget(m_banner);
    m_bannerFrame->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_bannerFrame);

    m_fade = new QGraphicsOpacityEffect(m_column);
    m_fade->setOpacity(0);
    m_column->setGraphicsEffect(m_fade);

    // The page is both the prompts and the QObject parent of the session. The button callbacks
    // built above look up m_session and m_channels when pressed, so these may be set after the
    // buttons exist.
    m_session = makeSession(*this, this);
    m_channels = new HostChannels(*m_session, *this);
    m_channels->recorder()->setPrompt(&m_recordConsent);
    // Three separate objects announce changes, and each leads to the same full rebuild, so no
    // handler has to know what changed.
    connect(m_session, &HostSession::stateChanged, this, &HostPage::rebuild);
    connect(m_channels, &HostChannels::stateChanged, this, &HostPage::rebuild);
    connect(&m_session->banner(), &SessionBannerState::changed, this, &HostPage::rebuild);
    // The session reports a HostNotice that is turned into words here, whereas the channels below
    // send finished text.
    connect(m_session, &HostSession::notice, this, [this](const HostNotice &notice) {
        const ShownNotice shown = hostNoticeText(notice);
        showToast(this, shown.text, toastTypeOf(shown.kind));
    });
    connect(m_channels, &HostChannels::notice, this,
            [this](NoticeKind kind, const QString &text) { showToast(this, text, toastTypeOf(kind)); });

    m_entryAnimation = new QVariantAnimation(this);
    m_entryAnimation->setDuration(600);
    m_entryAnimation->setEasingCurve(curves::easeOut());
    m_entryAnimation->setStartValue(0.0);
    m_entryAnimation->setEndValue(1.0);
    // Connected before start(), so the change to Running is seen and sets the opacity to 0. This
    // call first applies the stopped state, which makes the column opaque, but start() follows in
    // the same function, before anything is painted.
    followEntryAnimation();
    rebuild();
    m_entryAnimation->start();
}

// Members are destroyed before the QWidget base deletes the children, so callbacks into the page
// must end here.
HostPage::~HostPage()
{
    // The session and the animation outlive this body (they are children): nothing they announce
    // from here on may reach widgets that are being torn down.
    disconnect(m_entryAnimation, nullptr, this, nullptr);
    disconnect(m_session, nullptr, this, nullptr);
    disconnect(m_channels, nullptr, this, nullptr);
    // The banner is a QObject of its own, so disconnecting the session doesn't cover it.
    disconnect(&m_session->banner(), nullptr, this, nullptr);
    // m_recordConsent goes away with this object's members, so the recorder must not be left
    // pointing at it.
    m_channels->recorder()->setPrompt(nullptr);
    // After leave() the session is already disposed of; m_left keeps that to one call, also if
    // dispose() leads back into leave().
    if (!m_left) {
        m_left = true;
        m_session->dispose();
    }
}

QCoro::Task<std::optional<ConnectionRequestResult>> HostPage::askConsent()
{
    return showConnectionRequestDialog(this);
}

QCoro::Task<std::optional<bool>> HostPage::askAcceptIncomingFile(QString name, qint64 size)
{
    return showIncomingFileDialog(this, std::move(name), size);
}

QCoro::Task<QPointer<CaptureSource>> HostPage::pickSource(PickerCancel cancel)
{
    return showCaptureSourcePicker(this, m_session->services().capturer.get(), std::move(cancel));
}

// Starts or stops depending on the state: no session id and no sharing means start, anything else
// asks first and then stops.
QCoro::Task<> HostPage::onShareButton()
{
    if (m_session->isCreatingSession()) {
        // A second press while the session is being created would create a second session.
        co_return;
    }
    if (!m_session->sessionId() && !m_session->sharing()) {
        co_await m_session->start();
        co_return;
    }
    // Taken before the dialog suspends this coroutine and kept in its frame, so it can be checked
    // afterwards without touching the page. leave() invalidates it.
    const Liveness::Token alive = m_liveness.token();
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Paylasimi Durdur");
    options.message = QStringLiteral("Ekran paylasimini durdurmak istediginizden emin misiniz?");
    options.confirmLabel = QStringLiteral("Evet, Durdur");
    options.icon = Glyph::stop;
    options.destructive = true;
    const std::optional<bool> confirmed = co_await showConfirmDialog(this, options);
    // An empty optional also differs from true, so a dialog closed without an answer counts as no.
    // The token is checked before m_session is used, because the page may be gone by now.
    if (!alive || confirmed != true) {
        co_return;
    }
    co_await m_session->stop();
}

QWidget *HostPage::buildTitleBar()
{
    const HostPageStyle &s = pageStyle();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("hostTitleBar"));
    bar->setFixedHeight(s.titleBarHeight);
    auto *back = new HostIconButton(HostGlyph::back, QStringLiteral("Geri"), bar);
    back->setObjectName(QStringLiteral("hostBack"));
    back->setAction([this] { leave(); });
    auto *title = makeDialogLabel(QStringLiteral("Ekran Paylasimi"), s.titlePixelSize, true, s.title, bar);
    title->setWordWrap(false);
    auto *help = new HostIconButton(HostGlyph::help, QStringLiteral("Yardim"), bar);
    help->setObjectName(QStringLiteral("hostHelp"));
    help->setAction([this] { showHostHelp(); });
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(back);
    row->addWidget(title, 1);
    row->addWidget(help);
    return bar;
}

QWidget *HostPage::buildCredentialsCard()
{
    const HostPageStyle &s = pageStyle();
    auto *card = new HostCard(m_column);
    card->setObjectName(QStringLiteral("hostCredentialsCard"));
    m_credentialsCard = card;

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeDialogLabel(QStringLiteral("Baglanti Bilgileri"), s.cardTitlePixelSize, true, s.title, card));
    titles->addWidget(makeDialogLabel(QStringLiteral("Kod ve sifreyi karsi tarafa verin"), s.cardSubtitlePixelSize,
                                      false, s.subtitle, card));
    m_refresh = new HostIconButton(HostGlyph::refresh, QStringLiteral("Kod ve Sifre Yenile"), card);
    m_refresh->setObjectName(QStringLiteral("hostRefresh"));
    m_refresh->setAction([this] { spawn(m_session->refreshCredentials()); });
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new AccentTile(HostGlyph::key, card));
    header->addLayout(titles, 1);
    header->addWidget(m_refresh, 0, Qt::AlignTop);

    // Both fields sit in one container so that render() can hide them together while there is no
    // code.
    m_fields = new QWidget(card);
    m_codeField = new CredentialField(HostGlyph::monitor, QStringLiteral("Oturum Kodu"), m_fields);
    m_codeField->setObjectName(QStringLiteral("hostCodeField"));
    // Copies the code as the session gave it, without the formatting that render() adds for
    // display. m_view is read at the click, so it is the code last rendered.
    m_codeField->setOnCopy([this] { copyCredential(m_codeField->text(), m_view.code.value_or(QString())); });
    m_passwordField = new CredentialField(HostGlyph::key, QStringLiteral("Sifre"), m_fields);
    m_passwordField->setObjectName(QStringLiteral("hostPasswordField"));
    // The real password, also while it is masked.
    m_passwordField->setOnCopy(
        [this] { copyCredential(m_passwordField->text(), m_view.password.value_or(QString())); });
    HostIconButton *eye = m_passwordField->eyeButton();
    eye->setObjectName(QStringLiteral("hostPasswordEye"));
    // The flag lives in the page and the field is updated through rebuild(), so later state
    // changes keep the password shown or masked as chosen.
    eye->setAction([this] {
        m_passwordVisible = !m_passwordVisible;
        rebuild();
    });
    auto *fields = new QHBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(m_codeField, 1);
    fields->addWidget(m_passwordField, 1);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(s.cardPadding, s.cardPadding, s.cardPadding, s.cardPadding);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(m_fields);
    return card;
}

QWidget *HostPage::buildControlsCard()
{
    const HostPageStyle &s = pageStyle();
    auto *card = new HostCard(m_column);
    card->setObjectName(QStringLiteral("hostControlsCard"));

    m_shareButton = new GradientButton(QStringLiteral("Paylasimi Baslat"), card);
    m_shareButton->setObjectName(QStringLiteral("hostShareButton"));
    m_shareButton->setOnPressed([this] { spawn(onShareButton()); });

    m_actionRow = new HostActionRow(card);
    m_sendFile = new HostActionButton(HostGlyph::fileUp);
    m_sendFile->setObjectName(QStringLiteral("hostSendFile"));
    m_sendFile->setAction([this] {
        // Without a file transfer object nothing is sent, but the signal below still goes out; the
        // copy and paste buttons follow the same pattern.
        if (FileTransfer *files = m_channels->files()) {
            spawn(files->pickAndSendFile());
        }
        Q_EMIT sendFileRequested();
    });
    m_copyFile = new HostActionButton(HostGlyph::copy);
    m_copyFile->setObjectName(QStringLiteral("hostCopyFile"));
    // Set once here, as this label doesn't change; render() sets the text of the other three
    // buttons.
    m_copyFile->setText(QStringLiteral("Dosya Kopyala"));
    m_copyFile->setAction([this] {
        if (FileTransfer *files = m_channels->files()) {
            files->copyFileToRemoteClipboard();
        }
        Q_EMIT copyFileRequested();
    });
    m_pasteFile = new HostActionButton(HostGlyph::paste);
    m_pasteFile->setObjectName(QStringLiteral("hostPasteFile"));
    m_pasteFile->setAction([this] {
        if (FileTransfer *files = m_channels->files()) {
            files->requestRemoteClipboardFile();
        }
        Q_EMIT pasteFileRequested();
    });
    m_record = new HostActionButton(HostGlyph::record);
    m_record->setObjectName(QStringLiteral("hostRecord"));
    m_record->setAction([this] {
        Q_EMIT recordToggled();
        spawn(m_channels->recorder()->toggle());
    });
    for (HostActionButton *button : {m_sendFile, m_copyFile, m_pasteFile, m_record}) {
        m_actionRow->addButton(button);
    }

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(s.cardPadding, s.cardPadding, s.cardPadding, s.cardPadding);
    layout->setSpacing(12);
    layout->addWidget(m_shareButton);
    layout->addWidget(m_actionRow);
    return card;
}

void HostPage::followEntryAnimation()
{
    // Read from the animation's own progress and curve. Faded only while it runs, so a page whose
    // animation never starts or was stopped still shows.
    QVariantAnimation *animation = m_entryAnimation;
    // Runs on value and state changes alike. At 150 of 600 ms the progress is 0.25, which the
    // curve maps to an opacity. Once the animation isn't running, the effect is switched off as
    // well, so the column no longer has to be drawn through it.
    const auto apply = [this, animation] {
        if (animation->state() != QAbstractAnimation::Running || animation->duration() <= 0) {
            m_fade->setOpacity(1);
            m_fade->setEnabled(false);
            return;
        }
        const qreal progress = std::clamp<qreal>(qreal(animation->currentTime()) / qreal(animation->duration()), 0, 1);
        m_fade->setEnabled(true);
        // An easing curve may overshoot the range 0 to 1, hence the second clamp.
        m_fade->setOpacity(std::clamp<qreal>(animation->easingCurve().valueForProgress(progress), 0, 1));
    };
    connect(animation, &QVariantAnimation::valueChanged, this, apply);
    connect(animation, &QAbstractAnimation::stateChanged, this, apply);
    apply();
}

void HostPage::rebuild()
{
    render(HostPageView::of(*m_session, *m_channels, m_passwordVisible));
}

void HostPage::render(const HostPageView &view)
{
    // Kept for the copy buttons, which read the unmasked values from here.
    m_view = view;

    const bool hasCode = view.code.has_value();
    // buildCredentialsCard() sets m_credentialsCard to a HostCard, which is what makes this cast
    // valid; a card of another class there would break it.
    static_cast<HostCard *>(m_credentialsCard)->setHighlighted(hasCode);
    m_refresh->setVisible(hasCode);
    m_fields->setVisible(hasCode);
    m_codeField->setValue(formatSessionCode(view.code.value_or(QString())));
    m_passwordField->setValue(view.passwordVisible ? view.password.value_or(QString()) : kMasked);
    m_passwordField->eyeButton()->setGlyph(view.passwordVisible ? HostGlyph::eyeOff : HostGlyph::eye);

    const bool stop = view.hasSessionOrSharing();
    m_shareButton->setText(stop ? QStringLiteral("Paylasimi Durdur") : QStringLiteral("Paylasimi Baslat"));
    m_shareButton->setIcon(stop ? Glyph::stop : Glyph::chevronRight);

    m_sendFile->setVisible(view.sharing);
    m_sendFile->setText(view.fileSendBusy ? QStringLiteral("Gonderiliyor...") : QStringLiteral("Dosya Gonder"));
    m_sendFile->setEnabled(!view.fileSendBusy);
    m_copyFile->setVisible(view.sharing);
    m_copyFile->setEnabled(!view.fileSendBusy);
    m_pasteFile->setVisible(view.sharing);
    const bool fileAnnounced = view.remoteClipboardFileName.has_value();
    m_pasteFile->setText(fileAnnounced ? QStringLiteral("Yapistir ve Istek Gonder")
                                       : QStringLiteral("Yapistir (Pasif)"));
    m_pasteFile->setEnabled(fileAnnounced && !view.fileSendBusy);
    // Recording hangs on the session id, the file buttons on sharing. With an id but no sharing
    // yet, this is the one button shown, which is why the row is made visible when either holds.
    m_record->setVisible(view.sessionId.has_value());
    m_record->setText(view.recordLabel());
    m_record->setGlyph(view.recording ? HostGlyph::stop : HostGlyph::record);
    m_record->setEnabled(view.recordEnabled());
    m_actionRow->setVisible(view.sharing || view.sessionId.has_value());
    // Called after the texts and visibility are set, so the row is arranged for the new state.
    m_actionRow->relayout();

    m_statusChip->setStatusText(view.statusText);

    // Without a text the banner keeps its old content, which the hidden frame puts out of sight.
    if (view.bannerText) {
        m_banner->setBanner(*view.bannerText, view.bannerProgress, view.bannerIsError);
    }
    m_bannerFrame->setVisible(view.bannerText.has_value());
}

void HostPage::copyCredential(const QString &label, const QString &value)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(value);
    }
    showToast(this, label + QStringLiteral(" panoya kopyalandi!"), ToastType::info);
}

void HostPage::showHostHelp()
{
    // A page that has been left or isn't on screen opens no dialog.
    if (m_left || !isVisible()) {
        return;
    }
    InfoDialogOptions options;
    options.namePrefix = QStringLiteral("hostHelp");
    options.title = QStringLiteral("Host sayfasi yardimi");
    options.lines = {
        QStringLiteral("Bu sayfada kendi ekraninizi paylasirsiniz."),
        QString(),
        QStringLiteral("- Baslat ile oturum olusturulur."),
        QStringLiteral("- Baglanti onaylandiginda ekran paylasimi baslar."),
        QStringLiteral("- Kaydi Baslat sadece bagli viewer oldugunda aktif olur."),
        QStringLiteral("- Durdur ile paylasim ve aktif kayit sonlanir."),
    };
    options.accent = pageStyle().accent;
    options.width = pageStyle().helpCardWidth;
    showInfoDialog(this, options);
}

// The order counts. m_left goes first, so a second press or a call from within dispose() returns
// at once. Invalidating the token then keeps a stop confirmation that is still open from acting on
// the session. The signal comes last, so its receivers run after the session is disposed of.
void HostPage::leave()
{
    if (m_left) {
        return;
    }
    m_left = true;
    m_liveness.invalidate();
    // If the fade is still running, stopping it fires stateChanged, which sets the column to full
    // opacity.
    m_entryAnimation->stop();
    m_session->dispose();
    Q_EMIT backRequested();
}

void HostPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painted by hand because the constructor turns the automatic background off.
    painter.fillRect(rect(), paletteFor(ThemeMode::dark).scaffold);
}

} // namespace lumo

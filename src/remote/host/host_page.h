#pragma once

#include "core/async.h"
#include "remote/channels/file_transfer_prompts.h"
#include "remote/shared/record_consent_dialog.h"
#include "remote/session/host_prompts.h"
#include "remote/session/host_services.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace lumo {

class AdRegistry;
class AdSlot;
class CredentialField;
class GradientButton;
class HostActionButton;
class HostActionRow;
class HostChannels;
class HostIconButton;
class HostSession;
class HostStatusBanner;
class HostStatusChip;

// What the host page shows, read from its session (and its own password mask) at every rebuild.
struct HostPageView {
    std::optional<QString> sessionId;
    std::optional<QString> code;
    std::optional<QString> password;
    bool sharing = false;
    bool peerConnected = false;
    bool passwordVisible = true;
    QString statusText;
    std::optional<QString> bannerText;
    std::optional<double> bannerProgress;
    bool bannerIsError = false;
    bool fileSendBusy = false;
    std::optional<QString> remoteClipboardFileName;
    bool recording = false;
    bool awaitingRecordConsent = false;

    [[nodiscard]] static HostPageView of(const HostSession &session, const HostChannels &channels,
                                         bool passwordVisible);

    [[nodiscard]] bool hasSessionOrSharing() const { return sessionId.has_value() || sharing; }
    [[nodiscard]] bool canRecord() const { return sessionId.has_value() && sharing && peerConnected; }
    [[nodiscard]] QString recordLabel() const;
    [[nodiscard]] bool recordEnabled() const { return !awaitingRecordConsent && (recording || canRecord()); }
};

// Builds the session of a host page, which answers its questions (`prompts`) and owns the session
// (`parent`). The window builds real ones over its services; a test may build its own.
using HostSessionFactory = std::function<HostSession *(HostPrompts &prompts, QObject *parent)>;
// `services` must be complete.
[[nodiscard]] HostSessionFactory hostSessionFactory(HostServices services);

// The page on which the user shares this computer: the UI half of a HostSession, which it owns and
// ends when left or destroyed. It paints the session's state and banner, shows its notices as
// toasts and answers its questions with the consent dialog and the source picker; its buttons send
// the user's intent back (a stop is confirmed first). Fades in over 600 ms; drawn dark whatever the
// app's theme is. Its file and record buttons drive the file transfer and recorder it attaches to
// the session (HostChannels).
class HostPage final : public QWidget, private HostPrompts, private FileTransferPrompts {
    Q_OBJECT

public:
    // The page's session comes from `makeSession`, with the page answering its questions.
    // The page's ad slots use `ads` (the window's registry).
    HostPage(const HostSessionFactory &makeSession, AdRegistry &ads, QWidget *parent = nullptr);
    ~HostPage() override;

    [[nodiscard]] HostSession *session() const { return m_session; }
    // Files, clipboard and recording of the session.
    [[nodiscard]] HostChannels *channels() const { return m_channels; }

    // Shows `view`; the page calls it with its session's values whenever they change.
    void render(const HostPageView &view);

    // The main button: starts a session, or stops the running one once the user confirmed.
    QCoro::Task<> onShareButton();

    // Puts `value` on the clipboard and says so in a toast.
    void copyCredential(const QString &label, const QString &value);
    void showHostHelp();
    // Ends the session (once) and asks to be taken off the stack.
    void leave();

Q_SIGNALS:
    void backRequested();
    void sendFileRequested();
    void copyFileRequested();
    void pasteFileRequested();
    void recordToggled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<std::optional<ConnectionRequestResult>> askConsent() override;
    QCoro::Task<QPointer<CaptureSource>> pickSource(PickerCancel cancel) override;
    QCoro::Task<std::optional<bool>> askAcceptIncomingFile(QString name, qint64 size) override;

    QWidget *buildTitleBar();
    QWidget *buildCredentialsCard();
    QWidget *buildControlsCard();
    void followEntryAnimation();
    void rebuild();

    HostSession *m_session = nullptr;
    // Owned by the session.
    HostChannels *m_channels = nullptr;
    RecordConsentDialog m_recordConsent{this};
    bool m_left = false;
    bool m_passwordVisible = true;
    // Invalidated when the page is left: a dialog answered afterwards reaches nothing.
    Liveness m_liveness;
    HostPageView m_view;
    QVariantAnimation *m_entryAnimation = nullptr;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    AdSlot *m_topAd = nullptr;
    AdSlot *m_bottomAd = nullptr;

    QWidget *m_credentialsCard = nullptr;
    HostIconButton *m_refresh = nullptr;
    QWidget *m_fields = nullptr;
    CredentialField *m_codeField = nullptr;
    CredentialField *m_passwordField = nullptr;

    GradientButton *m_shareButton = nullptr;
    HostActionRow *m_actionRow = nullptr;
    HostActionButton *m_sendFile = nullptr;
    HostActionButton *m_copyFile = nullptr;
    HostActionButton *m_pasteFile = nullptr;
    HostActionButton *m_record = nullptr;

    HostStatusChip *m_statusChip = nullptr;
    QWidget *m_bannerFrame = nullptr;
    HostStatusBanner *m_banner = nullptr;
};

} // namespace lumo

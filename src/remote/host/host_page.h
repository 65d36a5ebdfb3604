#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;

namespace lumo {

class AdSlot;
class CredentialField;
class GradientButton;
class HostActionButton;
class HostActionRow;
class HostIconButton;
class HostPageState;
class RemoteSessionApi;
class HostStatusBanner;
class HostStatusChip;

// What the host page shows, read from its controller at every rebuild.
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

    [[nodiscard]] static HostPageView of(const HostPageState &state);

    [[nodiscard]] bool hasSessionOrSharing() const { return sessionId.has_value() || sharing; }
    [[nodiscard]] bool canRecord() const { return sessionId.has_value() && sharing && peerConnected; }
    [[nodiscard]] QString recordLabel() const;
    [[nodiscard]] bool recordEnabled() const { return !awaitingRecordConsent && (recording || canRecord()); }
};

// The page on which the user shares this computer. Owns its controller (HostPageState), starts it
// when built and ends its session when left or destroyed. Drawn dark whatever the app's theme is.
// File transfer and recording are not wired here: their buttons only announce the user's intent.
class HostPage final : public QWidget {
    Q_OBJECT

public:
    explicit HostPage(std::shared_ptr<RemoteSessionApi> sessionApi, QWidget *parent = nullptr);
    ~HostPage() override;

    [[nodiscard]] HostPageState *state() const { return m_state; }

    // Shows `view`; the page calls it with its controller's values whenever they change.
    void render(const HostPageView &view);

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
    QWidget *buildTitleBar();
    QWidget *buildCredentialsCard();
    QWidget *buildControlsCard();
    void followEntryAnimation();
    void rebuild();

    HostPageState *m_state = nullptr;
    bool m_left = false;
    HostPageView m_view;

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

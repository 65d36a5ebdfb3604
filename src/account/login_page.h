#pragma once

#include "account/account_pages.h"
#include "ui/dialog_card_widget.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class DialogActionButton;
class ForgotPasswordController;
class GradientButton;
class OverlayDialogRoute;
class LoginPageController;
class OutlinedActionButton;

// The card of the forgot-password dialog: its own fields and controller, both gone when it closes
// ("Kapat", a click beside the card or Escape, none of them while a request runs). The login page
// shows it as an overlay dialog, modal like every other dialog of the window.
class ForgotPasswordDialog final : public DialogCardWidget {
    Q_OBJECT

public:
    ForgotPasswordDialog(AccountPageServices services, const QString &email, QWidget *parent = nullptr);
    ~ForgotPasswordDialog() override;

    [[nodiscard]] ForgotPasswordController &controller() const { return *m_controller; }
    [[nodiscard]] QLineEdit *emailField() const { return m_email; }
    // Asks to close unless a request runs.
    void close();

Q_SIGNALS:
    void closeRequested();

private:
    void render();

    AccountPageServices m_services;
    ForgotPasswordController *m_controller = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_token = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QLabel *m_message = nullptr;
    DialogActionButton *m_close = nullptr;
    DialogActionButton *m_requestToken = nullptr;
    DialogActionButton *m_reset = nullptr;
};

// The login page: e-mail and password, the forgot-password dialog, the external sign-in button.
// It closes itself through finished(true) after a login, finished(false) from its back arrow.
class LoginPage final : public QWidget {
    Q_OBJECT

public:
    explicit LoginPage(AccountPageServices services, QWidget *parent = nullptr);
    ~LoginPage() override;

    [[nodiscard]] LoginPageController &controller() const { return *m_controller; }
    // The open forgot-password dialog, null when none is open.
    [[nodiscard]] ForgotPasswordDialog *forgotPasswordDialog() const;

    void submitLogin();
    void loginWithGoogle();
    void openForgotPasswordDialog();

Q_SIGNALS:
    // Once: true after a login, false when the user left.
    void finished(bool loggedIn);

private:
    void render();
    void finish(bool loggedIn);

    AccountPageServices m_services;
    LoginPageController *m_controller = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_forgot = nullptr;
    GradientButton *m_submit = nullptr;
    OutlinedActionButton *m_google = nullptr;
    QLabel *m_error = nullptr;
    QPointer<OverlayDialogRoute> m_dialog;
    bool m_finished = false;
};

} // namespace lumo

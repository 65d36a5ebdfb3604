#pragma once

#include "account/account_pages.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class ForgotPasswordController;
class GradientButton;
class LoginPageController;
class OutlinedActionButton;

// The forgot-password dialog over the login page: its own fields and controller, both gone when it
// closes ("Kapat" or a click beside the card).
class ForgotPasswordDialog final : public QWidget {
    Q_OBJECT

public:
    ForgotPasswordDialog(AccountPageServices services, const QString &email, QWidget *parent);
    ~ForgotPasswordDialog() override;

    [[nodiscard]] ForgotPasswordController &controller() const { return *m_controller; }
    void close();

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    AccountPageServices m_services;
    ForgotPasswordController *m_controller = nullptr;
    QWidget *m_card = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_token = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_requestToken = nullptr;
    QPushButton *m_reset = nullptr;
    bool m_closed = false;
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
    [[nodiscard]] ForgotPasswordDialog *forgotPasswordDialog() const { return m_dialog; }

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
    QPointer<ForgotPasswordDialog> m_dialog;
    bool m_finished = false;
};

} // namespace lumo

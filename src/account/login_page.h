#pragma once

#include "account/account_pages.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class GradientButton;
class LoginPageController;
class OutlinedActionButton;

// The login page: e-mail and password, the forgot-password dialog, the external sign-in button.
// It closes itself through finished(true) after a login, finished(false) from its back arrow.
class LoginPage final : public QWidget {
    Q_OBJECT

public:
    explicit LoginPage(AccountPageServices services, QWidget *parent = nullptr);
    ~LoginPage() override;

    [[nodiscard]] LoginPageController &controller() const { return *m_controller; }

    void submitLogin();
    void loginWithGoogle();
    void openForgotPasswordDialog();

Q_SIGNALS:
    // Once: true after a login, false when the user left (or the page went away).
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
    QWidget *m_dialog = nullptr;
    bool m_finished = false;
};

} // namespace lumo

#pragma once

#include "account/account_pages.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class GradientButton;
class OutlinedActionButton;
class RegisterPageController;

// The registration page: name, e-mail, password twice; then the verification detour and a login.
class RegisterPage final : public QWidget {
    Q_OBJECT

public:
    explicit RegisterPage(AccountPageServices services, QWidget *parent = nullptr);
    ~RegisterPage() override;

    [[nodiscard]] RegisterPageController &controller() const { return *m_controller; }

    void submitRegistration();
    void registerWithGoogle();

Q_SIGNALS:
    // Once: true after a login, false when the user left.
    void finished(bool loggedIn);

private:
    void render();
    void finish(bool loggedIn);

    AccountPageServices m_services;
    RegisterPageController *m_controller = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QPushButton *m_back = nullptr;
    GradientButton *m_submit = nullptr;
    OutlinedActionButton *m_google = nullptr;
    QLabel *m_error = nullptr;
    bool m_finished = false;
};

} // namespace lumo

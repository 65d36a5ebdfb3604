#pragma once

#include "account/account_pages.h"

#include <QList>
#include <QWidget>

#include <chrono>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class GradientButton;
class VerifyEmailController;

// The six code boxes, the resend countdown and the two message boxes.
class VerifyEmailPage final : public QWidget {
    Q_OBJECT

public:
    VerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password,
                    std::chrono::milliseconds tick = std::chrono::seconds(1), QWidget *parent = nullptr);
    ~VerifyEmailPage() override;

    [[nodiscard]] VerifyEmailController &controller() const { return *m_controller; }
    // The texts of the six boxes joined left to right.
    [[nodiscard]] QString joinVerificationCode() const;

Q_SIGNALS:
    void finished(bool verified);

private:
    void onDigitEdited(int index);
    void render();
    void finish(bool verified);

    AccountPageServices m_services;
    VerifyEmailController *m_controller = nullptr;
    QList<QLineEdit *> m_digits;
    QPushButton *m_back = nullptr;
    GradientButton *m_submit = nullptr;
    QPushButton *m_resend = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_info = nullptr;
    bool m_finished = false;
};

} // namespace lumo

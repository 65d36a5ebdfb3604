#include "account/login_page.h"

#include "account/account_page_parts.h"
#include "account/account_store.h"
#include "account/login_page_controller.h"
#include "core/async.h"
#include "ui/gradient_button.h"
#include "ui/layout_helpers.h"
#include "ui/outlined_action_button.h"
#include "ui/page_focus.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

namespace {

constexpr int kDialogWidth = 420;

QLabel *addLogo(QVBoxLayout *column)
{
    const int size = accountPageStyle().logoSize;
    auto *logo = new QLabel;
    logo->setPixmap(
        QPixmap(QStringLiteral(":/images/logo.png")).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QStringLiteral("LUMO"));
    column->addWidget(logo);
    return logo;
}

} // namespace

LoginPage::LoginPage(AccountPageServices services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("loginPage"));
    AccountPageServices detour = m_services;
    m_controller = new LoginPageController(
        *m_services.store,
        [detour](QString userId, QString email, QString password) {
            return openVerifyEmailPage(detour, userId, email, password);
        },
        this);

    const AppPalette &p = m_services.theme->palette();
    const AccountPageStyle &s = accountPageStyle();
    QVBoxLayout *column = buildAccountPage(this, *m_services.theme, s.loginCardWidth, &m_back);
    addLogo(column);
    QLabel *brand = addTitle(column, QStringLiteral("LUMO"), 26, true);
    QFont brandFont = brand->font();
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    brand->setFont(brandFont);
    addTitle(column, QStringLiteral("Giris Yap"), 13, false);

    m_email = addAccountField(column, QStringLiteral("E-posta"), false);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = addAccountField(column, QStringLiteral("Sifre"), true);
    setPageStartFocus(this, m_email);

    auto *forgotRow = new QHBoxLayout;
    forgotRow->addStretch();
    m_forgot = new QPushButton(QStringLiteral("Sifremi Unuttum"));
    m_forgot->setFlat(true);
    m_forgot->setCursor(Qt::PointingHandCursor);
    m_forgot->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(cssColour(p.primary), cssColour(p.mutedText)));
    forgotRow->addWidget(m_forgot);
    column->addLayout(forgotRow);

    m_submit = new GradientButton(QStringLiteral("Giris Yap"));
    m_submit->setMinimumHeight(s.primaryButtonHeight);
    column->addWidget(m_submit);
    m_google = new OutlinedActionButton(QStringLiteral("Google ile Giris Yap"));
    m_google->setMinimumHeight(s.primaryButtonHeight);
    column->addWidget(m_google);
    m_error = addMessageBox(column, p.danger, QStringLiteral("loginError"));

    connect(m_email, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    connect(m_forgot, &QPushButton::clicked, this, &LoginPage::openForgotPasswordDialog);
    m_submit->setOnPressed([this] { submitLogin(); });
    m_google->setOnPressed([this] { loginWithGoogle(); });
    connect(m_back, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_controller, &LoginPageController::changed, this, &LoginPage::render);
    connect(m_controller, &LoginPageController::loggedIn, this, [this] { finish(true); });
    render();
}

LoginPage::~LoginPage()
{
    m_controller->leave();
}

void LoginPage::submitLogin()
{
    spawn(m_controller->submitLogin(m_email->text(), m_password->text()));
}

void LoginPage::loginWithGoogle()
{
    spawn(m_controller->loginWithGoogle());
}

void LoginPage::openForgotPasswordDialog()
{
    if (m_controller->isBusy() || m_dialog) {
        return;
    }
    m_dialog = new ForgotPasswordDialog(m_services, m_email->text().trimmed(), this);
    m_dialog->setGeometry(rect());
    m_dialog->show();
    m_dialog->raise();
}

void LoginPage::render()
{
    const bool busy = m_controller->isBusy();
    m_forgot->setEnabled(!busy);
    m_submit->setEnabled(!busy);
    m_google->setEnabled(!busy);
    m_submit->setBusy(busy);
    m_submit->setAccessibleDescription(busy ? QStringLiteral("Isleniyor") : QString());
    showMessage(m_error, m_controller->error());
}

void LoginPage::finish(bool loggedIn)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_controller->leave();
    if (m_dialog) {
        m_dialog->close();
    }
    Q_EMIT finished(loggedIn);
}

ForgotPasswordDialog::ForgotPasswordDialog(AccountPageServices services, const QString &email, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)),
      m_controller(new ForgotPasswordController(*m_services.store, this))
{
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    setAccessibleName(QStringLiteral("Sifreyi Yenile"));
    const AppPalette &p = m_services.theme->palette();
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("forgotPasswordCard"));
    m_card->setFixedWidth(kDialogWidth);
    m_card->setStyleSheet(
        QStringLiteral("#forgotPasswordCard { background: %1; border: 1px solid %2; border-radius: 18px; }"
                       "QLabel { color: %3; }"
                       "QLineEdit { background: %4; color: %3; border: 1px solid %2;"
                       " border-radius: 10px; padding: 0px 10px; lineedit-password-character: 8226; }")
            .arg(cssColour(p.dialogSurface), cssColour(p.dialogBorder), cssColour(p.onSurface),
                 cssColour(p.background)));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    addTitle(column, QStringLiteral("Sifreyi Yenile"), 15, true);
    m_email = addAccountField(column, QStringLiteral("E-posta"), false);
    m_email->setText(email);
    m_token = addAccountField(column, QStringLiteral("Reset Token"), false);
    m_newPassword = addAccountField(column, QStringLiteral("Yeni Sifre"), true);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(p.mutedText)));
    m_message->hide();
    column->addWidget(m_message);
    auto *actions = new QHBoxLayout;
    m_close = new QPushButton(QStringLiteral("Kapat"));
    m_requestToken = new QPushButton(QStringLiteral("Token Istek"));
    m_reset = new QPushButton(QStringLiteral("Sifreyi Degistir"));
    m_reset->setDefault(true);
    actions->addWidget(m_close);
    actions->addStretch();
    actions->addWidget(m_requestToken);
    actions->addWidget(m_reset);
    column->addLayout(actions);

    connect(m_close, &QPushButton::clicked, this, &ForgotPasswordDialog::close);
    connect(m_requestToken, &QPushButton::clicked, this,
            [this] { spawn(m_controller->submitResetTokenRequest(m_email->text())); });
    connect(m_reset, &QPushButton::clicked, this,
            [this] { spawn(m_controller->submitPasswordReset(m_token->text(), m_newPassword->text())); });
    connect(m_controller, &ForgotPasswordController::tokenReceived, this,
            [this](const QString &token) { setFieldText(m_token, token); });
    connect(m_controller, &ForgotPasswordController::changed, this, &ForgotPasswordDialog::render);
    render();
}

ForgotPasswordDialog::~ForgotPasswordDialog()
{
    m_controller->leave();
}

void ForgotPasswordDialog::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_controller->leave();
    hide();
    Q_EMIT closed();
    deleteLater();
}

void ForgotPasswordDialog::render()
{
    const bool busy = m_controller->isBusy();
    m_close->setEnabled(!busy);
    m_requestToken->setEnabled(!busy);
    m_reset->setEnabled(!busy);
    m_message->setText(m_controller->message().value_or(QString()));
    m_message->setVisible(m_controller->message().has_value());
}

void ForgotPasswordDialog::mousePressEvent(QMouseEvent *event)
{
    // A click beside the card closes the dialog, as "Kapat" does (not while a request runs).
    if (!m_card->geometry().contains(event->position().toPoint()) && !m_controller->isBusy()) {
        close();
    }
}

void ForgotPasswordDialog::resizeEvent(QResizeEvent *)
{
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, std::max(0, (height() - m_card->height()) / 2));
}

void ForgotPasswordDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor scrim = m_services.theme->palette().scrim;
    scrim.setAlphaF(0.55);
    painter.fillRect(rect(), scrim);
}

} // namespace lumo

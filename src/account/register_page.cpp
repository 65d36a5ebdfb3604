/*
 * Lays out the registration form and connects it to a controller that does the checking and the
 * requests. Enter or the button hands the current field texts to the controller; its changed()
 * signal brings busy state and error text back through render(). A completed login and the back
 * button both end in finish(), which reports the outcome once. The verification step opens its own
 * page through a callback given to the controller.
 */
#include "account/register_page.h"

#include "account/account_page_parts.h"
#include "account/register_page_controller.h"
#include "core/async.h"
#include "ui/gradient_button.h"
#include "ui/outlined_action_button.h"
#include "ui/page_focus.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

RegisterPage::RegisterPage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("registerPage"));
    // The callback captures its own copy of the services instead of `this`, so it doesn't depend
    // on the page's members while the verification page is open.
    AccountPageServices detour = m_services;
    m_controller = new RegisterPageController(
        *m_services.store,
        [detour](QString userId, QString email, QString password) {
            return openVerifyEmailPage(detour, userId, email, password);
        },
        this);

    const AppPalette &p = m_services.theme->palette();
    const AccountPageStyle &s = accountPageStyle();
    QVBoxLayout *column = buildAccountPage(this, *m_services.theme, s.loginCardWidth, &m_back);
    auto *logo = new QLabel;
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png"))
                        .scaled(s.logoSize, s.logoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    QLabel *brand = addTitle(column, QStringLiteral("LUMO"), 26, true);
    // Starts from the font that addTitle() gave the label, so only the letter spacing changes and
    // size and weight are kept.
    QFont brandFont = brand->font();
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    brand->setFont(brandFont);
    addTitle(column, QStringLiteral("Ucretsiz Uye Ol"), 13, false);

    m_name = addAccountField(column, QStringLiteral("Ad Soyad"), false);
    m_email = addAccountField(column, QStringLiteral("E-posta"), false);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = addAccountField(column, QStringLiteral("Sifre"), true);
    m_confirmation = addAccountField(column, QStringLiteral("Sifre Tekrar"), true);
    setPageStartFocus(this, m_name);

    m_submit = new GradientButton(QStringLiteral("Kayit Ol"));
    m_submit->setMinimumHeight(s.primaryButtonHeight);
    column->addWidget(m_submit);

    auto *separator = new QHBoxLayout;
    // Makes a new line widget per call, as one widget can't stand in two places of a layout. The
    // palette is captured by reference, which is fine only because the lambda is used within this
    // constructor.
    const auto line = [&p] {
        auto *rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(p.divider)));
        return rule;
    };
    // Equal stretch on both lines keeps the word between them centred at its natural width.
    separator->addWidget(line(), 1);
    auto *orLabel = new QLabel(QStringLiteral("veya"));
    orLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(p.mutedText)));
    separator->addWidget(orLabel);
    separator->addWidget(line(), 1);
    column->addLayout(separator);

    m_google = addExternalSignInButton(column, QStringLiteral("Google ile Uye Ol"), [this] { registerWithGoogle(); });
    m_error = addMessageBox(column, p.danger, QStringLiteral("registerError"));

    // Enter walks down the fields and submits from the last one. qOverload<>() is needed because
    // setFocus() also exists with a focus reason.
    connect(m_name, &QLineEdit::returnPressed, m_email, qOverload<>(&QWidget::setFocus));
    connect(m_email, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, m_confirmation, qOverload<>(&QWidget::setFocus));
    connect(m_confirmation, &QLineEdit::returnPressed, this, &RegisterPage::submitRegistration);
    m_submit->setOnPressed([this] { submitRegistration(); });
    connect(m_back, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_controller, &RegisterPageController::changed, this, &RegisterPage::render);
    connect(m_controller, &RegisterPageController::loggedIn, this, [this] { finish(true); });
    // Runs after every widget exists, since it passes the submit button, the external button and
    // the error box on.
    render();
}

RegisterPage::~RegisterPage()
{
    // Cuts off a pending registration before the widgets go; the controller itself is deleted
    // later, as a child.
    m_controller->leave();
}

void RegisterPage::submitRegistration()
{
    // The texts are copied into a form that the coroutine takes by value, so later typing doesn't
    // alter a request under way.
    spawn(m_controller->submitRegistration(
        RegistrationForm{m_name->text(), m_email->text(), m_password->text(), m_confirmation->text()}));
}

void RegisterPage::registerWithGoogle()
{
    spawn(m_controller->registerWithGoogle());
}

void RegisterPage::render()
{
    showFormBusy(m_controller->isBusy(), m_submit, {m_google});
    showMessage(m_error, m_controller->error());
}

void RegisterPage::finish(bool loggedIn)
{
    if (m_finished) {
        return;
    }
    // Flag, leave(), signal, in this order: a nested call returns early, and a late reply can't
    // reach the page once its end is announced.
    m_finished = true;
    m_controller->leave();
    Q_EMIT finished(loggedIn);
}

} // namespace lumo

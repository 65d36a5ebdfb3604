/*
 * Builds the login form and the forgot-password card, and connects each to a controller of its own
 * that runs the requests. Input flows one way: a button or the Enter key hands the field texts to
 * the controller, whose changed() signal leads back to render(), which reads the busy state and
 * the message afresh. The card sits in the window's overlay instead of the page, so the page
 * follows it through a guarded pointer and ends it when it leaves itself. Both widgets call
 * leave() on their controller before they go.
 */
#include "account/login_page.h"

#include "account/account_page_parts.h"
#include "account/account_store.h"
#include "account/login_page_controller.h"
#include "core/async.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/glyphs.h"
#include "ui/gradient_button.h"
#include "ui/layout_helpers.h"
#include "ui/outlined_action_button.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/page_focus.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

namespace {

// The forgot-password dialog's card, in the shared dark dialog look.
struct ForgotPasswordStyle {
    AppPalette palette = paletteFor(ThemeMode::dark);
    int width = 420;
    int iconSide = 24;
    int titlePixelSize = 17;
    int labelPixelSize = 13;
    int messagePixelSize = 13;
    int fieldHeight = 44;
    int titleGap = 10;
    int labelGap = 6; // between a field's label and the field
    int fieldGap = 14; // between one field and the next label
    int sectionGap = 20; // around the message and above the buttons
};

// One shared instance, built on first use and read-only afterwards.
const ForgotPasswordStyle &forgotStyle()
{
    static const ForgotPasswordStyle s;
    return s;
}

QLineEdit *addDialogField(QVBoxLayout *column, QWidget *card, const QString &label, bool obscured)
{
    const ForgotPasswordStyle &s = forgotStyle();
    auto *caption = makeDialogLabel(label, s.labelPixelSize, false, s.palette.panelMutedText, card);
    column->addWidget(caption);
    column->addSpacing(s.labelGap);
    auto *field = new QLineEdit(card);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    field->setFixedHeight(s.fieldHeight);
    if (obscured) {
        field->setEchoMode(QLineEdit::Password);
    }
    // Ties the caption to its field, so that a label and its input stay linked for keyboard and
    // assistive use.
    caption->setBuddy(field);
    column->addWidget(field);
    return field;
}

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
    // The callback owns this copy, so opening the verification page does not go through `this`. It
    // is taken from m_services because `services` was already moved from in the initialiser list.
    AccountPageServices detour = m_services;
    m_controller = new LoginPageController(
        *m_services.store,
        [detour](QString userId, QString email, QString password) {
            return openVerifyEmailPage(detour, userId, email, password);
        },
        this);

    const AppPalette &p = m_services.theme->palette();
    const AccountPageStyle &s = accountPageStyle();
    // Also fills in m_back, which is connected further down.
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
    // A colour set by a style sheet also applies to the disabled button, hence the separate rule
    // for that state.
    m_forgot->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(cssColour(p.primary), cssColour(p.mutedText)));
    forgotRow->addWidget(m_forgot);
    column->addLayout(forgotRow);

    m_submit = new GradientButton(QStringLiteral("Giris Yap"));
    m_submit->setMinimumHeight(s.primaryButtonHeight);
    column->addWidget(m_submit);
    m_google = addExternalSignInButton(column, QStringLiteral("Google ile Giris Yap"), [this] { loginWithGoogle(); });
    m_error = addMessageBox(column, p.danger, QStringLiteral("loginError"));

    // Enter in either field takes the same path as the button.
    connect(m_email, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    connect(m_forgot, &QPushButton::clicked, this, &LoginPage::openForgotPasswordDialog);
    m_submit->setOnPressed([this] { submitLogin(); });
    connect(m_back, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_controller, &LoginPageController::changed, this, &LoginPage::render);
    connect(m_controller, &LoginPageController::loggedIn, this, [this] { finish(true); });
    // The connections only report later changes, so the initial state is drawn once by hand.
    render();
}

LoginPage::~LoginPage()
{
    // The controller is a child object and is deleted by the base class only after this page's
    // members are gone, so it is told to stop here, while they still exist. After finish() this is
    // a second leave().
    m_controller->leave();
    // The dialog lives in the window's overlay, not in the page: it goes with the page.
    if (m_dialog) {
        m_dialog->finish([] {});
    }
}

void LoginPage::submitLogin()
{
    // The task runs detached: this handler does not wait for it, and the outcome arrives through
    // changed() or loggedIn().
    spawn(m_controller->submitLogin(m_email->text(), m_password->text()));
}

void LoginPage::loginWithGoogle()
{
    spawn(m_controller->loginWithGoogle());
}

void LoginPage::openForgotPasswordDialog()
{
    OverlayHost *host = OverlayHost::of(this);
    // Checked before anything is created, so an early return leaves nothing behind. m_dialog stays
    // set while a closed dialog is still finishing, which also blocks a second one until the first
    // is deleted.
    if (m_controller->isBusy() || m_dialog || host == nullptr) {
        return;
    }
    auto *card = new ForgotPasswordDialog(m_services, m_email->text().trimmed());
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = forgotStyle().width;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    route->setObjectName(QStringLiteral("forgotPasswordBarrier"));
    route->setAccessibleName(QStringLiteral("Sifreyi Yenile"));
    // Closing makes a round trip: the route's dismissRequested() calls close() on the card, which
    // refuses while a request runs and otherwise emits closeRequested(), and only that finishes
    // the route. Finishing it directly on a dismissal would skip the busy check.
    QObject::connect(card, &ForgotPasswordDialog::closeRequested, route, [route] { route->finish([] {}); });
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, card, &ForgotPasswordDialog::close);
    m_dialog = route;
    host->insert(route, OverlayFit::fill);
    route->open(card->emailField());
}

ForgotPasswordDialog *LoginPage::forgotPasswordDialog() const
{
    // A dialog on its way out counts as closed here, although openForgotPasswordDialog() still
    // refuses to open another at that moment.
    return m_dialog && !m_dialog->isFinishing() ? qobject_cast<ForgotPasswordDialog *>(m_dialog->card()) : nullptr;
}

void LoginPage::render()
{
    showFormBusy(m_controller->isBusy(), m_submit, {m_forgot, m_google});
    showMessage(m_error, m_controller->error());
}

void LoginPage::finish(bool loggedIn)
{
    // The back arrow and a completed login can both arrive here, and the first one decides: after
    // finished(false), a late login emits nothing more.
    if (m_finished) {
        return;
    }
    // Set before the signal goes out, so a receiver that causes another finish() is ignored.
    m_finished = true;
    m_controller->leave();
    if (m_dialog) {
        m_dialog->finish([] {});
    }
    // Kept last, because a receiver may dispose of the page; no member is touched after it.
    Q_EMIT finished(loggedIn);
}

// The controller takes its store from m_services, not from the moved-from parameter. This relies
// on m_services being declared before m_controller in the class, since members are initialised in
// that order.
ForgotPasswordDialog::ForgotPasswordDialog(AccountPageServices services, const QString &email, QWidget *parent)
    : DialogCardWidget(parent), m_services(std::move(services)),
      m_controller(new ForgotPasswordController(*m_services.store, this))
{
    const ForgotPasswordStyle &s = forgotStyle();
    const DialogCardLook &card = dialogCardLook();
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    setAccessibleName(QStringLiteral("Sifreyi Yenile"));
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                 " padding: 0px 12px; lineedit-password-character: 8226; }"
                                 "QLineEdit:focus { border: 1px solid %4; }")
                      .arg(cssColour(s.palette.background), cssColour(s.palette.panelTitle),
                           cssColour(s.palette.panelBorder), cssColour(s.palette.primary)));

    auto *column = new QVBoxLayout(this);
    // The last button brings its own room for a shadow, which is taken off the bottom margin so
    // that the visible gap matches the other sides. With a padding of 20 and a shadow room of 6,
    // 14 would remain; max() keeps a larger shadow from making it negative.
    column->setContentsMargins(card.padding, card.padding, card.padding,
                               std::max(0, card.padding - DialogActionButton::kShadowRoom));
    column->setSpacing(0);

    QLabel *icon = makeDialogIcon(Glyph::question, s.palette.primary, s.iconSide, this);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(s.titleGap);
    titleRow->addWidget(icon);
    titleRow->addWidget(makeDialogLabel(QStringLiteral("Sifreyi Yenile"), s.titlePixelSize, true, card.title, this), 1);
    column->addLayout(titleRow);
    column->addSpacing(s.sectionGap);

    m_email = addDialogField(column, this, QStringLiteral("E-posta"), false);
    m_email->setText(email);
    column->addSpacing(s.fieldGap);
    m_token = addDialogField(column, this, QStringLiteral("Reset Token"), false);
    column->addSpacing(s.fieldGap);
    m_newPassword = addDialogField(column, this, QStringLiteral("Yeni Sifre"), true);

    m_message = makeDialogLabel(QString(), s.messagePixelSize, false, s.palette.panelLabel, this);
    m_message->setObjectName(QStringLiteral("forgotPasswordMessage"));
    // The upper gap (20 / 2 = 10 pixels) belongs to the label, so it vanishes with the hidden
    // label; a spacing item in the column would stay.
    m_message->setContentsMargins(0, s.sectionGap / 2, 0, 0);
    m_message->hide();
    column->addWidget(m_message);
    column->addSpacing(s.sectionGap);

    m_close = new DialogActionButton(QStringLiteral("Kapat"), true, this);
    m_requestToken = new DialogActionButton(QStringLiteral("Token Istek"), true, this);
    m_reset = new DialogActionButton(QStringLiteral("Sifreyi Degistir"), false, this);
    // The two requests side by side, the prominent one on the right; "Kapat" below them.
    column->addLayout(makeAnswerRow(m_requestToken, m_reset));
    // The same deduction as for the bottom margin: the row above already ends in shadow room.
    column->addSpacing(card.buttonSpacing - DialogActionButton::kShadowRoom);
    column->addWidget(m_close);
    // Tab order follows creation, which would put "Kapat" before the two requests. The first call
    // moves the token request behind the password field, the second moves "Kapat" behind the reset
    // button, so the keyboard follows the layout.
    setTabOrder(m_newPassword, m_requestToken);
    setTabOrder(m_reset, m_close);

    m_close->setOnTap([this] { close(); });
    m_requestToken->setOnTap([this] { spawn(m_controller->submitResetTokenRequest(m_email->text())); });
    m_reset->setOnTap([this] { spawn(m_controller->submitPasswordReset(m_token->text(), m_newPassword->text())); });
    // A token that the controller reports goes into the token field, where the reset button picks
    // it up, so the user need not copy it.
    connect(m_controller, &ForgotPasswordController::tokenReceived, this,
            [this](const QString &token) { setFieldText(m_token, token); });
    connect(m_controller, &ForgotPasswordController::changed, this, &ForgotPasswordDialog::render);
    render();
}

ForgotPasswordDialog::~ForgotPasswordDialog()
{
    m_controller->leave();
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would bypass the
// busy check and the signal.
void ForgotPasswordDialog::close()
{
    if (m_controller->isBusy()) {
        return;
    }
    m_controller->leave();
    Q_EMIT closeRequested();
}

void ForgotPasswordDialog::render()
{
    const bool busy = m_controller->isBusy();
    // "Kapat" is disabled along with the requests, in step with close(), which would refuse
    // anyway.
    m_close->setEnabled(!busy);
    m_requestToken->setEnabled(!busy);
    m_reset->setEnabled(!busy);
    const std::optional<QString> message = m_controller->message();
    // Without a message the text and the accessible name are emptied as well as hidden, so no
    // earlier message lingers in either.
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

} // namespace lumo

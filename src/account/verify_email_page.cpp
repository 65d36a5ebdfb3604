/*
 * Builds the page where the user types the code sent by e-mail, and ties its widgets to a
 * VerifyEmailController that holds the state. Typing and button presses run inwards as coroutines
 * spawned on the controller; its changed signal runs back out to render(), which derives the
 * buttons and messages from the controller afresh. Back and the verified signal both end in
 * finish(), which reports the outcome once. The page's own state is little more than the digit
 * boxes and the m_finished flag.
 */
#include "account/verify_email_page.h"

#include "account/account_page_parts.h"
#include "account/verify_email_controller.h"
#include "core/async.h"
#include "ui/gradient_button.h"
#include "ui/page_focus.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace lumo {

namespace {

// Sets both the number of boxes and the length at which a code is submitted by itself. The prompt
// in the constructor spells out the 6 in its text, so the two have to change together.
constexpr int kCodeLength = 6;

// A box holds one digit, and a filled box takes no second one: so its digit is selected whenever
// the box takes the focus (or is clicked), and typing replaces it instead of being refused.
class CodeDigitBox final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        selectAll();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base class places the cursor at the click and drops the selection, so selectAll()
        // has to come after it.
        QLineEdit::mousePressEvent(event);
        selectAll();
    }
};

} // namespace

VerifyEmailPage::VerifyEmailPage(AccountPageServices services, QString userId, QString email, QString password,
                                 std::chrono::milliseconds tick, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("verifyEmailPage"));
    // `services` and `email` are moved from by now: code below reads m_services and
    // m_controller->email() instead. As a child of the page, the controller is deleted with it.
    m_controller = new VerifyEmailController(*m_services.store, std::move(userId), std::move(email),
                                             std::move(password), tick, this);
    const AppPalette &p = m_services.theme->palette();
    const AccountPageStyle &s = accountPageStyle();
    QVBoxLayout *column = buildAccountPage(this, *m_services.theme, s.verifyCardWidth, &m_back);

    auto *icon = new QLabel(QStringLiteral("\u2709"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(s.logoSize, s.logoSize);
    icon->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-size: 28px;")
                            .arg(cssColour(p.primary), cssColour(p.onPrimary)));
    auto *iconRow = new QHBoxLayout;
    iconRow->addStretch();
    iconRow->addWidget(icon);
    iconRow->addStretch();
    column->addLayout(iconRow);
    addTitle(column, QStringLiteral("E-posta Dogrulama"), 18, true);
    addTitle(column, m_controller->email() + QStringLiteral(" adresine gonderilen 6 haneli kodu girin."), 11, false);
    QLabel *badge = addTitle(column, QStringLiteral("Kod 1 saat gecerlidir"), 9, false);
    badge->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(p.mutedText)));

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(s.digitGap);
    boxes->addStretch();
    // The `?` makes an empty box valid too, so a digit can be deleted as well as replaced.
    static const QRegularExpression digit(QStringLiteral("[0-9]?"));
    for (int index = 0; index < kCodeLength; ++index) {
        auto *box = new CodeDigitBox;
        box->setObjectName(QStringLiteral("codeDigit%1").arg(index));
        box->setAccessibleName(QStringLiteral("Kod hanesi %1").arg(index + 1));
        box->setFixedSize(s.digitBoxWidth, s.digitBoxHeight);
        box->setAlignment(Qt::AlignCenter);
        box->setMaxLength(1);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setValidator(new QRegularExpressionValidator(digit, box));
        QFont font = box->font();
        font.setPointSize(18);
        font.setBold(true);
        box->setFont(font);
        // `index` is captured by value, since the loop variable is gone by the time a box is
        // edited.
        connect(box, &QLineEdit::textChanged, this, [this, index] { onDigitEdited(index); });
        m_digits.append(box);
        boxes->addWidget(box);
    }
    boxes->addStretch();
    column->addLayout(boxes);
    setPageStartFocus(this, m_digits.first());

    m_submit = new GradientButton(QStringLiteral("Dogrula"));
    m_submit->setMinimumHeight(s.primaryButtonHeight);
    column->addWidget(m_submit);
    m_resend = new QPushButton;
    m_resend->setFlat(true);
    m_resend->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(cssColour(p.primary), cssColour(p.mutedText)));
    column->addWidget(m_resend);
    m_error = addMessageBox(column, p.danger, QStringLiteral("verifyError"));
    m_info = addMessageBox(column, p.success, QStringLiteral("verifyInfo"));

    // The button passes on whatever the boxes hold: with three of them filled, the controller
    // receives three characters.
    m_submit->setOnPressed([this] { spawn(m_controller->submitVerificationCode(joinVerificationCode())); });
    connect(m_resend, &QPushButton::clicked, this, [this] { spawn(m_controller->resendVerificationCode()); });
    connect(m_back, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_controller, &VerifyEmailController::changed, this, &VerifyEmailPage::render);
    connect(m_controller, &VerifyEmailController::verified, this, [this] { finish(true); });
    // The resend button has no text until this first call, which also needs all the widgets above
    // to exist.
    render();
}

VerifyEmailPage::~VerifyEmailPage()
{
    // Child objects are deleted later, by the base destructor, so the controller is still alive
    // here. After finish() this is its second leave(), which must therefore bear being repeated.
    m_controller->leave();
}

// An empty box adds nothing, so gaps close up: 1, 2, empty, 4 gives "124". The length therefore
// counts the filled boxes and reaches kCodeLength only when none is empty.
QString VerifyEmailPage::joinVerificationCode() const
{
    QString code;
    for (const QLineEdit *box : m_digits) {
        code += box->text();
    }
    return code;
}

// Moves the focus along with the typing: filling box 2 goes to box 3, clearing box 2 goes back to
// box 1. The last box when filled and the first when cleared keep the focus.
void VerifyEmailPage::onDigitEdited(int index)
{
    const bool filled = !m_digits[index]->text().isEmpty();
    if (filled && index < kCodeLength - 1) {
        m_digits[index + 1]->setFocus();
    } else if (!filled && index > 0) {
        m_digits[index - 1]->setFocus();
    }
    const QString code = joinVerificationCode();
    // Checked after every edit, not just in the last box: replacing the second digit of a full
    // code submits the new code at once.
    if (code.size() == kCodeLength) {
        spawn(m_controller->submitVerificationCode(code));
    }
}

void VerifyEmailPage::render()
{
    m_submit->setEnabled(!m_controller->isBusy());
    m_submit->setBusy(m_controller->isBusy());
    // A resend under way wins over the countdown. Otherwise 12 seconds left reads "Tekrar gonder
    // (12 sn)", and 0 brings back the plain label. Whether the button can be pressed is asked of
    // canResend() separately, not inferred from the label.
    if (m_controller->isResending()) {
        m_resend->setText(QStringLiteral("..."));
    } else if (m_controller->remainingSeconds() >= 1) {
        m_resend->setText(QStringLiteral("Tekrar gonder (%1 sn)").arg(m_controller->remainingSeconds()));
    } else {
        m_resend->setText(QStringLiteral("Kodu tekrar gonder"));
    }
    m_resend->setEnabled(m_controller->canResend());
    showMessage(m_error, m_controller->error());
    showMessage(m_info, m_controller->info());
}

void VerifyEmailPage::finish(bool verified)
{
    // The first outcome stands: a verified signal arriving after Back emits nothing more. The flag
    // is set before leave() and the signal, so a call back into finish() from either one returns
    // here.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_controller->leave();
    Q_EMIT finished(verified);
}

} // namespace lumo

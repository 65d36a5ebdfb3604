/*
 * Builds the widgets the account pages are made of and switches their message and busy states.
 * buildAccountPage() comes first and returns the card's column; the add functions then append rows
 * to it in call order. The column is already installed on the card, so added widgets become the
 * card's children and are deleted with the page. The returned pointers own nothing.
 */
#include "account/account_page_parts.h"

#include "ui/gradient_button.h"
#include "ui/outlined_action_button.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumo {

namespace {

// The top bar's back arrow. A push button outside a dialog answers only Space; a keyboard user
// expects Return and keypad Enter to work on it too.
class BackArrowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A held key gives one click, because its repeats go to the base class. animateClick()
        // emits clicked() a moment later, so the page's handler runs after this event has been
        // dealt with.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            animateClick();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

const AccountPageStyle &accountPageStyle()
{
    static const AccountPageStyle style;
    return style;
}

QVBoxLayout *buildAccountPage(QWidget *page, const ThemeController &theme, int cardWidth, QPushButton **back,
                              const QString &title)
{
    const AppPalette &p = theme.palette();
    const AccountPageStyle &s = accountPageStyle();
    // A plain child widget does not fill its background by itself; with this set, the Window
    // colour below covers the whole page.
    page->setAutoFillBackground(true);
    QPalette background = page->palette();
    background.setColor(QPalette::Window, p.scaffold);
    page->setPalette(background);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    *back = new BackArrowButton(QStringLiteral("\u2190"), page);
    (*back)->setAccessibleName(QStringLiteral("Geri"));
    (*back)->setToolTip(QStringLiteral("Geri"));
    (*back)->setFlat(true);
    (*back)->setCursor(Qt::PointingHandCursor);
    (*back)->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 20px; border: none; padding: 6px; }")
                               .arg(cssColour(p.onBackground)));
    bar->addWidget(*back);
    if (!title.isEmpty()) {
        auto *titleLabel = new QLabel(title, page);
        titleLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(cssColour(p.onBackground)));
        bar->addWidget(titleLabel);
    }
    bar->addStretch();
    outer->addLayout(bar);

    auto *scroll = new QScrollArea(page);
    // Only a frame for the card: no Tab stop of its own (the focused field scrolls into view).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the viewport grow with the scroll area, which gives the stretches around the card room
    // to centre it. When the card is taller than the area, they shrink to nothing and the page
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("accountViewport"));
    // The object name keeps this rule to the viewport; without a selector the transparent
    // background would also reach the widgets inside it.
    viewport->setStyleSheet(QStringLiteral("#accountViewport { background: transparent; }"));
    auto *vertical = new QVBoxLayout(viewport);
    auto *centre = new QHBoxLayout;
    vertical->addStretch();
    vertical->addLayout(centre);
    vertical->addStretch();
    centre->addStretch();
    auto *card = new QWidget(viewport);
    card->setObjectName(QStringLiteral("accountCard"));
    card->setFixedWidth(cardWidth);
    // The background and rounding apply to the card alone, by its name, while the label and field
    // rules reach those added to it later. 8226 is the decimal code point of the bullet shown in
    // obscured fields.
    card->setStyleSheet(QStringLiteral("#accountCard { background: %1; border-radius: 20px; }"
                                       "QLabel { color: %2; }"
                                       "QLineEdit { background: %3; color: %2; border: 1px solid %4;"
                                       " border-radius: 12px; padding: 0px 12px; lineedit-password-character: 8226; }"
                                       "QLineEdit:focus { border: 1px solid %5; }")
                            .arg(cssColour(p.surface), cssColour(p.onSurface), cssColour(p.background),
                                 cssColour(p.divider), cssColour(p.primary)));
    centre->addWidget(card);
    centre->addStretch();
    scroll->setWidget(viewport);
    // The stretch factor gives the scroll area the height that the top bar leaves.
    outer->addWidget(scroll, 1);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(s.cardPadding, s.cardPadding, s.cardPadding, s.cardPadding);
    column->setSpacing(14);
    return column;
}

QLineEdit *addAccountField(QVBoxLayout *column, const QString &label, bool obscured)
{
    auto *caption = new QLabel(label);
    column->addWidget(caption);
    auto *field = new QLineEdit;
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    field->setFixedHeight(accountPageStyle().fieldHeight);
    if (obscured) {
        field->setEchoMode(QLineEdit::Password);
    }
    // With a buddy set, an "&" in the label marks a shortcut that focuses the field instead of
    // being shown as text.
    caption->setBuddy(field);
    column->addWidget(field);
    return field;
}

QLabel *addMessageBox(QVBoxLayout *column, QColor colour, const QString &objectName)
{
    auto *box = new QLabel;
    box->setObjectName(objectName);
    box->setWordWrap(true);
    QColor fill = colour;
    // The fill is the text colour at 15 % opacity, so one colour argument is enough for a matching
    // box.
    fill.setAlphaF(0.15);
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1;"
                                      " border-radius: 10px; padding: 10px; }")
                           .arg(cssColour(colour), cssColour(fill)));
    // Hidden explicitly, so that showing the page does not reveal an empty box; showMessage()
    // makes it visible.
    box->hide();
    column->addWidget(box);
    return box;
}

// Missing and empty text are treated alike: both clear the box and hide it, which also frees its
// room in the layout.
void showMessage(QLabel *box, const std::optional<QString> &message)
{
    box->setText(message.value_or(QString()));
    box->setAccessibleName(message.value_or(QString()));
    box->setVisible(message.has_value() && !message->isEmpty());
}

// Keeps no memory of earlier states: passing false enables each widget in `others`, even one that
// was disabled for another reason before the request.
void showFormBusy(bool busy, GradientButton *submit, std::initializer_list<QWidget *> others)
{
    for (QWidget *other : others) {
        other->setEnabled(!busy);
    }
    submit->setEnabled(!busy);
    submit->setBusy(busy);
    submit->setAccessibleDescription(busy ? QStringLiteral("Isleniyor") : QString());
}

QLabel *addTitle(QVBoxLayout *column, const QString &text, int pointSize, bool bold)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // font() gives a copy, so the size and weight take effect only through setFont().
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    column->addWidget(label);
    return label;
}

OutlinedActionButton *addExternalSignInButton(QVBoxLayout *column, const QString &text, std::function<void()> onPressed)
{
    auto *button = new OutlinedActionButton(text);
    // A minimum, not a fixed height, so the button can still grow with its content.
    button->setMinimumHeight(accountPageStyle().primaryButtonHeight);
    column->addWidget(button);
    button->setOnPressed(std::move(onPressed));
    return button;
}

} // namespace lumo

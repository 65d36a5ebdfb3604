#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lumo {

class GradientButton;
class OutlinedActionButton;
class ThemeController;

// Sizes shared by the account pages.
struct AccountPageStyle {
    int loginCardWidth = 420;
    int verifyCardWidth = 440;
    int profileColumnWidth = 440;
    int profileButtonWidth = 320;
    int cardPadding = 28;
    int fieldHeight = 48;
    int primaryButtonHeight = 50;
    int logoSize = 64;
    int digitBoxWidth = 48;
    int digitBoxHeight = 56;
    int digitGap = 8;
    int avatarRadius = 56;
};
[[nodiscard]] const AccountPageStyle &accountPageStyle();

// Builds the dark page around a centred, scrollable card `cardWidth` wide and a top bar whose back
// arrow is returned in `back`; yields the card's column for the page's rows.
QVBoxLayout *buildAccountPage(QWidget *page, const ThemeController &theme, int cardWidth, QPushButton **back,
                              const QString &title = {});

// A labelled single-line field (the label is also its accessible name); obscured ones show "•".
QLineEdit *addAccountField(QVBoxLayout *column, const QString &label, bool obscured);

// A coloured message box (hidden while it has no text).
QLabel *addMessageBox(QVBoxLayout *column, QColor colour, const QString &objectName);
void showMessage(QLabel *box, const std::optional<QString> &message);

// A form while its request runs: the submit button shows it (to a screen reader too) and the
// form's other buttons wait.
void showFormBusy(bool busy, GradientButton *submit, std::initializer_list<QWidget *> others);

// A centred title line.
QLabel *addTitle(QVBoxLayout *column, const QString &text, int pointSize, bool bold);

// The external (Google) sign-in button of the login and registration pages, as tall as their
// primary button; `onPressed` starts the page's external flow.
OutlinedActionButton *addExternalSignInButton(QVBoxLayout *column, const QString &text,
                                              std::function<void()> onPressed);

} // namespace lumo

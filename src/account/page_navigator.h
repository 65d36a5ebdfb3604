#pragma once

class QWidget;

namespace lumo {

// Where the account pages show: the shell's page stack (or a test's stand-in). The pages push the
// verification page over themselves through it.
class PageNavigator {
public:
    virtual ~PageNavigator() = default;

    // Shows `page` on top; the navigator owns it from here on.
    virtual void showPage(QWidget *page) = 0;
    // Takes `page` away wherever it is and deletes it later (its own button may be running).
    virtual void closePage(QWidget *page) = 0;
};

} // namespace lumo

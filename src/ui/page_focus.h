#pragma once

class QWidget;

namespace lumo {

// Where the keyboard focus goes when a page comes on screen: the control a page names (the login
// page's first field, the verification page's first box), else its first control in Tab order.
// Pages are switched by the shell; they only say where they start.
void setPageStartFocus(QWidget *page, QWidget *target);

// Focuses the page's start; false when the page holds nothing that takes the focus.
bool focusPageStart(QWidget *page);

} // namespace lumo

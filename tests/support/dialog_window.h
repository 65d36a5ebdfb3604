#pragma once

class QLineEdit;
class QWidget;

namespace lumo {
class OverlayHost;
} // namespace lumo

namespace lumo::test {

struct DialogWindowParts {
    OverlayHost *host = nullptr;
    QWidget *page = nullptr;
    QLineEdit *field = nullptr; // where keyboard focus must never escape to from a dialog
};

// Lays `window` out like the app's frame: a 40-unit bar on top and the content area below it,
// holding a page with a text field.
DialogWindowParts buildDialogWindow(QWidget &window);

} // namespace lumo::test

#pragma once

#include <functional>

namespace lumo {

// Runs a button's action from a click. The action is copied first because it may replace itself
// or delete the button; whatever it throws is reported as uncaught, never thrown into Qt.
void runButtonAction(const std::function<void()> &action);

} // namespace lumo

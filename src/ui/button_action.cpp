/*
 * Runs a click's callback and turns whatever it throws into an error report.
 */
#include "ui/button_action.h"

#include "core/async.h"
#include "platform/stack_trace/stack_trace.h"

#include <exception>

namespace lumo {

void runButtonAction(const std::function<void()> &action)
{
    // Calling an empty std::function would throw and be reported as an error.
    if (!action) {
        return;
    }
    const std::function<void()> copy = action;
    try {
        copy();
    } catch (...) {
        reportUncaughtError(describeException(std::current_exception()),
                            QString::fromStdString(platform::currentStackTrace()));
    }
}

} // namespace lumo

/*
 * Stores a changed flag before signalling it, so listeners reading value() see the new state.
 */
#include "ui/bool_notifier.h"

namespace lumo {

void BoolNotifier::setValue(bool value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    Q_EMIT changed(value);
}

BoolNotifier &footerVisibleNotifier()
{
    static BoolNotifier notifier(true);
    return notifier;
}

} // namespace lumo

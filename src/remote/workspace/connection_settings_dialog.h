#pragma once

#include "remote/session/session_settings.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace lumo {

// The "Baglanti Ayarlari" panel of one tab, over `context`; completes when it closes. Every change
// is handed to `store` at once (no confirm step); `code` is the tab's seven digits.
QCoro::Task<> showConnectionSettingsDialog(QWidget *context, QString code, SessionSettings initial,
                                           std::function<void(const SessionSettings &)> store);

} // namespace lumo

#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {

class Preferences;

namespace prefs {
inline constexpr char kRemoteHostKey[] = "lumo_remote_host_key";
} // namespace prefs

// The largest random part of a new host key (999999 is never drawn).
inline constexpr quint32 kHostKeyRandomMax = 999998;

// "<epoch microseconds>-<random>", both in plain decimal; random is taken modulo 999999 so the
// form holds whatever the caller passes.
[[nodiscard]] QString makeHostKey(qint64 epochMicros, quint32 random);

// The key that identifies this installation towards the backend. `currentKey` is the key the caller
// already holds (given back when not empty). Otherwise the key stored in `preferences`, trimmed, is used as it is;
// when none is stored (or only blanks) a new key is made, stored and flushed before it is given.
// PreferencesError from the store propagates. The key is never logged.
QCoro::Task<QString> loadOrCreateHostKey(std::shared_ptr<Preferences> preferences, QString currentKey = {});

} // namespace lumo

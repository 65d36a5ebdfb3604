#pragma once

#include "core/async.h"
#include "remote/workspace/saved_clients.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {

class Preferences;

// The workspace's saved clients over the "viewer_history" preference. Every change is written at
// once; a change made before the first load reads the stored list first, so it never writes over
// entries it has not seen. GUI thread only.
class SavedClientsStore final : public QObject {
    Q_OBJECT

public:
    explicit SavedClientsStore(std::shared_ptr<Preferences> preferences, QObject *parent = nullptr);
    ~SavedClientsStore() override;

    [[nodiscard]] const QList<SavedClient> &clients() const { return m_clients; }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    // Reads the stored list once; later calls change nothing. Entries that can't be read are left
    // out (and logged); a value that is unusable as a whole is reported as an uncaught error.
    QCoro::Task<> load();
    // These throw PreferencesError when the write fails; the list in memory keeps the change.
    QCoro::Task<> record(QString code);
    QCoro::Task<> toggleFavorite(QString code);
    QCoro::Task<> remove(QString code);

Q_SIGNALS:
    void changed();

private:
    void takeStored(const Preferences &preferences);
    QCoro::Task<> save(Preferences *preferences);

    std::shared_ptr<Preferences> m_preferences;
    QList<SavedClient> m_clients;
    bool m_loaded = false;
    Liveness m_liveness;
};

} // namespace lumo

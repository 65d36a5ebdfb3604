#pragma once

#include "core/async.h"
#include "remote/session/desktop_capturer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

class QTimer;

namespace lumo {

// What the capture-source picker shows, without the widgets: the sources of the current type in
// insertion order, the selection, and the listing in flight or its failure. Lists the current type
// on start(), then asks the capturer to refresh that type every refresh interval while its last
// load succeeded; added, removed and re-thumbnailed sources arrive as the capturer's events.
// Every change is announced through changed(). GUI thread only.
class CaptureSourceList final : public QObject {
    Q_OBJECT

public:
    explicit CaptureSourceList(DesktopCapturer &capturer, std::chrono::milliseconds refreshInterval,
                               QObject *parent = nullptr);
    ~CaptureSourceList() override;

    [[nodiscard]] CaptureSourceType sourceType() const { return m_sourceType; }
    [[nodiscard]] QPointer<CaptureSource> selected() const { return m_selected; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] std::optional<QString> errorText() const { return m_errorText; }
    // Ids of the known sources of every type, in insertion order.
    [[nodiscard]] QStringList sourceIds() const;
    // The known sources of the current type, in insertion order.
    [[nodiscard]] QList<CaptureSource *> shownSources() const;
    [[nodiscard]] bool isRefreshing() const;
    [[nodiscard]] bool isClosed() const { return m_closed; }

    // The first listing; later ones follow chooseType().
    void start();
    void chooseType(CaptureSourceType type);
    void select(CaptureSource *source);
    // Ends listing and refreshing for good; false when it was closed already.
    bool close();

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        QString id;
        QPointer<CaptureSource> source;
    };

    QCoro::Task<> load();
    QCoro::Task<> refresh(CaptureSourceType type);
    void onSourceAdded(CaptureSource *source);
    void onSourceRemoved(CaptureSource *source);
    void onThumbnailChanged(CaptureSource *source);
    // Whether the list changed.
    bool putSource(CaptureSource *source);
    void startRefreshTimer();
    void stopRefreshTimer();
    void announce();

    QPointer<DesktopCapturer> m_capturer;
    std::chrono::milliseconds m_refreshInterval;

    std::vector<Entry> m_sources;
    CaptureSourceType m_sourceType = CaptureSourceType::screen;
    QPointer<CaptureSource> m_selected;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    QTimer *m_refreshTimer = nullptr;

    bool m_closed = false;
    bool m_refreshInFlight = false;
    // A load that a later load overtook drops its result.
    quint64 m_newestLoad = 0;
    Liveness m_liveness;
};

} // namespace lumo

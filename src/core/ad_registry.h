#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumo {

class AccessToken;
class ApiClient;

enum class AdSize {
    banner,
    leaderboard,
    mediumRectangle, // no placement uses it yet
};

[[nodiscard]] int adSlotHeight(AdSize size);

// What the server configured for one placement; every text is empty when not configured.
struct AdSlotConfig {
    QString type;
    QString code;
    QString imageUrl;
    QString linkUrl;

    [[nodiscard]] bool operator==(const AdSlotConfig &) const = default;
    [[nodiscard]] bool isEmpty() const
    {
        return type.isEmpty() && code.isEmpty() && imageUrl.isEmpty() && linkUrl.isEmpty();
    }
};

[[nodiscard]] bool isBannerAd(const AdSlotConfig &config);
// Script ads can't run in a desktop app; they are recognised only so that they show nothing.
[[nodiscard]] bool isAdsenseAd(const AdSlotConfig &config);

// The "ads" settings group read as far as it is valid: `placements` holds every item up to the
// first broken element, `error` says what broke (none when the whole body was fine).
struct AdGroupParse {
    std::map<QString, AdSlotConfig> placements;
    std::optional<QString> error;
};

[[nodiscard]] AdGroupParse parseAdGroup(const Json &body);

enum class AdSlotView {
    nothing, // no space at all
    reserved, // an empty box while the configuration loads, so the page doesn't jump
    banner,
};

[[nodiscard]] AdSlotView decideAdSlot(bool loggedIn, bool loaded, const AdSlotConfig &config);

// The ad configuration of this process (one per window), built at start-up and handed to the pages
// that show slots; loaded once from the server by the first slot that needs it. Listeners (one per
// living slot) run after the load ends, in the order they were added. GUI thread only.
class AdRegistry final : public QObject {
    Q_OBJECT

public:
    // Loads through `client`; slots fetch their images over its network manager. A signed-in
    // account (per `token`; none: a guest) sees no ads.
    AdRegistry(std::shared_ptr<ApiClient> client, std::shared_ptr<const AccessToken> token, QObject *parent = nullptr);
    ~AdRegistry() override;

    // Null once the start-up's network is gone (or when there is no client).
    [[nodiscard]] QNetworkAccessManager *network() const;

    [[nodiscard]] bool isLoggedIn() const;
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::map<QString, AdSlotConfig> &placements() const { return m_placements; }

    // One action per listener: adding the same listener again replaces its action. The action is
    // dropped by itself when the listener is destroyed. Starts the load unless it already ended.
    void addAdListener(QObject *listener, std::function<void()> rebuild);
    void removeAdListener(QObject *listener);
    [[nodiscard]] int listenerCount() const { return static_cast<int>(m_listeners.size()); }

    // Runs at most one load at a time and never throws. Success or failure, it ends with `loaded`
    // set and the listeners run, so slots waiting in a reserved box rebuild (and collapse when
    // nothing came). There is no second load after that.
    QCoro::Task<> loadAdConfig();

    // The placement's configuration, empty when there is none. Starts the load when none ran yet.
    [[nodiscard]] AdSlotConfig adConfigFor(const QString &placement);

Q_SIGNALS:
    // The load ended (with or without success); listeners are connected to this.
    void changed();

private:
    void finishLoad();

    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<const AccessToken> m_token;
    std::map<QString, AdSlotConfig> m_placements;
    std::map<QObject *, std::pair<QMetaObject::Connection, QMetaObject::Connection>> m_listeners;
    bool m_loaded = false;
    bool m_loading = false;
    Liveness m_liveness;
};

} // namespace lumo

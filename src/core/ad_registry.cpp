/*
 * Loads the ads settings group, turns it into a map from placement to configuration, and decides
 * what a slot shows. Adding a listener or asking for a configuration starts the load when it is
 * needed. The fetched body is parsed and merged into the map, then the changed signal runs the
 * listeners, after a failure too. Parsing and deciding are free functions without state of their
 * own.
 */
#include "core/ad_registry.h"

#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/settings_group.h"

#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcAds, "lumo.core.ads")

namespace {

const QString kKeyPrefix = QStringLiteral("ads.");

// The value is JSON text inside a JSON string, hence the second parse. Broken text, or valid text
// that isn't an object such as "[1]", gives an empty configuration, for which decideAdSlot()
// answers nothing.
AdSlotConfig configFromValue(const Json &value)
{
    // Only a text can hold the configuration; anything else decodes like broken JSON.
    if (!value.is_string()) {
        return {};
    }
    const std::string &text = value.get_ref<const std::string &>();
    const Json decoded = parseJson(std::string_view(text));
    if (decoded.is_discarded() || !decoded.is_object()) {
        return {};
    }
    // The order must follow the fields of AdSlotConfig: all four are strings, so a swap would
    // still compile.
    return AdSlotConfig{
        lenient::text(decoded, "Type"),
        lenient::text(decoded, "Code"),
        lenient::text(decoded, "ImageUrl"),
        lenient::text(decoded, "LinkUrl"),
    };
}

} // namespace

int adSlotHeight(AdSize size)
{
    switch (size) {
    case AdSize::mediumRectangle:
        return 250;
    case AdSize::banner:
    case AdSize::leaderboard:
        break;
    }
    return 90;
}

bool isBannerAd(const AdSlotConfig &config)
{
    return config.type == QStringLiteral("banner") && !config.imageUrl.isEmpty();
}

bool isAdsenseAd(const AdSlotConfig &config)
{
    return config.type == QStringLiteral("adsense") && !config.code.isEmpty();
}

AdGroupParse parseAdGroup(const Json &body)
{
    AdGroupParse result;
    if (!body.is_array()) {
        result.error = QStringLiteral("the ads group is not a list");
        return result;
    }
    for (const Json &item : body) {
        if (!item.is_object()) {
            result.error = QStringLiteral("an item of the ads group is not an object");
            return result;
        }
        const auto key = item.find("key");
        // An item without a usable key is skipped, whereas an item that isn't an object ends the
        // parse with an error.
        if (key == item.end() || !key->is_string()) {
            continue;
        }
        const QString keyText = toQString(key->get_ref<const std::string &>());
        if (!keyText.startsWith(kKeyPrefix)) {
            continue;
        }
        const auto value = item.find("value");
        // "ads.home" is stored as "home". If a key comes twice the later item wins, even when it
        // has no value and so empties the placement.
        result.placements.insert_or_assign(keyText.mid(kKeyPrefix.size()),
                                           value == item.end() ? AdSlotConfig{} : configFromValue(*value));
    }
    return result;
}

// The order of the checks matters: a signed-in account gets no reserved box even while loading.
// After the load, a "banner" type without an image shows nothing, and a link alone doesn't count
// as configured.
AdSlotView decideAdSlot(bool loggedIn, bool loaded, const AdSlotConfig &config)
{
    if (loggedIn) {
        return AdSlotView::nothing;
    }
    if (!loaded) {
        return AdSlotView::reserved;
    }
    if (config.type.isEmpty() && config.code.isEmpty() && config.imageUrl.isEmpty()) {
        return AdSlotView::nothing;
    }
    if (isAdsenseAd(config)) {
        return AdSlotView::nothing;
    }
    return isBannerAd(config) ? AdSlotView::banner : AdSlotView::nothing;
}

AdRegistry::AdRegistry(std::shared_ptr<ApiClient> client, std::shared_ptr<const AccessToken> token, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_token(std::move(token))
{
}

bool AdRegistry::isLoggedIn() const
{
    return m_token && m_token->isLoggedIn();
}

AdRegistry::~AdRegistry() = default;

QNetworkAccessManager *AdRegistry::network() const
{
    return m_client ? m_client->network() : nullptr;
}

void AdRegistry::addAdListener(QObject *listener, std::function<void()> rebuild)
{
    if (listener == nullptr || !rebuild) {
        return;
    }
    // Without this the old connection would live on, and one signal would run both actions. A
    // listener added again also moves to the end of the running order.
    removeAdListener(listener);
    const QMetaObject::Connection action = connect(this, &AdRegistry::changed, listener, std::move(rebuild));
    // Qt drops the action itself when the listener dies; this removes the map entry, whose key
    // would otherwise dangle.
    const QMetaObject::Connection cleanup =
        connect(listener, &QObject::destroyed, this, [this, listener] { m_listeners.erase(listener); });
    m_listeners.insert_or_assign(listener, std::pair{action, cleanup});
    // If a load is already running, this call returns at once and the listener is served by that
    // one. After the load has ended the action isn't run here, so the listener must read the
    // current state itself.
    if (!m_loaded) {
        spawn(loadAdConfig());
    }
}

void AdRegistry::removeAdListener(QObject *listener)
{
    const auto it = m_listeners.find(listener);
    if (it == m_listeners.end()) {
        return;
    }
    disconnect(it->second.first);
    disconnect(it->second.second);
    m_listeners.erase(it);
}

QCoro::Task<> AdRegistry::loadAdConfig()
{
    if (m_loading) {
        co_return;
    }
    m_loading = true;
    const auto alive = m_liveness.token();

    Json body;
    std::optional<QString> failure;
    try {
        body = co_await fetchSettingsGroup(m_client, QStringLiteral("ads"));
    } catch (const ApiError &error) {
        failure = error.message();
    }
    // The registry may have been destroyed during the await, so no member may be touched before
    // this check.
    if (!alive) {
        co_return;
    }
    if (!failure) {
        AdGroupParse parsed = parseAdGroup(body);
        // Merged before the parse error is looked at: with two good items followed by a number,
        // both placements are kept and the failure is still logged.
        for (auto &[placement, config] : parsed.placements) {
            m_placements.insert_or_assign(placement, std::move(config));
        }
        failure = std::move(parsed.error);
    }
    if (failure) {
        // Silent for the user: the window simply has no ads.
        qCInfo(lcAds) << "ad configuration not loaded:" << *failure;
    } else {
        qCDebug(lcAds) << "ad configuration loaded," << m_placements.size() << "placements";
    }
    finishLoad();
}

void AdRegistry::finishLoad()
{
    // Listeners run on failure too: a slot kept in its reserved box would leave a hole in the page.
    m_loaded = true;
    // Listeners already see the load as ended, so their slots leave the reserved state. The
    // loading flag falls only afterwards, which makes a loadAdConfig() call from a listener return
    // at once.
    Q_EMIT changed();
    m_loading = false;
}

AdSlotConfig AdRegistry::adConfigFor(const QString &placement)
{
    if (!m_loaded && !m_loading) {
        spawn(loadAdConfig());
    }
    const auto it = m_placements.find(placement);
    return it == m_placements.end() ? AdSlotConfig{} : it->second;
}

} // namespace lumo

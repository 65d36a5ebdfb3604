/*
 * Gives each shell page its texts and its fixed key. Labels and help go through
 * LocalizationService at every call and nothing is cached here, so callers such as the rail's
 * retranslate() have to ask again after a language change. shellPageKey() bypasses the
 * translations, since object names are built from it.
 */
#include "app/shell_page.h"

#include "core/localization_service.h"

namespace lumo {

QString navigationLabel(const LocalizationService &localization, ShellPage page)
{
    // The home page's text keys say "remote", not "home", so they can't be derived from
    // shellPageKey().
    switch (page) {
    case ShellPage::home:
        return localization.translate(QStringLiteral("nav.remote"), QStringLiteral("Uzak masaüstü"));
    case ShellPage::dashboard:
        return localization.translate(QStringLiteral("nav.dashboard"), QStringLiteral("Dashboard"));
    case ShellPage::devices:
        return localization.translate(QStringLiteral("nav.devices"), QStringLiteral("Cihazlar"));
    case ShellPage::settings:
        return localization.translate(QStringLiteral("nav.settings"), QStringLiteral("Ayarlar"));
    }
    // Reached only by a value outside the enum; without it the function would run off its end,
    // which is undefined behaviour.
    return {};
}

// Fills PageHelp by position, title first and body second. Each body is one string: an
// introduction, a blank line, then lines that start with a dash. Neighbouring literals are joined
// at compile time, so a space between two words has to stand inside one of the pieces.
PageHelp pageHelp(const LocalizationService &localization, ShellPage page)
{
    switch (page) {
    case ShellPage::home:
        return {
            localization.translate(QStringLiteral("help.remote.title"), QStringLiteral("Uzak masaüstü yardımı")),
            localization.translate(QStringLiteral("help.remote.body"),
                                   QStringLiteral("Bu sayfadan ekran paylaşımı başlatabilir veya uzaktaki bir cihaza "
                                                  "bağlanabilirsiniz.\n\n- Paylaşımı Başlat: Bu cihazı host olarak "
                                                  "açarsınız.\n- Bağlantıya Katıl: Kod ve şifre ile viewer olarak "
                                                  "bağlanırsınız.\n- Güvenlik için kod ve şifreyi sadece doğru kişiyle "
                                                  "paylaşın."))};
    case ShellPage::dashboard:
        return {localization.translate(QStringLiteral("help.dashboard.title"), QStringLiteral("Dashboard yardımı")),
                localization.translate(
                    QStringLiteral("help.dashboard.body"),
                    QStringLiteral("Dashboard kartları anlık durumu gösterir.\n\n- Aktif oturumlar ve "
                                   "bağlı cihazlar otomatik yenilenir.\n- Grafikler son verilerin trendini "
                                   "gösterir.\n- Beklenmeyen düşüş/yükselişlerde bağlantı günlüklerini "
                                   "kontrol edin."))};
    case ShellPage::devices:
        return {localization.translate(QStringLiteral("help.devices.title"), QStringLiteral("Cihazlar yardımı")),
                localization.translate(
                    QStringLiteral("help.devices.body"),
                    QStringLiteral("Bu alanda cihazlarınızı listeleyip yönetebilirsiniz.\n\n- Cihaz durumu "
                                   "ve bağlantı bilgilerini kontrol edin.\n- Yetkisiz görünen cihazları "
                                   "kaldırın.\n- Cihaz isimlerini anlamlı şekilde düzenleyin."))};
    case ShellPage::settings:
        // The 15 minutes in the body are plain text, not read from a setting, so a different
        // interval needs this text and its translations changed too.
        return {localization.translate(QStringLiteral("help.settings.title"), QStringLiteral("Ayarlar yardımı")),
                localization.translate(
                    QStringLiteral("help.settings.body"),
                    QStringLiteral("Genel uygulama ayarlarına bu bölümden ulaşırsınız.\n\n- Güncellemeler "
                                   "otomatik olarak her 15 dakikada bir kontrol edilir.\n- Şimdi güncelleme "
                                   "kontrol et butonu ile manuel kontrol yapabilirsiniz.\n- Uygulama sürüm "
                                   "bilgisi bu alanda görünür."))};
    }
    return {};
}

// Becomes part of object names: devices gives "rail_devices" for the rail's button and
// "devicesPage" for the placeholder page. A changed key changes those names, and lookups or style
// rules that use them no longer match.
QString shellPageKey(ShellPage page)
{
    switch (page) {
    case ShellPage::home:
        return QStringLiteral("home");
    case ShellPage::dashboard:
        return QStringLiteral("dashboard");
    case ShellPage::devices:
        return QStringLiteral("devices");
    case ShellPage::settings:
        return QStringLiteral("settings");
    }
    return {};
}

} // namespace lumo

/*
 * Builds the fixed configuration groups that the settings route serves. Each helper returns the
 * rows of one group, and sampleSettingsGroups files them under the group name that the route looks
 * up. ServerState uses it as a default member value, so each reset builds the groups afresh. A row
 * holds only strings, so structured values are first turned into JSON text.
 */
#include "sample_data.h"

namespace lumo::devserver {

namespace {

using Json = nlohmann::ordered_json;

std::string jsonText(const Json &value)
{
    return value.dump();
}

std::vector<SettingEntry> localizationGroup()
{
    // One entry is a bare code, the other an object: the stored text is
    // ["tr",{"code":"en","name":"English"}].
    const Json languages = Json::array({"tr", Json{{"code", "en"}, {"name", "English"}}});
    // Dotted names such as "nav.remote" are single flat keys inside each locale, not nested
    // objects.
    const Json translations = {
        {"tr",
         {
             {"nav.remote", "Uzak Bağlantı"},
             {"nav.settings", "Ayarlar"},
             {"settings.general.title", "Genel ayarlar"},
             {"common.ok", "Tamam"},
             {"common.cancel", "İptal"},
         }},
        {"en",
         {
             {"nav.remote", "Remote"},
             {"nav.settings", "Settings"},
             {"settings.general.title", "General settings"},
             {"common.ok", "OK"},
             {"common.cancel", "Cancel"},
         }},
    };
    return {
        {"localization.languages", jsonText(languages)},
        {"localization.default_locale", "tr"},
        {"localization.translations", jsonText(translations)},
    };
}

std::vector<SettingEntry> legalGroup()
{
    return {
        {"legal.privacy_title", "Gizlilik Politikasi"},
        {"legal.privacy_content_html", "<p>Gizlilik politikasi ornek metni.</p>"},
        {"legal.terms_title", "Kullanim Kosullari"},
        {"legal.terms_content_html", "<p>Kullanim kosullari ornek metni.</p><ul><li>Madde 1</li></ul>"},
        {"legal.support_title", "Destek"},
        {"legal.support_content_html", "<p>Destek icin <b>destek</b> ekibimize yazin.</p>"},
    };
}

std::vector<SettingEntry> adsGroup()
{
    const Json hostTop = {{"Type", "banner"}, {"Code", ""}, {"ImageUrl", ""}, {"LinkUrl", ""}};
    return {{"ads.host_top", jsonText(hostTop)}};
}

std::vector<SettingEntry> downloadGroup()
{
    const Json windows = {{"Url", ""}, {"Active", false}, {"Version", "1.2.17"}};
    return {{"download.windows", jsonText(windows)}};
}

} // namespace

SettingsGroups sampleSettingsGroups()
{
    // The map sorts groups by name, so their order here is free; rows within a group keep theirs.
    return {
        {"localization", localizationGroup()},
        {"legal", legalGroup()},
        {"ads", adsGroup()},
        {"download", downloadGroup()},
    };
}

} // namespace lumo::devserver

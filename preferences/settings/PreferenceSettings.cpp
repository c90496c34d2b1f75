/*
 * Ties each saved key to its row in the settings table, the member that holds its value and its
 * place in the load, and converts between that member and the key's text. One table, built on
 * first use, gives the save order by the order of its rows; the load order is a second list of
 * pointers into it, sorted by position. A caller can walk either list and pass each field to
 * SetPreferenceFromText or PreferenceValueText without knowing its type. The table must not change
 * once built, as the pointers lead into its storage.
 */
#include "preferences/settings/PreferenceSettings.h"

#include <algorithm>
#include <vector>

namespace plenk {
namespace {

// A member bound to the settings table's row of the same name; the row gives
// the key's name and encoding.
#define PREF(name, load, line) \
    PreferenceField { &SettingKeyOf(&AgentSettings::name), &PreferenceSettings::name, load, line }

// The order of the rows is the save order, so moving a row moves its write. The load position is
// independent of it: protocol is the second row but is loaded 21st, while show_plenk_website is
// the twelfth row and is loaded first. The type of the named member picks the variant's
// alternative, int or string, so changing a member's type in PreferenceSettings also changes how
// its text is converted. A key needs a member of the same name in both structs, or its row does
// not compile.
std::vector<PreferenceField> MakeFields()
{
    return {
        PREF(session_user_login, 0, 1893),
        PREF(protocol, 21, 1903),
        PREF(host, 22, 1924),
        // Derived from host at every save; no member.
        PreferenceField{&SettingKeyOf(&AgentSettings::devovovar_protocol), std::monostate{}, 0, 1933},
        PREF(port, 23, 1965),
        PREF(proxy_host, 24, 1976),
        PREF(proxy_port, 25, 1987),
        PREF(proxy_user, 26, 1998),
        PREF(proxy_pwd, 27, 2009),
        PREF(proxy_conf_pwd, 28, 2019),
        PREF(web_root, 0, 2029),
        PREF(show_plenk_website, 1, 2040),
        PREF(show_ballon_alerts, 2, 2050),
        PREF(add_audio_cartChunk, 3, 2060),
        PREF(polling_frequency, 4, 2070),
        PREF(audo_download_qa_video_pass, 5, 2080),
        PREF(audo_download_video_houseid, 6, 2090),
        PREF(auto_download, 7, 2100),
        PREF(audio_download_folder, 8, 2137),
        PREF(audio_download_folder_create_sub_folder, 9, 2148),
        PREF(video_download_folder, 10, 2185),
        PREF(video_download_folder_create_sdhd_folder, 11, 2195),
        PREF(video_download_folder_create_sub_folder, 12, 2205),
        PREF(download_advanced_set_1, 16, 2218),
        PREF(download_advanced_set_2, 17, 2230),
        PREF(download_advanced_set_3, 18, 2242),
        PREF(download_advanced_set_4, 19, 2254),
        PREF(download_advanced_set_5, 20, 2266),
        PREF(limit_download_times, 13, 2276),
        PREF(limit_download_start_time, 14, 2286),
        PREF(limit_download_end_time, 15, 2296),
        PREF(iTunes_Audio_Directory, 37, 2308),
        PREF(move_Audio_to_iTunes, 38, 2318),
        PREF(iTunes_remove_Audio_download, 39, 2328),
        PREF(iTunes_Video_Directory, 40, 2338),
        PREF(move_Video_to_iTunes, 41, 2348),
        PREF(iTunes_remove_Video_download, 42, 2358),
        PREF(mp3_id3_sync, 43, 2368),
        PREF(mp3_id3_image_sync, 44, 2378),
        PREF(keep_days_log, 45, 2388),
        PREF(limit_download_speed, 29, 2399),
        PREF(limit_download_speed_limit, 30, 2409),
        PREF(download_xml, 46, 2419),
        PREF(download_xml_to_asset, 47, 2429),
        PREF(download_xml_to_folder, 48, 2439),
        PREF(download_xml_path, 49, 2449),
        PREF(use_cd_service, 51, 2459),
        PREF(cd_service_name, 52, 2469),
        PREF(agent_update_frequency, 75, 2479),
        PREF(transcode_show_cmd, 76, 2489),
        PREF(trascode_default_path, 77, 2499),
        PREF(download_buffer_size, 34, 2512),
        PREF(download_xml_format, 50, 2525),
        PREF(uploadAccelSpeed, 35, 2537),
        PREF(downloadAccelSpeed, 36, 2549),
        PREF(auto_login_use, 31, 2559),
        PREF(auto_login_username, 32, 2569),
        PREF(auto_login_password, 33, 2579),
        PREF(auto_delete_files, 78, 2590),
        PREF(auto_delete_last_run_date, 79, 2600),
        PREF(auto_delete_frequency, 80, 2612),
        PREF(copymove_active_rule_count, 81, 2624),
        PREF(copymove_rule_1_active, 82, 2634),
        PREF(copymove_rule_1_type, 83, 2646),
        PREF(copymove_rule_1_format, 84, 2658),
        PREF(copymove_rule_1_action, 85, 2670),
        PREF(copymove_rule_1_path, 86, 2680),
        PREF(copymove_rule_2_active, 87, 2690),
        PREF(copymove_rule_2_type, 88, 2702),
        PREF(copymove_rule_2_format, 89, 2714),
        PREF(copymove_rule_2_action, 90, 2726),
        PREF(copymove_rule_2_path, 91, 2736),
        PREF(copymove_rule_3_active, 92, 2746),
        PREF(copymove_rule_3_type, 93, 2758),
        PREF(copymove_rule_3_format, 94, 2770),
        PREF(copymove_rule_3_action, 95, 2782),
        PREF(copymove_rule_3_path, 96, 2792),
        PREF(copymove_rule_4_active, 97, 2803),
        PREF(copymove_rule_4_type, 98, 2815),
        PREF(copymove_rule_4_format, 99, 2827),
        PREF(copymove_rule_4_action, 100, 2839),
        PREF(copymove_rule_4_path, 101, 2849),
        PREF(ad_autoFill, 53, 2861),
        PREF(ad_length_qualifier, 54, 2871),
        PREF(ad_autofill_som, 55, 2881),
        PREF(ad_autofill_lom, 56, 2891),
        PREF(ad_autofill_eom, 57, 2901),
        PREF(ad_autofill_prodhouse, 58, 2911),
        PREF(ad_autofill_language, 59, 2921),
        PREF(ad_autofill_producer, 60, 2932),
        PREF(ad_autofill_distributor, 61, 2942),
        PREF(music_autoFill, 62, 2952),
        PREF(music_autoFill_copyright_date, 63, 2962),
        PREF(music_autoFill_copyright_owner, 64, 2972),
        PREF(music_autoFill_release_year, 65, 2982),
        PREF(music_autoFill_language, 66, 2992),
        PREF(music_autoFill_prod_company, 67, 3002),
        PREF(music_autoFill_producer, 68, 3012),
        PREF(music_autoFill_director, 69, 3022),
        PREF(music_autoFill_cinematographer, 70, 3032),
        PREF(music_autoFill_prod_house, 71, 3042),
        PREF(music_autoFill_distributor, 72, 3052),
        PREF(music_autoFill_publisher, 73, 3062),
        PREF(music_autoFill_rights_society, 74, 3074),
        PREF(auto_login_silent, 102, 3084),
        PREF(basic_video_qa, 103, 3094),
        PREF(advance_video_qa, 104, 3104),
        PREF(run_mono_test, 105, 3114),
        PREF(run_phase_test, 106, 3124),
        PREF(run_peak_test, 107, 3134),
        PREF(run_loudness_test, 108, 3144),
        PREF(run_chromaLuma_test, 109, 3154),
        PREF(run_fieldDominance_test, 110, 3164),
    };
}

#undef PREF

const std::vector<PreferenceField>& Fields()
{
    // Built once, at the first call, and const from then on. The spans and the load order's
    // pointers refer to this vector's elements, so a copy or a rebuilt table would leave them
    // pointing elsewhere.
    static const std::vector<PreferenceField> fields = MakeFields();
    return fields;
}

std::vector<const PreferenceField*> MakeLoadOrder()
{
    std::vector<const PreferenceField*> order;
    // Position 0 marks a row that is not loaded: session_user_login, devovovar_protocol and
    // web_root. The other 110 rows, with positions 1 to 110, go into the list.
    for (const PreferenceField& field : Fields())
        if (field.loadPosition > 0) order.push_back(&field);
    // std::sort does not keep equal elements in their old order, so a position used twice would
    // leave the order of those two keys open. Each position is used once now, and a new row needs
    // a free one.
    std::sort(order.begin(), order.end(),
              [](const PreferenceField* a, const PreferenceField* b) { return a->loadPosition < b->loadPosition; });
    return order;
}

}  // namespace

std::span<const PreferenceField> PreferenceFields() { return Fields(); }

std::span<const PreferenceField* const> PreferenceLoadOrder()
{
    // Sorted at the first call only. MakeLoadOrder calls Fields, so the table is finished before
    // this list and is destroyed after it, and the pointers stay valid as long as the list exists.
    static const std::vector<const PreferenceField*> order = MakeLoadOrder();
    return order;
}

// The member's type decides first, the key's encoding second: a string member takes the text as it
// is, whatever the encoding says, so limit_download_speed_limit keeps its digits as text. A field
// without a member, devovovar_protocol, matches neither branch and leaves `settings` untouched.
void SetPreferenceFromText(PreferenceSettings& settings, const PreferenceField& field, const std::string& text)
{
    if (const auto* member = std::get_if<PreferenceTextMember>(&field.member)) {
        settings.*(*member) = text;
    } else if (const auto* member = std::get_if<PreferenceIntMember>(&field.member)) {
        SettingEncoding encoding = field.key->encoding;
        // Any encoding other than YesNo and OneZero is read as an integer. PreferenceValueText
        // makes the same choice, so a new encoding has to be added in both, or a value would be
        // written in one form and read in another.
        settings.*(*member) = encoding == SettingEncoding::YesNo     ? ReadYesNo(text)
                              : encoding == SettingEncoding::OneZero ? ReadOneZero(text)
                                                                     : ReadInteger(text);
    }
}

std::string PreferenceValueText(const PreferenceSettings& settings, const PreferenceField& field)
{
    // Strings go out unchanged, passwords included, so a caller must not put this result into a
    // log line or a message without looking at the key.
    if (const auto* member = std::get_if<PreferenceTextMember>(&field.member)) return settings.*(*member);
    if (const auto* member = std::get_if<PreferenceIntMember>(&field.member)) {
        int value = settings.*(*member);
        if (field.key->encoding == SettingEncoding::YesNo) return WriteYesNo(value);
        if (field.key->encoding == SettingEncoding::OneZero) return WriteOneZero(value);
        return WriteInteger(value);
    }
    // Reached only by a field without a member. The empty text is no value to store: the caller
    // has to work out devovovar_protocol from the host itself.
    return {};
}

}  // namespace plenk

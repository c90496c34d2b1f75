/*
 * Drives the settings from one table: each row ties a key's name to its encoding, default text,
 * users and the record field it fills. The start-up load walks the rows, picks those flagged for
 * it, and hands each text to SetSettingFromText, which decodes it into the bound field;
 * SettingText goes the other way. Lookups by name or by field lead to the same rows. The table is
 * constant and has static storage, so the pointers, references and spans handed out stay valid for
 * the whole run and need no lock.
 */
#include "core/settings/SettingKeys.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

namespace plenk {
namespace {

using E = SettingEncoding;
using A = AgentSettings;
using C = ConnectionSettings;
// The usual set of users: loaded and saved by the preferences dialog, read at start-up and carried
// by the merge.
constexpr unsigned PAU = kPrefs | kAgent | kMerge;
// The same set plus the updater's server settings, for the rows that say how to reach the server
// or the proxy.
constexpr unsigned PAUs = kPrefs | kAgent | kMerge | kUpdaterServer;

// Row order matters, because the merge takes its rows by position. The type of the member pointer
// selects the variant's alternative, an int field giving IntSetting and a string field
// TextSetting, and the conversions below branch on that before they look at the encoding. Default
// texts are written in the row's own encoding, since they are decoded just like text from the file
// and also go unchanged, apart from XML escaping, into a newly made settings file. A row with a
// second pointer fills the connection record as well.
constexpr std::array kKeys = {
    SettingKey{"show_plenk_website", E::YesNo, "no", PAU, &A::show_plenk_website},
    SettingKey{"show_ballon_alerts", E::YesNo, "yes", PAU, &A::show_ballon_alerts},
    SettingKey{"add_audio_cartChunk", E::YesNo, "no", PAU, &A::add_audio_cartChunk},
    SettingKey{"polling_frequency", E::Text, "5", PAU, &A::polling_frequency},
    SettingKey{"audo_download_qa_video_pass", E::YesNo, "no", PAU, &A::audo_download_qa_video_pass},
    SettingKey{"audo_download_video_houseid", E::YesNo, "no", PAU, &A::audo_download_video_houseid},
    SettingKey{"auto_download", E::YesNo, "yes", PAU, &A::auto_download},
    SettingKey{"audio_download_folder", E::Text, "", PAU, &A::audio_download_folder},
    SettingKey{"audio_download_folder_create_sub_folder", E::YesNo, "yes", PAU,
               &A::audio_download_folder_create_sub_folder},
    SettingKey{"video_download_folder", E::Text, "", PAU, &A::video_download_folder},
    SettingKey{"video_download_folder_create_sdhd_folder", E::YesNo, "no", PAU,
               &A::video_download_folder_create_sdhd_folder},
    SettingKey{"video_download_folder_create_sub_folder", E::YesNo, "yes", PAU,
               &A::video_download_folder_create_sub_folder},
    SettingKey{"download_advanced_set_1", E::Integer, "0", PAU, &A::download_advanced_set_1},
    SettingKey{"download_advanced_set_2", E::Integer, "0", PAU, &A::download_advanced_set_2},
    SettingKey{"download_advanced_set_3", E::Integer, "0", PAU, &A::download_advanced_set_3},
    SettingKey{"download_advanced_set_4", E::Integer, "0", PAU, &A::download_advanced_set_4},
    SettingKey{"download_advanced_set_5", E::Integer, "0", PAU, &A::download_advanced_set_5},
    SettingKey{"limit_download_times", E::YesNo, "no", PAU, &A::limit_download_times},
    SettingKey{"limit_download_start_time", E::Text, "00:00:00", PAU, &A::limit_download_start_time},
    SettingKey{"limit_download_end_time", E::Text, "23:59:59", PAU, &A::limit_download_end_time},
    SettingKey{"protocol", E::Text, "https", PAUs, &A::protocol, &C::protocol},
    SettingKey{"host", E::Text, "services.plenk.test", PAUs, &A::host, &C::host},
    SettingKey{"port", E::Text, "443", PAUs, &A::port, &C::port},
    SettingKey{"proxy_host", E::Text, "", PAUs, &A::proxy_host, &C::proxy_host},
    SettingKey{"proxy_port", E::Text, "", PAUs, &A::proxy_port, &C::proxy_port},
    SettingKey{"proxy_user", E::Text, "", PAUs, &A::proxy_user, &C::proxy_user},
    SettingKey{"proxy_pwd", E::Text, "", PAUs | kSecret, &A::proxy_pwd, &C::proxy_pwd},
    SettingKey{"proxy_conf_pwd", E::Text, "", PAU | kSecret, &A::proxy_conf_pwd},
    SettingKey{"web_root", E::Text, "/PLENK.WebApp.Public/", kPrefsSaveOnly | kAgent | kMerge, &A::web_root,
               &C::web_root},
    SettingKey{"session_user_login", E::Text, "", kPrefsSaveOnly | kAgent | kMerge, &A::session_user_login,
               &C::session_user_login},
    SettingKey{"limit_download_speed", E::YesNo, "no", PAU, &A::limit_download_speed},
    SettingKey{"limit_download_speed_limit", E::Text, "0", PAU, &A::limit_download_speed_limit},
    SettingKey{"devovovar_protocol", E::Text, "media.plenk.test", kPrefsSaveOnly | kAgent | kMerge,
               &A::devovovar_protocol},
    SettingKey{"plenk_award_upload_path", E::Text, "", kReadOne | kMerge, &A::plenk_award_upload_path},
    SettingKey{"auto_login_use", E::YesNo, "no", PAU, &A::auto_login_use},
    SettingKey{"auto_login_username", E::Text, "", PAU, &A::auto_login_username},
    SettingKey{"auto_login_password", E::Text, "", PAU | kSecret, &A::auto_login_password},
    SettingKey{"auto_login_silent", E::OneZero, "0", PAU, &A::auto_login_silent},
    SettingKey{"north_america_support", E::Text, "", kMerge, &A::north_america_support},
    SettingKey{"europe_support", E::Text, "", kMerge, &A::europe_support},
    SettingKey{"media_info_lgpl", E::Text,
               "The media-information library is free software under the BSD-2-Clause licence; its source is in the "
               "Debian package libmediainfo.",
               kReadOne | kMerge, &A::media_info_lgpl},
    SettingKey{"ffmpeg_lgpl", E::Text,
               "The encoder program is free software under the LGPL; its source is in the Debian package ffmpeg.",
               kReadOne | kMerge, &A::ffmpeg_lgpl},
    SettingKey{"download_buffer_size", E::Integer, "3", PAU, &A::download_buffer_size},
    SettingKey{"uploadAccelSpeed", E::Integer, "10240", PAU, &A::uploadAccelSpeed},
    SettingKey{"downloadAccelSpeed", E::Integer, "10240", PAU, &A::downloadAccelSpeed},
    SettingKey{"iTunes_Audio_Directory", E::Text, "", PAU, &A::iTunes_Audio_Directory},
    SettingKey{"move_Audio_to_iTunes", E::YesNo, "no", PAU, &A::move_Audio_to_iTunes},
    SettingKey{"iTunes_remove_Audio_download", E::YesNo, "no", PAU, &A::iTunes_remove_Audio_download},
    SettingKey{"iTunes_Video_Directory", E::Text, "", PAU, &A::iTunes_Video_Directory},
    SettingKey{"move_Video_to_iTunes", E::YesNo, "no", PAU, &A::move_Video_to_iTunes},
    SettingKey{"iTunes_remove_Video_download", E::YesNo, "no", PAU, &A::iTunes_remove_Video_download},
    SettingKey{"mp3_id3_sync", E::OneZero, "1", PAU, &A::mp3_id3_sync},
    SettingKey{"mp3_id3_image_sync", E::OneZero, "1", PAU, &A::mp3_id3_image_sync},
    SettingKey{"overwrite_existing_file", E::Text, "no", kMerge, &A::overwrite_existing_file},
    SettingKey{"enable_logger", E::Text, "yes", kMerge, &A::enable_logger},
    SettingKey{"keep_days_log", E::Text, "14", PAU, &A::keep_days_log},
    SettingKey{"download_xml", E::YesNo, "no", PAU, &A::download_xml},
    SettingKey{"download_xml_to_asset", E::YesNo, "no", PAU, &A::download_xml_to_asset},
    SettingKey{"download_xml_to_folder", E::YesNo, "no", PAU, &A::download_xml_to_folder},
    SettingKey{"download_xml_path", E::Text, "", PAU, &A::download_xml_path},
    SettingKey{"download_xml_format", E::Integer, "-1", PAU, &A::download_xml_format},
    SettingKey{"use_cd_service", E::YesNo, "no", PAU, &A::use_cd_service},
    SettingKey{"cd_service_name", E::Text, "musicbrainz", PAU, &A::cd_service_name},
    SettingKey{"ad_autoFill", E::OneZero, "0", PAU, &A::ad_autoFill},
    SettingKey{"ad_length_qualifier", E::OneZero, "0", PAU, &A::ad_length_qualifier},
    SettingKey{"ad_autofill_som", E::Text, "", PAU, &A::ad_autofill_som},
    SettingKey{"ad_autofill_lom", E::Text, "", PAU, &A::ad_autofill_lom},
    SettingKey{"ad_autofill_eom", E::Text, "", PAU, &A::ad_autofill_eom},
    SettingKey{"ad_autofill_prodhouse", E::Text, "", PAU, &A::ad_autofill_prodhouse},
    SettingKey{"ad_autofill_language", E::Text, "", PAU, &A::ad_autofill_language},
    SettingKey{"ad_autofill_producer", E::Text, "", PAU, &A::ad_autofill_producer},
    SettingKey{"ad_autofill_distributor", E::Text, "", PAU, &A::ad_autofill_distributor},
    SettingKey{"music_autoFill", E::OneZero, "0", PAU, &A::music_autoFill},
    SettingKey{"music_autoFill_copyright_date", E::Text, "", PAU, &A::music_autoFill_copyright_date},
    SettingKey{"music_autoFill_copyright_owner", E::Text, "", PAU, &A::music_autoFill_copyright_owner},
    SettingKey{"music_autoFill_release_year", E::Text, "", PAU, &A::music_autoFill_release_year},
    SettingKey{"music_autoFill_language", E::Text, "", PAU, &A::music_autoFill_language},
    SettingKey{"music_autoFill_prod_company", E::Text, "", PAU, &A::music_autoFill_prod_company},
    SettingKey{"music_autoFill_producer", E::Text, "", PAU, &A::music_autoFill_producer},
    SettingKey{"music_autoFill_director", E::Text, "", PAU, &A::music_autoFill_director},
    SettingKey{"music_autoFill_cinematographer", E::Text, "", PAU, &A::music_autoFill_cinematographer},
    SettingKey{"music_autoFill_prod_house", E::Text, "", PAU, &A::music_autoFill_prod_house},
    SettingKey{"music_autoFill_distributor", E::Text, "", PAU, &A::music_autoFill_distributor},
    SettingKey{"music_autoFill_publisher", E::Text, "", PAU, &A::music_autoFill_publisher},
    SettingKey{"music_autoFill_rights_society", E::Integer, "0", PAU, &A::music_autoFill_rights_society},
    SettingKey{"agent_update_frequency", E::Text, "7", PAU, &A::agent_update_frequency},
    SettingKey{"last_update_date", E::Text, "", kAgent | kWriteOne | kMerge, &A::last_update_date},
    SettingKey{"transcode_show_cmd", E::YesNo, "no", PAU, &A::transcode_show_cmd},
    SettingKey{"trascode_default_path", E::Text, "", PAU, &A::trascode_default_path},
    SettingKey{"auto_delete_files", E::YesNo, "no", PAU, &A::auto_delete_files},
    SettingKey{"auto_delete_last_run_date", E::Text, "", PAU | kWriteOne, &A::auto_delete_last_run_date},
    SettingKey{"auto_delete_frequency", E::Integer, "0", PAU, &A::auto_delete_frequency},
    SettingKey{"copymove_active_rule_count", E::Integer, "0", PAU, &A::copymove_active_rule_count},
    SettingKey{"copymove_rule_1_active", E::YesNo, "no", PAU, &A::copymove_rule_1_active},
    SettingKey{"copymove_rule_1_type", E::Integer, "0", PAU, &A::copymove_rule_1_type},
    SettingKey{"copymove_rule_1_format", E::Integer, "0", PAU, &A::copymove_rule_1_format},
    SettingKey{"copymove_rule_1_action", E::Integer, "0", PAU, &A::copymove_rule_1_action},
    SettingKey{"copymove_rule_1_path", E::Text, "", PAU, &A::copymove_rule_1_path},
    SettingKey{"copymove_rule_2_active", E::YesNo, "no", PAU, &A::copymove_rule_2_active},
    SettingKey{"copymove_rule_2_type", E::Integer, "0", PAU, &A::copymove_rule_2_type},
    SettingKey{"copymove_rule_2_format", E::Integer, "0", PAU, &A::copymove_rule_2_format},
    SettingKey{"copymove_rule_2_action", E::Integer, "0", PAU, &A::copymove_rule_2_action},
    SettingKey{"copymove_rule_2_path", E::Text, "", PAU, &A::copymove_rule_2_path},
    SettingKey{"copymove_rule_3_active", E::YesNo, "no", PAU, &A::copymove_rule_3_active},
    SettingKey{"copymove_rule_3_type", E::Integer, "0", PAU, &A::copymove_rule_3_type},
    SettingKey{"copymove_rule_3_format", E::Integer, "0", PAU, &A::copymove_rule_3_format},
    SettingKey{"copymove_rule_3_action", E::Integer, "0", PAU, &A::copymove_rule_3_action},
    SettingKey{"copymove_rule_3_path", E::Text, "", PAU, &A::copymove_rule_3_path},
    SettingKey{"copymove_rule_4_active", E::YesNo, "no", PAU, &A::copymove_rule_4_active},
    SettingKey{"copymove_rule_4_type", E::Integer, "0", PAU, &A::copymove_rule_4_type},
    SettingKey{"copymove_rule_4_format", E::Integer, "0", PAU, &A::copymove_rule_4_format},
    SettingKey{"copymove_rule_4_action", E::Integer, "0", PAU, &A::copymove_rule_4_action},
    SettingKey{"copymove_rule_4_path", E::Text, "", PAU, &A::copymove_rule_4_path},
    SettingKey{"automatic_close_download_dialog", E::Text, "no", kMerge, &A::automatic_close_download_dialog},
    SettingKey{"show_download_notification", E::Text, "yes", kMerge, &A::show_download_notification},
    SettingKey{"verify_plenk_watermark_cd", E::Text, "no", kMerge, &A::verify_plenk_watermark_cd},
    SettingKey{"basic_video_qa", E::OneZero, "1", PAU, &A::basic_video_qa},
    SettingKey{"advance_video_qa", E::OneZero, "0", PAU, &A::advance_video_qa},
    SettingKey{"run_mono_test", E::OneZero, "1", PAU, &A::run_mono_test},
    SettingKey{"run_phase_test", E::OneZero, "1", PAU, &A::run_phase_test},
    SettingKey{"run_peak_test", E::OneZero, "1", PAU, &A::run_peak_test},
    SettingKey{"run_loudness_test", E::OneZero, "1", PAU, &A::run_loudness_test},
    SettingKey{"run_chromaLuma_test", E::OneZero, "1", PAU, &A::run_chromaLuma_test},
    SettingKey{"run_fieldDominance_test", E::OneZero, "1", PAU, &A::run_fieldDominance_test},
    // Not carried by the merge: an update's file keeps its own value.
    SettingKey{"service_manager", E::OneZero, "0", kAgent, &A::service_manager},
    // The pass phrase of encrypted deliveries; no built-in value.
    SettingKey{"decrypt_pass_phrase", E::Text, "", kAgent | kMerge, &A::decrypt_pass_phrase},
};

// Must grow or shrink with the rows up to run_fieldDominance_test. Rows placed after that one stay
// outside the merge's span.
constexpr size_t kMergeRows = 124;
// Stops the build when a row is added or removed above the boundary without adjusting the count:
// the last merge row must sit at index 123. Two earlier rows that swap places are not noticed.
static_assert(kKeys[kMergeRows - 1].name == "run_fieldDominance_test");

}  // namespace

std::span<const SettingKey> AllSettingKeys() { return kKeys; }

// Cuts by position, indices 0 to 123, and does not look at the kMerge flag, so setting that flag
// on a later row does not bring it into this span.
std::span<const SettingKey> MergeSettingKeys() { return std::span(kKeys).first(kMergeRows); }

// Compares the whole name, case included, so "host" finds its row and "Host" gives null. An
// unknown name is an ordinary outcome here, unlike in RowOf, and the caller has to test for null
// before using the result.
const SettingKey* FindSettingKey(std::string_view name)
{
    for (const auto& key : kKeys)
        if (key.name == name) return &key;
    return nullptr;
}

// One search for both kinds of field. It compares member pointers rather than names, so a caller
// such as the settings load can get a key's name from the field it is filling, without repeating
// the name as text.
template <typename Field>
const SettingKey& RowOf(Field field)
{
    // get_if gives null for a row that holds the other kind of field, so such rows are passed over
    // before the pointer is read and compared.
    for (const auto& key : kKeys)
        if (const Field* bound = std::get_if<Field>(&key.field); bound && *bound == field) return key;
    std::abort();  // a settings field without a row: a programming error
}

// The type of the member pointer passed in picks between this overload and the one for text
// fields.
const SettingKey& SettingKeyOf(IntSetting field) { return RowOf(field); }

const SettingKey& SettingKeyOf(TextSetting field) { return RowOf(field); }

// Has no way to report bad text: a number field given something unreadable becomes 0, and the
// row's default is not consulted. Choosing the default for a missing element, and turning a stored
// password into a usable one, happen in the caller before this is called.
void SetSettingFromText(AgentSettings& settings, const SettingKey& key, std::string_view text)
{
    if (const TextSetting* textField = std::get_if<TextSetting>(&key.field)) {
        // Makes the record own its characters, since the view may point into a buffer that ends
        // with the caller. A text field takes the text unchanged whatever its encoding says.
        settings.*(*textField) = std::string(text);
        return;
    }
    // Integer and Text both end in ReadInteger, so a number field with the Text encoding reads
    // "443" as 443 and empty text as 0.
    int value = key.encoding == SettingEncoding::YesNo     ? ReadYesNo(text)
                : key.encoding == SettingEncoding::OneZero ? ReadOneZero(text)
                                                           : ReadInteger(text);
    // std::get would throw on the wrong alternative, but the variant has just two and the text
    // case has already returned.
    settings.*std::get<IntSetting>(key.field) = value;
}

// Gives the text in its normal form, which need not be the text that was read: for an Integer row
// " 007" is stored as 7 and comes back as "7". The kSecret flag is not looked at, so a password
// field comes back exactly as the record holds it.
std::string SettingText(const AgentSettings& settings, const SettingKey& key)
{
    if (const TextSetting* textField = std::get_if<TextSetting>(&key.field)) return settings.*(*textField);
    int value = settings.*std::get<IntSetting>(key.field);
    if (key.encoding == SettingEncoding::YesNo) return WriteYesNo(value);
    if (key.encoding == SettingEncoding::OneZero) return WriteOneZero(value);
    // Reached by Integer rows and by number fields with the Text encoding, matching the fallback
    // used when reading.
    return WriteInteger(value);
}

// The match is exact: "Yes", "yes " and empty text all read as 0. An element that is present but
// empty therefore turns off a setting whose default is "yes", because the start-up load uses the
// default only when the element is missing.
int ReadYesNo(std::string_view text) { return text == "yes" ? 1 : 0; }

// As strict as ReadYesNo: "true", "01" and "1 " all read as 0.
int ReadOneZero(std::string_view text) { return text == "1" ? 1 : 0; }

// Works in three steps, blanks, one optional sign, then digits, and ignores whatever follows. "
// -42abc" gives -42, while "abc" and empty text give 0. Values outside the range of int are held
// at its nearest end.
int ReadInteger(std::string_view text)
{
    // The range from tab to carriage return also covers newline, vertical tab and form feed, so
    // together with the space these are the characters isspace accepts in the C locale, whatever
    // locale is set.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // The increment inside the comparison steps over a plus as well as a minus. Just one sign is
    // taken: in "--5" the second minus is no digit, so the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // The first character that is not a digit ends the number, so "3.7" gives 3 and "12 MB" gives
    // 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Cannot overflow: value is at most 2147483648 before this line, so the largest result is
        // 21474836489, well inside long long.
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX because that is the magnitude of INT_MIN, so "-2147483648"
        // keeps its exact value. Longer runs of digits stay at the cap however many follow.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    // Negated while still a long long, as 2147483648 does not fit in an int.
    if (negative) value = -value;
    // Without a minus sign the cap is still one too high: "9999999999" arrives as 2147483648 and
    // leaves as 2147483647. With a minus it is already INT_MIN.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

// Any value other than zero writes "yes", so 2 is read back as 1. The result is a string literal,
// which the caller must not free.
const char* WriteYesNo(int value) { return value ? "yes" : "no"; }

// Treats numbers as WriteYesNo does: -1 and 2 both write "1".
const char* WriteOneZero(int value) { return value ? "1" : "0"; }

// Plain decimal with a leading minus where needed, so ReadInteger gets the same number back over
// the whole range of int; -1 becomes "-1" and returns as -1.
std::string WriteInteger(int value) { return std::to_string(value); }

}  // namespace plenk

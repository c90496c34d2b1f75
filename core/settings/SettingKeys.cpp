#include "core/settings/SettingKeys.h"

#include <array>
#include <climits>
#include <string>

namespace plenk {
namespace {

using E = SettingEncoding;
constexpr unsigned PAU = kPrefs | kAgent | kMerge;
constexpr unsigned PACUs = kPrefs | kAgent | kConnection | kMerge | kUpdaterServer;

constexpr std::array kKeys = {
    SettingKey{"show_plenk_website", E::YesNo, "no", PAU},
    SettingKey{"show_ballon_alerts", E::YesNo, "yes", PAU},
    SettingKey{"add_audio_cartChunk", E::YesNo, "no", PAU},
    SettingKey{"polling_frequency", E::Text, "5", PAU},
    SettingKey{"audo_download_qa_video_pass", E::YesNo, "no", PAU},
    SettingKey{"audo_download_video_houseid", E::YesNo, "no", PAU},
    SettingKey{"auto_download", E::YesNo, "yes", PAU},
    SettingKey{"audio_download_folder", E::Text, "", PAU},
    SettingKey{"audio_download_folder_create_sub_folder", E::YesNo, "yes", PAU},
    SettingKey{"video_download_folder", E::Text, "", PAU},
    SettingKey{"video_download_folder_create_sdhd_folder", E::YesNo, "no", PAU},
    SettingKey{"video_download_folder_create_sub_folder", E::YesNo, "yes", PAU},
    SettingKey{"download_advanced_set_1", E::Integer, "0", PAU},
    SettingKey{"download_advanced_set_2", E::Integer, "-1", PAU},
    SettingKey{"download_advanced_set_3", E::Integer, "-1", PAU},
    SettingKey{"download_advanced_set_4", E::Integer, "-1", PAU},
    SettingKey{"download_advanced_set_5", E::Integer, "-1", PAU},
    SettingKey{"limit_download_times", E::YesNo, "no", PAU},
    SettingKey{"limit_download_start_time", E::Text, "00:00:00", PAU},
    SettingKey{"limit_download_end_time", E::Text, "23:59:59", PAU},
    SettingKey{"protocol", E::Text, "https", PACUs},
    SettingKey{"host", E::Text, "services.plenk.test", PACUs},
    SettingKey{"port", E::Text, "443", PACUs},
    SettingKey{"proxy_host", E::Text, "", PACUs},
    SettingKey{"proxy_port", E::Text, "", PACUs},
    SettingKey{"proxy_user", E::Text, "", PACUs},
    SettingKey{"proxy_pwd", E::Text, "", PACUs},
    SettingKey{"proxy_conf_pwd", E::Text, "", PAU},
    SettingKey{"web_root", E::Text, "/PLENK.WebApp.Public/", kPrefsSaveOnly | kAgent | kConnection | kMerge},
    SettingKey{"session_user_login", E::Text, "", kPrefsSaveOnly | kAgent | kConnection | kMerge},
    SettingKey{"limit_download_speed", E::YesNo, "no", PAU},
    SettingKey{"limit_download_speed_limit", E::Text, "0", PAU},
    SettingKey{"devovovar_protocol", E::Text, "media.plenk.test", kPrefsSaveOnly | kAgent | kMerge},
    SettingKey{"plenk_award_upload_path", E::Text, "", kReadOne | kMerge},
    SettingKey{"auto_login_use", E::YesNo, "no", PAU},
    SettingKey{"auto_login_username", E::Text, "", PAU},
    SettingKey{"auto_login_password", E::Text, "", PAU},
    SettingKey{"auto_login_silent", E::OneZero, "0", PAU},
    SettingKey{"north_america_support", E::Text, "", kMerge},
    SettingKey{"europe_support", E::Text, "", kMerge},
    SettingKey{"media_info_lgpl", E::Text,
               "The media-information library is free software under the BSD-2-Clause licence; its source is in the "
               "Debian package libmediainfo.",
               kReadOne | kMerge},
    SettingKey{"ffmpeg_lgpl", E::Text,
               "The encoder program is free software under the LGPL; its source is in the Debian package ffmpeg.",
               kReadOne | kMerge},
    SettingKey{"download_buffer_size", E::Integer, "3", PAU},
    SettingKey{"uploadAccelSpeed", E::Integer, "10240", PAU},
    SettingKey{"downloadAccelSpeed", E::Integer, "10240", PAU},
    SettingKey{"iTunes_Audio_Directory", E::Text, "", PAU},
    SettingKey{"move_Audio_to_iTunes", E::YesNo, "no", PAU},
    SettingKey{"iTunes_remove_Audio_download", E::YesNo, "no", PAU},
    SettingKey{"iTunes_Video_Directory", E::Text, "", PAU},
    SettingKey{"move_Video_to_iTunes", E::YesNo, "no", PAU},
    SettingKey{"iTunes_remove_Video_download", E::YesNo, "no", PAU},
    SettingKey{"mp3_id3_sync", E::OneZero, "1", PAU},
    SettingKey{"mp3_id3_image_sync", E::OneZero, "1", PAU},
    SettingKey{"overwrite_existing_file", E::Text, "no", kMerge},
    SettingKey{"enable_logger", E::Text, "yes", kMerge},
    SettingKey{"keep_days_log", E::Text, "14", PAU},
    SettingKey{"download_xml", E::YesNo, "no", PAU},
    SettingKey{"download_xml_to_asset", E::YesNo, "no", PAU},
    SettingKey{"download_xml_to_folder", E::YesNo, "no", PAU},
    SettingKey{"download_xml_path", E::Text, "", PAU},
    SettingKey{"download_xml_format", E::Integer, "-1", PAU},
    SettingKey{"use_cd_service", E::YesNo, "no", PAU},
    SettingKey{"cd_service_name", E::Text, "musicbrainz", PAU},
    SettingKey{"ad_autoFill", E::OneZero, "0", PAU},
    SettingKey{"ad_length_qualifier", E::OneZero, "0", PAU},
    SettingKey{"ad_autofill_som", E::Text, "", PAU},
    SettingKey{"ad_autofill_lom", E::Text, "", PAU},
    SettingKey{"ad_autofill_eom", E::Text, "", PAU},
    SettingKey{"ad_autofill_prodhouse", E::Text, "", PAU},
    SettingKey{"ad_autofill_language", E::Text, "", PAU},
    SettingKey{"ad_autofill_producer", E::Text, "", PAU},
    SettingKey{"ad_autofill_distributor", E::Text, "", PAU},
    SettingKey{"music_autoFill", E::OneZero, "0", PAU},
    SettingKey{"music_autoFill_copyright_date", E::Text, "", PAU},
    SettingKey{"music_autoFill_copyright_owner", E::Text, "", PAU},
    SettingKey{"music_autoFill_release_year", E::Text, "", PAU},
    SettingKey{"music_autoFill_language", E::Text, "", PAU},
    SettingKey{"music_autoFill_prod_company", E::Text, "", PAU},
    SettingKey{"music_autoFill_producer", E::Text, "", PAU},
    SettingKey{"music_autoFill_director", E::Text, "", PAU},
    SettingKey{"music_autoFill_cinematographer", E::Text, "", PAU},
    SettingKey{"music_autoFill_prod_house", E::Text, "", PAU},
    SettingKey{"music_autoFill_distributor", E::Text, "", PAU},
    SettingKey{"music_autoFill_publisher", E::Text, "", PAU},
    SettingKey{"music_autoFill_rights_society", E::Integer, "0", PAU},
    SettingKey{"agent_update_frequency", E::Text, "7", PAU},
    SettingKey{"last_update_date", E::Text, "", kWriteOne | kMerge},
    SettingKey{"transcode_show_cmd", E::YesNo, "no", PAU},
    SettingKey{"trascode_default_path", E::Text, "", PAU},
    SettingKey{"auto_delete_files", E::YesNo, "no", PAU},
    SettingKey{"auto_delete_last_run_date", E::Text, "", PAU | kWriteOne},
    SettingKey{"auto_delete_frequency", E::Integer, "0", PAU},
    SettingKey{"copymove_active_rule_count", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_1_active", E::YesNo, "no", PAU},
    SettingKey{"copymove_rule_1_type", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_1_format", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_1_action", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_1_path", E::Text, "", PAU},
    SettingKey{"copymove_rule_2_active", E::YesNo, "no", PAU},
    SettingKey{"copymove_rule_2_type", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_2_format", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_2_action", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_2_path", E::Text, "", PAU},
    SettingKey{"copymove_rule_3_active", E::YesNo, "no", PAU},
    SettingKey{"copymove_rule_3_type", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_3_format", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_3_action", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_3_path", E::Text, "", PAU},
    SettingKey{"copymove_rule_4_active", E::YesNo, "no", PAU},
    SettingKey{"copymove_rule_4_type", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_4_format", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_4_action", E::Integer, "0", PAU},
    SettingKey{"copymove_rule_4_path", E::Text, "", PAU},
    SettingKey{"automatic_close_download_dialog", E::Text, "no", kMerge},
    SettingKey{"show_download_notification", E::Text, "yes", kMerge},
    SettingKey{"verify_plenk_watermark_cd", E::Text, "no", kMerge},
    SettingKey{"basic_video_qa", E::OneZero, "1", PAU},
    SettingKey{"advance_video_qa", E::OneZero, "0", PAU},
    SettingKey{"run_mono_test", E::OneZero, "1", PAU},
    SettingKey{"run_phase_test", E::OneZero, "1", PAU},
    SettingKey{"run_peak_test", E::OneZero, "1", PAU},
    SettingKey{"run_loudness_test", E::OneZero, "1", PAU},
    SettingKey{"run_chromaLuma_test", E::OneZero, "1", PAU},
    SettingKey{"run_fieldDominance_test", E::OneZero, "1", PAU},
    // Not carried by the merge: an update's file keeps its own value.
    SettingKey{"service_manager", E::OneZero, "0", kAgent},
    // The pass phrase of encrypted deliveries; no built-in value.
    SettingKey{"decrypt_pass_phrase", E::Text, "", kAgent | kMerge},
};

constexpr size_t kMergeRows = 124;
static_assert(kKeys[kMergeRows - 1].name == "run_fieldDominance_test");

}  // namespace

std::span<const SettingKey> AllSettingKeys() { return kKeys; }

std::span<const SettingKey> MergeSettingKeys() { return std::span(kKeys).first(kMergeRows); }

const SettingKey* FindSettingKey(std::string_view name)
{
    for (const auto& key : kKeys)
        if (key.name == name) return &key;
    return nullptr;
}

int ReadYesNo(std::string_view text) { return text == "yes" ? 1 : 0; }

int ReadOneZero(std::string_view text) { return text == "1" ? 1 : 0; }

int ReadInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

const char* WriteYesNo(int value) { return value ? "yes" : "no"; }

const char* WriteOneZero(int value) { return value ? "1" : "0"; }

std::string WriteInteger(int value) { return std::to_string(value); }

}  // namespace plenk

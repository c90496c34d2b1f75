#pragma once
#include "core/settings/SettingKeys.h"

#include <span>
#include <string>
#include <variant>

namespace plenk {

// The preferences dialog's own copy of the settings: one member per key it
// handles, named like the key. Texts are strings; switches, indices and
// numbers are ints (limit_download_speed_limit, keep_days_log and
// agent_update_frequency stay texts here: their pages put decimal text in).
struct PreferenceSettings {
    std::string protocol;
    std::string host;
    std::string port;
    std::string web_root;
    std::string proxy_host;
    std::string proxy_port;
    std::string proxy_user;
    std::string proxy_pwd;
    std::string proxy_conf_pwd;
    std::string session_user_login;
    int show_plenk_website = 0;
    int show_ballon_alerts = 0;
    int add_audio_cartChunk = 0;
    std::string polling_frequency;
    int audo_download_qa_video_pass = 0;
    int audo_download_video_houseid = 0;
    int auto_download = 0;
    std::string audio_download_folder;
    int audio_download_folder_create_sub_folder = 0;
    std::string video_download_folder;
    int video_download_folder_create_sdhd_folder = 0;
    int video_download_folder_create_sub_folder = 0;
    int download_advanced_set_1 = 0;
    int download_advanced_set_2 = 0;
    int download_advanced_set_3 = 0;
    int download_advanced_set_4 = 0;
    int download_advanced_set_5 = 0;
    int limit_download_times = 0;
    std::string limit_download_start_time;
    std::string limit_download_end_time;
    int auto_login_silent = 0;
    int limit_download_speed = 0;
    std::string limit_download_speed_limit;
    int download_xml = 0;
    int download_xml_to_asset = 0;
    int download_xml_to_folder = 0;
    std::string download_xml_path;
    int transcode_show_cmd = 0;
    std::string trascode_default_path;
    int use_cd_service = 0;
    std::string cd_service_name;
    int ad_autoFill = 0;
    int ad_length_qualifier = 0;
    std::string ad_autofill_som;
    std::string ad_autofill_lom;
    std::string ad_autofill_eom;
    std::string ad_autofill_prodhouse;
    std::string ad_autofill_language;
    std::string ad_autofill_producer;
    std::string ad_autofill_distributor;
    int music_autoFill = 0;
    std::string music_autoFill_copyright_date;
    std::string music_autoFill_copyright_owner;
    std::string music_autoFill_release_year;
    std::string music_autoFill_language;
    std::string music_autoFill_prod_company;
    std::string music_autoFill_producer;
    std::string music_autoFill_director;
    std::string music_autoFill_cinematographer;
    std::string music_autoFill_prod_house;
    std::string music_autoFill_distributor;
    std::string music_autoFill_publisher;
    int music_autoFill_rights_society = 0;
    std::string agent_update_frequency;
    std::string iTunes_Audio_Directory;
    int move_Audio_to_iTunes = 0;
    int iTunes_remove_Audio_download = 0;
    std::string iTunes_Video_Directory;
    int move_Video_to_iTunes = 0;
    int iTunes_remove_Video_download = 0;
    int mp3_id3_sync = 0;
    int mp3_id3_image_sync = 0;
    int download_buffer_size = 0;
    int download_xml_format = 0;
    int uploadAccelSpeed = 0;
    int downloadAccelSpeed = 0;
    int auto_login_use = 0;
    std::string auto_login_username;
    std::string auto_login_password;
    int auto_delete_files = 0;
    std::string auto_delete_last_run_date;
    int auto_delete_frequency = 0;
    int copymove_active_rule_count = 0;
    int copymove_rule_1_active = 0;
    int copymove_rule_1_type = 0;
    int copymove_rule_1_format = 0;
    int copymove_rule_1_action = 0;
    std::string copymove_rule_1_path;
    int copymove_rule_2_active = 0;
    int copymove_rule_2_type = 0;
    int copymove_rule_2_format = 0;
    int copymove_rule_2_action = 0;
    std::string copymove_rule_2_path;
    int copymove_rule_3_active = 0;
    int copymove_rule_3_type = 0;
    int copymove_rule_3_format = 0;
    int copymove_rule_3_action = 0;
    std::string copymove_rule_3_path;
    int copymove_rule_4_active = 0;
    int copymove_rule_4_type = 0;
    int copymove_rule_4_format = 0;
    int copymove_rule_4_action = 0;
    std::string copymove_rule_4_path;
    int basic_video_qa = 0;
    int advance_video_qa = 0;
    int run_mono_test = 0;
    int run_phase_test = 0;
    int run_peak_test = 0;
    int run_loudness_test = 0;
    int run_chromaLuma_test = 0;
    int run_fieldDominance_test = 0;
    std::string keep_days_log;
};

using PreferenceIntMember = int PreferenceSettings::*;
using PreferenceTextMember = std::string PreferenceSettings::*;

// One key the dialog saves: its row of the settings table, the member that
// holds its value (none for the derived devovovar_protocol), its place in the
// load (0: not loaded) and the source line its save log lines name.
struct PreferenceField {
    const SettingKey* key;
    std::variant<std::monostate, PreferenceIntMember, PreferenceTextMember> member;
    int loadPosition;
    int saveLine;
};

// The 113 keys of the save, in save order.
std::span<const PreferenceField> PreferenceFields();

// The same 113 sorted into the load's order; the first 110 are loaded.
std::span<const PreferenceField* const> PreferenceLoadOrder();

// A key's text into its member (decoded by the key's encoding) and back.
void SetPreferenceFromText(PreferenceSettings& settings, const PreferenceField& field, const std::string& text);
std::string PreferenceValueText(const PreferenceSettings& settings, const PreferenceField& field);

}  // namespace plenk

/*
 * Keeps settings and session values together as public members of one copyable record. Numbers
 * start at 0 and texts empty, so a new record is defined before anything is loaded, but a 0 does
 * not tell whether a value was read or never set. A copy shares nothing with its source: a later
 * SetContactListId on one record does not reach the other. The record has no lock and checks no
 * values, so ranges, text formats and access from several threads are up to the code that uses it.
 */
#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// The main program's settings record: one field per settings-file key, named
// like the key (the key table in SettingKeys.cpp binds each), plus the session
// values that the log-in fills. The main window owns the live record; a job
// works on a copy taken when it starts.
struct AgentSettings {
    // Puts the chosen organisation into both contact-information texts (the
    // ContactListID and contactListID elements), so every later web request
    // of the session carries it. A text without its element stays as it was.
    void SetContactListId(int contactListId);

    // Empty until set; a path such as home_folder + "/data" would then start at the root of the
    // file system.
    std::string home_folder;

    // Session values, filled by the log-in and the configuration reply.
    std::string agent_token;
    // SetContactListId looks here for exactly <ContactListID>, with a capital C; a tag with
    // attributes would not match.
    std::string contact_info_xml;
    // The element here is <contactListID>, with a small c. The two texts are updated
    // independently, so one can change while the other stays.
    std::string contact_info_xml_upload;
    std::string contact_name;
    // SetContactListId changes only the two texts above and leaves this number alone; a caller
    // that wants them to agree sets it as well.
    int contact_list_id = 0;
    int config_version = 0;
    int has_permission_82 = 0;
    int has_permission_83 = 0;
    int has_permission_78 = 0;
    int has_permission_80 = 0;
    int session_flag_1 = 0;
    int session_flag_2 = 0;
    int session_flag_3 = 0;
    int session_flag_4 = 0;
    int is_advertising = 0;
    int is_zeph = 0;
    int is_holven = 0;
    // One byte wide, unlike the flags around it: written to a stream it comes out as a character,
    // while std::to_string gives the number. Code that binds fields by type needs a case of its
    // own for it.
    std::int8_t is_music = 0;
    int post_process = 0;
    std::string support_text_north_america;
    std::string support_text_europe;
    std::string audio_genres;
    std::string video_genres;
    int product_type_id = 0;
    std::string web_app_product;
    std::string upload_socket_host;
    std::string upload_socket_port;
    std::string upload_nonprocess_socket_host;
    std::string upload_nonprocess_socket_port;
    std::string product;
    std::string environment;
    std::string aspera_host;
    std::string aspera_user;
    std::string aspera_key_identity;
    std::string aspera_key_passphrase;
    std::string aspera_download_host;
    std::string aspera_download_user;
    std::string aspera_download_key_identity;
    std::string aspera_download_key_passphrase;
    // 64 bits wide because an int ends at 2147483647, which is just under 2 GiB when counted in
    // bytes.
    std::int64_t max_upload_size = 0;

    // Settings-file values.
    int show_plenk_website = 0;
    int show_ballon_alerts = 0;
    int add_audio_cartChunk = 0;
    // Held as text, so the reader converts it and has to cope with an empty value.
    std::string polling_frequency;
    // Keep the spelling of this field and the next: the fields are named like their keys.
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
    // This time and the next are plain texts; the record neither fixes their format nor checks
    // that the start lies before the end.
    std::string limit_download_start_time;
    std::string limit_download_end_time;
    std::string protocol;
    std::string host;
    // A text like the other ports here, so an unset port is empty and differs from "0".
    std::string port;
    std::string proxy_host;
    std::string proxy_port;
    std::string proxy_user;
    std::string proxy_pwd;
    std::string proxy_conf_pwd;
    int limit_download_speed = 0;
    int limit_download_speed_limit = 0;
    std::string devovovar_protocol;
    int devovovar_location_id = 0;
    int auto_login_use = 0;
    std::string auto_login_username;
    std::string auto_login_password;
    int download_buffer_size = 0;
    int uploadAccelSpeed = 0;
    int downloadAccelSpeed = 0;
    int auto_login_silent = 0;
    int service_manager = 0;
    std::string iTunes_Audio_Directory;
    int move_Audio_to_iTunes = 0;
    int iTunes_remove_Audio_download = 0;
    std::string iTunes_Video_Directory;
    int move_Video_to_iTunes = 0;
    int iTunes_remove_Video_download = 0;
    int mp3_id3_sync = 0;
    int mp3_id3_image_sync = 0;
    int overwrite_file = 0;
    int keep_days_log = 0;
    int download_xml = 0;
    int download_xml_to_asset = 0;
    int download_xml_to_folder = 0;
    std::string download_xml_path;
    int download_xml_format = 0;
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
    int agent_update_frequency = 0;
    std::string last_update_date;
    int transcode_show_cmd = 0;
    // Spelled like its key as well; a rename has to be carried through to the key table.
    std::string trascode_default_path;
    int auto_delete_files = 0;
    std::string auto_delete_last_run_date;
    int auto_delete_frequency = 0;
    // A stored number, not one computed from the rules below; code that switches a rule on or off
    // has to keep it in step.
    int copymove_active_rule_count = 0;
    // The four rules are separate fields of the same five-part shape (active, type, format,
    // action, path), not an array. A loop over them needs its own mapping, and a further rule
    // means five new fields.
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
    std::string decrypt_pass_phrase;

    // Keys read one at a time or only carried by the updater's merge; the
    // start-up load leaves these empty, except the connection keys.
    std::string web_root;
    // The fields of this group are all texts, even where the name suggests a switch, so empty can
    // be told apart from "0".
    std::string session_user_login;
    std::string plenk_award_upload_path;
    std::string north_america_support;
    std::string europe_support;
    std::string media_info_lgpl;
    std::string ffmpeg_lgpl;
    // Separate from the int overwrite_file above; setting one does not change the other.
    std::string overwrite_existing_file;
    std::string enable_logger;
    std::string automatic_close_download_dialog;
    std::string show_download_notification;
    std::string verify_plenk_watermark_cd;
};

}  // namespace plenk

#pragma once
// The Phosphor icons the program draws (Phosphor 2.1.2 code points; other versions renumber them). Text
// families take exactly these code points from Phosphor, so that an icon written in a line of text shows;
// add an icon here before drawing it in a text family.

#include <array>

namespace vorlami {

inline constexpr char32_t icon_arrow_counter_clockwise = 0xE038;
inline constexpr char32_t icon_arrow_u_up_left = 0xE08A;
inline constexpr char32_t icon_arrow_u_up_right = 0xE08C;
inline constexpr char32_t icon_arrows_clockwise = 0xE094;
inline constexpr char32_t icon_arrows_left_right = 0xE0A0;
inline constexpr char32_t icon_bookmark_simple = 0xE0EA;
inline constexpr char32_t icon_caret_down = 0xE136;
inline constexpr char32_t icon_caret_left = 0xE138;
inline constexpr char32_t icon_caret_right = 0xE13A;
inline constexpr char32_t icon_check = 0xE182;
inline constexpr char32_t icon_check_circle = 0xE184;
inline constexpr char32_t icon_subtitles = 0xE1A8;
inline constexpr char32_t icon_cursor = 0xE1DC;
inline constexpr char32_t icon_download_simple = 0xE20C;
inline constexpr char32_t icon_eye_slash = 0xE224;
inline constexpr char32_t icon_file_text = 0xE23A;
inline constexpr char32_t icon_folder = 0xE24A;
inline constexpr char32_t icon_folder_open = 0xE256;
inline constexpr char32_t icon_gear_six = 0xE272;
inline constexpr char32_t icon_hard_drives = 0xE2A0;
inline constexpr char32_t icon_image = 0xE2CA;
inline constexpr char32_t icon_info = 0xE2CE;
inline constexpr char32_t icon_keyboard = 0xE2D8;
inline constexpr char32_t icon_lock_simple = 0xE308;
inline constexpr char32_t icon_magnifying_glass_plus = 0xE310;
inline constexpr char32_t icon_microphone = 0xE326;
inline constexpr char32_t icon_microphone_slash = 0xE328;
inline constexpr char32_t icon_minus = 0xE32A;
inline constexpr char32_t icon_monitor = 0xE32E;
inline constexpr char32_t icon_music_notes = 0xE340;
inline constexpr char32_t icon_pause = 0xE39E;
inline constexpr char32_t icon_play = 0xE3D0;
inline constexpr char32_t icon_plus = 0xE3D4;
inline constexpr char32_t icon_push_pin = 0xE3E2;
inline constexpr char32_t icon_question = 0xE3E8;
inline constexpr char32_t icon_record = 0xE3EE;
inline constexpr char32_t icon_shield_check = 0xE40C;
inline constexpr char32_t icon_sliders_horizontal = 0xE434;
inline constexpr char32_t icon_speaker_high = 0xE44A;
inline constexpr char32_t icon_speaker_slash = 0xE45A;
inline constexpr char32_t icon_timer = 0xE492;
inline constexpr char32_t icon_trash = 0xE4A6;
inline constexpr char32_t icon_upload_simple = 0xE4C0;
inline constexpr char32_t icon_video_camera = 0xE4DA;
inline constexpr char32_t icon_warning = 0xE4E0;
inline constexpr char32_t icon_x = 0xE4F6;
inline constexpr char32_t icon_eyedropper = 0xE568;
inline constexpr char32_t icon_hand_waving = 0xE580;
inline constexpr char32_t icon_monitor_play = 0xE58C;
inline constexpr char32_t icon_app_window = 0xE5DA;
inline constexpr char32_t icon_gauge = 0xE628;
inline constexpr char32_t icon_picture_in_picture = 0xE64C;
inline constexpr char32_t icon_magnet = 0xE680;
inline constexpr char32_t icon_selection = 0xE69A;
inline constexpr char32_t icon_fast_forward = 0xE6A6;
inline constexpr char32_t icon_palette = 0xE6C8;
inline constexpr char32_t icon_text_aa = 0xE6EE;
inline constexpr char32_t icon_film_strip = 0xE792;
inline constexpr char32_t icon_waveform = 0xE802;
inline constexpr char32_t icon_signpost = 0xE89C;
inline constexpr char32_t icon_scissors = 0xEAE0;
inline constexpr char32_t icon_export = 0xEAF0;

inline constexpr std::array<char32_t, 62> named_icons{icon_arrow_counter_clockwise,
                                                      icon_arrow_u_up_left,
                                                      icon_arrow_u_up_right,
                                                      icon_arrows_clockwise,
                                                      icon_arrows_left_right,
                                                      icon_bookmark_simple,
                                                      icon_caret_down,
                                                      icon_caret_left,
                                                      icon_caret_right,
                                                      icon_check,
                                                      icon_check_circle,
                                                      icon_subtitles,
                                                      icon_cursor,
                                                      icon_download_simple,
                                                      icon_eye_slash,
                                                      icon_file_text,
                                                      icon_folder,
                                                      icon_folder_open,
                                                      icon_gear_six,
                                                      icon_hard_drives,
                                                      icon_image,
                                                      icon_info,
                                                      icon_keyboard,
                                                      icon_lock_simple,
                                                      icon_magnifying_glass_plus,
                                                      icon_microphone,
                                                      icon_microphone_slash,
                                                      icon_minus,
                                                      icon_monitor,
                                                      icon_music_notes,
                                                      icon_pause,
                                                      icon_play,
                                                      icon_plus,
                                                      icon_push_pin,
                                                      icon_question,
                                                      icon_record,
                                                      icon_shield_check,
                                                      icon_sliders_horizontal,
                                                      icon_speaker_high,
                                                      icon_speaker_slash,
                                                      icon_timer,
                                                      icon_trash,
                                                      icon_upload_simple,
                                                      icon_video_camera,
                                                      icon_warning,
                                                      icon_x,
                                                      icon_eyedropper,
                                                      icon_hand_waving,
                                                      icon_monitor_play,
                                                      icon_app_window,
                                                      icon_gauge,
                                                      icon_picture_in_picture,
                                                      icon_magnet,
                                                      icon_selection,
                                                      icon_fast_forward,
                                                      icon_palette,
                                                      icon_text_aa,
                                                      icon_film_strip,
                                                      icon_waveform,
                                                      icon_signpost,
                                                      icon_scissors,
                                                      icon_export};

// The private-use range baked whole into the icon families.
inline constexpr char32_t icon_range_first = 0xE000;
inline constexpr char32_t icon_range_last = 0xEE83;

}  // namespace vorlami

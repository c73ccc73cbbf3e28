#pragma once
// Operations on the project document that the editor and the jobs share: removing items, handing out item
// ids, and the crop that hides a window's title bar.

#include <cstdint>
#include <string_view>
#include <vector>

#include "project/model.hpp"

namespace vorlami {

// Remove every element with that id (or name, compared exactly), keeping the order of the others.
void remove_caption_by_id(std::vector<Caption>& captions, std::uint64_t id);
void remove_audio_clip_by_id(std::vector<AudioClip>& clips, std::uint64_t id);
void remove_named_item(std::vector<Preset>& presets, std::string_view name);

// Item ids: every zoom, layout change, added track, speed-up, mask and caption draws on the one counter
// `next_id`, which holds the last id handed out. Creating one item takes the counter plus one.
std::uint64_t take_item_id(Project& project);

// A list of captions made in one go by the transcriber takes the ids `next_id` + 1000001 + i, from `next_id`
// as it was when the transcription started.
inline constexpr std::uint64_t transcribed_caption_id_offset = 1000001;

// Adopts a transcribed list as the project's captions (replacing the old list) and raises `next_id` to the
// largest adopted id plus one when that is greater.
void adopt_captions(Project& project, std::vector<Caption> captions);

// The speed factors the editor offers for a speed-up, and the fastest it lets any piece play.
inline constexpr float kSlowestSpeedup = 1.25f;
inline constexpr float kFastestSpeed = 8.0f;

// The zoom levels the editor makes: a zoom segment's between kLowestZoomLevel and kHighestZoomLevel (the
// preview's corner drag reaches the highest), the level given to new zooms between kLowestDefaultZoom and
// kHighestDefaultZoom.
inline constexpr float kLowestZoomLevel = 1.1f;
inline constexpr float kHighestZoomLevel = 5.0f;
inline constexpr float kLowestDefaultZoom = 1.2f;
inline constexpr float kHighestDefaultZoom = 3.0f;

// Brings what a damaged or hand-edited document can make absurd back into the editor's range, so that the
// project opens at its real length with every segment on the timeline and every number shown within what the
// editor offers: speed-up factors that change the timing are held to kSlowestSpeedup..kFastestSpeed, clip
// speeds to at most kFastestSpeed, zoom levels and the default level to their ranges above (an undefined one
// takes the default level, or 1.8 for the default itself), focus points to the frame 0..1 (undefined: its
// centre), and the ranges of speed-ups and zooms to the recording [0, `duration`] (undefined times go to 0).
// Factors the time model ignores anyway (not finite, not above 0, within 0.01 of 1) stay; with no usable
// duration the ranges stay. Nothing else changes. The log says which values were held, kind by kind.
void hold_to_editor_range(Project& project, double duration);

// Hiding the title bar of a window recording: the `trim_top` that turning it on gives (the recorded title bar
// when it is at least 9 pixels, else 32).
std::uint32_t trim_top_for_title_bar(std::uint32_t title_bar);

// The recording's crop narrowed by `trim_top` rows: t = min(trim_top, max(h - 64, 0)) rows leave the top, and
// the height is rounded down to an even number of at least 16. The whole frame stands for a missing crop.
CropRect trimmed_crop(const Recording& recording, std::uint32_t trim_top);

}  // namespace vorlami

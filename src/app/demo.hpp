#pragma once
// The demo project: a complete project folder made without recording anything, for trying the editor and
// for the self-test when no recording can be started. A 12-second 1920 x 1080 screen video from ffmpeg (its
// moving test pattern, or the still picture named by VORLAMI_DEMO_IMAGE), a synthetic voice-like microphone
// track, a scripted cursor path with five clicks, and automatic zooms computed from those clicks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/model.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

inline constexpr std::uint32_t demo_sample_rate = 48000;
inline constexpr std::uint32_t demo_frames = 576000;  // 12 s

// The microphone track, one value per frame (both channels carry it): a voice-like tone whose loudness
// breathes, silent but for a faint noise during every fourth second.
std::vector<float> demo_mic_samples();

// Where the scripted cursor is at `t` seconds (fractions of the frame): smoothstep between keyframes.
std::pair<float, float> demo_cursor_position(double t);

// The scripted input: a cursor sample every 1/60 s over 12 s and five left clicks.
Events demo_events();

// The recording document of the demo, named `name`, created at `created` (Unix seconds).
Recording demo_recording(const std::string& name, std::uint64_t created);

// "Démo Vorlami" / "Vorlami demo".
std::string demo_project_name();

// The ffmpeg command that makes "screen.mp4": the still picture `image` when given, else the test pattern.
Command demo_video_command(const std::optional<std::filesystem::path>& image,
                           const std::filesystem::path& out);

// Makes the folder "{unix seconds}-demo" in the projects folder with all its files; returns it. Errors carry
// the underlying I/O, JSON or WAV message, or "ffmpeg testsrc" when ffmpeg fails.
Result<std::filesystem::path> build_demo_project();

// The same into an existing or new folder of the caller's choice.
Result<std::filesystem::path> build_demo_project_in(const std::filesystem::path& folder);

// Stores the default projects folder that projects_dir() has kept in the settings, when they name no
// projects folder yet, as the window does once it has listed the projects: the default is named in the
// interface language, so a window started later in another language finds the demo where it was made.
// Nothing to do when a projects folder was chosen (or set for the process). Fails when the settings cannot
// be saved.
Result<void> keep_demo_projects_folder();

}  // namespace vorlami

#pragma once
// The editor's live preview: the frame at the playhead and the project's sound.
//
// Video: one PreviewDecoder per video (screen, and camera when there is one) keeps an ffmpeg frame decoder
// running near the playhead, serves the frame that belongs to it, and restarts the decoder when the playhead
// jumps or the playback speed changes; while paused, at most once per 70 ms, the latest request waiting.
// A decoder needs a few tenths of a second before its first picture, so while paused a restarted decoder is
// also left to deliver that picture (or for preview_first_frame_wait) before another replaces it: otherwise a
// drag that asks for a new time every frame would replace every decoder before it shows anything.
// Sound: one shared PlayerAudio that the editor fills with the preview mix (stereo, 48 000 frames per second,
// on the edited time line), starts, stops and positions; an output thread plays it on PulseAudio's default
// sink. Both are driven from the editor's per-frame code on the GUI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "media/decoder.hpp"
#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// ---------------------------------------------------------------------------------------------------------
// Video

using PlayerInstant = std::chrono::steady_clock::time_point;

// Starts a frame decoder; the real one runs ffmpeg (start_preview_frame_decoder). Tests hand in their own.
using PreviewDecoderSpawner = std::function<Result<FrameDecoder>(
    const std::filesystem::path& path, VideoSize size, const std::optional<CropRect>& crop, double start,
    double rate, DecoderStart how)>;

// While paused, how long a restarted decoder that has not delivered its first picture is kept before the
// latest wanted time may replace it (a decoder that never delivers must not hold the preview for ever).
inline constexpr std::chrono::milliseconds preview_first_frame_wait{500};

// While paused, the playhead counts as moving until it has asked for the same time for this long: frames
// drawn between two pointer moves of a drag (a decoder's picture waking the GUI) ask for the time again.
inline constexpr std::chrono::milliseconds preview_settle_time{150};

// Small pictures spread over a whole video, from its start, for a playhead dragged faster than a restarted
// decoder can follow (a decoder's first picture costs a few tenths of a second, in which a fast drag moves on
// by seconds). Each picture carries the time it shows. Filled in time order by a ScrubStripJob; read on the
// GUI thread.
struct ScrubStrip {
  VideoSize size{2, 2};
  double step = 0.5;  // least time between two pictures kept (the memory budget's spacing)
  std::atomic<bool> complete{false};

  // The picture nearest t among those made so far; none when t lies more than a step past what the strip
  // has read (it has not reached t yet).
  std::shared_ptr<const DecodedFrame> nearest(double t) const;
  // The time between the two pictures kept around t (a step where t lies outside them).
  double spacing(double t) const;
  // A picture read at its time (a read at the strip's rate repeats a picture that stays on screen longer than
  // a step): kept, with the time it was first read at, when it differs from the picture read before it and
  // lies at least a step after the last picture kept. Either way the strip has read up to its time.
  void offer(DecodedFrame picture);
  // Keeps a picture as it is.
  void add(DecodedFrame picture);
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const DecodedFrame>> pictures_;
  std::vector<std::uint8_t> last_read_;  // the picture offered last
  double reached_ = -1.0;                // the time read last
};

// Memory the pictures of one strip may take.
inline constexpr std::size_t scrub_strip_budget = 64u << 20;

// A strip for a video of `duration` seconds shown at `source` size: pictures at most 256 x 144, at most two
// per second (four for a video of 30 s or less, which is decoded whole), fewer per second where the budget
// would be passed.
std::shared_ptr<ScrubStrip> new_scrub_strip(VideoSize source, double duration);

// Owns the thread (and its ffmpeg child) that fills a strip from a video. A video longer than 30 s gives its
// keyframes only (the preview proxy's come every half second, a recording's every two seconds), read at up
// to ten times per second so that each keeps its own time within a tenth of a second; a shorter one gives a
// picture at each step. Its ffmpeg runs at our priority, since a fast drag shows its pictures. Dropping the
// job kills the child and joins the thread.
class ScrubStripJob {
 public:
  ScrubStripJob(std::shared_ptr<ScrubStrip> strip, std::filesystem::path video, std::optional<CropRect> crop,
                double duration);
  ScrubStripJob(const ScrubStripJob&) = delete;
  ScrubStripJob& operator=(const ScrubStripJob&) = delete;
  ~ScrubStripJob();

 private:
  std::stop_source stop_;
  std::jthread thread_;
};

// Whether, while paused, the strip's picture at `strip_time` stands in for the decoder's picture (at
// `decoder_time`, none when it has none) as the picture for time t: when it is nearer t by more than one
// preview frame, so that the two do not take turns over a difference nobody sees, and the decoder's picture
// lies further than `decoder_reach` from t. Within that reach the decoder's picture, whole and moving with a
// drag it follows, is kept over a strip's small one that stands still until its next picture.
bool scrub_stand_in_wanted(double t, std::optional<double> decoder_time, double strip_time,
                           double decoder_reach = 0.0);

// A drag's decoder kept while the exact one that replaced it where the playhead stopped has not shown its
// first picture: a drag that goes on in that time goes on with it, whose next pictures are ready. Its
// picture is the preview's held one meanwhile.
struct PreviewStandby {
  FrameDecoder decoder;
  std::optional<DecodedFrame> next;
  double rate = 30.0, asked = 0.0, speed = 1.0;
  PlayerInstant last_restart, first_picture_at;
};

struct PreviewDecoder {
  std::optional<double> pending_seek;   // a restart put off by the rate limit: the time to restart at
  std::optional<FrameDecoder> decoder;  // the running decoder
  std::filesystem::path source_path;    // the file decoded
  std::optional<DecodedFrame> current;  // the frame for the playhead
  std::optional<DecodedFrame> held;     // the current frame at the last restart; shown while none is current
  std::optional<DecodedFrame> next;     // a received frame that is not due yet
  PlayerInstant last_restart;           // when the decoder was last (re)started
  std::optional<PlayerInstant> first_picture_at;  // when the running decoder's first picture was served
  // How long a paused restart waits for the running decoder's first picture: doubled each time a decoder is
  // dropped before its first picture (a busy machine, where it would otherwise never get one), back to
  // preview_first_frame_wait once a picture is served.
  std::chrono::milliseconds first_frame_wait = preview_first_frame_wait;
  double decoder_speed = 0.0;    // playback speed the running decoder was started for
  double decoder_rate = 30.0;    // frames per second of video the running decoder sends
  double decoder_asked = 0.0;    // the time the running decoder was started for (a drag's starts ahead)
  double duration = 0.1;         // length of the video, seconds
  double last_reported = 0.0;    // time of the last frame reported as new (NaN at first)
  std::optional<CropRect> crop;  // region of the file that is decoded
  VideoSize size{2, 2};          // size of the decoded frames, both even and at least 2
  PreviewDecoderSpawner spawn;   // how decoders are started

  // Following a drag while paused.
  DecoderStart decoder_start = DecoderStart::Exact;  // how the running decoder started
  bool exact_owed = false;     // pending_seek is only the exact restart owed after a Fast start
  double last_wanted = 0.0;    // the time asked at the previous call (NaN at first)
  PlayerInstant last_moved;    // when the time asked last changed
  double drag_velocity = 0.0;  // seconds of video per second the time asked moves at (while it moves)
  double first_wait = 0.0;     // seconds the last decoder to show a picture took to its first one

  // Decoders replaced by a restart end here, off the caller's thread: killing an ffmpeg and waiting for it
  // and its reader costs a busy machine a frame of the window or more. Dropping the state joins them.
  std::shared_ptr<WorkerSet> dropped;
  std::optional<PreviewStandby> standby;

  // The strip of a screen video, started with the first request for a long video (read from its keyframes,
  // so that its pictures are there for a drag in the first seconds), once the first picture is on show for a
  // short one (decoded whole); its picture nearest the playhead stands in while the decoder's is further
  // away (paused only).
  bool strip_wanted = false;
  // The strip waits while this is set: its owner holds it until the first picture is on the screen (a
  // picture received is not yet drawn, and the strip's decoder would take the CPU that drawing needs).
  bool strip_held = false;
  std::shared_ptr<ScrubStrip> strip;
  std::unique_ptr<ScrubStripJob> strip_job;
  std::shared_ptr<const DecodedFrame> stand_in;  // the strip's picture on show instead of `current`
  bool stand_in_reported = false;                // the last picture reported was `stand_in`
};

// The picture the preview shows for a decoder: the stand-in, else the current frame, else the next one; with
// its size (the strip's for a stand-in).
struct PreviewPicture {
  VideoSize size;
  const DecodedFrame* frame = nullptr;
};
std::optional<PreviewPicture> preview_picture(const PreviewDecoder& d);

// A new decoder state for a video: no decoder, no frames, last restart one second before `now` (so the first
// request restarts at once), speed 0, nothing reported yet. The spawner defaults to ffmpeg
// (start_preview_frame_decoder: no probe nor process start on the caller's thread, and every frame wakes the
// GUI).
PreviewDecoder new_preview_decoder(std::filesystem::path source_path, double duration,
                                   std::optional<CropRect> crop, VideoSize size,
                                   PlayerInstant now = std::chrono::steady_clock::now(),
                                   PreviewDecoderSpawner spawn = {});

// The size of the preview's frames of a video shown at width x height (the capture's, or its crop's): within
// 1920 x 1200, the aspect kept, both sides even and at least 2.
VideoSize preview_frame_size(std::uint32_t width, std::uint32_t height);

// The screen video's decoder state: the preview proxy when it exists and the capture is large or long (and
// any crop keeps most of the width), else "screen.mp4"; sizes bounded by 1920 x 1200. It wants a strip.
PreviewDecoder open_preview_source(const LoadedProject& project);
PreviewDecoder open_preview_source(const std::filesystem::path& folder, const Recording& recording);

// Serves the playhead at video time t (seconds) and returns true when a new current frame is available.
// `now` is the clock reading for the rate limit. While paused, a restart asked while the time still moves
// (a drag) starts a Fast decoder and leaves an exact restart at that time pending, taken once the playhead
// has stayed there for preview_settle_time, so that the preview lands on the exact frame where the drag
// stops. A drag's decoder sends pictures at the drag's pace (preview_drag_rate) and starts where the drag
// will be when its first picture comes; past 30 s of video a second, a drag of a video with a strip starts
// none.
bool player_seek(PreviewDecoder& d, double t, bool playing, double speed,
                 PlayerInstant now = std::chrono::steady_clock::now());

// Drops the running decoder and starts a new one at time t for playback speed `speed`.
void player_restart_decoder(PreviewDecoder& d, double t, double speed,
                            PlayerInstant now = std::chrono::steady_clock::now(),
                            DecoderStart how = DecoderStart::Exact);

// How the preview's ffmpeg decoder starts for a restart asked as `how` at `start` (seconds, at least 0): an
// Exact start at the video's first frame starts Fast. Both read the same frames there (there is nothing
// before the first frame to seek back to), but the first picture is then the first frame decoded, and frame
// threads would only decode the frames after it at the same time, on the cores that picture needs (the
// opening of a project waits for it). Every other start is left as asked.
DecoderStart preview_decoder_start(DecoderStart how, double start);

// How much further than usual (1.2 s) a playhead dragged forward may run ahead of the running decoder's
// picture before the decoder is replaced: as far as the playhead moves, at its pace since that decoder
// started, while a decoder waits for its first picture as long as this one did. A replacement would show its
// first picture that far behind the playhead, while the running one goes on from where it is. None once the
// playhead stays put (`still`), and none before the running decoder's first picture.
double drag_lead(const PreviewDecoder& d, double t, bool still,
                 PlayerInstant now = std::chrono::steady_clock::now());

// Whether a paused preview may replace its decoder now: more than 70 ms after the last restart, and the
// running decoder (if any) has delivered a picture since, or preview_first_frame_wait has passed.
bool paused_restart_allowed(const PreviewDecoder& d, PlayerInstant now);

// Frames per second of source time that the preview decodes at playback speed `speed`: 30 frames per second
// of output time, so fewer source frames when the source plays faster.
double preview_decoder_rate(double speed);

// The same for a decoder started for a drag while paused, the playhead moving at `pace` seconds of video per
// second: 30 pictures per second of the window's time, as if the drag played the video at that speed. The
// decoder still decodes every frame it passes, but sends and converts only those the window can show, so it
// keeps up with a drag several times faster than playback. Paces above 30 s/s count as 30.
double preview_drag_rate(double speed, double pace);

// ---------------------------------------------------------------------------------------------------------
// Sound

// Sample rate of the preview mix.
inline constexpr std::uint32_t player_sample_rate = 48000;

// Shared by the editor (GUI thread), the output thread and the device's real-time callback.
struct PlayerAudio {
  std::mutex buffer_mutex;  // guards only the exchange of `buffer`
  std::shared_ptr<const std::vector<float>> buffer = std::make_shared<const std::vector<float>>();
  std::atomic<std::uint64_t> position{0};  // next stereo frame to play
  float gain = 1.0f;
  std::atomic<bool> playing{false};  // sound only while true
  std::atomic<bool> alive{true};     // the output thread ends once false
};

// The output callback's own state.
struct PlayerOutputState {
  double fraction = 0.0;  // fractional part of the read position
  std::uint32_t channels = 2;
  double step = 1.0;  // buffer frames per output frame: 48000 / device rate
};

// The owner of the preview sound: the shared record and the output thread that plays it. Dropping the owner
// (when the editor goes) clears `alive`, wakes the output thread and joins it, so no thread outlives the
// editor. Without an output thread (the system refused one) the editor works without sound.
class PreviewPlayer {
 public:
  PreviewPlayer() = default;
  PreviewPlayer(std::shared_ptr<PlayerAudio> shared, std::jthread output_thread)
      : audio(std::move(shared)), output_thread_(std::move(output_thread)) {}
  PreviewPlayer(PreviewPlayer&&) noexcept = default;
  PreviewPlayer& operator=(PreviewPlayer&& other) noexcept;
  ~PreviewPlayer();

  bool has_output_thread() const { return output_thread_.joinable(); }

  std::shared_ptr<PlayerAudio> audio;

 private:
  std::jthread output_thread_;
};

// Makes the shared record and starts the output thread with a second reference. A thread the system refuses
// is logged and leaves the preview silent.
PreviewPlayer start_preview_player();

// Replaces the sample list; position and playing are left alone.
void set_player_buffer(PlayerAudio& audio, std::shared_ptr<const std::vector<float>> samples);

// Fills an interleaved output buffer of out.size() / state.channels frames from the shared record. Takes the
// mutex only to copy the buffer reference; allocates nothing. The new position is written with a
// compare-and-swap against the value read, so a seek by the editor during the callback wins.
void player_output_callback(PlayerAudio& audio, PlayerOutputState& state, std::span<float> out);

// Thread body: runs open_audio_output; logs "audio playback unavailable: {}" on failure.
void audio_output_thread(std::stop_token stop, std::shared_ptr<PlayerAudio> audio);

// Opens a playback stream on the default sink and keeps it running until `alive` is false or a stop is
// requested. Errors: "aucune sortie audio" / "no audio output" when there is no sound server or default
// sink, the server's own text when the stream fails.
Result<void> open_audio_output(PlayerAudio& audio, std::stop_token stop = {});

// Logs a stream error ("audio playback: {}"); the stream keeps running.
void player_output_error(const std::string& text);

}  // namespace vorlami

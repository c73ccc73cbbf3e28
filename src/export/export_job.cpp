// The export job: sound, then every kept piece rendered frame by frame on the GPU and fed to ffmpeg.

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "audio/audio.hpp"
#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "motion/motion_plan.hpp"
#include "project/project_files.hpp"
#include "project/time_model.hpp"
#include "render/compositor.hpp"
#include "render/cursor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"
#include "render/images.hpp"
#include "render/overlay.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using FrameBuffer = std::vector<std::uint8_t>;

constexpr std::size_t frame_channel_capacity = 3;
constexpr std::size_t spare_channel_capacity = 4;
constexpr double min_rate = 0.05;  // floor of a piece's rate, as in its length
constexpr std::uint32_t screen_decode_max_w = 2560;
constexpr std::uint32_t screen_decode_max_h = 1600;
constexpr std::uint32_t camera_decode_max_w = 960;
constexpr auto first_screen_wait = 20s;
constexpr auto next_screen_wait = 300ms;
constexpr auto first_camera_wait = 4s;
constexpr auto next_camera_wait = 200ms;

const char* encoder_stopped() {
  return tr("L'encodeur s'est arrêté.", "The encoder stopped.");
}

// f32 -> u32, rounded to nearest with halves away from zero; saturating (an absurd resolution then fails
// where the GPU refuses the size, with a message).
std::uint32_t round_u32(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 4294967040.0f) return 4294967040u;
  return static_cast<std::uint32_t>(r);
}

std::uint32_t even_side_at_least_2(std::uint32_t v) {
  v &= ~1u;
  return v <= 2 ? 2 : v;
}

// trunc(k x side) with its lowest bit cleared.
std::uint32_t decode_side(float k, std::uint32_t side) {
  const float v = std::trunc(k * static_cast<float>(side));
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967040.0f) return 4294967040u;
  return static_cast<std::uint32_t>(v) & ~1u;
}

void set_stage(const ExportShared& shared, const ExportHooks& hooks, const char* text) {
  {
    std::lock_guard lock(shared.stage->mutex);
    shared.stage->text = text;
  }
  if (hooks.on_stage) hooks.on_stage(text);
}

// What the encoder thread hands back when it ends.
struct FeederOutcome {
  std::mutex mutex;
  bool returned = false;  // false: the thread ended without returning (or never ran)
  std::optional<VideoEncoder> encoder;
  std::optional<Error> error;
};

// Receives frames until the channel closes, writes each into the encoder, returns emptied buffers.
void encoder_feeder_thread(VideoEncoder encoder, Receiver<FrameBuffer> frames, Sender<FrameBuffer> spares,
                           std::shared_ptr<FeederOutcome> outcome) {
  std::optional<Error> error;
  while (auto frame = frames.recv()) {
    if (auto r = encoder_write_frame(encoder, *frame); !r) {
      error = std::move(r.error());
      break;
    }
    // Back for reuse: the next read-back overwrites it in place (a full channel drops it).
    (void)spares.try_send(std::move(*frame));
  }
  std::lock_guard lock(outcome->mutex);
  outcome->encoder.emplace(std::move(encoder));
  outcome->error = std::move(error);
  outcome->returned = true;
}

// The link between the rendering loop and the encoder thread. Dropping it with the encoder still running
// (after a failure) closes the frame channel, lets the thread end and kills and reaps the ffmpeg process, so
// that nothing can write the output file after the job deletes it.
class EncoderHandoff {
 public:
  EncoderHandoff() = default;
  EncoderHandoff(const EncoderHandoff&) = delete;
  EncoderHandoff& operator=(const EncoderHandoff&) = delete;
  ~EncoderHandoff() { abandon(); }

  // Starts the encoder thread; a refused thread leaves no join handle (the next send finds the channel
  // closed and the export ends with "The encoder stopped.").
  void start(VideoEncoder encoder) {
    auto [frame_tx, frame_rx] = channel_bounded<FrameBuffer>(frame_channel_capacity);
    auto [spare_tx, spare_rx] = channel_bounded<FrameBuffer>(spare_channel_capacity);
    frame_sender = std::move(frame_tx);
    spare_receiver = std::move(spare_rx);
    outcome_ = std::make_shared<FeederOutcome>();
    try {
      encoder_thread.emplace(encoder_feeder_thread, std::move(encoder), std::move(frame_rx),
                             std::move(spare_tx), outcome_);
    } catch (const std::system_error&) {
      encoder_thread.reset();  // the encoder and the channel ends went with the failed start
    }
  }

  // Closes the frame channel, waits for the encoder thread (which still writes the frames already queued)
  // and gives back the encoder, or the error that ended it (its process then killed and waited for).
  Result<VideoEncoder> finish() {
    frame_sender.reset();
    if (!encoder_thread) return make_error(encoder_stopped());
    encoder_thread->join();
    encoder_thread.reset();
    std::lock_guard lock(outcome_->mutex);
    if (!outcome_->returned || !outcome_->encoder) return make_error(encoder_stopped());
    VideoEncoder encoder = std::move(*outcome_->encoder);
    outcome_->encoder.reset();
    if (outcome_->error) {
      kill_child_and_wait(std::move(encoder));
      return std::unexpected(std::move(*outcome_->error));
    }
    return encoder;
  }

  // Stops everything without writing the file's end.
  void abandon() {
    if (!frame_sender && !encoder_thread) return;
    if (auto encoder = finish()) kill_child_and_wait(std::move(*encoder));
  }

  std::optional<Sender<FrameBuffer>> frame_sender;
  Receiver<FrameBuffer> spare_receiver;
  std::optional<std::thread> encoder_thread;

 private:
  std::shared_ptr<FeederOutcome> outcome_;
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> export_output_size(const ExportSettings& settings, Aspect aspect) {
  const std::uint32_t s = settings.format == ExportFormat::Gif
                              ? std::min<std::uint32_t>(settings.resolution, 720)
                              : settings.resolution;
  const float fs = static_cast<float>(s);
  std::uint32_t w = s, h = s;
  switch (aspect) {
    case Aspect::Wide:
      w = round_u32(fs * 1.7777778f);
      break;
    case Aspect::Vertical:
      h = round_u32(fs / 0.5625f);
      break;
    case Aspect::Square:
      w = round_u32(fs * 1.0f);
      break;
    case Aspect::Portrait:
      h = round_u32(fs / 0.8f);
      break;
  }
  return {even_side_at_least_2(w), even_side_at_least_2(h)};
}

std::uint32_t export_frame_rate(const ExportSettings& settings) {
  return settings.format == ExportFormat::Gif ? 15 : std::clamp<std::uint32_t>(settings.fps, 24, 60);
}

std::uint64_t export_piece_frames(double length, double rate, std::uint32_t frame_rate) {
  const double frames = std::round(std::max(length, 0.0) / std::max(rate, min_rate) * frame_rate);
  if (!(frames > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::min(frames, 9.0e18));
}

Result<void> run_export(const LoadedProject& loaded, const fs::path& output, const ExportShared& shared,
                        const ExportHooks& hooks) {
  const Recording& rec = loaded.recording;
  const Project& project = loaded.project;
  const bool gif = project.export_.format == ExportFormat::Gif;

  // 1. Output size and frame rate.
  const auto [width, height] = export_output_size(project.export_, project.aspect);
  const std::uint32_t fps = export_frame_rate(project.export_);

  // 2. The recorded takes, when there is sound or the camera hides during silence.
  const bool has_sound = rec.mic || rec.system || !project.extra_audio.empty();
  std::optional<RecordedTakes> takes;
  if (has_sound || project.camera.hide_silence) {
    set_stage(shared, hooks, tr("Traitement de l'audio", "Processing audio"));
    takes = load_recorded_audio(loaded.folder, rec);
  }

  // 3. Microphone levels of the raw take, before any cleaning.
  std::optional<std::vector<float>> mic_levels;
  if (takes && takes->mic) mic_levels = rms_envelope(*takes->mic, 0.0, rec.duration);

  // 4. Motion plan.
  const MotionPlan plan =
      build_motion_plan(rec, loaded.events, project,
                        mic_levels ? std::optional<std::span<const float>>(*mic_levels) : std::nullopt);

  // 5. GPU objects, in a headless context of this thread's own.
  auto context = GlContext::create_headless();
  if (!context) return std::unexpected(std::move(context.error()));
  if (auto r = context->make_current(); !r) return std::unexpected(std::move(r.error()));
  const CursorAtlas atlas = cursor_atlas_svgs();
  auto compositor = create_compositor(ImageRef{atlas.width, atlas.height, atlas.rgba});
  if (!compositor) return std::unexpected(std::move(compositor.error()));
  auto target = create_render_target(width, height);
  if (!target) return std::unexpected(std::move(target.error()));
  std::string chrome_key;
  OverlayCache overlay_cache;

  // 6. Background picture.
  float background_aspect = 0.0f;
  if (std::holds_alternative<BackgroundImage>(project.style.background) ||
      std::holds_alternative<BackgroundWallpaper>(project.style.background)) {
    if (auto image = load_background_image(project.style.background, export_background_max_side)) {
      if (auto r =
              upload_source_texture(*compositor, slot_background, image->width, image->height, image->rgba);
          r) {
        background_aspect = image->aspect();
      }
    }
  }

  // 7. Logo.
  float logo_aspect = 1.0f;
  bool logo_loaded = false;
  if (project.style.overlay) {
    if (auto image = load_image_rgba(project.style.overlay->path, logo_max_side)) {
      if (auto r = upload_source_texture(*compositor, slot_logo, image->width, image->height, image->rgba);
          r) {
        logo_aspect = image->aspect();
        logo_loaded = true;
      }
    }
  }

  // 8. The sound file, for an MP4 of a project with sound.
  std::optional<fs::path> wav;
  if (takes && has_sound && !gif) {
    std::vector<float> mic;
    if (takes->mic) mic = enhance_voice(*takes->mic, project.audio.denoise, project.audio.normalize);
    std::vector<std::vector<float>> track_samples;
    std::vector<MixTrack> tracks;
    track_samples.reserve(project.extra_audio.size());
    for (const AudioClip& clip : project.extra_audio) {
      if (auto samples = read_track_stereo(loaded.folder, clip)) {
        track_samples.push_back(std::move(*samples));
        tracks.push_back(MixTrack{clip, track_samples.back()});
      }
    }
    const std::vector<float> mix = mix_project_audio(
        project, mic, takes->system ? std::span<const float>(*takes->system) : std::span<const float>(),
        tracks);
    auto written = write_export_audio(loaded.folder, mix);
    if (!written) return std::unexpected(std::move(written.error()));
    wav = std::move(*written);
  }

  // 9. Cancelled during the preparation.
  if (shared.cancel->load()) return {};

  // 10. The encoder.
  auto encoder = gif ? start_gif_encoder(output, width, height, fps)
                     : start_mp4_encoder(output, width, height, fps, wav, effective_encoder_kind());
  if (!encoder) return std::unexpected(std::move(encoder.error()));

  // 11. The edit list and the number of frames.
  const std::vector<EditSegment> segments = edit_segments(project);
  std::uint64_t total = 0;
  for (const auto& s : segments) total += export_piece_frames(s.end - s.start, s.rate, fps);
  total = std::max<std::uint64_t>(total, 1);

  // 12. The encoder thread.
  EncoderHandoff handoff;
  handoff.start(std::move(*encoder));
  set_stage(shared, hooks, tr("Rendu", "Rendering"));
  FrameBuffer spare;

  // 13. Decode sizes: the screen at most 2560 x 1600, the camera at most 960 wide.
  const std::uint32_t src_w = std::max<std::uint32_t>(rec.crop ? (*rec.crop)[2] : rec.capture_w, 2);
  const std::uint32_t src_h = std::max<std::uint32_t>(rec.crop ? (*rec.crop)[3] : rec.capture_h, 2);
  const float ks = std::min({static_cast<float>(screen_decode_max_w) / static_cast<float>(src_w),
                             static_cast<float>(screen_decode_max_h) / static_cast<float>(src_h), 1.0f});
  const std::uint32_t screen_w = decode_side(ks, src_w), screen_h = decode_side(ks, src_h);
  std::uint32_t camera_w = 0, camera_h = 0;
  if (rec.camera) {
    const float kc =
        std::min(static_cast<float>(camera_decode_max_w) / static_cast<float>(rec.camera->width), 1.0f);
    camera_w = decode_side(kc, rec.camera->width);
    camera_h = decode_side(kc, rec.camera->height);
  }

  // 14. The pieces.
  std::uint64_t done = 0;
  for (const EditSegment& segment : segments) {
    const std::uint64_t frames = export_piece_frames(segment.end - segment.start, segment.rate, fps);
    if (frames == 0) continue;
    // The piece plays `rate` source seconds per output second, so output frame i shows source time
    // start + i x rate / fps, and the decoder delivers one frame per output frame: fps / rate per source
    // second.
    const double rate = std::max(segment.rate, min_rate);
    const double decoder_rate = static_cast<double>(fps) / rate;

    auto screen =
        spawn_frame_decoder(loaded.folder / "screen.mp4", screen_w, screen_h, rec.crop, std::nullopt,
                            std::max(segment.start - rec.screen_offset, 0.0), decoder_rate);
    if (!screen) return std::unexpected(std::move(screen.error()));
    std::optional<FrameDecoder> camera;
    // The camera file is named by the recording document: only a plain name inside the project folder.
    const auto camera_file = rec.camera ? project_file(loaded.folder, rec.camera->file) : std::nullopt;
    if (camera_file) {
      if (auto c = spawn_frame_decoder(*camera_file, camera_w, camera_h, std::nullopt, std::nullopt,
                                       std::max(segment.start - rec.camera->offset, 0.0), decoder_rate)) {
        camera.emplace(std::move(*c));
      }
    }

    bool had_screen = false;
    bool had_camera = false;
    for (std::uint64_t i = 0; i < frames; ++i) {
      // 1. Cancelled: the encoder is killed and waited for, the file is not finished.
      if (shared.cancel->load()) {
        handoff.abandon();
        return {};
      }
      // 2. Screen frame; a late one leaves the previous picture in place.
      if (auto f = screen->frames.recv_timeout(had_screen ? std::chrono::milliseconds(next_screen_wait)
                                                          : std::chrono::milliseconds(first_screen_wait))) {
        had_screen = true;
        if (auto r = upload_source_texture(*compositor, slot_screen, screen_w, screen_h, f->rgba); !r) {
          return std::unexpected(std::move(r.error()));
        }
      }
      // 3. The recording time of this output frame.
      const double t = segment.start + static_cast<double>(i) * rate / static_cast<double>(fps);
      // 4. Camera frame; the first one stays on show until the camera's own recording begins.
      if (camera && !(had_camera && t < rec.camera->offset)) {
        if (auto f = camera->frames.recv_timeout(had_camera ? std::chrono::milliseconds(next_camera_wait)
                                                            : std::chrono::milliseconds(first_camera_wait))) {
          had_camera = true;
          if (auto r = upload_source_texture(*compositor, slot_camera, camera_w, camera_h, f->rgba); !r) {
            return std::unexpected(std::move(r.error()));
          }
        }
      }
      // 5-8. Uniforms, window frame, overlays, the render pass.
      FrameInputs inputs{.camera_size = had_camera ? std::array<std::uint32_t, 2>{camera_w, camera_h}
                                                   : std::array<std::uint32_t, 2>{0, 0},
                         .recording = rec,
                         .project = project,
                         .plan = plan,
                         .background_aspect = background_aspect,
                         .logo_aspect = logo_aspect,
                         .logo_loaded = logo_loaded,
                         .unzoomed = false};
      CompositorUniforms uniforms = frame_uniforms(inputs, width, height, t);
      update_window_chrome(chrome_key, *compositor, project.style, uniforms);
      draw_overlay_bitmaps(overlay_cache, *compositor, inputs, uniforms, t);
      if (auto r = encode_compositor_pass(*compositor, *target, uniforms); !r)
        return std::unexpected(std::move(r.error()));
      // 9. Read-back into the spare buffer.
      if (auto r = read_back_frame(*target, spare); !r) return std::unexpected(std::move(r.error()));
      if (hooks.on_frame) hooks.on_frame(done + i, t, spare);
      // 10. Hand it to the encoder thread; a closed channel means that thread has ended.
      if (!handoff.frame_sender->send(std::move(spare))) {
        auto finished = handoff.finish();
        if (!finished) return std::unexpected(std::move(finished.error()));
        kill_child_and_wait(std::move(*finished));
        return make_error(encoder_stopped());
      }
      // 11. A buffer back from the encoder thread, or a new one.
      if (auto back = handoff.spare_receiver.try_recv()) {
        spare = std::move(*back);
      } else {
        spare = FrameBuffer();
      }
      // 12. Progress in thousandths.
      shared.progress->store(
          static_cast<std::uint32_t>(std::min<std::uint64_t>((done + i + 1) * 1000 / total, 1000)));
    }
    done += frames;
  }

  // 15. Finishing: the encoder writes the end of the file.
  set_stage(shared, hooks, tr("Finalisation", "Finishing"));
  auto finished = handoff.finish();
  if (!finished) return std::unexpected(std::move(finished.error()));
  if (auto r = finish_encoder_process(std::move(*finished)); !r) return std::unexpected(std::move(r.error()));
  shared.progress->store(1000);
  return {};
}

void export_job_thread(LoadedProject project, fs::path output, ExportShared shared,
                       std::shared_ptr<ExportResultSlot> result, ExportHooks hooks) {
  Result<void> outcome = run_export(project, output, shared, hooks);
  // By now no encoder process is left (run_export kills and reaps it on every way out), so the deletion
  // below is final.
  const bool cancelled = shared.cancel->load();
  std::error_code ec;
  if (!outcome || cancelled) fs::remove(output, ec);
  fs::remove(project.folder / "export_audio.wav", ec);

  ExportResult value = !outcome    ? ExportResult(std::unexpect, outcome.error().message())
                       : cancelled ? ExportResult(std::unexpect, tr("Export annulé.", "Export canceled."))
                                   : ExportResult(output);
  std::lock_guard lock(result->mutex);
  result->value = std::move(value);
}

ExportProgress start_export(LoadedProject project, fs::path output) {
  ExportProgress handle;
  handle.progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  handle.stage = std::make_shared<ExportStage>();
  handle.stage->text = tr("Préparation", "Preparing");
  handle.cancel = std::make_shared<std::atomic<bool>>(false);
  handle.result = std::make_shared<ExportResultSlot>();
  handle.started = std::chrono::steady_clock::now();
  ExportShared shared{handle.progress, handle.stage, handle.cancel};
  try {
    std::thread(export_job_thread, std::move(project), std::move(output), std::move(shared), handle.result,
                ExportHooks{})
        .detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(handle.result->mutex);
    handle.result->value =
        ExportResult(std::unexpect, tr("Impossible de lancer l'export.", "Couldn't start the export."));
  }
  return handle;
}

std::string export_stage(const ExportProgress& p) {
  std::lock_guard lock(p.stage->mutex);
  return p.stage->text;
}

std::optional<ExportResult> take_export_result(ExportProgress& p) {
  std::lock_guard lock(p.result->mutex);
  return std::exchange(p.result->value, std::nullopt);
}

std::optional<std::chrono::seconds> update_export_eta(ExportProgress& p) {
  return update_export_eta(*p.progress, p.started, *p.eta);
}

}  // namespace vorlami

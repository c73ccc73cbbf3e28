// The export job: sound, then every kept piece rendered frame by frame on the GPU and fed to ffmpeg.
//
// The export is offline: it waits for every decoded frame it needs, however slow the decoder, so the file
// never depends on the machine's load. A cancel stops it at once in every stage: the waits look at the
// cancel request, the long sound steps take it as a stop token, and the encoder process is killed the
// moment it is requested (its feeding thread may be stuck writing to it).

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>

#include "audio/audio.hpp"
#include "audio/audio_job.hpp"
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
#include "util/gui_wake.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"export"};

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using FrameBuffer = std::vector<std::uint8_t>;

constexpr std::size_t frame_channel_capacity = 3;
constexpr std::size_t spare_channel_capacity = 4;
constexpr double min_rate = 0.05;  // floor of a piece's rate, as in its length
constexpr std::uint32_t screen_decode_max_w = 2560;
constexpr std::uint32_t screen_decode_max_h = 1600;
constexpr std::uint32_t camera_decode_max_w = 960;
// How often a wait for a decoded frame looks at the cancel request.
constexpr auto cancel_poll = 50ms;
// A decoded frame is due at an output frame when it is not later than the output frame's time; the slack
// absorbs the rounding of the two sums that give those times.
constexpr double time_slack = 1e-6;

const char* encoder_stopped() {
  return tr("L'encodeur s'est arrêté.", "The encoder stopped.");
}

void set_stage(const ExportShared& shared, const ExportHooks& hooks, const char* text) {
  {
    std::lock_guard lock(shared.stage->mutex);
    shared.stage->text = text;
  }
  if (hooks.on_stage) hooks.on_stage(text);
  wake_gui();
}

// What the encoder thread hands back when it ends.
struct FeederOutcome {
  std::mutex mutex;
  bool returned = false;  // false: the thread ended without returning (or never ran)
  std::optional<VideoEncoder> encoder;
  std::optional<Error> error;
};

// The frames the encoder thread receives: rendered RGBA of width x height, written in the encoder's input.
struct FeederInput {
  EncoderInput input = EncoderInput::Rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Receives frames until the channel closes, writes each into the encoder (converted on this thread, beside
// the rendering), returns emptied buffers.
void encoder_feeder_thread(VideoEncoder encoder, FeederInput input, Receiver<FrameBuffer> frames,
                           Sender<FrameBuffer> spares, std::shared_ptr<FeederOutcome> outcome) {
  std::optional<Error> error;
  FrameBuffer converted;
  while (auto frame = frames.recv()) {
    if (auto r = encoder_write_rgba(encoder, input.input, *frame, input.width, input.height, converted); !r) {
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
// (after a failure or a cancel) closes the frame channel, lets the thread end and kills and reaps the ffmpeg
// process, so that nothing can write the output file after the job deletes it.
class EncoderHandoff {
 public:
  EncoderHandoff() = default;
  EncoderHandoff(const EncoderHandoff&) = delete;
  EncoderHandoff& operator=(const EncoderHandoff&) = delete;
  ~EncoderHandoff() { abandon(); }

  // Starts the encoder thread; a refused thread leaves no thread (the next send finds the channel closed and
  // the export ends with "The encoder stopped.").
  void start(VideoEncoder encoder, FeederInput input) {
    auto [frame_tx, frame_rx] = channel_bounded<FrameBuffer>(frame_channel_capacity);
    auto [spare_tx, spare_rx] = channel_bounded<FrameBuffer>(spare_channel_capacity);
    frame_sender = std::move(frame_tx);
    spare_receiver = std::move(spare_rx);
    outcome_ = std::make_shared<FeederOutcome>();
    auto shared_encoder = std::make_shared<VideoEncoder>(std::move(encoder));
    encoder_thread_ =
        start_media_thread("export encoder", [shared_encoder, input, frame_rx = std::move(frame_rx),
                                              spare_tx = std::move(spare_tx), outcome = outcome_]() mutable {
          encoder_feeder_thread(std::move(*shared_encoder), input, std::move(frame_rx), std::move(spare_tx),
                                std::move(outcome));
        });
  }

  // Closes the frame channel, waits for the encoder thread (which still writes the frames already queued)
  // and gives back the encoder, or the error that ended it (its process then killed and waited for).
  Result<VideoEncoder> finish() {
    frame_sender.reset();
    if (!encoder_thread_) return make_error(encoder_stopped());
    encoder_thread_->join();
    encoder_thread_.reset();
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
    if (!frame_sender && !encoder_thread_) return;
    if (auto encoder = finish()) kill_child_and_wait(std::move(*encoder));
  }

  std::optional<Sender<FrameBuffer>> frame_sender;
  Receiver<FrameBuffer> spare_receiver;

 private:
  std::optional<std::jthread> encoder_thread_;
  std::shared_ptr<FeederOutcome> outcome_;
};

// Kills the encoder process when the export is cancelled.
struct KillOnCancel {
  std::shared_ptr<ChildKillSwitch> kill_switch;
  void operator()() const { kill_switch->kill(); }
};

// One video (the screen or the camera) over one piece: hands out, for each output frame, the newest
// decoded frame due at its time.
class PieceVideo {
 public:
  // `offset`: the recording time at which the video's own time 0 lies.
  PieceVideo(FrameDecoder decoder, double offset) : decoder_(std::move(decoder)), offset_(offset) {}

  // The frame to show at recording time t, or none to keep the picture on show. Waits for frames while the
  // decoder runs (no time limit: a stalled decoder delays the export, never the picture), skips frames
  // behind t and keeps a frame that is ahead of t for later; the piece's first frame is shown even when it
  // is ahead (the video begins after the piece). After the decoder's clean end the last picture stays; its
  // failure is the error (ffmpeg's last line). Gives none at once when the export is cancelled.
  Result<std::optional<DecodedFrame>> frame_at(double t, const std::stop_token& cancel) {
    std::optional<DecodedFrame> due;
    for (;;) {
      if (!next_ && !ended_) {
        if (auto r = receive(cancel); !r) return std::unexpected(std::move(r.error()));
        if (cancel.stop_requested()) return std::optional<DecodedFrame>();
      }
      if (!next_) break;
      const bool ahead = next_->time + offset_ > t + time_slack;
      if (ahead && (shown_ || due)) break;
      due = std::move(next_);
      next_.reset();
      shown_ = true;
      if (ahead) break;
    }
    return due;
  }

  // True once a frame has been handed out.
  bool shown() const { return shown_; }

  // A shown frame's buffer, back to the decoder for a later frame.
  void recycle(std::vector<std::uint8_t>&& rgba) { decoder_.recycle(std::move(rgba)); }

 private:
  // Waits for the next decoded frame into next_, or notes the decoder's end.
  Result<void> receive(const std::stop_token& cancel) {
    while (!cancel.stop_requested()) {
      auto frame = decoder_.frames.recv_timeout(cancel_poll);
      if (frame) {
        next_ = std::move(*frame);
        return {};
      }
      if (frame.error() == ChannelStatus::Disconnected) {
        ended_ = true;
        return frame_decoder_end(decoder_);
      }
    }
    return {};
  }

  FrameDecoder decoder_;
  double offset_ = 0.0;
  std::optional<DecodedFrame> next_;
  bool ended_ = false;
  bool shown_ = false;
};

// One export from start to end, in named stages: prepare (sound, plan, GPU, pictures), start the encoder,
// render each piece of the edit list, finish the file.
class ExportRunner {
 public:
  // `loaded` is bounded by the folder's media, with `media_limit` (bound_loaded_project's).
  ExportRunner(const LoadedProject& loaded, double media_limit, const fs::path& output, Encoder encoder,
               const ExportShared& shared, ExportNotices& notices, const ExportHooks& hooks)
      : loaded_(loaded),
        media_limit_(media_limit),
        rec_(loaded.recording),
        project_(loaded.project),
        output_(output),
        encoder_choice_(encoder),
        shared_(shared),
        cancel_(shared.cancel.get_token()),
        notices_(notices),
        hooks_(hooks),
        gif_(project_.export_.format == ExportFormat::Gif) {}

  Result<void> run() {
    if (auto r = prepare(); !r || cancelled()) return r;
    if (auto r = start_encoder(); !r || cancelled()) return r;
    for (const EditSegment& segment : segments_) {
      if (auto r = render_segment(segment); !r || cancelled()) return r;
    }
    return finish();
  }

 private:
  bool cancelled() const { return cancel_.stop_requested(); }

  Result<void> prepare() {
    std::tie(width_, height_) = export_output_size(project_.export_, project_.aspect);
    fps_ = export_frame_rate(project_.export_);
    choose_decode_sizes();

    // The takes feed the sound and the camera's hiding during silence; the mixer is the editor's own.
    const bool has_sound = rec_.mic || rec_.system || !project_.extra_audio.empty();
    std::optional<AudioMixer> mixer;
    if (has_sound || project_.camera.hide_silence) {
      set_stage(shared_, hooks_, tr("Traitement de l'audio", "Processing audio"));
      // The media were measured once for the whole export; the mixer does not probe them again.
      mixer.emplace(loaded_.folder, rec_, media_limit_, cancel_);
      if (cancelled()) return {};
      note_unreadable_takes(mixer->takes());
    }
    // Levels of the raw microphone take, before any cleaning: whether someone speaks.
    const std::optional<std::vector<float>>& levels =
        mixer ? mixer->overview().mic_levels : std::optional<std::vector<float>>();
    plan_.emplace(build_motion_plan(rec_, loaded_.events, project_,
                                    levels ? std::optional<std::span<const float>>(*levels) : std::nullopt));

    if (auto r = prepare_gpu(); !r) return r;

    if (mixer && has_sound && !gif_) {
      auto mix = mixer->mix(project_, cancel_);
      if (cancelled()) return {};
      for (const AudioClip& clip : mixer->left_out()) {
        notices_.push_back(trf("La piste « {} » est illisible : elle a été laissée de côté.",
                               "The track \"{}\" can't be read: it was left out.", clip.name));
      }
      auto written = write_export_audio(loaded_.folder, *mix);
      if (!written) return std::unexpected(std::move(written.error()));
      wav_ = std::move(*written);
    }
    return {};
  }

  // Decode sizes: the screen at most 2560 x 1600, the camera at most 960 wide; even sides.
  void choose_decode_sizes() {
    const std::uint32_t src_w = std::max<std::uint32_t>(rec_.crop ? (*rec_.crop)[2] : rec_.capture_w, 2);
    const std::uint32_t src_h = std::max<std::uint32_t>(rec_.crop ? (*rec_.crop)[3] : rec_.capture_h, 2);
    const float ks = std::min({static_cast<float>(screen_decode_max_w) / static_cast<float>(src_w),
                               static_cast<float>(screen_decode_max_h) / static_cast<float>(src_h), 1.0f});
    screen_w_ = even_side_from(ks * static_cast<float>(src_w));
    screen_h_ = even_side_from(ks * static_cast<float>(src_h));
    if (rec_.camera) {
      const float kc = std::min(
          static_cast<float>(camera_decode_max_w) / static_cast<float>(std::max(rec_.camera->width, 1u)),
          1.0f);
      camera_w_ = even_side_from(kc * static_cast<float>(rec_.camera->width));
      camera_h_ = even_side_from(kc * static_cast<float>(rec_.camera->height));
    }
  }

  void note_unreadable_takes(const RecordedTakes& takes) {
    if (rec_.mic && !takes.mic) {
      notices_.push_back(trf("La prise du micro ({}) est illisible : elle a été laissée de côté.",
                             "The microphone take ({}) can't be read: it was left out.", rec_.mic->file));
    }
    if (rec_.system && !takes.system) {
      notices_.push_back(trf("Le son de l'ordinateur ({}) est illisible : il a été laissé de côté.",
                             "The computer sound ({}) can't be read: it was left out.", rec_.system->file));
    }
  }

  // The GPU objects, in a headless context of this thread's own, and the background and logo pictures.
  Result<void> prepare_gpu() {
    auto context = GlContext::create_headless();
    if (!context) return std::unexpected(std::move(context.error()));
    context_.emplace(std::move(*context));
    if (auto r = context_->make_current(); !r) return std::unexpected(std::move(r.error()));
    const CursorAtlas& atlas = cursor_atlas();
    auto compositor = create_compositor(ImageRef{atlas.width, atlas.height, atlas.rgba});
    if (!compositor) return std::unexpected(std::move(compositor.error()));
    compositor_.emplace(std::move(*compositor));
    compositor_->one_pass = hooks_.one_pass;
    auto target = create_render_target(width_, height_);
    if (!target) return std::unexpected(std::move(target.error()));
    target_.emplace(std::move(*target));

    const Background& background = project_.style.background;
    if (std::holds_alternative<BackgroundImage>(background) ||
        std::holds_alternative<BackgroundWallpaper>(background)) {
      auto image = load_background_image(background, export_background_max_side);
      if (image &&
          upload_source_texture(*compositor_, slot_background, image->width, image->height, image->rgba)) {
        background_aspect_ = image->aspect();
      } else if (const auto* picture = std::get_if<BackgroundImage>(&background)) {
        notices_.push_back(trf("L'image de fond ({}) est illisible : elle a été laissée de côté.",
                               "The background picture ({}) can't be read: it was left out.", picture->path));
      } else {
        notices_.push_back(tr("Le fond d'écran choisi est illisible : il a été laissé de côté.",
                              "The chosen wallpaper can't be read: it was left out."));
      }
    }

    if (project_.style.overlay) {
      auto image = load_image_rgba(project_.style.overlay->path, logo_max_side);
      if (image && upload_source_texture(*compositor_, slot_logo, image->width, image->height, image->rgba)) {
        logo_aspect_ = image->aspect();
        logo_loaded_ = true;
      } else {
        notices_.push_back(trf("Le logo ({}) est illisible : il a été laissé de côté.",
                               "The logo ({}) can't be read: it was left out.",
                               project_.style.overlay->path));
      }
    }
    return {};
  }

  Result<void> start_encoder() {
    auto encoder = gif_ ? start_gif_encoder(output_, width_, height_, fps_)
                        : start_mp4_encoder(output_, width_, height_, fps_, wav_,
                                            effective_encoder_kind(encoder_choice_));
    if (!encoder) return std::unexpected(std::move(encoder.error()));
    // Registered before the thread owns the encoder: a cancel from now on kills the process at once, also
    // while the encoder thread is stuck writing to it or the file's end is being written.
    kill_on_cancel_.emplace(cancel_, KillOnCancel{std::make_shared<ChildKillSwitch>(encoder->child)});

    segments_ = edit_segments(project_);
    total_ = 0;
    for (const auto& s : segments_) total_ += export_piece_frames(s.end - s.start, s.rate, fps_);
    total_ = std::max<std::uint64_t>(total_, 1);

    handoff_.start(std::move(*encoder), FeederInput{encoder_input(project_.export_.format), width_, height_});
    set_stage(shared_, hooks_, tr("Rendu", "Rendering"));
    return {};
  }

  Result<PieceVideo> open_screen(const EditSegment& segment, double decoder_rate) {
    // A symbolic link in place of the screen video is refused like any file the documents name.
    const auto file = project_file(loaded_.folder, "screen.mp4");
    if (!file) {
      return make_error(trf("La vidéo de l'écran est illisible : {}", "The screen video can't be read: {}",
                            tr("lien symbolique refusé", "symbolic link refused")));
    }
    auto screen = spawn_frame_decoder(*file, screen_w_, screen_h_, rec_.crop, std::nullopt,
                                      std::max(segment.start - rec_.screen_offset, 0.0), decoder_rate);
    if (!screen) return std::unexpected(std::move(screen.error()));
    return PieceVideo(std::move(*screen), rec_.screen_offset);
  }

  // The camera of one piece; none when the recording has none or it was left out.
  std::optional<PieceVideo> open_camera(const EditSegment& segment, double decoder_rate) {
    if (!rec_.camera || camera_left_out_) return std::nullopt;
    // The camera file is named by the recording document: only a plain name inside the project folder.
    const auto file = project_file(loaded_.folder, rec_.camera->file);
    if (!file) {
      leave_out_camera(tr("nom de fichier refusé", "file name refused"));
      return std::nullopt;
    }
    auto camera = spawn_frame_decoder(*file, camera_w_, camera_h_, std::nullopt, std::nullopt,
                                      std::max(segment.start - rec_.camera->offset, 0.0), decoder_rate);
    if (!camera) {
      leave_out_camera(camera.error().message());
      return std::nullopt;
    }
    return PieceVideo(std::move(*camera), rec_.camera->offset);
  }

  void leave_out_camera(const std::string& why) {
    camera_left_out_ = true;
    notices_.push_back(trf("La vidéo de la caméra ({}) est illisible ({}) : elle a été laissée de côté.",
                           "The camera video ({}) can't be read ({}): it was left out.", rec_.camera->file,
                           why));
  }

  Result<void> render_segment(const EditSegment& segment) {
    const std::uint64_t frames = export_piece_frames(segment.end - segment.start, segment.rate, fps_);
    if (frames == 0) return {};
    // The piece plays `rate` source seconds per output second, so output frame i shows source time
    // start + i x rate / fps, and the decoders deliver one frame per output frame: fps / rate per source
    // second.
    const double rate = std::max(segment.rate, min_rate);
    const double decoder_rate = static_cast<double>(fps_) / rate;
    auto screen = open_screen(segment, decoder_rate);
    if (!screen) return std::unexpected(std::move(screen.error()));
    std::optional<PieceVideo> camera = open_camera(segment, decoder_rate);

    FrameBuffer spare;
    for (std::uint64_t i = 0; i < frames; ++i) {
      if (cancelled()) return {};
      const double t = segment.start + static_cast<double>(i) * rate / static_cast<double>(fps_);
      if (auto r = show_screen_frame(*screen, t); !r) return r;
      if (camera) {
        if (auto r = show_camera_frame(camera, t); !r) return r;
      }
      if (cancelled()) return {};

      FrameInputs inputs{.camera_size = camera && camera->shown()
                                            ? std::array<std::uint32_t, 2>{camera_w_, camera_h_}
                                            : std::array<std::uint32_t, 2>{0, 0},
                         .recording = rec_,
                         .project = project_,
                         .plan = *plan_,
                         .background_aspect = background_aspect_,
                         .logo_aspect = logo_aspect_,
                         .logo_loaded = logo_loaded_,
                         .unzoomed = false};
      CompositorUniforms uniforms = frame_uniforms(inputs, width_, height_, t);
      update_window_chrome(chrome_key_, *compositor_, project_.style, uniforms);
      draw_overlay_bitmaps(overlay_cache_, *compositor_, inputs, uniforms, t);
      if (auto r = encode_compositor_pass(*compositor_, *target_, uniforms); !r) {
        return std::unexpected(std::move(r.error()));
      }
      if (auto r = read_back_frame(*target_, spare); !r) return std::unexpected(std::move(r.error()));
      if (hooks_.on_frame) hooks_.on_frame(done_ + i, t, spare);

      // Waits while 3 frames are queued; a closed channel means the encoder thread has ended (also after a
      // cancel killed the encoder).
      if (!handoff_.frame_sender->send(std::move(spare))) {
        if (cancelled()) return {};
        auto finished = handoff_.finish();
        if (!finished) return std::unexpected(std::move(finished.error()));
        kill_child_and_wait(std::move(*finished));
        return make_error(encoder_stopped());
      }
      if (auto back = handoff_.spare_receiver.try_recv()) {
        spare = std::move(*back);
      } else {
        spare = FrameBuffer();
      }
      shared_.progress->store(
          static_cast<std::uint32_t>(std::min<std::uint64_t>((done_ + i + 1) * 1000 / total_, 1000)));
    }
    done_ += frames;
    return {};
  }

  Result<void> show_screen_frame(PieceVideo& screen, double t) {
    auto frame = screen.frame_at(t, cancel_);
    if (!frame) {
      return make_error(trf("La vidéo de l'écran est illisible : {}", "The screen video can't be read: {}",
                            frame.error().message()));
    }
    if (!*frame) return {};
    if (auto r = upload_source_texture(*compositor_, slot_screen, screen_w_, screen_h_, (*frame)->rgba); !r) {
      return std::unexpected(std::move(r.error()));
    }
    screen.recycle(std::move((*frame)->rgba));
    return {};
  }

  // A camera that gives no picture at all is left out; one that fails after its first picture fails the
  // export, as the screen does.
  Result<void> show_camera_frame(std::optional<PieceVideo>& camera, double t) {
    auto frame = camera->frame_at(t, cancel_);
    if (!frame) {
      if (!camera_seen_) {
        leave_out_camera(frame.error().message());
        camera.reset();
        return {};
      }
      return make_error(trf("La vidéo de la caméra est illisible : {}", "The camera video can't be read: {}",
                            frame.error().message()));
    }
    if (!*frame) return {};
    camera_seen_ = true;
    if (auto r = upload_source_texture(*compositor_, slot_camera, camera_w_, camera_h_, (*frame)->rgba); !r) {
      return std::unexpected(std::move(r.error()));
    }
    camera->recycle(std::move((*frame)->rgba));
    return {};
  }

  // The encoder writes the end of the file.
  Result<void> finish() {
    set_stage(shared_, hooks_, tr("Finalisation", "Finishing"));
    auto finished = handoff_.finish();
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (auto r = finish_encoder_process(std::move(*finished)); !r)
      return std::unexpected(std::move(r.error()));
    shared_.progress->store(1000);
    return {};
  }

  const LoadedProject& loaded_;
  double media_limit_;
  const Recording& rec_;
  const Project& project_;
  const fs::path& output_;
  Encoder encoder_choice_;
  const ExportShared& shared_;
  std::stop_token cancel_;
  ExportNotices& notices_;
  const ExportHooks& hooks_;
  const bool gif_;

  std::uint32_t width_ = 2, height_ = 2, fps_ = 30;
  std::uint32_t screen_w_ = 2, screen_h_ = 2, camera_w_ = 0, camera_h_ = 0;
  std::optional<MotionPlan> plan_;
  std::optional<fs::path> wav_;
  std::vector<EditSegment> segments_;
  std::uint64_t total_ = 1;
  std::uint64_t done_ = 0;
  bool camera_seen_ = false;
  bool camera_left_out_ = false;

  // The context is declared before the GL objects so that it outlives them.
  std::optional<GlContext> context_;
  std::optional<Compositor> compositor_;
  std::optional<RenderTarget> target_;
  std::string chrome_key_;
  OverlayCache overlay_cache_;
  float background_aspect_ = 0.0f;
  float logo_aspect_ = 1.0f;
  bool logo_loaded_ = false;

  // Declared last: on every way out the encoder thread and process are stopped first, then the cancel hook
  // goes.
  std::optional<std::stop_callback<KillOnCancel>> kill_on_cancel_;
  EncoderHandoff handoff_;
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> export_output_size(const ExportSettings& settings, Aspect aspect) {
  const std::uint32_t s = settings.format == ExportFormat::Gif
                              ? std::min<std::uint32_t>(settings.resolution, 720)
                              : settings.resolution;
  const float fs = static_cast<float>(s);
  const float ratio = aspect_shape(aspect).ratio;
  // The resolution is the shorter side.
  float w = fs, h = fs;
  if (ratio >= 1.0f) {
    w = std::round(fs * ratio);
  } else {
    h = std::round(fs / ratio);
  }
  return {even_side_from(w), even_side_from(h)};
}

std::uint32_t export_frame_rate(const ExportSettings& settings) {
  return settings.format == ExportFormat::Gif ? 15 : std::clamp<std::uint32_t>(settings.fps, 24, 60);
}

std::uint64_t export_piece_frames(double length, double rate, std::uint32_t frame_rate) {
  const double frames = std::round(std::max(length, 0.0) / std::max(rate, min_rate) * frame_rate);
  if (!(frames > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::min(frames, 9.0e18));
}

Result<void> run_export(const LoadedProject& loaded, const fs::path& output, Encoder encoder,
                        const ExportShared& shared, ExportNotices& notices, const ExportHooks& hooks) {
  // Every size the job derives from the documents (pieces, frames, sound) is held by what the media really
  // hold, so a hand-edited end of 1e7 s cannot make it render for days or allocate without bound.
  LoadedProject bounded = loaded;
  // A cancel kills the probes; the runner then ends at its first look at the cancel.
  const double limit = bound_loaded_project(bounded, shared.cancel.get_token());
  ExportRunner runner(bounded, limit, output, encoder, shared, notices, hooks);
  return runner.run();
}

void export_job_thread(LoadedProject project, fs::path output, Encoder encoder, ExportShared shared,
                       std::shared_ptr<ExportResultSlot> result, ExportHooks hooks) {
  ExportNotices notices;
  Result<void> outcome;
  try {
    outcome = run_export(project, output, encoder, shared, notices, hooks);
  } catch (const std::bad_alloc&) {
    kLog.error("out of memory");
    outcome = make_error(tr("La mémoire a manqué pour cet export.", "The export ran out of memory."));
  } catch (const std::exception& e) {
    kLog.error("ended by an exception: {}", e.what());
    outcome = make_error(trf("L'export a échoué : {}", "The export failed: {}", e.what()));
  }
  // By now no encoder or decoder process is left (the job kills and reaps them on every way out, also when
  // an exception unwinds it), so the deletion below is final.
  const bool cancelled = shared.cancel.stop_requested();
  std::error_code ec;
  if (!outcome || cancelled) fs::remove(output, ec);
  fs::remove(project.folder / "export_audio.wav", ec);

  ExportResult value;
  if (cancelled) {
    value.file = std::unexpected(std::string(tr("Export annulé.", "Export canceled.")));
  } else if (!outcome) {
    // The whole story for the log; one line for the user.
    kLog.warn("the export failed: {}", outcome.error().full());
    value.file = std::unexpected(export_failure_text(outcome.error().message()));
  } else {
    value.file = output;
  }
  value.notices = std::move(notices);
  {
    std::lock_guard lock(result->mutex);
    result->value = std::move(value);
  }
  // The dialog shows the end at once, also when nothing else moves.
  wake_gui();
}

std::string export_failure_text(std::string_view message) {
  // The system's words, which ffmpeg reports untranslated, for failures that only a write can have.
  if (message.find("No space left on device") != std::string_view::npos)
    return tr("Le disque est plein : la vidéo n'a pas pu être enregistrée.",
              "The disk is full: the video couldn't be saved.");
  if (message.find("Read-only file system") != std::string_view::npos)
    return tr("Le dossier des exports est en lecture seule : la vidéo n'a pas pu être enregistrée.",
              "The exports folder is read-only: the video couldn't be saved.");
  std::string_view line = message;
  while (!line.empty()) {
    const std::size_t end = line.find('\n');
    const std::string_view first = trim_white_space(line.substr(0, end));
    if (!first.empty() || end == std::string_view::npos) {
      line = first;
      break;
    }
    line = line.substr(end + 1);
  }
  if (line.size() <= export_failure_max_bytes) return std::string(line);
  constexpr std::string_view ellipsis = "\u2026";
  return std::string(utf8_cut(line, export_failure_max_bytes - ellipsis.size())) + std::string(ellipsis);
}

ExportProgress start_export(LoadedProject project, fs::path output, Encoder encoder) {
  ExportProgress handle;
  handle.progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  handle.stage = std::make_shared<ExportStage>();
  handle.stage->text = tr("Préparation", "Preparing");
  handle.result = std::make_shared<ExportResultSlot>();
  handle.started = std::chrono::steady_clock::now();
  ExportShared shared{handle.progress, handle.stage, handle.cancel};
  try {
    handle.thread =
        ExportThread(handle.cancel, std::jthread(export_job_thread, std::move(project), std::move(output),
                                                 encoder, std::move(shared), handle.result, ExportHooks{}));
  } catch (const std::system_error& e) {
    kLog.error("the export thread could not start: {}", e.what());
    std::lock_guard lock(handle.result->mutex);
    handle.result->value = ExportResult{
        std::unexpected(std::string(tr("Impossible de lancer l'export.", "Couldn't start the export."))), {}};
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

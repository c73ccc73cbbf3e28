#include "media/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "media/text.hpp"
#include "util/even_side.hpp"
#include "util/utf8.hpp"

namespace vorlami {

std::filesystem::path preview_proxy_temp_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("tmp.mp4");
  return tmp;
}

Result<void> make_preview_proxy(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::uint32_t width, std::uint32_t height, std::stop_token stop) {
  const auto tmp = preview_proxy_temp_path(target);
  Command c = ffmpeg_base_command();
  // Made while the editor is open and its preview dragged: background work, at the lowest priority and on
  // few threads (one decoding, one filtering, two encoding), so that the window and the preview's own
  // decoder keep the processors they need.
  c.priority = ChildPriority::Batch;
  c.add({"-y", "-threads", "1", "-i"}).arg(ffmpeg_file_arg(source));
  c.add({"-an", "-filter_threads", "1", "-vf"})
      .arg(fmt::format("scale={}:{}:flags=bicubic,fps=30", width, height));
  c.add({"-c:v", "libx264", "-preset", "ultrafast", "-tune", "fastdecode", "-crf", "20", "-g", "15",
         "-pix_fmt", "yuv420p", "-threads", "2"});
  c.arg(ffmpeg_file_arg(tmp));
  auto run = run_ffmpeg_stoppable(std::move(c), std::move(stop));
  if (!run) return std::unexpected(run.error());
  if (run->stopped || !run->status.success()) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    if (run->stopped) return std::unexpected(media_cancelled_error());
    return make_error(tr("Création de l'aperçu impossible.", "Couldn't create the preview."));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) return make_error(ec.message());
  return {};
}

void preview_proxy_thread(std::filesystem::path source, std::filesystem::path target, std::uint32_t width,
                          std::uint32_t height, Sender<bool> done, std::stop_token stop) {
  const bool made = make_preview_proxy(source, target, width, height, std::move(stop)).has_value();
  (void)done.send(made);
}

VideoSize preview_proxy_size(std::uint32_t capture_width, std::uint32_t capture_height) {
  const float w = static_cast<float>(capture_width);
  const float h = static_cast<float>(capture_height);
  const float scale = std::min({1920.0f / std::max(w, 2.0f), 1200.0f / std::max(h, 2.0f), 1.0f});
  return {even_side_from(w * scale), even_side_from(h * scale)};
}

Result<void> extract_audio_wav(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::stop_token stop) {
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-loglevel", "error", "-y", "-i"}).arg(ffmpeg_file_arg(source));
  c.add({"-vn", "-ac", "2", "-ar", "48000", "-c:a", "pcm_f32le", "-f", "wav"}).arg(ffmpeg_file_arg(target));
  auto r = run_ffmpeg_stoppable(std::move(c), std::move(stop));
  if (!r) {
    return std::unexpected(
        std::move(r.error()).context(tr("Le module vidéo (ffmpeg) est introuvable. Réinstalle Vorlami.",
                                        "The video module (ffmpeg) is missing. Reinstall Vorlami.")));
  }
  if (r->stopped) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return std::unexpected(media_cancelled_error());
  }
  if (!r->status.success()) {
    return make_error(trf("Fichier audio illisible : {}", "Unreadable audio file: {}",
                          media_text::last_line(utf8_lossy(r->err))));
  }
  return {};
}

}  // namespace vorlami

#include "captions/srt_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "project/time_model.hpp"
#include "util/utf8.hpp"

namespace vorlami {

std::string srt_stamp(double seconds) {
  // A hand-edited project may hold any number; keep the conversion to an integer defined.
  constexpr double kMaxMs = 9.0e18;
  double ms = std::round(std::max(seconds, 0.0) * 1000.0);
  if (!(ms >= 0.0)) ms = 0.0;
  ms = std::min(ms, kMaxMs);
  const auto total = static_cast<std::uint64_t>(ms);
  return fmt::format("{:02}:{:02}:{:02},{:03}", total / 3600000, total / 60000 % 60, total / 1000 % 60,
                     total % 1000);
}

std::string captions_to_srt(const Project& project) {
  std::string out;
  std::int32_t n = 0;
  for (const Caption& caption : project.captions) {
    const std::string_view text = trim_white_space(caption.text);
    for (const auto& [start, end] : map_source_range(project, caption.start, caption.end)) {
      if (end - start < 0.05) continue;
      ++n;
      out += fmt::format("{}\n{} --> {}\n{}\n\n", n, srt_stamp(start), srt_stamp(end), text);
    }
  }
  return out;
}

}  // namespace vorlami

#pragma once
// The edit the editor's benchmarks measure over: a ten-minute take cut into 21 clips, with 60 zooms, 60
// speed-ups and 300 word-timed subtitles spread over it.

#include <cstdint>

#include "project/model.hpp"

namespace vorlami::bench {

// Puts that edit into `p` (its clips replaced); ids are taken from `id` on.
inline void add_busy_edit(Project& p, std::uint64_t& id) {
  p.clips.clear();
  for (int i = 0; i < 21; ++i) p.clips.push_back({i * 28.5, i * 28.5 + 27.0, 1.0f});
  for (int i = 0; i < 60; ++i) {
    const double t = i * 10.0;
    p.zooms.push_back({++id, t + 1, t + 4, 1.8f, true, false, {0.3f, 0.6f}});
    p.speedups.push_back({++id, t + 5, t + 8, 2.0f, true});
  }
  for (int i = 0; i < 300; ++i) {
    const double t = i * 2.0;
    p.captions.push_back(
        {++id, t, t + 1.8, "quelques mots de sous-titre ici", {t, t + 0.4, t + 0.8, t + 1.2, t + 1.5}});
  }
}

}  // namespace vorlami::bench

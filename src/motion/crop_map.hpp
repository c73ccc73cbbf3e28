#pragma once
// Internal to the motion module: recorded positions are fractions of the captured frame, while everything
// the project shows is in fractions of the visible frame (the crop when the recording has one).

#include <algorithm>
#include <array>

#include "project/model.hpp"

namespace vorlami::motion_detail {

inline std::array<float, 2> map_into_crop(const Recording& recording, float x, float y) {
  if (!recording.crop) return {x, y};
  const auto& c = *recording.crop;
  return {(x * static_cast<float>(recording.capture_w) - static_cast<float>(c[0])) /
              std::max(static_cast<float>(c[2]), 1.0f),
          (y * static_cast<float>(recording.capture_h) - static_cast<float>(c[1])) /
              std::max(static_cast<float>(c[3]), 1.0f)};
}

}  // namespace vorlami::motion_detail

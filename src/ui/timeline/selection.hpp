#pragma once
// What the user has selected in the editor: a kept clip (by its index in `Project.clips`) or one item of the
// project's lists (by its id). The timeline sets it on a press; the tools, the keys and the history change it
// as well.

#include <cstdint>

namespace vorlami {

enum class SelectionKind : std::uint8_t { None, Clip, Zoom, Layout, AudioClip, Speed, Mask, Caption };

struct Selection {
  SelectionKind kind = SelectionKind::None;
  std::uint64_t value = 0;  // clip index for Clip, item id for the others, 0 for None

  static Selection none() { return {}; }
  static Selection clip(std::uint64_t index) { return {SelectionKind::Clip, index}; }
  static Selection zoom(std::uint64_t id) { return {SelectionKind::Zoom, id}; }
  static Selection layout(std::uint64_t id) { return {SelectionKind::Layout, id}; }
  static Selection audio_clip(std::uint64_t id) { return {SelectionKind::AudioClip, id}; }
  static Selection speed(std::uint64_t id) { return {SelectionKind::Speed, id}; }
  static Selection mask(std::uint64_t id) { return {SelectionKind::Mask, id}; }
  static Selection caption(std::uint64_t id) { return {SelectionKind::Caption, id}; }

  bool is(SelectionKind k, std::uint64_t v) const { return kind == k && value == v; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace vorlami

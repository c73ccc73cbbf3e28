#include "project/model_ops.hpp"

#include <gtest/gtest.h>

namespace vorlami {
namespace {

TEST(ModelOps, DefaultShortcuts) {
  const Shortcuts s = shortcuts_default();
  struct Case {
    const Shortcut& binding;
    Shortcut expected;
  } cases[] = {
      {s.record, {true, true, false, "R"}},     {s.pause, {true, true, false, "P"}},
      {s.play, {false, false, false, "Space"}}, {s.split, {false, false, false, "S"}},
      {s.zoom, {false, false, false, "Z"}},     {s.delete_, {false, false, false, "Delete"}},
      {s.export_, {true, false, false, "E"}},   {s.undo, {true, false, false, "Z"}},
      {s.redo, {true, true, false, "Z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.binding, c.expected) << c.expected.key;
  EXPECT_EQ(Config{}.shortcuts, s);
}

TEST(ModelOps, RemoveItems) {
  std::vector<Caption> captions = {
      {2, 0, 1, "a", {}}, {3, 0, 1, "b", {}}, {2, 0, 1, "c", {}}, {4, 0, 1, "d", {}}};
  remove_caption_by_id(captions, 2);
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0].text, "b");
  EXPECT_EQ(captions[1].text, "d");
  remove_caption_by_id(captions, 99);
  EXPECT_EQ(captions.size(), 2u);

  std::vector<AudioClip> clips(3);
  clips[0].id = 5;
  clips[1].id = 6;
  clips[2].id = 5;
  remove_audio_clip_by_id(clips, 5);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].id, 6u);

  std::vector<Preset> presets = {{"A", {}, {}, {}}, {"B", {}, {}, {}}, {"a", {}, {}, {}}, {"A", {}, {}, {}}};
  remove_named_item(presets, "A");
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, "B");
  EXPECT_EQ(presets[1].name, "a");
}

TEST(ModelOps, ItemIds) {
  Project p;
  p.next_id = 7;
  EXPECT_EQ(take_item_id(p), 8u);  // a zoom
  EXPECT_EQ(p.next_id, 8u);
  EXPECT_EQ(take_item_id(p), 9u);  // then a mask

  // A transcription started at next_id 8 yields three captions.
  const std::uint64_t base = 8 + transcribed_caption_id_offset;
  std::vector<Caption> transcribed = {
      {base, 0, 1, "a", {}}, {base + 1, 1, 2, "b", {}}, {base + 2, 2, 3, "c", {}}};
  EXPECT_EQ(transcribed[0].id, 1000009u);
  p.captions = {{3, 0, 1, "old", {}}};
  adopt_captions(p, transcribed);
  EXPECT_EQ(p.captions, transcribed);
  EXPECT_EQ(p.next_id, 8u + 1000003u + 1u);
  // Adopting never lowers the counter.
  p.next_id = 5000000;
  adopt_captions(p, transcribed);
  EXPECT_EQ(p.next_id, 5000000u);
}

TEST(ModelOps, TitleBarTrim) {
  EXPECT_EQ(trim_top_for_title_bar(28), 28u);
  EXPECT_EQ(trim_top_for_title_bar(9), 9u);
  EXPECT_EQ(trim_top_for_title_bar(8), 32u);
  EXPECT_EQ(trim_top_for_title_bar(0), 32u);

  Recording r;
  r.capture_w = 1280;
  r.capture_h = 801;
  struct Case {
    std::optional<CropRect> crop;
    std::uint32_t trim;
    CropRect expected;
  } cases[] = {
      {std::nullopt, 32, {0, 32, 1280, 768}},
      {std::nullopt, 33, {0, 33, 1280, 768}},  // 801 - 33 = 768
      {std::nullopt, 0, {0, 0, 1280, 800}},
      {CropRect{10, 20, 300, 100}, 50, {10, 56, 300, 64}},  // at most h - 64 rows leave
      {CropRect{10, 20, 300, 40}, 50, {10, 20, 300, 40}},
      {CropRect{0, 0, 64, 15}, 0, {0, 0, 64, 16}},  // at least 16 rows
  };
  for (const auto& c : cases) {
    r.crop = c.crop;
    EXPECT_EQ(trimmed_crop(r, c.trim), c.expected) << c.trim;
  }
}

}  // namespace
}  // namespace vorlami

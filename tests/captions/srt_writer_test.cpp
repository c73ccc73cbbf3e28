#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "captions/srt_writer.hpp"

namespace vorlami {
namespace {

Project project_with(std::vector<Clip> clips, std::vector<Caption> captions) {
  Project p;
  p.clips = std::move(clips);
  p.captions = std::move(captions);
  return p;
}

TEST(SrtWriter, Stamps) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "00:00:01,000"},           {2.5, "00:00:02,500"},
      {0.0005, "00:00:00,001"},                                     // halves round away from zero
      {-3.0, "00:00:00,000"},          {90061.25, "25:01:01,250"},  // hours are not wrapped
      {3600.0 * 123, "123:00:00,000"}, {std::numeric_limits<double>::quiet_NaN(), "00:00:00,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(srt_stamp(c.seconds), c.text) << c.seconds;
  EXPECT_FALSE(srt_stamp(std::numeric_limits<double>::infinity()).empty());
}

TEST(SrtWriter, OneCuePerCaptionWithoutEdits) {
  const Project p = project_with({{0.0, 10.0, 1.0f}}, {{1, 1.0, 2.5, "  Bonjour\nà tous \n", {1.0}}});
  EXPECT_EQ(captions_to_srt(p), "1\n00:00:01,000 --> 00:00:02,500\nBonjour\nà tous\n\n");
}

TEST(SrtWriter, CutsSplitAndDropCues) {
  // Clips keep 0..2, 3..4 and 4.96..10: the caption 1.5..5 loses 2..3 to a cut and its piece in the third
  // clip lasts 0.04 s, so that piece is dropped without taking a number; the caption inside the cut gives
  // nothing.
  const Project p =
      project_with({{0.0, 2.0, 1.0f}, {3.0, 4.0, 1.0f}, {4.96, 10.0, 1.0f}},
                   {{1, 1.5, 5.0, "coupé", {}}, {2, 2.2, 2.8, "retiré", {}}, {4, 6.0, 7.0, "fin", {}}});
  EXPECT_EQ(captions_to_srt(p),
            "1\n00:00:01,500 --> 00:00:02,000\ncoupé\n\n"
            "2\n00:00:02,000 --> 00:00:03,000\ncoupé\n\n"
            "3\n00:00:04,040 --> 00:00:05,040\nfin\n\n");
}

TEST(SrtWriter, SpeedUpsShortenTheirPart) {
  Project p = project_with({{0.0, 30.0, 1.0f}}, {{1, 12.0, 14.0, "vite", {}}});
  p.speedups.push_back(SpeedSegment{9, 10.0, 20.0, 2.0f, false});
  EXPECT_EQ(captions_to_srt(p), "1\n00:00:11,000 --> 00:00:12,000\nvite\n\n");
}

TEST(SrtWriter, NothingLeftGivesEmptyText) {
  EXPECT_EQ(captions_to_srt(project_with({{0.0, 10.0, 1.0f}}, {})), "");
  EXPECT_EQ(captions_to_srt(project_with({{0.0, 1.0, 1.0f}}, {{1, 5.0, 6.0, "hors", {}}})), "");
}

}  // namespace
}  // namespace vorlami

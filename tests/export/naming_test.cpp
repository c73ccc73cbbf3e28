#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "export/export.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  std::string title;
  bool gif;
  std::string file;
};

TEST(ExportNaming, FileNamesInAnEmptyFolder) {
  const NameCase cases[] = {
      {"Demo: part 1/2", false, "Demo part 1 2.mp4"},
      {" ?!.,:; /\\ * ", false, "Vorlami.mp4"},
      {"", true, "Vorlami.gif"},
      {"Été 2024", false, "Été 2024.mp4"},
      {"my_video-final", false, "my_video-final.mp4"},
      {"  a\t\tb\n c  ", false, "a b c.mp4"},
      {"../../etc/passwd", false, "etc passwd.mp4"},
      {"日本語のタイトル", true, "日本語のタイトル.gif"},
      {"हिंदी", false, "हिंदी.mp4"},                       // vowel signs are alphabetic, not symbols
      {"x² ½ Ⅻ", false, "x² ½ Ⅻ.mp4"},                   // numbers of every kind are kept
      {"e\xCC\x81t\xC3\xA9", false, "e t\xC3\xA9.mp4"},  // a lone combining accent is not alphabetic
      {"a\xFF\xFE"
       "b",
       false, "a b.mp4"},  // ill-formed bytes are symbols
      {"smile 😀 now", false, "smile now.mp4"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(export_output_path_in(dir.path(), c.title, c.gif), dir.path() / c.file) << c.title;
  }
}

TEST(ExportNaming, TakenNamesCountUp) {
  test::TempDir dir;
  EXPECT_EQ(export_output_path_in(dir.path(), "Demo", true), dir / "Demo.gif");
  test::write_text(dir / "Demo.gif", "x");
  EXPECT_EQ(export_output_path_in(dir.path(), "Demo", true), dir / "Demo 2.gif");
  fs::create_directory(dir / "Demo 2.gif");  // a folder of that name is taken as well
  EXPECT_EQ(export_output_path_in(dir.path(), "Demo", true), dir / "Demo 3.gif");
  fs::create_symlink(dir / "nowhere", dir / "Demo 3.gif");  // so is a dangling link
  EXPECT_EQ(export_output_path_in(dir.path(), "Demo", true), dir / "Demo 4.gif");
  // The other format does not collide.
  EXPECT_EQ(export_output_path_in(dir.path(), "Demo", false), dir / "Demo.mp4");
  EXPECT_FALSE(fs::exists(dir / "Demo 4.gif"));  // nothing is created
}

TEST(ExportNaming, LongTitlesAreCutAtACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 150; ++i) title += "é";  // 300 bytes
  const std::string cleaned = clean_export_title(title);
  EXPECT_EQ(cleaned.size(), export_title_max_bytes);
  EXPECT_EQ(cleaned, title.substr(0, export_title_max_bytes));

  // A cut that lands on a space does not leave a trailing space.
  std::string spaced(199, 'a');
  spaced += " bbbb";
  EXPECT_EQ(clean_export_title(spaced), std::string(199, 'a'));

  // The file can really be created, even numbered.
  test::TempDir dir;
  std::string huge;
  for (int i = 0; i < 400; ++i) huge += "日";
  const fs::path first = export_output_path_in(dir.path(), huge, false);
  test::write_text(first, "x");
  const fs::path second = export_output_path_in(dir.path(), huge, false);
  test::write_text(second, "x");
  EXPECT_TRUE(fs::exists(second));
  EXPECT_NE(first, second);
}

TEST(ExportNaming, UsesTheExportsFolder) {
  const fs::path p = export_output_path("Demo", false);
  EXPECT_EQ(p.filename(), "Demo.mp4");
  EXPECT_TRUE(fs::is_directory(p.parent_path()));
  EXPECT_EQ(p.parent_path().filename(), "Exports");
}

}  // namespace
}  // namespace vorlami

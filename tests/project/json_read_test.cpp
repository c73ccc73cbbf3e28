// Reading: the forms each kind of value accepts, and the errors of those it refuses.

#include <gtest/gtest.h>

#include "support/heap_meter.hpp"
#include "support/test_support.hpp"

#include <limits>
#include <string>

#include "project/json.hpp"
#include "project/json_map.hpp"
#include "project/look.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

struct Case {
  std::string text;
  bool ok;
  std::string error_part = {};  // a text the error must hold
};

template <class T, class F>
void check_cases(F deserialize, const std::vector<Case>& cases) {
  UiLanguage english(true);
  for (const auto& c : cases) {
    Result<T> r = deserialize(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : " -> " + r.error().message());
    if (!r && !c.error_part.empty()) {
      EXPECT_NE(r.error().message().find(c.error_part), std::string::npos)
          << c.text << " -> " << r.error().message();
    }
  }
}

std::string export_with_resolution(const std::string& value) {
  return R"({"format":"Mp4","resolution":)" + value + R"(,"fps":60})";
}

TEST(JsonRead, Integers) {
  check_cases<ExportSettings>(
      deserialize_export_settings,
      {
          {export_with_resolution("1080"), true},
          {export_with_resolution("0"), true},
          {export_with_resolution("-0"), true},
          {export_with_resolution("4294967295"), true},
          {export_with_resolution("4294967296"), false, "invalid value: integer"},
          {export_with_resolution("2.0"), false, "invalid type: floating point `2.0`"},
          {export_with_resolution("1e3"), false, "expected u32"},
          {export_with_resolution("-1"), false, "integer `-1`, expected u32"},
          {export_with_resolution("\"1080\""), false, "expected u32"},
          {export_with_resolution("null"), false, "invalid type: null"},
          {export_with_resolution("true"), false},
      });
  check_cases<AudioTrack>(deserialize_audio_track,
                          {
                              {R"({"file":"m.wav","offset":0,"channels":65535,"rate":48000})", true},
                              {R"({"file":"m.wav","offset":0,"channels":65536,"rate":48000})", false, "u16"},
                          });
  auto id = [](const std::string& v) { return R"({"id":)" + v + R"(,"start":0,"end":1,"layout":"Split"})"; };
  check_cases<LayoutSegment>(deserialize_layout_segment,
                             {
                                 {id("18446744073709551615"), true},
                                 {id("18446744073709551616"), false, "expected u64"},
                             });
  auto layout = deserialize_layout_segment(id("18446744073709551615"));
  EXPECT_EQ(layout->id, std::numeric_limits<std::uint64_t>::max());
}

TEST(JsonRead, Floats) {
  auto clip = deserialize_clip(R"({"start":1,"end":-2,"speed":2})");
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, (Clip{1.0, -2.0, 2.0f}));
  std::string text;
  serialize_clip_compact(text, *clip);
  EXPECT_EQ(text, R"({"start":1.0,"end":-2.0,"speed":2.0})");

  // Rounded to the member's own width; beyond the 32-bit range the largest finite value, never infinity.
  clip = deserialize_clip(R"({"start":0.1,"end":1e300,"speed":1e39})");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->start, 0.1);
  EXPECT_EQ(clip->end, 1e300);
  EXPECT_EQ(clip->speed, std::numeric_limits<float>::max());
  clip = deserialize_clip(R"({"start":0,"end":0,"speed":-1e39})");
  EXPECT_EQ(clip->speed, std::numeric_limits<float>::lowest());

  check_cases<Clip>(deserialize_clip, {
                                          {R"({"start":0,"end":1,"speed":"1"})", false, "expected f32"},
                                          {R"({"start":null,"end":1,"speed":1})", false, "expected f64"},
                                          {R"({"start":0,"end":1e400,"speed":1})", false, "unreadable JSON"},
                                      });
}

TEST(JsonRead, Texts) {
  check_cases<KeyPress>(deserialize_key_press, {
                                                   {R"({"t":0,"label":"⌘⇧R"})", true},
                                                   {R"({"t":0,"label":"\u00e9\ud83d\ude00"})", true},
                                                   {R"({"t":0,"label":5})", false, "expected a string"},
                                                   {"{\"t\":0,\"label\":\"\xff\"}", false, "unreadable JSON"},
                                               });
  auto key = deserialize_key_press(R"({"t":0,"label":"\u00e9\ud83d\ude00"})");
  EXPECT_EQ(key->label, "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonRead, UnknownMembersAreSkipped) {
  const std::string plain = R"({"start":0,"end":1,"speed":1})";
  for (const std::string extra :
       {R"("zzz":{"a":[1,{"b":null}],"a":2})", R"("Start":"x")", R"("":null)", R"("x":1,"x":2)"}) {
    auto r = deserialize_clip(R"({)" + extra + R"(,"start":0,"end":1,"speed":1})");
    ASSERT_TRUE(r) << extra << " -> " << r.error().message();
    EXPECT_EQ(*r, *deserialize_clip(plain));
  }
  check_cases<Clip>(deserialize_clip,
                    {{R"({"start":0,"end":1,"speed":1,"zzz":[1,})", false, "unreadable JSON"}});
}

// Nesting is limited far above what a document holds: the deepest accepted text reads, one level more is
// refused with a message, and a text nested a million levels deep (2 MB) is refused without walking it.
TEST(JsonRead, NestingDeeperThanTheLimitIsRefused) {
  test::UiLanguage en(true);
  auto nested_member = [](std::size_t depth) {
    // The root object is one level; the unknown member's arrays make up the rest.
    return "{\"unknown\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  auto deepest = deserialize_config(nested_member(json::max_nesting_depth));
  EXPECT_TRUE(deepest) << deepest.error().message();
  for (std::size_t depth : {json::max_nesting_depth + 1, std::size_t{1'000'000}}) {
    SCOPED_TRACE(depth);
    auto config = deserialize_config(nested_member(depth));
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().message().find("nesting deeper than 256 levels"), std::string::npos)
        << config.error().message();
    auto recording = deserialize_recording(std::string(depth, '[') + std::string(depth, ']'));
    ASSERT_FALSE(recording);
    EXPECT_NE(recording.error().message().find("nesting deeper"), std::string::npos);
  }
}

TEST(JsonRead, MemberGivenTwice) {
  check_cases<Clip>(deserialize_clip,
                    {
                        {R"({"start":0,"start":0,"end":1,"speed":1})", false, "duplicate field `start`"},
                        {R"({"start":0,"end":1,"speed":1,"speed":2})", false, "`speed`"},
                    });
  // Deep in a document, in object and in array form, the repeated member is still found.
  check_cases<Events>(
      deserialize_events,
      {
          {R"({"cursor":[],"clicks":[{"t":0,"x":0,"y":0,"right":false}, {"t":0,"x":0,"x":0,"y":0,"right":false}]})",
           false, "duplicate field `x` at `clicks[1]`"},
          {R"([[{"t":0,"x":0,"y":0,"k":"Arrow","v":true,"v":true}],[]])", false, "duplicate field `v`"},
          {R"([[{"t":0,"x":0,"y":0,"k":"Arrow","v":true}],[],[],[],[]])", false,
           "struct Events with 4 elements"},
      });
  check_cases<Language>(deserialize_language, {{R"({"Fr":null,"Fr":null})", false}});
  check_cases<Background>(deserialize_background, {{R"({"Gradient":1,"Gradient":1})", false}});
}

// Repetition is judged per object: thousands of objects repeating an unknown key read, and the one object
// repeating a known key is found by its own path, whichever objects around it repeat keys too.
TEST(JsonRead, RepeatedKeysAreJudgedPerObject) {
  UiLanguage english(true);
  auto events = [](int count, int bad) {
    std::string text = R"({"cursor":[)";
    for (int i = 0; i < count; ++i) {
      if (i) text += ',';
      text += R"({"t":)" + std::to_string(i) + R"(,"x":0.5,"y":0.5,"k":"Arrow","v":true,"note":1,"note":2)";
      if (i == bad) text += R"(,"t":3)";
      text += '}';
    }
    return text + R"(],"clicks":[{"t":0,"x":0,"y":0,"right":false,"n":[{"a":1,"a":1}]}]})";
  };
  auto good = deserialize_events(events(3000, -1));
  ASSERT_TRUE(good) << good.error().message();
  ASSERT_EQ(good->cursor.size(), 3000u);
  EXPECT_EQ(good->cursor[2999].t, 2999.0);
  auto bad = deserialize_events(events(3000, 2345));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("duplicate field `t` at `cursor[2345]`"), std::string::npos)
      << bad.error().message();
}

// The root's lists are read element by element while parsing; what is reported stays what a reader of the
// whole tree would report: the syntax first, then the root's own repeated member, then the members in order.
TEST(JsonRead, StreamedListsReportLikeTheWholeDocument) {
  check_cases<Events>(
      deserialize_events,
      {
          {R"({"cursor":[{"t":0,"x":0,"y":0,"k":"Arrow","v":1}],"clicks":[)", false, "unreadable JSON"},
          {R"({"cursor":[{"t":0,"x":0,"y":0,"k":"Arrow","v":1}],"clicks":[],"clicks":[]})", false,
           "duplicate field `clicks`"},
          {R"({"cursor":[{"t":0,"x":0,"y":0,"k":"Arrow","v":true},{"t":"x"}],"clicks":[]})", false,
           "expected f64 at `cursor[1].t`"},
          {R"({"cursor":[],"clicks":[{"t":0,"x":0,"y":0}],"keys":[{"t":1,"label":2}]})", false,
           "missing field `right` at `clicks[0]`"},
          {R"({"cursor":[],"clicks":[],"typing":[1,"2"]})", false, "at `typing[1]`"},
          {R"({"cursor":5,"clicks":[]})", false, "expected a sequence at `cursor`"},
          {R"([[],[{"t":0,"x":0,"y":0,"right":"no"}]])", false, "at `[1][0].right`"},
      });
  auto events = deserialize_events(
      R"({"typing":[0.5,1.5],"keys":[{"t":2,"label":"Ctrl S"}],"clicks":[[1,0.5,0.25,true]],)"
      R"("cursor":[{"t":0,"x":0.25,"y":0.5,"k":"Hand","v":true},[0.5,1,1,"IBeam",false]],"more":[[1,2],{}]})");
  ASSERT_TRUE(events) << events.error().message();
  EXPECT_EQ(events->cursor, (std::vector<CursorSample>{{0.0, 0.25f, 0.5f, CursorKind::Hand, true},
                                                       {0.5, 1.0f, 1.0f, CursorKind::IBeam, false}}));
  EXPECT_EQ(events->clicks, (std::vector<Click>{{1.0, 0.5f, 0.25f, true}}));
  EXPECT_EQ(events->keys, (std::vector<KeyPress>{{2.0, "Ctrl S"}}));
  EXPECT_EQ(events->typing, (std::vector<double>{0.5, 1.5}));
  auto pauses = deserialize_recording(
      R"(["Area","Zone",1920,1080,null,10.5,0.25,null,null,null,[[-1,0.5],[2,3]],17,4])");
  ASSERT_TRUE(pauses);
  EXPECT_EQ(pauses->pauses, (std::vector<Pause>{{-1.0, 0.5}, {2.0, 3.0}}));
}

// A long cursor track is never held as a tree of JSON values: with its text, reading it takes at most three
// times the text's size (a tree alone takes about ten).
TEST(JsonRead, LongEventListsReadWithinThreeTimesTheirText) {
  if (!test::HeapMeter::available()) GTEST_SKIP() << "needs the address sanitizer's allocator";
  Events events;
  for (int i = 0; i < 100000; ++i)
    events.cursor.push_back(
        {i * 0.007, 0.5f + static_cast<float>(i) * 1e-6f, 0.25f, CursorKind::Arrow, true});
  std::string text;
  serialize_events_compact(text, events);
  text.shrink_to_fit();
  events = Events{};

  Result<Events> read;
  std::size_t peak = 0;
  {
    test::HeapMeter meter;
    read = deserialize_events(text);
    peak = meter.peak_above_start();
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cursor.size(), 100000u);
  EXPECT_LE(text.size() + peak, 3 * text.size()) << "peak " << peak << " for " << text.size() << " bytes";
}

TEST(JsonRead, RecordAsArrayOfMemberValues) {
  auto clip = deserialize_clip("[0.5,10,2]");
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, (Clip{0.5, 10.0, 2.0f}));
  check_cases<Clip>(deserialize_clip,
                    {
                        {"[0,10]", false, "invalid length 2, expected struct Clip with 3 elements"},
                        {"[0,10,1,4]", false, "struct Clip with 3 elements"},
                        {"[]", false},
                        {"5", false, "expected struct Clip"},
                    });
  auto typing = deserialize_typing_settings("[]");
  ASSERT_TRUE(typing);
  EXPECT_EQ(*typing, (TypingSettings{true, 3.0f}));
  EXPECT_EQ(*deserialize_typing_settings("[false]"), (TypingSettings{false, 3.0f}));

  // An optional member without a default counts as required when the array ends early; the one defaulted
  // member of Recording may be left off.
  const std::string twelve =
      R"(["Area","Zone",1920,1080,[0,0,640,480],10.5,0.25,null,null,null,[[-1,0.5]],17])";
  auto rec = deserialize_recording(twelve);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_EQ(rec->crop, (CropRect{0, 0, 640, 480}));
  EXPECT_EQ(rec->title_bar, 0u);
  check_cases<Recording>(deserialize_recording,
                         {
                             {R"(["Area","Zone",1920,1080])", false, "struct Recording with 13 elements"},
                             {"[]", false, "invalid length 0, expected struct Recording with 13 elements"},
                             {"\"Recording\"", false, "expected struct Recording"},
                         });
}

TEST(JsonRead, NullAndMissing) {
  const std::string base = R"("source_kind":"Display","source_name":"","capture_w":2,"capture_h":2,)"
                           R"("duration":1,"screen_offset":0,"pauses":[],"created":0)";
  check_cases<Recording>(deserialize_recording,
                         {
                             {"{" + base + "}", true},
                             {"{" + base + R"(,"crop":null,"mic":null)" + "}", true},
                             {"{" + base + R"(,"title_bar":null)" + "}", false, "null"},
                             {"{" + base + R"(,"crop":[1,2,3])" + "}", false, "an array of length 4"},
                         });
  auto rec = deserialize_recording("{" + base + R"(,"crop":null})");
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->crop);
  std::string text;
  serialize_recording_pretty(text, *rec);
  EXPECT_NE(text.find("\"crop\": null,"), std::string::npos);

  // A default applies to a missing member only, never to null.
  check_cases<Config>(deserialize_config, {
                                              {R"({"mic_id":null,"last_preset":null})", true},
                                              {R"({"countdown":null})", false, "expected a boolean"},
                                              {R"({"shortcuts":null})", false, "struct Shortcuts"},
                                          });
}

TEST(JsonRead, UnitEnumerations) {
  check_cases<Language>(
      deserialize_language,
      {
          {R"("Auto")", true},
          {R"("Fr")", true},
          {R"("En")", true},
          {R"({"Fr":null})", true},
          {R"("auto")", false, "unknown variant `auto`, expected one of `Auto`, `Fr`, `En`"},
          {R"("EN")", false, "unknown variant"},
          {R"({"Fr":true})", false},
          {R"({"Fr":null,"En":null})", false},
          {R"({})", false},
          {R"(null)", false, "variant identifier"},
          {R"(1)", false, "invalid type: integer `1`, expected variant identifier"},
          {R"(["Fr"])", false, "variant identifier"},
      });
  EXPECT_EQ(*deserialize_language(R"({"Fr":null})"), Language::Fr);
  EXPECT_EQ(*deserialize_language(R"("En")"), Language::En);
  // "None" is a variant like any other.
  EXPECT_EQ(*deserialize_click_effect(R"("None")"), ClickEffect::None);
  EXPECT_EQ(*deserialize_mockup_kind(R"("MacOS")"), MockupKind::MacOS);
  EXPECT_EQ(*deserialize_camera_layout(R"("ScreenOnly")"), CameraLayout::ScreenOnly);
}

TEST(JsonRead, Background) {
  check_cases<Background>(
      deserialize_background,
      {
          {R"("Gradient")", false, "expected enum Background"},
          {R"({"Gradient":2})", true},
          {R"({"Color":[1,2,3]})", true},
          {R"({"Image":"/a b.png"})", true},
          {R"({"Wallpaper":8})", true},
          {R"({"Custom":{"stops":[[1,2,3],[4,5,6],[7,8,9]],"angle":45,"radial":true}})", true},
          {R"({"Custom":[[[1,2,3],[4,5,6],[7,8,9]],45,true]})", true},
          {R"({"Image":null})", false},
          {R"({"Gradient":-1})", false},
          {R"({"Gradient":1,"Color":[1,2,3]})", false},
          {R"({})", false},
          {R"({"Colour":[1,2,3]})", false, "unknown variant `Colour`"},
          {R"({"Color":[1,2,3,4]})", false},
          {R"({"Color":[256,0,0]})", false, "expected u8"},
          {R"({"Color":[-1,0,0]})", false},
          {R"({"Custom":5})", false, "invalid type: integer `5`, expected struct variant Background::Custom"},
          {R"({"Custom":[[[1,2,3],[4,5,6],[7,8,9]],45]})", false,
           "expected struct variant Background::Custom with 3 elements"},
          {R"({"Custom":{"stops":[[1,2,3],[4,5,6],[7,8,9]],"angle":45}})", false, "missing field `radial`"},
      });
  EXPECT_EQ(*deserialize_background(R"({"Gradient":2})"), Background{BackgroundGradient{2}});
  EXPECT_EQ(*deserialize_background(R"({"Image":"/a b.png"})"), Background{BackgroundImage{"/a b.png"}});
  EXPECT_EQ(*deserialize_background(R"({"Custom":[[[1,2,3],[4,5,6],[7,8,9]],45,true]})"),
            (Background{BackgroundCustom{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 45.0f, true}}));
}

TEST(JsonRead, WholeDocument) {
  const std::string clip = R"({"start":0,"end":1,"speed":1})";
  check_cases<Clip>(deserialize_clip, {
                                          {" \t\r\n" + clip + "\n \t", true},
                                          {clip + " x", false, "unreadable JSON"},
                                          {clip + clip, false},
                                          {"", false},
                                          {"\xEF\xBB\xBF" + clip, false},
                                          {"// note\n" + clip, false},
                                      });
}

TEST(JsonRead, ErrorsInTheInterfaceLanguageWithTheirPlace) {
  const std::string text = R"({"start":0,"end":1,"speed":"vite"})";
  {
    UiLanguage french(false);
    auto r = deserialize_clip(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "type invalide : string \"vite\", attendu f32 à `speed`");
  }
  UiLanguage english(true);
  auto r = deserialize_clip(text);
  EXPECT_EQ(r.error().message(), "invalid type: string \"vite\", expected f32 at `speed`");
  auto events = deserialize_events(R"({"cursor":[],"clicks":[{"t":0,"x":0,"y":0}]})");
  EXPECT_EQ(events.error().message(), "missing field `right` at `clicks[0]`");
  auto missing = deserialize_recording("{}");
  EXPECT_EQ(missing.error().message().rfind("missing field `", 0), 0u);
}

}  // namespace
}  // namespace vorlami

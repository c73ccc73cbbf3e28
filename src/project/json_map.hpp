#pragma once
// The table-driven JSON mapping of saved records. A record type is described once by a member table
// (`JsonRecord<T>`), a unit enumeration by its variant names (`JsonEnum<E>`); from those, one writer
// (pretty or compact) and one reader serve every type.
//
// Rules kept here for every document:
// - writers put every member, in table order; an absent optional value is null; floats are the shortest text
//   that reads back to the same value at the member's own width, whole values keep ".0"; strings are always
//   written as valid UTF-8 (ill-formed bytes become U+FFFD); a non-finite float is written as the member's
//   default (0.0 where it has none), since null would make the document unreadable;
// - readers accept a record as an object (members in any order, unknown members skipped, a member given twice
//   refused, missing members defaulted or refused by the table) or as an array of its member values; integers
//   refuse fractions, exponents, negatives and values out of range; null is accepted only by optional
//   members; a unit enumeration is its variant name or an object {"Name": null}.
//
// Other folders (the session files of a recording) describe their own records with the same tables:
//   template <> struct json::JsonRecord<MyRecord> {
//     static constexpr std::string_view expected = "struct MyRecord";
//     static constexpr auto fields = std::make_tuple(json::field("a", &MyRecord::a), ...);
//   };
// and call json::to_text / json::from_text.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace vorlami::json {

// What a reader does with a member that the text lacks.
enum class Presence : std::uint8_t {
  Required,   // the read fails
  Defaulted,  // the member keeps the value of a default-constructed record
  Optional,   // absent (the member is a std::optional); counts as required when an array form ends early
};

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  Presence presence;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member, Presence presence = Presence::Required) {
  return Field<C, M>{key, member, presence};
}

// Specialise with `expected` (the text errors use, "struct Name") and `fields` (a tuple of Field).
template <class T>
struct JsonRecord;

// Specialise with `variants`: the stored names in declaration order (enumerator values 0, 1, ...).
template <class E>
struct JsonEnum;

template <class T>
concept Record = requires {
  JsonRecord<T>::fields;
};
template <class E>
concept UnitEnum = std::is_enum_v<E> && requires {
  JsonEnum<E>::variants;
};

// Types with a mapping of their own (such as a tagged variant) specialise this with
//   static void write(Writer&, const T&, unsigned depth);  static bool read(const nlohmann::json&, T&,
//   Reader&);
template <class T>
struct JsonCustom;
template <class T>
concept Custom = requires {
  &JsonCustom<T>::write;
};

// ---------------------------------------------------------------------------------------------------------
// Writing.

struct Writer {
  std::string& out;
  bool pretty = false;
  // Set by the first folder path whose bytes are not UTF-8: the key of the member that held it.
  std::optional<std::string> failed_member;
};

void write_newline_indent(Writer& w, unsigned depth);
void write_string(Writer& w, std::string_view text);
// A member key or variant name of a mapping table: plain ASCII without characters to escape.
inline void write_name(Writer& w, std::string_view name) {
  w.out += '"';
  w.out += name;
  w.out += '"';
}
void write_f32(Writer& w, float value);  // non-finite values must be replaced by the caller
void write_f64(Writer& w, double value);
void write_u64(Writer& w, std::uint64_t value);
void write_path(Writer& w, const std::filesystem::path& path, std::string_view key);

// Number texts alone, as the writer lays them out ("0.07", "3.0", "1e-7", "1e+16").
std::string format_f32(float value);
std::string format_f64(double value);

// The error of a folder path that cannot be written.
Error path_error(std::string_view key);

template <class T>
void write_value(Writer& w, const T& value, unsigned depth, std::string_view key = {});

namespace detail {

template <class T>
const T& default_record() {
  static const T value{};
  return value;
}

template <class F>
F finite_or(F value, F fallback) {
  return std::isfinite(value) ? value : (std::isfinite(fallback) ? fallback : F{0});
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

template <class T>
constexpr bool is_unsigned_int = std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

template <class T>
void write_sequence(Writer& w, const T& items, unsigned depth, std::string_view key) {
  if (std::empty(items)) {
    w.out += "[]";
    return;
  }
  w.out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) w.out += ',';
    first = false;
    if (w.pretty) write_newline_indent(w, depth + 1);
    write_value(w, item, depth + 1, key);
  }
  if (w.pretty) write_newline_indent(w, depth);
  w.out += ']';
}

template <class T>
void write_record(Writer& w, const T& value, unsigned depth) {
  w.out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!first) w.out += ',';
          first = false;
          if (w.pretty) write_newline_indent(w, depth + 1);
          write_name(w, fd.key);
          w.out += w.pretty ? ": " : ":";
          using M = std::remove_cvref_t<decltype(value.*(fd.member))>;
          if constexpr (std::is_floating_point_v<M>) {
            M fallback = fd.presence == Presence::Defaulted ? default_record<T>().*(fd.member) : M{0};
            write_value(w, finite_or(value.*(fd.member), fallback), depth + 1, fd.key);
          } else {
            write_value(w, value.*(fd.member), depth + 1, fd.key);
          }
        };
        (one(f), ...);
      },
      JsonRecord<T>::fields);
  if (w.pretty) write_newline_indent(w, depth);
  w.out += '}';
}

}  // namespace detail

template <class T>
void write_value(Writer& w, const T& value, unsigned depth, std::string_view key) {
  if constexpr (std::is_same_v<T, bool>) {
    w.out += value ? "true" : "false";
  } else if constexpr (detail::is_unsigned_int<T>) {
    write_u64(w, value);
  } else if constexpr (std::is_same_v<T, float>) {
    write_f32(w, detail::finite_or(value, 0.0f));
  } else if constexpr (std::is_same_v<T, double>) {
    write_f64(w, detail::finite_or(value, 0.0));
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_string(w, value);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    write_path(w, value, key);
  } else if constexpr (detail::is_optional<T>::value) {
    if (value)
      write_value(w, *value, depth, key);
    else
      w.out += "null";
  } else if constexpr (detail::is_vector<T>::value || detail::is_array<T>::value) {
    detail::write_sequence(w, value, depth, key);
  } else if constexpr (UnitEnum<T>) {
    write_name(w, JsonEnum<T>::variants[static_cast<std::size_t>(value)]);
  } else if constexpr (Custom<T>) {
    JsonCustom<T>::write(w, value, depth);
  } else {
    static_assert(Record<T>, "no JSON mapping for this type");
    detail::write_record(w, value, depth);
  }
}

// Appends the text of one value. Fails only on a folder path that is not valid UTF-8; then nothing is
// appended and the error names the member.
template <class T>
Result<void> append_text(std::string& out, const T& value, bool pretty, unsigned depth = 0);

// ---------------------------------------------------------------------------------------------------------
// Reading.

struct Reader {
  struct Step {
    std::string_view key;  // empty for an index
    std::size_t index = 0;
  };
  std::vector<Step> path;
  // The keys that an object holds more than once, found while parsing, by the object's path (path_key form).
  // Looking one object up costs the same however many objects repeat a key.
  std::unordered_map<std::string, std::vector<std::string>> duplicates;
  std::optional<Error> error;

  // The path for messages ("clips[2].start") and the exact form that repeated keys are matched with.
  std::string path_text() const;
  std::string path_key() const;
  // Records an error at the current path; always returns false.
  bool fail(std::string message);
  bool fail_type(const nlohmann::json& got, std::string_view expected);
  bool fail_value(const nlohmann::json& got, std::string_view expected);
  bool fail_length(std::size_t length, std::string_view expected);
  bool fail_missing(std::string_view key);
  bool fail_duplicate(std::string_view key);
  bool fail_unknown_variant(std::string_view name, const std::string_view* variants, std::size_t count);
  // The key given twice in the object at the current path, when that key is one of `known` (any key when
  // `known` is empty).
  std::optional<std::string_view> duplicate_here(const std::string_view* known, std::size_t count) const;
};

// A list member of the root record read element by element while the document is parsed: each element's
// value tree is read into the list as soon as the parser completes it and then dropped, so a long list (a
// million cursor samples) never exists as a tree of JSON values, only as its records.
struct ListSink {
  virtual ~ListSink() = default;
  // Reads one complete element; the reader's path names it. After the first failure the later elements are
  // skipped and the failure is kept for the moment the root record reaches this member.
  virtual void take(const nlohmann::json& element, Reader& r) = 0;
  std::optional<Error> error;
};

// The deepest nesting of objects and arrays a document may have. The saved documents nest a few levels
// deep; a deeper text is refused as unreadable.
inline constexpr std::size_t max_nesting_depth = 256;

// Parses a whole document (one value, white space around it) and notes repeated keys in `r`. The elements of
// an array that is a member of the root record (by key in `keys`, or by position when the root is an
// array) go to `sinks[member]` where one is given, and are left out of the tree. Fails on text that is not
// JSON, with the parser's position, and on nesting deeper than max_nesting_depth.
Result<nlohmann::json> parse_document(std::string_view text, Reader& r, std::span<ListSink* const> sinks = {},
                                      std::span<const std::string_view> keys = {});

// "struct Recording with 13 elements".
std::string fmt_with_elements(std::string_view expected, std::size_t count);

bool read_u64(const nlohmann::json& j, std::uint64_t max, std::string_view expected, std::uint64_t& out,
              Reader& r);
bool read_f64(const nlohmann::json& j, std::string_view expected, double& out, Reader& r);
bool read_string(const nlohmann::json& j, std::string& out, Reader& r);
// The 32-bit value of a number the parser read as 64 bits. Beyond the 32-bit range the nearest finite value
// is kept, never an infinity. A 64-bit value lying exactly halfway between two 32-bit values may come from
// the shortest text of either; the one whose shortest text it is wins, so written floats always read back.
float narrow_to_f32(double value);
bool read_enum_index(const nlohmann::json& j, const std::string_view* variants, std::size_t count,
                     std::size_t& out, Reader& r);

template <class T>
bool read_value(const nlohmann::json& j, T& out, Reader& r);

namespace detail {

template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (sizeof(T) == 1) return "u8";
  if constexpr (sizeof(T) == 2) return "u16";
  if constexpr (sizeof(T) == 4) return "u32";
  return "u64";
}

struct StepGuard {
  Reader& r;
  StepGuard(Reader& reader, std::string_view key) : r(reader) { r.path.push_back({key, 0}); }
  StepGuard(Reader& reader, std::size_t index) : r(reader) { r.path.push_back({{}, index}); }
  ~StepGuard() { r.path.pop_back(); }
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;
};

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(JsonRecord<T>::fields)>>;
}

template <class T>
constexpr auto field_keys() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                    JsonRecord<T>::fields);
}

// Reads the member with position `index` in the table; `by_key` when it was found under its key (the path of
// an array element already names its position).
template <class T>
bool read_field_at(const nlohmann::json& j, T& out, std::size_t index, bool by_key, Reader& r) {
  bool ok = true;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (i++ != index) return;
          if (by_key) {
            StepGuard g(r, fd.key);
            ok = read_value(j, out.*(fd.member), r);
          } else {
            ok = read_value(j, out.*(fd.member), r);
          }
        };
        (one(f), ...);
      },
      JsonRecord<T>::fields);
  return ok;
}

template <class T>
Presence presence_at(std::size_t index) {
  Presence p = Presence::Required;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((i++ == index ? (p = f.presence, 0) : 0), ...); },
             JsonRecord<T>::fields);
  return p;
}

template <class E>
struct ListSinkOf final : ListSink {
  std::vector<E> items;
  void take(const nlohmann::json& element, Reader& r) override {
    if (error) return;
    E v{};
    if (!read_value(element, v, r)) {
      error = std::move(r.error);
      r.error.reset();
      return;
    }
    items.push_back(std::move(v));
  }
};

// The streamed lists of a root record T: one sink per member that is a list, none for the others.
template <class T>
struct RootLists {
  static constexpr auto keys = field_keys<T>();
  std::array<std::unique_ptr<ListSink>, field_count<T>()> owned;
  std::array<ListSink*, field_count<T>()> sinks{};

  RootLists() {
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*(fd.member))>;
            if constexpr (is_vector<M>::value) {
              owned[i] = std::make_unique<ListSinkOf<typename M::value_type>>();
              sinks[i] = owned[i].get();
            }
            ++i;
          };
          (one(f), ...);
        },
        JsonRecord<T>::fields);
  }

  // Moves the list streamed for member `index` into the record, or gives its element's failure.
  bool take_into(std::size_t index, T& out, Reader& r) {
    bool ok = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using M = std::remove_cvref_t<decltype(out.*(fd.member))>;
            if constexpr (is_vector<M>::value) {
              if (i == index) {
                auto& sink = static_cast<ListSinkOf<typename M::value_type>&>(*owned[i]);
                if (sink.error) {
                  r.error = std::move(sink.error);
                  ok = false;
                } else {
                  out.*(fd.member) = std::move(sink.items);
                }
              }
            }
            ++i;
          };
          (one(f), ...);
        },
        JsonRecord<T>::fields);
    return ok;
  }
};

// `lists`: the streamed lists when j is the root of a document read with them (an array member of j then
// holds no elements; they are in its sink).
template <class T>
bool read_record(const nlohmann::json& j, T& out, Reader& r, RootLists<T>* lists = nullptr) {
  constexpr std::size_t n = field_count<T>();
  static_assert(n <= 64, "presence bits hold 64 members");
  static constexpr auto keys = field_keys<T>();
  constexpr std::string_view expected = JsonRecord<T>::expected;
  auto streamed = [&](std::size_t i, const nlohmann::json& member) {
    return lists != nullptr && lists->sinks[i] != nullptr && member.is_array();
  };
  T value{};
  if (j.is_object()) {
    if (!r.duplicates.empty())
      if (auto key = r.duplicate_here(keys.data(), keys.size())) return r.fail_duplicate(*key);
    std::uint64_t seen = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < n; ++i) {
        if (keys[i] != key) continue;
        if (streamed(i, it.value())) {
          if (!lists->take_into(i, value, r)) return false;
        } else if (!read_field_at(it.value(), value, i, true, r)) {
          return false;
        }
        seen |= std::uint64_t{1} << i;
        break;
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!(seen & (std::uint64_t{1} << i)) && presence_at<T>(i) == Presence::Required)
        return r.fail_missing(keys[i]);
  } else if (j.is_array()) {
    const std::size_t size = j.size();
    if (size > n) return r.fail_length(size, fmt_with_elements(expected, n));
    for (std::size_t i = 0; i < size; ++i) {
      StepGuard g(r, i);
      if (streamed(i, j[i])) {
        if (!lists->take_into(i, value, r)) return false;
      } else if (!read_field_at(j[i], value, i, false, r)) {
        return false;
      }
    }
    for (std::size_t i = size; i < n; ++i)
      if (presence_at<T>(i) != Presence::Defaulted)
        return r.fail_length(size, fmt_with_elements(expected, n));
  } else {
    return r.fail_type(j, expected);
  }
  out = std::move(value);
  return true;
}

}  // namespace detail

template <class T>
bool read_value(const nlohmann::json& j, T& out, Reader& r) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return r.fail_type(j, "a boolean");
    out = j.get<bool>();
    return true;
  } else if constexpr (detail::is_unsigned_int<T>) {
    std::uint64_t v = 0;
    if (!read_u64(j, std::numeric_limits<T>::max(), detail::unsigned_name<T>(), v, r)) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    double v = 0;
    if (!read_f64(j, "f32", v, r)) return false;
    out = narrow_to_f32(v);
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(j, "f64", out, r);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(j, out, r);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    std::string text;
    if (!read_string(j, text, r)) return false;
    out = std::filesystem::path(std::move(text));
    return true;
  } else if constexpr (detail::is_optional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type v{};
    if (!read_value(j, v, r)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (detail::is_vector<T>::value) {
    if (!j.is_array()) return r.fail_type(j, "a sequence");
    T items;
    items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      detail::StepGuard g(r, i);
      typename T::value_type v{};
      if (!read_value(j[i], v, r)) return false;
      items.push_back(std::move(v));
    }
    out = std::move(items);
    return true;
  } else if constexpr (detail::is_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    static const std::string expected = fmt::format("an array of length {}", n);
    if (!j.is_array()) return r.fail_type(j, expected);
    if (j.size() != n) return r.fail_length(j.size(), expected);
    T items{};
    for (std::size_t i = 0; i < n; ++i) {
      detail::StepGuard g(r, i);
      if (!read_value(j[i], items[i], r)) return false;
    }
    out = items;
    return true;
  } else if constexpr (UnitEnum<T>) {
    std::size_t index = 0;
    const auto& names = JsonEnum<T>::variants;
    if (!read_enum_index(j, names.data(), names.size(), index, r)) return false;
    out = static_cast<T>(index);
    return true;
  } else if constexpr (Custom<T>) {
    return JsonCustom<T>::read(j, out, r);
  } else {
    static_assert(Record<T>, "no JSON mapping for this type");
    return detail::read_record(j, out, r);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Whole texts.

template <class T>
Result<void> append_text(std::string& out, const T& value, bool pretty, unsigned depth) {
  const std::size_t start = out.size();
  Writer w{out, pretty, std::nullopt};
  write_value(w, value, depth);
  if (w.failed_member) {
    out.resize(start);
    return std::unexpected(path_error(*w.failed_member));
  }
  return {};
}

// Reads one document holding one value of T. The lists of a root record are read element by element while
// parsing (ListSink), so the peak memory of a long "events.json" stays near the size of its text and records.
template <class T>
Result<T> from_text(std::string_view text) {
  Reader r;
  T value{};
  if constexpr (Record<T>) {
    detail::RootLists<T> lists;
    auto doc = parse_document(text, r, lists.sinks, lists.keys);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!detail::read_record(*doc, value, r, &lists)) return std::unexpected(std::move(*r.error));
  } else {
    auto doc = parse_document(text, r);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!read_value(*doc, value, r)) return std::unexpected(std::move(*r.error));
  }
  return value;
}

// The text of one value as a document (first capacity 128 bytes, nothing after the root value).
template <class T>
Result<std::string> to_text(const T& value, bool pretty) {
  std::string out;
  out.reserve(128);
  if (auto ok = append_text(out, value, pretty); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace vorlami::json

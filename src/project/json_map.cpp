#include "project/json_map.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "util/utf8.hpp"

namespace vorlami::json {

namespace {

// Lays out the shortest round-trip digits of a float: plain notation while the decimal exponent of the first
// digit lies in (lo, hi], exponent notation with a signed exponent outside, a whole value with ".0".
template <class F>
std::size_t layout_float(char* buf, F value, int lo, int hi) {
  char* p = buf;
  if (value == 0) {
    if (std::signbit(value)) *p++ = '-';
    *p++ = '0';
    *p++ = '.';
    *p++ = '0';
    return static_cast<std::size_t>(p - buf);
  }
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const std::size_t e_pos = s.find('e');
  char digits[32];
  std::size_t n = 0;
  for (std::size_t i = 0; i < e_pos; ++i)
    if (s[i] != '.') digits[n++] = s[i];
  int exponent = 0;
  std::from_chars(s.data() + e_pos + 1 + (s[e_pos + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  const int kk = exponent + 1;  // position of the decimal point after the first kk digits
  if (negative) *p++ = '-';
  if (kk > lo && kk <= hi) {
    if (kk <= 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -kk; ++i) *p++ = '0';
      for (std::size_t i = 0; i < n; ++i) *p++ = digits[i];
    } else if (static_cast<std::size_t>(kk) < n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (i == static_cast<std::size_t>(kk)) *p++ = '.';
        *p++ = digits[i];
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) *p++ = digits[i];
      for (int i = static_cast<int>(n); i < kk; ++i) *p++ = '0';
      *p++ = '.';
      *p++ = '0';
    }
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      for (std::size_t i = 1; i < n; ++i) *p++ = digits[i];
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    auto r = std::to_chars(p, buf + 64, exponent < 0 ? -exponent : exponent);
    p = r.ptr;
  }
  return static_cast<std::size_t>(p - buf);
}

std::string describe(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", j.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", j.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", j.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", format_f64(j.get<double>()));
    case nlohmann::json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      std::string_view cut = utf8_cut(s, 60);
      return fmt::format("string \"{}{}\"", cut, cut.size() < s.size() ? "…" : "");
    }
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void append_step_key(std::string& out, std::string_view key) {
  out += '\x01';
  out += key;
}
void append_step_index(std::string& out, std::size_t index) {
  out += '\x02';
  out += std::to_string(index);
}

// The parse state that notes repeated keys: one frame per open object or array.
struct ParseFrame {
  bool array = false;
  std::size_t index = 0;
  std::string key;                       // the key whose value is being read (objects)
  std::vector<std::string> keys;         // keys seen so far, searched directly while few
  std::unordered_set<std::string> many;  // the same keys once there are many
  ListSink* sink = nullptr;              // arrays that are members of the root: where their elements go
};

// Builds the value tree from the parser's events and notes every key that an object holds twice, with the
// path of that object. (The parser's own callback interface rescans the enclosing array after each element,
// which is quadratic on the event lists.) Elements of the root's streamed lists are handed to their sink as
// each one completes and then dropped from the tree.
class DocumentBuilder {
 public:
  using json_t = nlohmann::json;
  DocumentBuilder(Reader& reader, std::span<ListSink* const> sinks, std::span<const std::string_view> keys)
      : reader_(reader), sinks_(sinks), keys_(keys) {}

  json_t root;
  std::string error;

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(json_t::number_integer_t v) { return value(v); }
  bool number_unsigned(json_t::number_unsigned_t v) { return value(v); }
  bool number_float(json_t::number_float_t v, const json_t::string_t&) { return value(v); }
  bool string(json_t::string_t& v) { return value(std::move(v)); }
  bool binary(json_t::binary_t& v) { return value(std::move(v)); }

  bool start_object(std::size_t) {
    if (too_deep()) return false;
    stack_.push_back(place(json_t::value_t::object));
    frames_.emplace_back();
    return true;
  }
  bool key(json_t::string_t& k) {
    ParseFrame& f = frames_.back();
    f.key = k;
    bool seen = false;
    if (f.many.empty()) {
      for (const auto& known : f.keys) seen = seen || known == k;
      if (!seen) {
        f.keys.push_back(k);
        if (f.keys.size() > 16) {
          f.many.insert(f.keys.begin(), f.keys.end());
          f.keys.clear();
        }
      }
    } else {
      seen = !f.many.insert(k).second;
    }
    if (seen) reader_.duplicates[object_path()].push_back(k);
    slot_ = &(*stack_.back())[k];  // a repeated key's later value replaces the earlier one
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (too_deep()) return false;
    stack_.push_back(place(json_t::value_t::array));
    ListSink* sink = frames_.size() == 1 ? root_member_sink() : nullptr;
    ParseFrame& f = frames_.emplace_back();
    f.array = true;
    f.sink = sink;
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    error = e.what();
    return false;
  }

 private:
  // Refuses one more level past max_nesting_depth, so that a damaged document stops the parse at once and
  // no reader (nor the tree's destruction) ever walks a million levels.
  bool too_deep() {
    if (frames_.size() < max_nesting_depth) return false;
    error = trf("imbrication de plus de {} niveaux", "nesting deeper than {} levels", max_nesting_depth);
    return true;
  }
  template <class V>
  json_t* place(V&& v) {
    if (stack_.empty()) {
      root = json_t(std::forward<V>(v));
      return &root;
    }
    json_t* top = stack_.back();
    if (top->is_array()) {
      top->emplace_back(std::forward<V>(v));
      return &top->back();
    }
    *slot_ = json_t(std::forward<V>(v));
    return slot_;
  }
  template <class V>
  bool value(V&& v) {
    place(std::forward<V>(v));
    element_done();
    return true;
  }
  bool close() {
    stack_.pop_back();
    frames_.pop_back();
    element_done();
    return true;
  }
  void element_done() {
    if (frames_.empty() || !frames_.back().array) return;
    ParseFrame& list = frames_.back();
    if (list.sink != nullptr) stream_element(list);
    ++list.index;
  }
  // The sink of the root member whose value (an array) starts now.
  ListSink* root_member_sink() const {
    const ParseFrame& top = frames_.front();
    std::size_t member = sinks_.size();
    if (top.array) {
      member = top.index;
    } else {
      for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == top.key) member = i;
    }
    return member < sinks_.size() ? sinks_[member] : nullptr;
  }
  void stream_element(const ParseFrame& list) {
    const ParseFrame& top = frames_.front();
    json_t& array = *stack_.back();
    if (top.array) {
      reader_.path.push_back({{}, top.index});
    } else {
      std::string_view key;
      for (std::string_view k : keys_)
        if (k == top.key) key = k;  // the table's own text outlives the parse
      reader_.path.push_back({key, 0});
    }
    reader_.path.push_back({{}, list.index});
    list.sink->take(array.back(), reader_);
    if (!reader_.duplicates.empty()) reader_.duplicates.erase(reader_.path_key());
    reader_.path.clear();
    array.get_ref<json_t::array_t&>().pop_back();
  }
  // The path of the innermost open object, in the form Reader::path_key gives.
  std::string object_path() const {
    std::string out;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      if (frames_[i].array)
        append_step_index(out, frames_[i].index);
      else
        append_step_key(out, frames_[i].key);
    }
    return out;
  }

  Reader& reader_;
  std::span<ListSink* const> sinks_;
  std::span<const std::string_view> keys_;
  std::vector<json_t*> stack_;
  std::vector<ParseFrame> frames_;
  json_t* slot_ = nullptr;
};

}  // namespace

std::string format_f32(float value) {
  char buf[64];
  return std::string(buf, layout_float(buf, value, -6, 13));
}

std::string format_f64(double value) {
  char buf[64];
  return std::string(buf, layout_float(buf, value, -5, 16));
}

void write_newline_indent(Writer& w, unsigned depth) {
  w.out += '\n';
  w.out.append(2 * static_cast<std::size_t>(depth), ' ');
}

void write_f32(Writer& w, float value) {
  char buf[64];
  w.out.append(buf, layout_float(buf, value, -6, 13));
}

void write_f64(Writer& w, double value) {
  char buf[64];
  w.out.append(buf, layout_float(buf, value, -5, 16));
}

void write_u64(Writer& w, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  w.out.append(buf, r.ptr);
}

void write_string(Writer& w, std::string_view text) {
  // Text from outside (window titles, device names, picked files) may hold ill-formed bytes; the document
  // must stay valid UTF-8 or it could never be read again.
  std::string repaired;
  if (!utf8_valid(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  static constexpr char hex[] = "0123456789abcdef";
  w.out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    w.out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        w.out += "\\\"";
        break;
      case '\\':
        w.out += "\\\\";
        break;
      case '\b':
        w.out += "\\b";
        break;
      case '\t':
        w.out += "\\t";
        break;
      case '\n':
        w.out += "\\n";
        break;
      case '\f':
        w.out += "\\f";
        break;
      case '\r':
        w.out += "\\r";
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        w.out.append(esc, sizeof esc);
      }
    }
  }
  w.out.append(text.data() + run, text.size() - run);
  w.out += '"';
}

void write_path(Writer& w, const std::filesystem::path& path, std::string_view key) {
  const std::string& bytes = path.native();
  if (!utf8_valid(bytes)) {
    if (!w.failed_member) w.failed_member = std::string(key);
    w.out += "null";
    return;
  }
  write_string(w, bytes);
}

Error path_error(std::string_view key) {
  return Error(trf("le dossier `{}` n'a pas un nom en UTF-8 valide et ne peut pas être enregistré",
                   "the folder `{}` does not have a valid UTF-8 name and cannot be saved", key));
}

std::string fmt_with_elements(std::string_view expected, std::size_t count) {
  return fmt::format("{} with {} elements", expected, count);
}

// ---------------------------------------------------------------------------------------------------------

std::string Reader::path_text() const {
  std::string out;
  for (const auto& step : path) {
    if (step.key.data() != nullptr) {
      if (!out.empty()) out += '.';
      out += step.key;
    } else {
      out += fmt::format("[{}]", step.index);
    }
  }
  return out;
}

std::string Reader::path_key() const {
  std::string out;
  for (const auto& step : path) {
    if (step.key.data() != nullptr)
      append_step_key(out, step.key);
    else
      append_step_index(out, step.index);
  }
  return out;
}

bool Reader::fail(std::string message) {
  if (!path.empty()) message += trf(" à `{}`", " at `{}`", path_text());
  error = Error(std::move(message));
  return false;
}

bool Reader::fail_type(const nlohmann::json& got, std::string_view expected) {
  return fail(
      trf("type invalide : {}, attendu {}", "invalid type: {}, expected {}", describe(got), expected));
}

bool Reader::fail_value(const nlohmann::json& got, std::string_view expected) {
  return fail(
      trf("valeur invalide : {}, attendu {}", "invalid value: {}, expected {}", describe(got), expected));
}

bool Reader::fail_length(std::size_t length, std::string_view expected) {
  return fail(trf("longueur invalide {}, attendu {}", "invalid length {}, expected {}", length, expected));
}

bool Reader::fail_missing(std::string_view key) {
  return fail(trf("champ `{}` manquant", "missing field `{}`", key));
}

bool Reader::fail_duplicate(std::string_view key) {
  return fail(trf("champ `{}` en double", "duplicate field `{}`", key));
}

bool Reader::fail_unknown_variant(std::string_view name, const std::string_view* variants,
                                  std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", variants[i]);
  }
  return fail(trf("variante inconnue `{}`, attendu l'une de {}", "unknown variant `{}`, expected one of {}",
                  name, list));
}

std::optional<std::string_view> Reader::duplicate_here(const std::string_view* known,
                                                       std::size_t count) const {
  if (duplicates.empty()) return std::nullopt;
  const auto here = duplicates.find(path_key());
  if (here == duplicates.end()) return std::nullopt;
  for (const std::string& key : here->second) {
    if (count == 0) return std::string_view(key);
    for (std::size_t i = 0; i < count; ++i)
      if (known[i] == key) return known[i];
  }
  return std::nullopt;
}

Result<nlohmann::json> parse_document(std::string_view text, Reader& r, std::span<ListSink* const> sinks,
                                      std::span<const std::string_view> keys) {
  auto unreadable = [](std::string_view detail) {
    return std::unexpected(Error(trf("JSON illisible : {}", "unreadable JSON: {}", detail)));
  };
  // The documents are written without a byte-order mark; one in front of the value is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return unreadable("byte-order mark at line 1, column 1");

  DocumentBuilder builder(r, sinks, keys);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    std::string_view what = builder.error;
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    return unreadable(what);
  }
  return std::move(builder.root);
}

bool read_u64(const nlohmann::json& j, std::uint64_t max, std::string_view expected, std::uint64_t& out,
              Reader& r) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > max) return r.fail_value(j, expected);
    out = v;
    return true;
  }
  if (j.is_number_integer()) {  // negative, or "-0"
    if (j.get<std::int64_t>() != 0) return r.fail_value(j, expected);
    out = 0;
    return true;
  }
  return r.fail_type(j, expected);
}

bool read_f64(const nlohmann::json& j, std::string_view expected, double& out, Reader& r) {
  if (!j.is_number()) return r.fail_type(j, expected);
  out = j.get<double>();
  return true;
}

float narrow_to_f32(double value) {
  constexpr double top = std::numeric_limits<float>::max();
  if (value > top) return std::numeric_limits<float>::max();
  if (value < -top) return std::numeric_limits<float>::lowest();
  const float nearest = static_cast<float>(value);
  if (static_cast<double>(nearest) == value) return nearest;
  float lo = nearest, hi = nearest;
  if (static_cast<double>(nearest) < value)
    hi = std::nextafter(nearest, std::numeric_limits<float>::infinity());
  else
    lo = std::nextafter(nearest, -std::numeric_limits<float>::infinity());
  const double lo_d = lo, hi_d = hi;
  if (lo_d + (hi_d - lo_d) / 2 != value) return nearest;
  auto reads_as_value = [value](float candidate) {
    const std::string text = format_f32(candidate);
    double parsed = 0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    return parsed == value;
  };
  const bool lo_match = reads_as_value(lo), hi_match = reads_as_value(hi);
  if (lo_match != hi_match) return lo_match ? lo : hi;
  return nearest;
}

bool read_string(const nlohmann::json& j, std::string& out, Reader& r) {
  if (!j.is_string()) return r.fail_type(j, "a string");
  out = j.get_ref<const std::string&>();
  return true;
}

bool read_enum_index(const nlohmann::json& j, const std::string_view* variants, std::size_t count,
                     std::size_t& out, Reader& r) {
  auto find = [&](std::string_view name) -> bool {
    for (std::size_t i = 0; i < count; ++i) {
      if (variants[i] == name) {
        out = i;
        return true;
      }
    }
    return r.fail_unknown_variant(name, variants, count);
  };
  if (j.is_string()) return find(j.get_ref<const std::string&>());
  if (j.is_object()) {
    if (auto key = r.duplicate_here(nullptr, 0)) return r.fail_duplicate(*key);
    if (j.size() != 1) return r.fail_length(j.size(), "a map of one variant identifier");
    auto it = j.begin();
    if (!find(it.key())) return false;
    if (!it.value().is_null()) {
      detail::StepGuard g(r, std::string_view(it.key()));
      return r.fail_type(it.value(), "unit variant");
    }
    return true;
  }
  return r.fail_type(j, "variant identifier");
}

}  // namespace vorlami::json

#pragma once
// JSON helpers of the session files and the journal. Their records hold signed process-clock readings and
// write a non-finite float as null (the saved model's documents never do either), so they are written here
// by hand with the model's number texts, and read through the model's member tables with a mapping for
// signed integers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "project/json_map.hpp"

namespace vorlami::json {

template <class S>
struct SignedMapping {
  static void write(Writer& w, const S& value, unsigned) { w.out += std::to_string(value); }
  static bool read(const nlohmann::json& j, S& out, Reader& r) {
    constexpr std::string_view name = sizeof(S) == 8 ? "i64" : "i32";
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<S>::max())) return r.fail_value(j, name);
      out = static_cast<S>(v);
      return true;
    }
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if (v < std::numeric_limits<S>::min() || v > std::numeric_limits<S>::max())
        return r.fail_value(j, name);
      out = static_cast<S>(v);
      return true;
    }
    return r.fail_type(j, name);
  }
};
template <>
struct JsonCustom<std::int64_t> : SignedMapping<std::int64_t> {};
template <>
struct JsonCustom<std::int32_t> : SignedMapping<std::int32_t> {};

}  // namespace vorlami::json

namespace vorlami::session_json {

// Writes the members of one object, pretty (two-space indent at `depth`) or compact.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, bool pretty, unsigned depth = 0)
      : w_{out, pretty, std::nullopt}, depth_(depth) {
    out += '{';
  }
  // Starts a member; the caller then appends its value with the functions below.
  ObjectWriter& key(std::string_view name) {
    if (!first_) w_.out += ',';
    first_ = false;
    if (w_.pretty) json::write_newline_indent(w_, depth_ + 1);
    json::write_name(w_, name);
    w_.out += w_.pretty ? ": " : ":";
    return *this;
  }
  // Floats: the shortest text that reads back at the value's own width; null when not finite.
  void f64(double v) {
    if (std::isfinite(v))
      json::write_f64(w_, v);
    else
      null();
  }
  void f32(float v) {
    if (std::isfinite(v))
      json::write_f32(w_, v);
    else
      null();
  }
  void i64(std::int64_t v) { w_.out += std::to_string(v); }
  void u64(std::uint64_t v) { json::write_u64(w_, v); }
  void boolean(bool v) { w_.out += v ? "true" : "false"; }
  void string(std::string_view v) { json::write_string(w_, v); }
  void name(std::string_view v) { json::write_name(w_, v); }
  void null() { w_.out += "null"; }
  // Closes the object.
  void end() {
    if (w_.pretty && !first_) json::write_newline_indent(w_, depth_);
    w_.out += '}';
  }
  json::Writer& writer() { return w_; }
  unsigned depth() const { return depth_; }

 private:
  json::Writer w_;
  unsigned depth_;
  bool first_ = true;
};

}  // namespace vorlami::session_json

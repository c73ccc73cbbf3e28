#include "platform/keyboard.hpp"

#include <glib.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "i18n/language.hpp"
#include "platform/x11_connection.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"keyboard"};

// X key code (evdev code + 8, as every X server with the evdev or libinput driver numbers them) and the key
// code of the same physical key.
constexpr std::pair<std::uint8_t, std::uint8_t> kXToKeyCode[] = {
    {9, 53},  // Escape
    {10, 18},   {11, 19},   {12, 20},   {13, 21},   {14, 23},  {15, 22},  {16, 26},  {17, 28},
    {18, 25},   {19, 29},  // 1 to 0
    {20, 27},              // minus
    {21, 24},              // equal
    {22, 51},              // BackSpace
    {23, 48},              // Tab
    {24, 12},   {25, 13},   {26, 14},   {27, 15},   {28, 17},  {29, 16},  {30, 32},  {31, 34},
    {32, 31},   {33, 35},  // q w e r t y u i o p
    {34, 33},              // bracketleft
    {35, 30},              // bracketright
    {36, 36},              // Return
    {37, 59},              // Control_L
    {38, 0},    {39, 1},    {40, 2},    {41, 3},    {42, 5},   {43, 4},   {44, 38},  {45, 40},
    {46, 37},                                                                        // a to l
    {47, 41},                                                                        // semicolon
    {48, 39},                                                                        // apostrophe
    {49, 50},                                                                        // grave
    {50, 56},                                                                        // Shift_L
    {51, 42},                                                                        // backslash
    {52, 6},    {53, 7},    {54, 8},    {55, 9},    {56, 11},  {57, 45},  {58, 46},  // z x c v b n m
    {59, 43},                                                                        // comma
    {60, 47},                                                                        // period
    {61, 44},                                                                        // slash
    {62, 60},                                                                        // Shift_R
    {63, 67},                                                                        // KP_Multiply
    {64, 58},                                                                        // Alt_L
    {65, 49},                                                                        // space
    {66, 57},                                                                        // Caps_Lock
    {67, 122},  {68, 120},  {69, 99},   {70, 118},  {71, 96},  {72, 97},  {73, 98},  {74, 100},
    {75, 101},  {76, 109},                         // F1 to F10
    {77, 71},                                      // Num_Lock, where the keypad's Clear key sits
    {79, 89},   {80, 91},   {81, 92},              // KP_7 KP_8 KP_9
    {82, 78},                                      // KP_Subtract
    {83, 86},   {84, 87},   {85, 88},              // KP_4 KP_5 KP_6
    {86, 69},                                      // KP_Add
    {87, 83},   {88, 84},   {89, 85},   {90, 82},  // KP_1 KP_2 KP_3 KP_0
    {91, 65},                                      // KP_Decimal
    {94, 10},                                      // the ISO key beside the left Shift
    {95, 103},  {96, 111},                         // F11 F12
    {104, 76},                                     // KP_Enter
    {105, 62},                                     // Control_R
    {106, 75},                                     // KP_Divide
    {108, 61},                                     // Alt_R
    {110, 115},                                    // Home
    {111, 126},                                    // Up
    {112, 116},                                    // Prior
    {113, 123},                                    // Left
    {114, 124},                                    // Right
    {115, 119},                                    // End
    {116, 125},                                    // Down
    {117, 121},                                    // Next
    {118, 114},                                    // Insert, where the Help key sits
    {119, 117},                                    // Delete
    {121, 74},  {122, 73},  {123, 72},             // Mute, volume down, volume up
    {125, 81},                                     // KP_Equal
    {133, 55},                                     // Super_L
    {134, 54},                                     // Super_R
    {191, 105}, {192, 107}, {193, 113}, {194, 106}, {195, 64}, {196, 79}, {197, 80}, {198, 90},  // F13-F20
};

constexpr std::array<std::uint8_t, 20> kFunctionKeys = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                        103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

struct Fallback {
  std::uint8_t code;
  const char* text;
};
constexpr Fallback kUsFallback[] = {
    {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},   {5, "G"},  {6, "Z"},  {7, "X"},  {8, "C"},
    {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"},  {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"},
    {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"},  {24, "="}, {25, "9"}, {26, "7"}, {27, "-"},
    {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"},  {33, "["}, {34, "I"}, {35, "P"}, {37, "L"},
    {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"},
    {47, "."}, {50, "`"}, {65, "."}, {67, "*"}, {69, "+"},
};

// Dead keys give the spacing form of their accent, as the key shows it.
constexpr std::pair<std::uint32_t, char32_t> kDeadKeys[] = {
    {XKB_KEY_dead_grave, U'`'},          {XKB_KEY_dead_acute, U'\u00B4'},
    {XKB_KEY_dead_circumflex, U'^'},     {XKB_KEY_dead_tilde, U'~'},
    {XKB_KEY_dead_macron, U'\u00AF'},    {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'},  {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_abovering, U'\u02DA'}, {XKB_KEY_dead_doubleacute, U'\u02DD'},
    {XKB_KEY_dead_caron, U'\u02C7'},     {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},
};

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string utf8_of(char32_t c) {
  char buf[8];
  const gint n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

using KeymapPtr = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using ContextPtr = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;

// Fills the character keys from a keymap: each key's unshifted keysym in the group `group_of` gives it.
template <class GroupOf>
std::vector<KeyLabel> table_from_keymap(xkb_keymap* keymap, GroupOf&& group_of) {
  std::vector<KeyLabel> table = collect_key_labels(0, 128);
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (key_name(code)) continue;
    const auto xk = x_keycode_from_key_code(code);
    if (!xk) continue;
    const xkb_layout_index_t group = group_of(*xk);
    if (group == XKB_LAYOUT_INVALID) continue;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, *xk, group, 0, &syms);
    if (n < 1) continue;
    if (auto label = label_from_keysym(syms[0])) table[code] = std::move(label);
  }
  return table;
}

std::vector<KeyLabel> layout_table(const x11::Connection& x) {
  xcb_connection_t* conn = x.get();
  if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                   nullptr)) {
    kLog.warn("the X server has no XKB extension; key labels follow a US layout");
    return collect_key_labels(0, 128);
  }
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
  ContextPtr context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
  if (device < 0 || !context) return collect_key_labels(0, 128);
  KeymapPtr keymap(xkb_x11_keymap_new_from_device(context.get(), conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
                   &xkb_keymap_unref);
  if (!keymap) return collect_key_labels(0, 128);
  // The state names the group in use now, which is the layout the user types with.
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
      xkb_x11_state_new_from_device(keymap.get(), conn, device), &xkb_state_unref);
  if (!state) return collect_key_labels(0, 128);
  return table_from_keymap(keymap.get(),
                           [&](xkb_keycode_t key) { return xkb_state_key_get_layout(state.get(), key); });
}

std::atomic<const std::vector<KeyLabel>*> g_table{nullptr};

}  // namespace

std::uint32_t key_flags_from_x_mask(std::uint16_t mask) {
  std::uint32_t flags = 0;
  if (mask & XCB_MOD_MASK_SHIFT) flags |= key_flag_shift;
  if (mask & XCB_MOD_MASK_CONTROL) flags |= key_flag_command;
  if (mask & XCB_MOD_MASK_1) flags |= key_flag_option;
  if (mask & XCB_MOD_MASK_4) flags |= key_flag_control;
  return flags;
}

std::optional<std::uint32_t> held_modifier_flags(const x11::Connection& x) {
  if (!x.get()) return std::nullopt;
  auto pointer = x11::reply(xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), x.root()), nullptr));
  if (!pointer) return std::nullopt;
  return key_flags_from_x_mask(pointer->mask);
}

std::optional<std::uint16_t> key_code_from_x(std::uint8_t x_keycode) {
  for (const auto& [x, code] : kXToKeyCode)
    if (x == x_keycode) return code;
  return std::nullopt;
}

std::optional<std::uint8_t> x_keycode_from_key_code(std::uint16_t key_code) {
  for (const auto& [x, code] : kXToKeyCode)
    if (code == key_code) return x;
  return std::nullopt;
}

std::optional<std::string_view> key_name(std::uint16_t key_code) {
  switch (key_code) {
    case 36:
    case 76:
      return "↩";
    case 48:
      return "⇥";
    case 49:
      return tr("Espace", "Space");
    case 51:
      return "⌫";
    case 53:
      return tr("Échap", "Esc");
    case 115:
      return tr("Début", "Home");
    case 116:
      return tr("Pg préc", "Page Up");
    case 117:
      return "⌦";
    case 119:
      return tr("Fin", "End");
    case 121:
      return tr("Pg suiv", "Page Down");
    case 123:
      return "←";
    case 124:
      return "→";
    case 125:
      return "↓";
    case 126:
      return "↑";
    default:
      return std::nullopt;
  }
}

std::optional<std::uint8_t> function_key_number(std::uint16_t key_code) {
  for (std::size_t i = 0; i < kFunctionKeys.size(); ++i)
    if (kFunctionKeys[i] == key_code) return static_cast<std::uint8_t>(i + 1);
  return std::nullopt;
}

KeyLabel key_label(std::uint16_t key_code) {
  if (auto name = key_name(key_code)) return std::string(*name);
  if (auto n = function_key_number(key_code)) {
    // Appended rather than "F" + ...: GCC 12 warns of an overlap, wrongly, when it inlines the insertion.
    std::string label = "F";
    label += std::to_string(*n);
    return label;
  }
  for (const auto& f : kUsFallback)
    if (f.code == key_code) return std::string(f.text);
  return std::nullopt;
}

std::vector<KeyLabel> collect_key_labels(std::uint16_t first, std::uint16_t end) {
  std::vector<KeyLabel> labels;
  for (std::uint16_t code = first; code < end; ++code) labels.push_back(key_label(code));
  return labels;
}

KeyLabel label_from_keysym(std::uint32_t keysym) {
  std::string text;
  for (const auto& [dead, accent] : kDeadKeys)
    if (dead == keysym) text = utf8_of(accent);
  if (text.empty()) {
    char buf[16];
    const int n = xkb_keysym_to_utf8(keysym, buf, sizeof buf);
    if (n <= 1) return std::nullopt;  // no text (n counts the terminating zero)
    text.assign(buf, static_cast<std::size_t>(n - 1));
  }
  if (!utf8_valid(text)) return std::nullopt;
  for (std::size_t i = 0; i < text.size();)
    if (is_control(utf8_next(text, i))) return std::nullopt;
  if (trim_white_space(text).empty()) return std::nullopt;
  std::unique_ptr<gchar, decltype(&g_free)> upper(g_utf8_strup(text.data(), static_cast<gssize>(text.size())),
                                                  &g_free);
  return std::string(upper.get());
}

std::vector<KeyLabel> build_keyboard_layout_table() {
  auto x = x11::Connection::open();
  if (!x) return collect_key_labels(0, 128);
  return layout_table(*x);
}

std::vector<KeyLabel> keyboard_layout_table_from_names(const std::string& layout,
                                                       const std::string& variant) {
  ContextPtr context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
  if (!context) return collect_key_labels(0, 128);
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), nullptr};
  KeymapPtr keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
                   &xkb_keymap_unref);
  if (!keymap) return collect_key_labels(0, 128);
  return table_from_keymap(keymap.get(), [](xkb_keycode_t) { return xkb_layout_index_t{0}; });
}

const std::vector<KeyLabel>& keyboard_layout_table() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const std::vector<KeyLabel> table = [] {
      std::vector<KeyLabel> built = build_keyboard_layout_table();
      for (std::uint16_t code = 0; code < built.size(); ++code) {
        if (key_name(code)) built[code].reset();
      }
      return built;
    }();
    g_table.store(&table, std::memory_order_release);
  });
  return *g_table.load(std::memory_order_acquire);
}

const std::vector<KeyLabel>* keyboard_layout_table_if_built() {
  return g_table.load(std::memory_order_acquire);
}

}  // namespace vorlami

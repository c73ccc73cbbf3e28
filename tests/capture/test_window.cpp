// A window for the capture tests: it fills itself with known colours that change on a fixed period (or,
// with --busy, with a grid of changing colours every 1/60 s, for the benchmark), sets the properties the
// window list reads, prints its window id on standard output once it is shown, and runs until killed.
//
// With --clock it shows the monotonic clock instead: 16 columns of equal width, black or white, the bits of
// the milliseconds (modulo 65536) from the left, most significant first, redrawn every millisecond, each
// picture in one request so that no grab sees half of one.
//
//   vorlami_test_window [--title T] [--class C] [--size WxH] [--pos X,Y] [--colours RRGGBB,...]
//                       [--period-ms P] [--busy] [--clock] [--no-pid] [--no-class] [--type utility]
//                       [--override] [--shape X,Y,W,H[,X,Y,W,H...]] [--alpha A] [--still]
//
// With --shape the window's bounding shape is the union of the given rectangles (window coordinates): the
// rest of its rectangle shows what lies below it, as a shaped window (round eyes, a clock face) does.
// With --alpha the window has a 32-bit visual with alpha, and its colours are drawn with alpha A (0-255).
// With --still it paints only when the server asks it to (an Expose), 40 ms later, as an idle program that
// wakes up for it does.

#include <poll.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r != nullptr ? r->atom : 0;
  std::free(r);
  return a;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, static_cast<std::uint32_t>(text.size()),
                      text.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Vorlami test window", klass = "VorlamiTestWindow", type;
  int width = 320, height = 240, x = 0, y = 0, period_ms = 500;
  bool busy = false, clock = false, with_pid = true, with_class = true, override_redirect = false;
  bool still = false;
  std::vector<std::uint32_t> colours = {0xff0000, 0x00ff00, 0x0000ff};
  std::vector<xcb_rectangle_t> shape;
  int alpha = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--title")
      title = next();
    else if (a == "--class")
      klass = next();
    else if (a == "--size")
      std::sscanf(next().c_str(), "%dx%d", &width, &height);
    else if (a == "--pos")
      std::sscanf(next().c_str(), "%d,%d", &x, &y);
    else if (a == "--period-ms")
      period_ms = std::atoi(next().c_str());
    else if (a == "--busy")
      busy = true;
    else if (a == "--clock")
      clock = true;
    else if (a == "--no-pid")
      with_pid = false;
    else if (a == "--no-class")
      with_class = false;
    else if (a == "--type")
      type = next();
    else if (a == "--override")
      override_redirect = true;
    else if (a == "--still")
      still = true;
    else if (a == "--alpha")
      alpha = std::atoi(next().c_str());
    else if (a == "--shape") {
      std::vector<int> v;
      std::string list = next();
      for (const char* p = list.c_str(); *p != '\0';) {
        char* end = nullptr;
        v.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
      }
      for (std::size_t k = 0; k + 3 < v.size(); k += 4)
        shape.push_back(xcb_rectangle_t{static_cast<std::int16_t>(v[k]), static_cast<std::int16_t>(v[k + 1]),
                                        static_cast<std::uint16_t>(v[k + 2]),
                                        static_cast<std::uint16_t>(v[k + 3])});
    } else if (a == "--colours") {
      colours.clear();
      std::string list = next();
      for (std::size_t p = 0; p < list.size(); p += 7)
        colours.push_back(static_cast<std::uint32_t>(std::strtoul(list.substr(p, 6).c_str(), nullptr, 16)));
    }
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (c == nullptr || xcb_connection_has_error(c)) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  if (alpha >= 0) {
    // Premultiplied, as RENDER reads a format with alpha.
    for (std::uint32_t& colour : colours) {
      std::uint32_t out = static_cast<std::uint32_t>(alpha) << 24;
      for (int shift = 0; shift < 24; shift += 8)
        out |= (((colour >> shift) & 0xffu) * static_cast<std::uint32_t>(alpha) / 255u) << shift;
      colour = out;
    }
    xcb_visualid_t visual = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && visual == 0; xcb_depth_next(&d)) {
      if (d.data->depth != 32) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0 && visual == 0; xcb_visualtype_next(&v))
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) visual = v.data->visual_id;
    }
    if (visual == 0) return 3;
    xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    std::uint32_t values[] = {0, 0, override_redirect ? 1u : 0u, XCB_EVENT_MASK_EXPOSURE, colormap};
    xcb_create_window(c, 32, w, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
  } else {
    std::uint32_t values[] = {0, override_redirect ? 1u : 0u, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
  }
  set_text(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title);
  set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  std::string cls = klass + '\0' + klass + '\0';
  if (with_class) set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
  if (with_pid) {
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  if (type == "utility") {
    xcb_atom_t t = atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &t);
  }
  if (!shape.empty()) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                         static_cast<std::uint32_t>(shape.size()), shape.data());
  }
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);
  std::printf("%u\n", w);
  std::fflush(stdout);

  xcb_pixmap_t canvas = xcb_generate_id(c);
  if (clock) {
    xcb_create_pixmap(c, screen->root_depth, canvas, w, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
  }

  const auto start = std::chrono::steady_clock::now();
  std::uint32_t seed = 12345;
  const int cols = 48, rows = 27;
  std::vector<xcb_rectangle_t> cells;
  // When the first Expose not answered yet came (the clock's epoch when none waits).
  std::chrono::steady_clock::time_point exposed{};
  const auto answer_due = [&exposed](std::chrono::steady_clock::time_point now) {
    return exposed != std::chrono::steady_clock::time_point{} &&
           now >= exposed + std::chrono::milliseconds(40);
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    if (clock) {
      const auto value = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() & 0xffff);
      for (int bit = 0; bit < 16; ++bit) {
        std::uint32_t colour = (value >> (15 - bit)) & 1u ? 0xffffff : 0x000000;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t column{static_cast<std::int16_t>(bit * width / 16), 0,
                               static_cast<std::uint16_t>((bit + 1) * width / 16 - bit * width / 16),
                               static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(c, canvas, gc, 1, &column);
      }
      xcb_copy_area(c, canvas, w, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
    } else if (busy) {
      // Every cell a new colour every frame: a screen that never stands still.
      for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
          seed = seed * 1664525u + 1013904223u;
          std::uint32_t colour = seed >> 8;
          xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
          xcb_rectangle_t cell{
              static_cast<std::int16_t>(col * width / cols), static_cast<std::int16_t>(r * height / rows),
              static_cast<std::uint16_t>(width / cols + 1), static_cast<std::uint16_t>(height / rows + 1)};
          xcb_poly_fill_rectangle(c, w, gc, 1, &cell);
        }
      }
    } else if (!still || answer_due(now)) {
      std::uint32_t colour = colours[static_cast<std::size_t>(ms / std::max(period_ms, 1)) % colours.size()];
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
      xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
      xcb_poly_fill_rectangle(c, w, gc, 1, &all);
    }
    if (answer_due(now)) exposed = {};
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_EXPOSE && exposed == std::chrono::steady_clock::time_point{})
        exposed = std::chrono::steady_clock::now();
      std::free(e);
    }
    if (xcb_connection_has_error(c)) return 0;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, clock ? 1 : busy ? 16 : 10);
  }
}

#include "ui/frame_host.hpp"

#include <epoxy/gl.h>
// GLFW after epoxy: epoxy must own the GL declarations.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "i18n/language.hpp"
#include "platform/keyboard.hpp"
#include "platform/scheduling.hpp"
#include "platform/x11_connection.hpp"
#include "platform/x11_services.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

// glfw3native.h's X11 part pulls in Xrandr's headers; the one function needed is declared here.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace vorlami {
namespace {

constexpr Logger kLog{"ui"};

// What the window shows where no widget draws: each frame is cleared to it, and the X server paints it into
// what the window shows before a frame is drawn there. It is the screens' own background, which they leave
// to the clear: a fill over the whole window costs a software GL as much as drawing all the rest.
constexpr std::uint32_t background_rgb = (std::uint32_t{palette::window_bg.r} << 16) |
                                         (std::uint32_t{palette::window_bg.g} << 8) | palette::window_bg.b;
static_assert(background_rgb == 0x111214);

FrameHost* host_of(GLFWwindow* w) {
  return static_cast<FrameHost*>(glfwGetWindowUserPointer(w));
}

// GLFW's description of its last error: the program's start-up failure message.
std::string& last_glfw_error() {
  static std::string text;
  return text;
}

void glfw_error(int code, const char* text) {
  kLog.warn("GLFW error {:#x}: {}", code, text);
  last_glfw_error() = text ? text : "";
}

// Whether ImGui has yet to settle the input of the frame just drawn: a button went down or up (a click lands
// on the frame of the release, and what it changed shows on the next), or the hovered or the active widget
// changed.
bool input_unsettled() {
  const ImGuiIO& io = ImGui::GetIO();
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
    if (io.MouseClicked[b] || io.MouseReleased[b]) return true;
  }
  const ImGuiContext& g = *GImGui;
  return g.HoveredId != g.HoveredIdPreviousFrame || g.ActiveId != g.ActiveIdPreviousFrame;
}

// Frames drawn in a row for settling alone, at most: widgets whose hover would flip every frame must not
// keep an idle window awake.
constexpr int max_settle_frames = 8;

Error glfw_failure(const char* fallback) {
  return Error(last_glfw_error().empty() ? std::string(fallback) : last_glfw_error());
}

// A 32 x 32 cursor picture drawn from strokes: a black core with a white rim, as X cursors look.
struct Stroke {
  ImVec2 a, b;
};
Image cursor_picture(std::initializer_list<Stroke> strokes,
                     std::initializer_list<std::pair<ImVec2, float>> discs) {
  Image img{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  auto distance = [](ImVec2 p, Stroke s) {
    const float vx = s.b.x - s.a.x, vy = s.b.y - s.a.y;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((p.x - s.a.x) * vx + (p.y - s.a.y) * vy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = p.x - (s.a.x + t * vx), dy = p.y - (s.a.y + t * vy);
    return std::sqrt(dx * dx + dy * dy);
  };
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const ImVec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      float d = FLT_MAX;
      for (const Stroke& s : strokes) d = std::min(d, distance(p, s) - 1.0f);
      for (const auto& [c, r] : discs) d = std::min(d, std::hypot(p.x - c.x, p.y - c.y) - r);
      std::uint8_t* px = &img.rgba[(y * 32 + x) * 4];
      if (d <= 0.0f) {
        px[0] = px[1] = px[2] = 0;
        px[3] = 255;
      } else if (d <= 1.5f) {
        px[0] = px[1] = px[2] = 255;
        px[3] = 255;
      }
    }
  }
  return img;
}

Image picture_for(CursorShape shape) {
  switch (shape) {
    case CursorShape::ResizeNwSe:
      return cursor_picture({{{8, 8}, {24, 24}},
                             {{8, 8}, {15, 8}},
                             {{8, 8}, {8, 15}},
                             {{24, 24}, {17, 24}},
                             {{24, 24}, {24, 17}}},
                            {});
    case CursorShape::ResizeNeSw:
      return cursor_picture({{{24, 8}, {8, 24}},
                             {{24, 8}, {17, 8}},
                             {{24, 8}, {24, 15}},
                             {{8, 24}, {15, 24}},
                             {{8, 24}, {8, 17}}},
                            {});
    case CursorShape::OpenHand:
      return cursor_picture({{{10, 18}, {10, 8}},
                             {{14, 16}, {14, 5}},
                             {{18, 16}, {18, 5}},
                             {{22, 17}, {22, 8}},
                             {{9, 21}, {5, 15}}},
                            {{{16, 21}, 6.0f}});
    case CursorShape::ClosedHand:
      return cursor_picture(
          {{{11, 16}, {11, 13}}, {{14, 15}, {14, 12}}, {{18, 15}, {18, 12}}, {{21, 16}, {21, 13}}},
          {{{16, 20}, 6.0f}});
    default:
      return {};
  }
}

}  // namespace

Result<std::unique_ptr<FrameHost>> FrameHost::create(const WindowOptions& options) {
  glfwSetErrorCallback(glfw_error);
  // A window manager that died left its check property behind, naming a window that is gone: GLFW 3.3 would
  // abort on it while starting.
  clear_stale_window_manager_check();
  if (!glfwInit()) {
    return std::unexpected(glfw_failure(tr("Impossible d'ouvrir l'interface graphique (pas d'écran X11 ?)",
                                           "Could not start the graphical interface (no X11 display?)")));
  }
  // The window's frames must come on time while background work (a proxy, a strip, an export) keeps the
  // processors busy: a pointer's move then wakes this thread at once rather than after another's slice.
  if (!ask_short_time_slice(std::chrono::milliseconds(1))) kLog.debug("GUI thread: default time slice");
  std::unique_ptr<FrameHost> host(new FrameHost());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  host->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!host->window_) {
    return std::unexpected(glfw_failure(
        tr("Impossible de créer la fenêtre OpenGL 3.3", "Could not create the OpenGL 3.3 window")));
  }
  glfwSetWindowUserPointer(host->window_, host.get());
  // GLFW gives its window no background: the area it gains when it grows (the editor opening over Home)
  // would show white under a window manager until the next frame is drawn at the new size.
  if (const unsigned long xid = glfwGetX11Window(host->window_); xid != 0) {
    if (auto set = set_window_background(static_cast<std::uint32_t>(xid), background_rgb); !set)
      kLog.warn("window background: {}", set.error().full());
  }
  glfwMakeContextCurrent(host->window_);
  glfwSwapInterval(0);
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
    const std::string_view name(renderer);
    host->software_gl_ = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos;
  }
  glfwGetFramebufferSize(host->window_, &host->shown_w_, &host->shown_h_);
  if (options.icon && options.icon->width > 0) {
    GLFWimage icon{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                   const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(host->window_, 1, &icon);
  }

  float sx = 1, sy = 1;
  glfwGetWindowContentScale(host->window_, &sx, &sy);
  host->pixels_per_point_ = std::max(1.0f, sx);

  IMGUI_CHECKVERSION();
  // Made current explicitly: CreateContext leaves another context current when there is one.
  host->imgui_context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(host->imgui_context_);
  ImGuiIO& io = ImGui::GetIO();
  // No imgui.ini in whatever folder the program was started from.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The kit chooses the pointer itself (GLFW 3.3 has no diagonal or hand-grab shapes).
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // The back end installs no callbacks: ours forward to it what it needs, and keep keys and characters.
  if (!ImGui_ImplGlfw_InitForOpenGL(host->window_, false)) {
    return make_error(tr("Impossible d'initialiser l'interface graphique", "Could not start the interface"));
  }
  host->imgui_glfw_ = true;
  host->install_callbacks();
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return make_error(tr("Impossible d'initialiser le rendu OpenGL", "Could not start OpenGL rendering"));
  }
  host->imgui_gl_ = true;
  // The back end makes its shaders and buffers with a font texture of ImGui's default font while the atlas
  // is still empty (a tiny build); upload_fonts replaces that texture with the program's atlas.
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
    return make_error(tr("Impossible d'initialiser le rendu OpenGL", "Could not start OpenGL rendering"));
  }
  if (!install_fonts(io, host->pixels_per_point_)) {
    return make_error(tr("Impossible de préparer les polices", "Could not prepare the fonts"));
  }
  host->upload_fonts();
  host->glyphs_ = std::make_unique<GlyphBuilder>(&FrameHost::wake);
  apply_app_style(ImGui::GetStyle());
  const double start = glfwGetTime();
  host->clock_ = [start] { return glfwGetTime() - start; };
  set_gui_wake(&post_wake);
  return host;
}

FrameHost::~FrameHost() {
  // No job wakes a window that is going away; a wake-up in progress ends first.
  set_gui_wake(nullptr);
  if (window_) glfwMakeContextCurrent(window_);
  // Everything below works on this window's ImGui context, whichever one was current.
  ImGuiContext* const previous = ImGui::GetCurrentContext();
  if (imgui_context_) ImGui::SetCurrentContext(imgui_context_);
  // Textures go while the context is still current.
  gui_.clear_textures();
  // Its build allocates through the ImGui context.
  glyphs_.reset();
  if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
  if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
  if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
  if (imgui_context_) ImGui::DestroyContext(imgui_context_);
  if (previous != imgui_context_) ImGui::SetCurrentContext(previous);
  for (GLFWcursor*& c : cursors_) {
    if (c) glfwDestroyCursor(c);
    c = nullptr;
  }
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

void FrameHost::upload_fonts() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
  font_texture_ = 0;
  GLint last_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGenTextures(1, &font_texture_);
  glBindTexture(GL_TEXTURE_2D, font_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  if (atlas.TexPixelsAlpha8 != nullptr) {
    // One byte per pixel read as white with that alpha: what ImGui's RGBA expansion would give, a quarter of
    // the upload and without the expansion.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else {
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_)));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
}

void FrameHost::install_callbacks() {
  glfwSetKeyCallback(window_, on_key);
  glfwSetCharCallback(window_, on_char);
  glfwSetScrollCallback(window_, on_scroll);
  glfwSetDropCallback(window_, on_drop);
  glfwSetWindowCloseCallback(window_, on_close);
  glfwSetWindowFocusCallback(window_, on_focus);
  glfwSetMouseButtonCallback(window_, on_mouse_button);
  glfwSetCursorPosCallback(window_, on_cursor_pos);
  glfwSetCursorEnterCallback(window_, on_cursor_enter);
}

void FrameHost::on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  FrameHost* host = host_of(w);
  if (!host) return;
  host->input_seen_ = true;
  QueuedKey queued{false, key, action, mods, 0, std::nullopt};
  std::optional<char32_t> base;
  if (const char* name = glfwGetKeyName(key, scancode)) {
    const std::string_view text(name);
    std::size_t i = 0;
    const char32_t c = utf8_next(text, i);
    if (i == text.size()) base = c;
  }
  if (const std::optional<Key> logical = key_from_glfw(key, base)) {
    KeyEvent e{*logical, action != GLFW_RELEASE, action == GLFW_REPEAT, {}};
    e.modifiers.alt = (mods & GLFW_MOD_ALT) != 0;
    e.modifiers.shift = (mods & GLFW_MOD_SHIFT) != 0;
    e.modifiers.command = (mods & GLFW_MOD_CONTROL) != 0;
    e.modifiers.control = (mods & GLFW_MOD_SUPER) != 0;
    queued.event = e;
  }
  host->key_queue_.push_back(std::move(queued));
}

void FrameHost::on_char(GLFWwindow* w, unsigned int codepoint) {
  FrameHost* host = host_of(w);
  if (!host) return;
  host->input_seen_ = true;
  host->key_queue_.push_back(QueuedKey{true, -1, 0, 0, codepoint, std::nullopt});
}

void FrameHost::on_scroll(GLFWwindow* w, double dx, double dy) {
  FrameHost* host = host_of(w);
  if (!host) return;
  host->input_seen_ = true;
  host->pending_.events.emplace_back(ScrollEvent{static_cast<float>(dx), static_cast<float>(dy)});
  ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
}

void FrameHost::on_drop(GLFWwindow* w, int count, const char** paths) {
  FrameHost* host = host_of(w);
  if (!host) return;
  host->input_seen_ = true;
  for (int i = 0; i < count; ++i) host->pending_.dropped.emplace_back(paths[i] ? paths[i] : "");
}

void FrameHost::on_close(GLFWwindow* w) {
  FrameHost* host = host_of(w);
  // The program decides (close or minimise); the close button only reports.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  if (!host) return;
  host->input_seen_ = true;
  host->pending_.close_requested = true;
}

void FrameHost::on_focus(GLFWwindow* w, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  FrameHost* host = host_of(w);
  if (!host || focused) return;
  host->input_seen_ = true;
  host->pending_.focus_lost = true;
}

void FrameHost::on_cursor_enter(GLFWwindow* w, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  if (FrameHost* host = host_of(w)) host->input_seen_ = true;
}

void FrameHost::on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  if (FrameHost* host = host_of(w)) host->input_seen_ = true;
}

void FrameHost::on_cursor_pos(GLFWwindow* w, double, double) {
  if (FrameHost* host = host_of(w)) host->input_seen_ = true;
}

namespace {

bool is_modifier(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

}  // namespace

void FrameHost::take_queued_keys() {
  ImGuiIO& io = ImGui::GetIO();
  static_assert(std::extent_v<decltype(ImGuiIO::KeysDown)> == std::tuple_size_v<decltype(keys_down_)>);
  std::optional<int> press_mods;
  while (!key_queue_.empty()) {
    QueuedKey& q = key_queue_.front();
    const bool press = !q.is_char && q.action != GLFW_RELEASE && !is_modifier(q.key);
    // The next press of a key waits for the next frame; so does an auto-repeat, for the editor's steps.
    if (press && press_mods) break;
    if (q.is_char) {
      io.AddInputCharacter(q.codepoint);
      gui_.input.events.emplace_back(TextEvent{glyph(q.codepoint)});
    } else {
      if (q.event) gui_.input.events.emplace_back(*q.event);
      if (q.key == GLFW_KEY_MENU && q.action == GLFW_PRESS) gui_.input.menu_key = true;
      const bool known = q.key >= 0 && q.key < static_cast<int>(keys_down_.size());
      if (known) keys_down_[static_cast<std::size_t>(q.key)] = q.action != GLFW_RELEASE;
      if (press) {
        press_mods = q.mods;
        // ImGui's own repeat runs on a held key; a new press starts its count again, so that a press right
        // after one shown in the last frame reads as a press, not as the key held.
        if (known && q.action == GLFW_PRESS) {
          io.KeysDown[q.key] = true;
          io.KeysDownDuration[q.key] = -1.0f;
          shown_press_ = q.key;
        }
      } else if (known && q.key != shown_press_) {
        io.KeysDown[q.key] = q.action != GLFW_RELEASE;
      }
    }
    key_queue_.pop_front();
  }
  if (!press_mods) forget_released_modifiers();
  // The modifiers as they were when the key went down, else as they are held now.
  auto held = [&](int left, int right) {
    return keys_down_[static_cast<std::size_t>(left)] || keys_down_[static_cast<std::size_t>(right)];
  };
  const int mods = press_mods.value_or(0);
  io.KeyCtrl =
      press_mods ? (mods & GLFW_MOD_CONTROL) != 0 : held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  io.KeyShift = press_mods ? (mods & GLFW_MOD_SHIFT) != 0 : held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  io.KeyAlt = press_mods ? (mods & GLFW_MOD_ALT) != 0 : held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  io.KeySuper = press_mods ? (mods & GLFW_MOD_SUPER) != 0 : held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

void FrameHost::forget_released_modifiers() {
  struct Modifier {
    int left, right;
    std::uint32_t flag;
  };
  static constexpr Modifier modifiers[] = {
      {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, key_flag_command},
      {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, key_flag_shift},
      {GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, key_flag_option},
      {GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, key_flag_control},
  };
  auto down = [&](int key) { return keys_down_[static_cast<std::size_t>(key)]; };
  // Only a modifier believed held is checked: most frames ask the server nothing.
  bool believed = false;
  for (const Modifier& m : modifiers) believed = believed || down(m.left) || down(m.right);
  if (!believed || x_failed_) return;
  if (!x_) {
    auto x = x11::Connection::open();
    if (!x) {
      kLog.warn("held modifiers cannot be checked: {}", x.error().full());
      x_failed_ = true;
      return;
    }
    x_ = std::make_unique<x11::Connection>(std::move(*x));
  }
  const std::optional<std::uint32_t> held = held_modifier_flags(*x_);
  if (!held) return;
  ImGuiIO& io = ImGui::GetIO();
  for (const Modifier& m : modifiers) {
    if ((*held & m.flag) != 0) continue;
    for (const int key : {m.left, m.right}) {
      keys_down_[static_cast<std::size_t>(key)] = false;
      if (key != shown_press_) io.KeysDown[key] = false;
    }
  }
}

void FrameHost::end_shown_press() {
  // A key shown pressed is let go after its frame when its release came with it.
  if (shown_press_ >= 0) {
    ImGui::GetIO().KeysDown[shown_press_] = keys_down_[static_cast<std::size_t>(shown_press_)];
    shown_press_ = -1;
  }
  if (!key_queue_.empty()) gui_.request_repaint();
}

namespace {
// Set by a wake-up, taken by the next frame.
std::atomic<bool> woken{false};
}  // namespace

void FrameHost::post_wake() {
  woken = true;
  glfwPostEmptyEvent();
}

void FrameHost::wake() {
  wake_gui();
}

void FrameHost::close() {
  closing_ = true;
}

bool FrameHost::wait_for_frame(std::optional<double> max_wait) {
  if (input_seen_) {
    glfwPollEvents();
    return true;
  }
  std::optional<double> wait;
  const std::optional<double> deadline = gui_.repaint_deadline();
  if (deadline) wait = std::max(0.0, *deadline - clock_());
  if (max_wait) wait = wait ? std::min(*wait, *max_wait) : *max_wait;
  if (!wait) {
    glfwWaitEvents();
  } else if (*wait <= 0) {
    glfwPollEvents();
  } else {
    glfwWaitEventsTimeout(*wait);
  }
  return input_seen_ || (deadline && *deadline <= clock_());
}

void FrameHost::update_scale() {
  float sx = 1, sy = 1;
  glfwGetWindowContentScale(window_, &sx, &sy);
  const float ppp = std::max(1.0f, sx);
  if (ppp == pixels_per_point_) return;
  // A new content scale (the window moved to another monitor): bake the fonts again, between frames.
  pixels_per_point_ = ppp;
  install_fonts(ImGui::GetIO(), pixels_per_point_);
  upload_fonts();
}

void FrameHost::run_frame(const std::function<void(Gui&)>& draw) {
  glfwMakeContextCurrent(window_);
  update_scale();
  // An atlas with the characters texts lacked was built meanwhile: it takes over between frames, and one
  // more frame follows this one, whose layout may still follow the last one's.
  const bool glyphs_added = glyphs_->swap_in(ImGui::GetIO());
  if (glyphs_added) upload_fonts();
  const bool had_input = input_seen_;
  input_seen_ = false;
  const bool had_wake = woken.exchange(false);
  gui_.begin_frame(clock_(), pixels_per_point_);
  if (glyphs_added) gui_.request_repaint();
  gui_.input = std::move(pending_);
  pending_ = FrameInput{};

  int start_w = 0, start_h = 0;
  glfwGetFramebufferSize(window_, &start_w, &start_h);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // Layout is in points: the back end gave pixels.
  if (pixels_per_point_ != 1.0f) {
    io.DisplayFramebufferScale.x *= pixels_per_point_;
    io.DisplayFramebufferScale.y *= pixels_per_point_;
    io.DisplaySize.x /= pixels_per_point_;
    io.DisplaySize.y /= pixels_per_point_;
    if (io.MousePos.x > -FLT_MAX) {
      io.MousePos.x /= pixels_per_point_;
      io.MousePos.y /= pixels_per_point_;
    }
  }
  take_queued_keys();
  hide_tab_from_imgui();
  ImGui::NewFrame();
  route_focus_input(gui_);
  draw(gui_);
  ImGui::Render();
  end_shown_press();

  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  // A frame that sized the window (a window mode, a layout) was laid out for the old size: shown, it would
  // sit in a corner of the new one. It is not shown; the next frame, at once, is laid out for the new size.
  const bool resized = start_w != fb_w || start_h != fb_h;
  const bool shown = !resized && !gui_.frame_held();
  const bool screenshot = gui_.screenshot_requested() || screenshot_owed_;
  screenshot_owed_ = !shown && screenshot;
  if (shown) {
    if ((fb_w != shown_w_ || fb_h != shown_h_) && software_gl_) {
      // Mesa's software GL reads the window's size again only at a swap: the first frame after a resize
      // would be drawn into a buffer of the old size, cut, with black bands beside it. A swap of the buffer
      // as it is shows the last frame shown once more, and the drawing below gets the new size.
      glfwSwapBuffers(window_);
    }
    shown_w_ = fb_w;
    shown_h_ = fb_h;
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(static_cast<float>(background_rgb >> 16) / 255.0f,
                 static_cast<float>((background_rgb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(background_rgb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (screenshot) read_screenshot(fb_w, fb_h);
    glfwSwapBuffers(window_);
  }

  apply_cursor(gui_.cursor());
  gui_.end_frame();
  ++frames_;
  // ImGui settles a press or a release only on the frame after the event, and shows what a click did one
  // frame later still.
  // Likewise a job's message: the frame that takes it changes the state after drawing part of the screen,
  // and the one after shows the whole change (a finished export's result view, say).
  if (had_input || had_wake) {
    settle_frames_ = 0;
    gui_.request_repaint();
  } else if (input_unsettled() && settle_frames_ < max_settle_frames) {
    ++settle_frames_;
    gui_.request_repaint();
  }
  if (resized) gui_.request_repaint();
  // Characters this frame lacked are built on the builder's thread, which wakes the loop when they are in.
  glyphs_->request();
}

void FrameHost::read_screenshot(int width, int height) {
  if (width <= 0 || height <= 0) return;
  auto image = std::make_shared<Image>();
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  image->rgba.resize(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                image->rgba.data() + static_cast<std::size_t>(y) * row);
  }
  // The window is opaque whatever alpha the drawing left behind.
  for (std::size_t i = 3; i < image->rgba.size(); i += 4) image->rgba[i] = 255;
  pending_.events.emplace_back(ScreenshotEvent{std::move(image)});
  input_seen_ = true;
}

void FrameHost::apply_cursor(CursorShape shape) {
  if (shape == shown_cursor_) return;
  shown_cursor_ = shape;
  GLFWcursor*& cursor = cursors_[static_cast<std::size_t>(shape)];
  if (!cursor) {
    switch (shape) {
      case CursorShape::Arrow:
        cursor = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
        break;
      case CursorShape::PointingHand:
        cursor = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
        break;
      case CursorShape::Text:
        cursor = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        break;
      case CursorShape::Crosshair:
        cursor = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
        break;
      case CursorShape::ResizeHorizontal:
        cursor = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        break;
      case CursorShape::ResizeVertical:
        cursor = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        break;
      default: {
        Image picture = picture_for(shape);
        GLFWimage img{static_cast<int>(picture.width), static_cast<int>(picture.height), picture.rgba.data()};
        cursor = glfwCreateCursor(&img, 16, 16);
      }
    }
  }
  glfwSetCursor(window_, cursor);
}

}  // namespace vorlami

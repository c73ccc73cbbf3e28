#include "render/frame_uniforms.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include "project/look.hpp"

namespace vorlami {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

struct Output {
  float w = 0;
  float h = 0;
  float m = 0;      // shorter side
  float scale = 0;  // m / 1080
};

// A side of 0 counts as 1, so that every value stays finite.
Output output_of(std::uint32_t width, std::uint32_t height) {
  Output o;
  o.w = static_cast<float>(std::max(width, 1u));
  o.h = static_cast<float>(std::max(height, 1u));
  o.m = std::min(o.w, o.h);
  o.scale = o.m / 1080.0f;
  return o;
}

// Frame bar height as a share of the window's width.
float bar_share(MockupKind kind) {
  switch (kind) {
    case MockupKind::None:
      return 0.0f;
    case MockupKind::MacOS:
      return 0.026f;
    case MockupKind::Browser:
      return 0.036f;
    case MockupKind::Windows:
      return 0.024f;
  }
  return 0.0f;
}

Vec4 rgb(const Color& c) {
  return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
}

void set_gradient(CompositorUniforms& u, const std::array<Color, 3>& stops, bool radial, float angle) {
  u.bg0 = rgb(stops[0]);
  u.bg1 = rgb(stops[1]);
  u.bg2 = rgb(stops[2]);
  u.bgp = {radial ? 1.0f : 0.0f, angle * degrees_to_radians, 1.0f, 0.0f};
}

void set_background(CompositorUniforms& u, const Background& background, float picture_aspect) {
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, BackgroundGradient>) {
          const BuiltinGradient& row = builtin_gradients[std::min<std::uint64_t>(b.index, 8)];
          set_gradient(u, row.stops, row.radial, row.angle);
        } else if constexpr (std::is_same_v<T, BackgroundColor>) {
          u.bg0 = rgb(b.color);
          u.bgp = {2.0f, 0.0f, 1.0f, 0.0f};
        } else if constexpr (std::is_same_v<T, BackgroundCustom>) {
          set_gradient(u, b.stops, b.radial, b.angle);
        } else {
          // A picture (user's image or wallpaper); the dark colour shows while none is loaded.
          u.bg0 = rgb(Color{20, 21, 24});
          u.bgp = {picture_aspect > 0.0f ? 3.0f : 2.0f, 0.0f, picture_aspect, 0.0f};
        }
      },
      background);
}

using Rect = std::array<float, 4>;

// A box of aspect `aspect` fitted into a region, centred along the side it does not fill.
Rect fit(float aspect, const Rect& region) {
  const float rw = region[2];
  const float rh = region[3];
  if (aspect > rw / std::max(rh, 1.0f)) {
    const float h = rw / aspect;
    return {region[0], region[1] + (rh - h) / 2.0f, rw, h};
  }
  const float w = aspect * rh;
  return {region[0] + (rw - w) / 2.0f, region[1], w, rh};
}

// The layout at recording time x: the first segment containing x in list order, else the camera style's.
CameraLayout layout_at(const Project& project, double x) {
  for (const LayoutSegment& s : project.layouts) {
    if (s.start <= x && x < s.end) return s.layout;
  }
  return project.camera.layout;
}

LayoutFrame blend(const LayoutFrame& from, const LayoutFrame& to, float e) {
  auto mix = [e](float a, float b) { return a + e * (b - a); };
  LayoutFrame out;
  for (std::size_t i = 0; i < 4; ++i) {
    out.window[i] = mix(from.window[i], to.window[i]);
    out.content[i] = mix(from.content[i], to.content[i]);
    out.camera[i] = mix(from.camera[i], to.camera[i]);
  }
  out.screen_opacity = mix(from.screen_opacity, to.screen_opacity);
  out.camera_opacity = mix(from.camera_opacity, to.camera_opacity);
  out.camera_radius = mix(from.camera_radius, to.camera_radius);
  out.camera_shadow = mix(from.camera_shadow, to.camera_shadow);
  out.zoom_share = mix(from.zoom_share, to.zoom_share);
  return out;
}

// The current geometry, with the ease-out from the previous layout after a segment boundary.
LayoutFrame current_layout(const FrameInputs& in, std::uint32_t width, std::uint32_t height, double t) {
  const CameraLayout now = layout_at(in.project, t);
  const LayoutFrame current = layout_frame(now, in, width, height, t);

  bool found = false;
  double boundary = 0.0;
  for (const LayoutSegment& s : in.project.layouts) {
    for (const double b : {s.start, s.end}) {
      if (b <= t && t - b < layout_transition_seconds && (!found || b > boundary)) {
        boundary = b;
        found = true;
      }
    }
  }
  if (!found) return current;
  const CameraLayout before = layout_at(in.project, boundary - 0.0001);
  if (before == now) return current;
  const double p = std::clamp((t - boundary) / layout_transition_seconds, 0.0, 1.0);
  const auto e = static_cast<float>(1.0 - std::pow(1.0 - p, 3.0));
  return blend(layout_frame(before, in, width, height, t), current, e);
}

// The zoom and centre of the view at time x for the content rectangle; the centre never lets the view show
// anything outside the output.
Vec4 view_at(const FrameInputs& in, const Output& o, const Rect& content, float zoom_share, double x) {
  const ViewSample v = sample_view(in.plan, x);
  const float z = in.unzoomed ? 1.0f : 1.0f + (v.zoom - 1.0f) * zoom_share;
  const float zc = std::max(z, 1.0f);
  const float lo = 0.5f / zc;
  const float hi = 1.0f - 0.5f / zc;
  const float cx = std::clamp((content[0] + content[2] * v.cx) / o.w, lo, hi);
  const float cy = std::clamp((content[1] + content[3] * v.cy) / o.h, lo, hi);
  return {z, cx, cy, 0.0f};
}

// Atlas cell hot spots, by cursor kind, of the themes drawn as a pointer.
constexpr std::array<std::array<float, 2>, 3> pointer_hot_spots{
    {{0.25f, 0.125f}, {0.5f, 0.5f}, {0.46875f, 0.125f}}};

}  // namespace

LayoutFrame layout_frame(CameraLayout layout, const FrameInputs& in, std::uint32_t width,
                         std::uint32_t height, double t) {
  const Output o = output_of(width, height);
  const Style& style = in.project.style;
  const CameraStyle& cam = in.project.camera;
  if (in.camera_size[0] <= 1) layout = CameraLayout::ScreenOnly;

  // Window aspect: the screen picture plus the frame bar above it.
  float pw = static_cast<float>(in.recording.capture_w);
  float ph = static_cast<float>(in.recording.capture_h);
  if (in.recording.crop) {
    pw = static_cast<float>((*in.recording.crop)[2]);
    ph = static_cast<float>((*in.recording.crop)[3]);
  }
  pw = std::max(pw, 2.0f);
  ph = std::max(ph, 2.0f);
  const float share = bar_share(style.mockup.kind);
  const float aspect = 1.0f / (ph / pw + share);

  const float pad = style.padding * o.m;
  const Rect area{pad, pad, std::max(o.w - 2.0f * pad, 4.0f), std::max(o.h - 2.0f * pad, 4.0f)};

  // The camera bubble slides sideways from its home corner towards the opposite one.
  const float s = cam.size * o.m;
  const float g = std::max(0.55f * pad, 0.03f * o.m);
  const bool left = cam.corner == Corner::TopLeft || cam.corner == Corner::BottomLeft;
  const bool top = cam.corner == Corner::TopLeft || cam.corner == Corner::TopRight;
  const float home_x = left ? g : o.w - s - g;
  const float home_y = top ? g : o.h - s - g;
  const float opposite_x = left ? o.w - s - g : g;
  const float a = std::clamp(sample_camera_side(in.plan, t), 0.0f, 1.0f);
  const float e = a * a * (3.0f - 2.0f * a);
  const float bubble_x = home_x + e * (opposite_x - home_x);
  const float bubble_y = home_y;
  float radius = 0.0f;
  switch (cam.shape) {
    case CameraShape::Circle:
      radius = 0.5f * s;
      break;
    case CameraShape::Rounded:
      radius = 0.2f * s;
      break;
    case CameraShape::Square:
      radius = 8.0f * o.scale;
      break;
  }
  const float shown = sample_camera_shown(in.plan, t);

  LayoutFrame f;
  switch (layout) {
    case CameraLayout::Overlay:
      f.window = fit(aspect, area);
      f.camera = {bubble_x, bubble_y, s, s};
      f.screen_opacity = 1.0f;
      f.camera_opacity = shown;
      f.camera_radius = radius;
      f.camera_shadow = 28.0f * o.scale;
      f.zoom_share = 1.0f;
      break;
    case CameraLayout::ScreenOnly:
      f.window = fit(aspect, area);
      f.camera = {bubble_x + s / 4.0f, bubble_y + s / 4.0f, s / 2.0f, s / 2.0f};
      f.screen_opacity = 1.0f;
      f.camera_opacity = 0.0f;
      f.camera_radius = radius / 2.0f;
      f.camera_shadow = 0.0f;
      f.zoom_share = 1.0f;
      break;
    case CameraLayout::CameraOnly: {
      const Rect w = fit(aspect, area);
      f.window = {w[0] + 0.05f * w[2], w[1] + 0.05f * w[3], 0.9f * w[2], 0.9f * w[3]};
      f.camera = {0.0f, 0.0f, o.w, o.h};
      f.screen_opacity = 0.0f;
      f.camera_opacity = 1.0f;
      f.camera_radius = 0.0f;
      f.camera_shadow = 0.0f;
      f.zoom_share = 0.0f;
      break;
    }
    case CameraLayout::Split: {
      const float q = std::max(0.6f * pad, 0.02f * o.m) / 2.0f;
      if (o.w >= o.h) {
        // Landscape: the screen on the left, the camera beside it with the window's top and height.
        f.window = fit(aspect, {pad, pad, 0.64f * o.w - pad - q, o.h - 2.0f * pad});
        f.camera = {0.64f * o.w + q, f.window[1], o.w - 0.64f * o.w - q - pad, f.window[3]};
      } else {
        // Portrait: the screen above, the camera below with the window's left edge and width.
        f.window = fit(aspect, {pad, pad, o.w - 2.0f * pad, 0.56f * o.h - pad - q});
        f.camera = {f.window[0], 0.56f * o.h + q, f.window[2], o.h - 0.56f * o.h - q - pad};
      }
      f.screen_opacity = 1.0f;
      f.camera_opacity = 1.0f;
      f.camera_radius = o.scale * style.radius;
      f.camera_shadow = 30.0f * o.scale;
      f.zoom_share = 0.0f;
      break;
    }
  }
  const float bar = share * f.window[2];
  f.content = {f.window[0], f.window[1] + bar, f.window[2], std::max(f.window[3] - bar, 1.0f)};
  return f;
}

CompositorUniforms frame_uniforms(const FrameInputs& in, std::uint32_t width, std::uint32_t height,
                                  double t) {
  const Output o = output_of(width, height);
  const Project& project = in.project;
  const Style& style = project.style;
  CompositorUniforms u;
  u.out_size = {o.w, o.h, 0.0f, 0.0f};
  set_background(u, style.background, in.background_aspect);

  const LayoutFrame f = current_layout(in, width, height, t);
  const Rect& c = f.content;
  u.srect = {f.window[0] / o.w, f.window[1] / o.h, f.window[2] / o.w, f.window[3] / o.h};
  u.crect = {c[0] / o.w, c[1] / o.h, c[2] / o.w, c[3] / o.h};
  if (style.mockup.kind != MockupKind::None) u.chrome = {1.0f, f.window[2], c[1] - f.window[1], 0.0f};
  u.sparams = {o.scale * style.radius, f.screen_opacity, style.inset ? 5.0f * o.scale : 0.0f, 0.28f};
  u.scrop = {0.0f, 0.0f, 1.0f, 1.0f};
  const float sigma = style.shadow;
  u.shadow = {16.0f * o.scale * sigma, o.scale * (52.0f * sigma + 18.0f), 0.7f * sigma, 0.0f};

  u.view = view_at(in, o, c, f.zoom_share, t);

  // Hidden areas: the first four active ones in list order.
  std::size_t masks = 0;
  for (const BlurMask& mask : project.masks) {
    if (masks == 4) break;
    if (!(mask.start <= t && t < mask.end)) continue;
    Vec4* rects[] = {&u.mask0, &u.mask1, &u.mask2, &u.mask3};
    *rects[masks] = {mask.rect[0], mask.rect[1], mask.rect[2], mask.rect[3]};
    u.maskp[masks] = mask.mode == MaskMode::Blur ? 1.0f : 2.0f;
    ++masks;
  }

  // View motion blur: the view a moment earlier, when it moved enough to show.
  float blur = 0.0f;
  if (!in.unzoomed) {
    const float amount = std::max(project.effects.motion_blur, 0.0f);
    if (amount > 0.01f) blur = std::min(amount, 1.0f);  // a NaN amount stays off
  }
  if (blur > 0.0f) {
    const double earlier = std::max(t - 0.033 * blur, 0.0);
    const Vec4 prev = view_at(in, o, c, f.zoom_share, earlier);
    const float z = u.view[0];
    const float moved =
        std::abs(z - prev[0]) / z + z * (std::abs(u.view[1] - prev[1]) + std::abs(u.view[2] - prev[2]));
    if (moved > 0.0015f) u.vprev = {prev[0], prev[1], prev[2], 1.0f};
  }

  // Cursor, with its press pulse, click ripple and trail.
  const CursorStyle& cs = project.cursor;
  const SampledCursor cur = sample_cursor_track(in.plan, t);
  if (f.screen_opacity > 0.01f && cur.alpha > 0.0f && cs.show) {
    auto to_output = [&](float x, float y) -> std::array<float, 2> {
      return {(c[0] + c[2] * x) / o.w, (c[1] + c[3] * y) / o.h};
    };
    const auto pos = to_output(cur.x, cur.y);
    float size = 0.046f * c[3] * cs.size;

    const auto& clicks = in.plan.clicks;
    const auto after = std::upper_bound(clicks.begin(), clicks.end(), t,
                                        [](double time, const Click& k) { return time < k.t; });
    if (after != clicks.begin()) {
      const Click& click = *(after - 1);
      const double age = t - click.t;
      if (age < 0.22) {
        // The cursor shrinks to 84 per cent at 0.11 s and comes back.
        size *= static_cast<float>(1.0 + 0.16 * std::sin(-std::numbers::pi * age / 0.22));
      }
      if (age < 0.55 && cs.click_effect == ClickEffect::Ripple) {
        const double p = std::clamp(age / 0.55, 0.0, 1.0);
        const auto e = static_cast<float>(1.0 - std::pow(1.0 - p, 3.0));
        const auto at = to_output(click.x, click.y);
        u.ripple = {at[0], at[1], (0.18f + 0.75f * e) * size,
                    static_cast<float>(0.5 * (1.0 - age / 0.55)) * cur.alpha};
      }
    }

    const auto theme = static_cast<std::size_t>(cs.theme);
    const bool pointer = cs.theme == CursorTheme::Mac || cs.theme == CursorTheme::Light;
    const std::size_t kind = pointer ? static_cast<std::size_t>(cur.kind) : 0;
    const std::size_t cell = 3 * theme + kind;
    u.catlas = {static_cast<float>(cell) / 12.0f, 0.0f, 1.0f / 12.0f, 1.0f};
    const std::array<float, 2> hot = pointer ? pointer_hot_spots[kind] : std::array<float, 2>{0.5f, 0.5f};
    u.chot = {hot[0], hot[1], 0.0f, 0.0f};
    u.cursor = {pos[0], pos[1], size, f.screen_opacity * cur.alpha};

    if (blur > 0.0f) {
      const SampledCursor before = sample_cursor_track(in.plan, std::max(t - 0.045 * blur, 0.0));
      const auto prev = to_output(before.x, before.y);
      const float dx = (prev[0] - pos[0]) * o.w;
      const float dy = (prev[1] - pos[1]) * o.h;
      if (std::sqrt(dx * dx + dy * dy) > 3.0f) u.cprev = {prev[0], prev[1], 1.0f, 0.0f};
    }
  }

  // Camera, cropped to fill its rectangle.
  if (in.camera_size[0] > 1 && f.camera_opacity > 0.001f) {
    const float ca =
        static_cast<float>(in.camera_size[0]) / static_cast<float>(std::max(in.camera_size[1], 1u));
    const float ra = f.camera[2] / std::max(f.camera[3], 1.0f);
    float x0 = 0.0f;
    float y0 = 0.0f;
    float cw = 1.0f;
    float ch = 1.0f;
    if (ca > ra) {
      x0 = (1.0f - ra / ca) / 2.0f;
      cw = ra / ca;
    } else {
      y0 = (1.0f - ca / ra) / 2.0f;
      ch = ca / ra;
    }
    if (project.camera.mirror) {
      x0 += cw;
      cw = -cw;
    }
    u.camrect = {f.camera[0] / o.w, f.camera[1] / o.h, f.camera[2] / o.w, f.camera[3] / o.h};
    u.camp = {f.camera_radius, f.camera_opacity,
              f.camera_shadow > 0.0f ? 1.5f * std::max(o.scale, 0.5f) : 0.0f, f.camera_shadow};
    u.camcrop = {x0, y0, cw, ch};
  }

  // Logo.
  if (style.overlay && in.logo_loaded) {
    const Overlay& logo = *style.overlay;
    const float pad = style.padding * o.m;
    const float lw = std::clamp(logo.size, 0.03f, 0.6f) * o.w;
    const float lh = lw / std::max(in.logo_aspect, 0.05f);
    const float mo = std::max(0.5f * pad, 0.03f * o.m);
    const bool left = logo.corner == Corner::TopLeft || logo.corner == Corner::BottomLeft;
    const bool top = logo.corner == Corner::TopLeft || logo.corner == Corner::TopRight;
    const float x = left ? mo : o.w - lw - mo;
    const float y = top ? mo : o.h - lh - mo;
    u.ovrect = {x / o.w, y / o.h, lw / o.w, lh / o.h};
    u.ovp = {std::clamp(logo.opacity, 0.0f, 1.0f), 0.0f, 0.0f, 0.0f};
  }
  return u;
}

}  // namespace vorlami

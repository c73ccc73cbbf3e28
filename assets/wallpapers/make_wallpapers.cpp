// Draws the nine built-in wallpapers (2560 x 1440 JPEG) of the background picker, in the order of the
// wallpaper table: Fjord, Aurora, Summit, Cliffs, Valley, Sunset, Prism, Waves, Bubbles.
//
// Usage: make_wallpapers OUTPUT_FOLDER   (writes wallpaper-0.jpg ... wallpaper-8.jpg)
//
// Every picture is computed from fixed numbers with integer-hash noise, so the same build makes the same
// files. The build runs this once and links the pictures into the program; nothing is committed.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int W = 2560;
constexpr int H = 1440;
constexpr float kAspect = static_cast<float>(W) / static_cast<float>(H);

struct Rgb {
  float r = 0, g = 0, b = 0;  // 0..255
};

Rgb operator+(Rgb a, Rgb b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Rgb operator*(Rgb a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}

Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
float clamp01(float x) {
  return std::clamp(x, 0.0f, 1.0f);
}
float smooth(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// Colour ramp through evenly spaced stops, t in 0..1.
Rgb ramp(std::initializer_list<Rgb> stops, float t) {
  const std::vector<Rgb> s(stops);
  const float x = clamp01(t) * static_cast<float>(s.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(x), s.size() - 2);
  return mix(s[i], s[i + 1], x - static_cast<float>(i));
}

std::uint32_t hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

float rnd(int i, int seed) {
  return static_cast<float>(
             hash(static_cast<std::uint32_t>(i) * 0x9E3779B9U ^ hash(static_cast<std::uint32_t>(seed)))) /
         4294967296.0f;
}

float rnd2(int x, int y, int seed) {
  return rnd(x * 7919 + y * 104729, seed);
}

float noise1(float x, int seed) {
  const float fl = std::floor(x);
  const int i = static_cast<int>(fl);
  const float f = x - fl;
  const float s = f * f * (3.0f - 2.0f * f);
  return rnd(i, seed) + (rnd(i + 1, seed) - rnd(i, seed)) * s;
}

float noise2(float x, float y, int seed) {
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  const float tx = x - fx;
  const float ty = y - fy;
  const float sx = tx * tx * (3.0f - 2.0f * tx);
  const float sy = ty * ty * (3.0f - 2.0f * ty);
  const float a = rnd2(ix, iy, seed) + (rnd2(ix + 1, iy, seed) - rnd2(ix, iy, seed)) * sx;
  const float b = rnd2(ix, iy + 1, seed) + (rnd2(ix + 1, iy + 1, seed) - rnd2(ix, iy + 1, seed)) * sx;
  return a + (b - a) * sy;
}

// Fractal sums, 0..1 on average around 0.5.
float fbm1(float x, int seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise1(x, seed + o * 31);
    norm += amp;
    x *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

float fbm2(float x, float y, int seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise2(x, y, seed + o * 31);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

struct Canvas {
  std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(W) * H);
  Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * W + x]; }

  // Calls f(u, v) for every pixel centre: u across 0..1, v down 0..1.
  void fill(const std::function<Rgb(float, float)>& f) {
    for (int y = 0; y < H; ++y) {
      const float v = (static_cast<float>(y) + 0.5f) / H;
      for (int x = 0; x < W; ++x) at(x, y) = f((static_cast<float>(x) + 0.5f) / W, v);
    }
  }

  // A soft disc in pixel units: `alpha` inside, fading over `soft` pixels at its edge, a brighter rim.
  void disc(float cx, float cy, float r, Rgb colour, float alpha, float soft, float rim) {
    const int x0 = std::max(0, static_cast<int>(cx - r - soft));
    const int x1 = std::min(W - 1, static_cast<int>(cx + r + soft));
    const int y0 = std::max(0, static_cast<int>(cy - r - soft));
    const int y1 = std::min(H - 1, static_cast<int>(cy + r + soft));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
        const float cover = 1.0f - smooth(r - soft, r + soft, d);
        if (cover <= 0.0f) continue;
        const float edge = smooth(r * 0.7f, r, d) * rim;
        Rgb& p = at(x, y);
        p = mix(p, colour, cover * alpha);
        p = mix(p, Rgb{255, 255, 255}, cover * edge);
      }
    }
  }
};

// A mountain range: the ridge's height above the bottom (fraction of the height) at u.
float ridge(float u, float base, float amp, float freq, int seed, int octaves = 6) {
  return base + amp * (fbm1(u * freq, seed, octaves) - 0.5f) * 2.0f;
}

// Sharper ridges for rocky peaks: folded noise.
float sharp_ridge(float u, float base, float amp, float freq, int seed) {
  float sum = 0, a = 0.5f, f = freq;
  for (int o = 0; o < 6; ++o) {
    sum += a * (1.0f - std::fabs(noise1(u * f, seed + o * 13) * 2.0f - 1.0f));
    f *= 2.1f;
    a *= 0.5f;
  }
  return base + amp * (sum - 0.5f);
}

void fjord(Canvas& c) {
  const float horizon = 0.64f;
  const Rgb sky_top{118, 158, 186}, sky_low{214, 224, 226};
  const Rgb layers[] = {{158, 184, 200}, {122, 156, 178}, {88, 128, 156}, {63, 102, 130}, {40, 72, 96}};
  auto land = [&](float u, float v) {
    Rgb col = mix(sky_top, sky_low, smooth(0.0f, horizon, v));
    // A few soft clouds.
    const float cloud =
        smooth(0.55f, 0.8f, fbm2(u * 3.0f * kAspect, v * 9.0f, 11, 5)) * (1.0f - smooth(0.1f, 0.5f, v));
    col = mix(col, Rgb{240, 244, 246}, cloud * 0.55f);
    for (int i = 0; i < 5; ++i) {
      const float k = static_cast<float>(i);
      // Far ranges low and gentle, near ones high on the sides (the fjord's walls).
      const float side = std::pow(std::fabs(u - 0.52f) * 2.0f, 2.2f) * (0.03f + 0.035f * k);
      const float top = horizon - ridge(u, 0.07f + 0.022f * k, 0.05f + 0.012f * k, 3.0f + k, 100 + i) - side;
      if (v > top) {
        const float shade = smooth(top, horizon, v) * 0.25f;
        col = mix(layers[i], layers[i] * 0.75f, shade);
        // Haze on the far ranges.
        col = mix(col, sky_low, 0.18f * (4.0f - k) / 4.0f);
      }
    }
    return col;
  };
  c.fill([&](float u, float v) {
    if (v < horizon) return land(u, v);
    // Calm water: a rippled mirror of the land, darker and bluer with depth.
    const float depth = (v - horizon) / (1.0f - horizon);
    const float ripple = 0.003f * std::sin(v * 900.0f + 6.0f * fbm1(u * 20.0f, 7, 3)) * (0.3f + depth);
    Rgb mirrored = land(std::clamp(u + ripple, 0.0f, 1.0f), std::max(0.0f, 2.0f * horizon - v));
    const Rgb water{22, 48, 66};
    mirrored = mix(mirrored * 0.82f, water, 0.25f + 0.55f * depth);
    const float glint = smooth(0.72f, 0.9f, fbm2(u * 60.0f, v * 400.0f, 3, 3)) * (1.0f - depth) * 0.25f;
    return mix(mirrored, Rgb{230, 238, 240}, glint);
  });
}

void aurora(Canvas& c) {
  const Rgb top{6, 10, 28}, mid{10, 28, 52}, low{18, 52, 66};
  c.fill([&](float u, float v) {
    Rgb col = ramp({top, mid, low}, v / 0.8f);
    // Stars, sparser near the horizon.
    const int sx = static_cast<int>(u * W / 3.0f), sy = static_cast<int>(v * H / 3.0f);
    const float s = rnd2(sx, sy, 5);
    if (s > 0.9965f) col = mix(col, Rgb{235, 240, 255}, (s - 0.9965f) / 0.0035f * (1.0f - v));
    // Curtains: bright lower edges along wavy lines, rays rising above them.
    for (int b = 0; b < 3; ++b) {
      const float fb = static_cast<float>(b);
      const float centre = 0.30f + 0.12f * fb + 0.07f * std::sin(u * (4.0f + fb) + fb * 2.1f) +
                           0.06f * (fbm1(u * 3.0f, 40 + b, 4) - 0.5f);
      const float d = v - centre;
      const float below = std::exp(-d * d / 0.0012f);
      const float above = d < 0 ? std::exp(d / (0.10f + 0.05f * fb)) : 0.0f;
      const float rays = 0.55f + 0.45f * fbm1(u * 90.0f + fb * 17.0f, 60 + b, 3);
      const float glow = (0.9f * below + 0.6f * above * rays) * (0.55f + 0.45f * fbm1(u * 5.0f, 80 + b, 3));
      const Rgb tint = mix(Rgb{70, 255, 160}, Rgb{150, 90, 255}, clamp01(-d * 5.0f) * (0.4f + 0.3f * fb));
      col = col + tint * (glow * (0.55f - 0.1f * fb));
    }
    // Hills against the sky.
    const float hill = 1.0f - ridge(u, 0.16f, 0.05f, 4.0f, 90);
    if (v > hill) col = mix(Rgb{4, 10, 16}, Rgb{8, 20, 26}, smooth(hill, 1.0f, v));
    return col;
  });
}

void summit(Canvas& c) {
  c.fill([&](float u, float v) {
    Rgb col = ramp({{74, 112, 168}, {160, 170, 196}, {246, 206, 176}}, v / 0.7f);
    // The peak: a tall ridge around one point, rough on its flanks.
    const float dx = u - 0.56f;
    const float peak = 0.84f - 1.15f * std::fabs(dx) - 0.35f * dx * dx +
                       0.05f * (sharp_ridge(u, 0.0f, 1.0f, 7.0f, 21) - 0.2f);
    const float top = 1.0f - peak;
    if (v > top) {
      // Lit west face, shaded east face, snow on the upper part with streaks.
      const float lit = 1.0f - 0.45f * smooth(-0.08f, 0.08f, dx + 0.05f * (fbm1(v * 14.0f, 35, 4) - 0.5f));
      const float streak = fbm2(u * 70.0f, v * 14.0f, 33, 4);
      const float snowline = 0.42f + 0.08f * (fbm1(u * 12.0f, 34, 4) - 0.5f);
      const float snow = 1.0f - smooth(snowline - 0.03f, snowline + 0.03f, v - 0.25f * (streak - 0.5f));
      Rgb rock = mix(Rgb{72, 78, 96}, Rgb{118, 116, 128}, streak) * lit;
      Rgb ice = mix(Rgb{196, 208, 228}, Rgb{255, 246, 238}, streak) * (0.8f + 0.2f * lit);
      col = mix(rock, ice, snow);
      col = mix(col, Rgb{190, 176, 190}, 0.15f);
    }
    // Foreground ranges.
    const float near = 1.0f - ridge(u, 0.2f, 0.05f, 5.0f, 25);
    if (v > near) col = mix(Rgb{52, 58, 82}, Rgb{30, 34, 52}, smooth(near, 1.0f, v));
    const float nearest = 1.0f - ridge(u, 0.09f, 0.04f, 3.0f, 26);
    if (v > nearest) col = Rgb{22, 24, 38};
    return col;
  });
}

void cliffs(Canvas& c) {
  const float horizon = 0.5f;
  c.fill([&](float u, float v) {
    Rgb col;
    if (v < horizon) {
      col = ramp({{96, 150, 196}, {176, 206, 222}, {236, 226, 206}}, v / horizon);
    } else {
      const float depth = (v - horizon) / (1.0f - horizon);
      col = ramp({{62, 128, 150}, {36, 98, 120}, {22, 70, 92}}, depth);
      const float foam = smooth(0.7f, 0.85f, fbm2(u * 30.0f, v * 160.0f, 44, 4)) * (0.4f + 0.6f * depth);
      col = mix(col, Rgb{220, 236, 236}, foam * 0.35f);
    }
    // The cliff: a wall from the left, its edge wandering, its face banded in strata.
    const float edge = 0.30f + 0.22f * v * v + 0.05f * (fbm1(v * 8.0f, 50, 5) - 0.5f);
    const float top = 0.20f + 0.06f * (fbm1(u * 4.0f, 51, 5) - 0.5f) + 0.1f * u;
    if (u < edge && v > top) {
      const float strata = fbm2(u * 8.0f, v * 60.0f, 52, 4);
      const float light = 0.65f + 0.35f * smooth(edge - 0.12f, edge, u);
      col = mix(Rgb{181, 96, 58}, Rgb{232, 176, 122}, strata) * light;
      col = mix(col, Rgb{92, 42, 30}, smooth(top, 1.0f, v) * 0.45f);
      if (v < top + 0.025f) col = mix(Rgb{120, 140, 80}, col, smooth(top, top + 0.025f, v));  // grass
    }
    // A second, farther headland on the right.
    const float rise = smooth(0.6f, 0.95f, u);
    const float far_top = horizon - rise * (0.12f + 0.02f * (fbm1(u * 6.0f, 53, 4) - 0.5f));
    if (rise > 0.0f && v > far_top && v < horizon) {
      col = mix(Rgb{176, 150, 140}, Rgb{140, 110, 100}, smooth(far_top, horizon, v));
    }
    return col;
  });
}

void valley(Canvas& c) {
  const Rgb hills[] = {{188, 206, 184}, {157, 184, 160}, {118, 150, 122},
                       {79, 111, 90},   {52, 80, 62},    {34, 53, 43}};
  c.fill([&](float u, float v) {
    Rgb col = ramp({{150, 190, 214}, {206, 224, 226}, {240, 236, 214}}, v / 0.55f);
    const float cloud =
        smooth(0.55f, 0.78f, fbm2(u * 2.5f * kAspect, v * 7.0f, 61, 5)) * (1.0f - smooth(0.1f, 0.45f, v));
    col = mix(col, Rgb{250, 250, 246}, cloud * 0.7f);
    for (int i = 0; i < 6; ++i) {
      const float k = static_cast<float>(i);
      const float top = 0.42f + 0.085f * k + 0.05f * std::sin(u * (2.0f + 0.7f * k) * 3.14159f + k * 1.3f) +
                        0.02f * (fbm1(u * 6.0f, 70 + i, 4) - 0.5f) - 0.04f * std::cos((u - 0.5f) * 3.0f);
      if (v > top) {
        col = mix(hills[i], hills[i] * 0.85f, smooth(top, top + 0.25f, v));
        // Light along each hill's crest.
        col = mix(col, Rgb{230, 236, 200}, (1.0f - smooth(top, top + 0.012f, v)) * 0.25f);
      }
    }
    return col;
  });
}

void sunset(Canvas& c) {
  const float horizon = 0.66f;
  const float sun_u = 0.5f, sun_v = 0.56f, sun_r = 0.085f;
  c.fill([&](float u, float v) {
    Rgb col;
    const float du = (u - sun_u) * kAspect;
    if (v < horizon) {
      col = ramp({{58, 38, 92}, {168, 72, 108}, {244, 132, 96}, {252, 196, 120}}, v / horizon);
      const float d = std::hypot(du, v - sun_v);
      col = col + Rgb{255, 170, 90} * (0.5f * std::exp(-d * d / 0.02f));
      if (d < sun_r) col = mix(col, Rgb{255, 236, 190}, smooth(sun_r, sun_r - 0.004f, d));
      const float band =
          smooth(0.6f, 0.75f, fbm2(u * 2.0f * kAspect, v * 18.0f, 81, 4)) * smooth(0.15f, 0.5f, v);
      col = mix(col, Rgb{120, 50, 90}, band * 0.45f);
    } else {
      const float depth = (v - horizon) / (1.0f - horizon);
      col = ramp({{200, 96, 92}, {98, 46, 82}, {36, 20, 48}}, depth);
      // The sun's path on the water, broken by waves.
      const float column = std::exp(-du * du / (0.004f + 0.03f * depth));
      const float waves = smooth(0.45f, 0.7f, fbm2(u * 40.0f, v * 300.0f, 82, 3));
      col = mix(col, Rgb{255, 210, 150}, column * waves * (1.0f - 0.6f * depth));
    }
    // Dark headlands left and right.
    const float rise =
        0.16f * std::pow(smooth(0.4f, 0.0f, u), 1.5f) + 0.11f * std::pow(smooth(0.62f, 1.0f, u), 1.5f);
    const float land = horizon - rise * (1.0f + 0.25f * (fbm1(u * 9.0f, 83, 4) - 0.5f));
    if (rise > 0.0005f && v > land && v <= horizon) col = Rgb{40, 20, 42};
    return col;
  });
}

void prism(Canvas& c) {
  // Low-poly facets on a jittered grid, crossed by a band of split light.
  constexpr int cols = 24, rows = 14;
  auto vert = [&](int i, int j) {
    const float jx = (i == 0 || i == cols) ? 0.0f : (rnd2(i, j, 91) - 0.5f) * 0.7f;
    const float jy = (j == 0 || j == rows) ? 0.0f : (rnd2(i, j, 92) - 0.5f) * 0.7f;
    return std::pair<float, float>{(static_cast<float>(i) + jx) / cols, (static_cast<float>(j) + jy) / rows};
  };
  auto inside = [](float px, float py, std::pair<float, float> a, std::pair<float, float> b,
                   std::pair<float, float> c2) {
    auto side = [&](std::pair<float, float> p, std::pair<float, float> q) {
      return (q.first - p.first) * (py - p.second) - (q.second - p.second) * (px - p.first);
    };
    const float d1 = side(a, b), d2 = side(b, c2), d3 = side(c2, a);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
  };
  c.fill([&](float u, float v) {
    const int ci = static_cast<int>(u * cols), cj = static_cast<int>(v * rows);
    float cu = u, cv = v;  // the facet's centre, for flat shading
    int id = 0;
    for (int j = std::max(0, cj - 1); j <= std::min(rows - 1, cj + 1); ++j) {
      for (int i = std::max(0, ci - 1); i <= std::min(cols - 1, ci + 1); ++i) {
        const auto a = vert(i, j), b = vert(i + 1, j), d = vert(i, j + 1), e = vert(i + 1, j + 1);
        const bool flip = ((i + j) & 1) != 0;
        const std::pair<float, float> t1[3] = {a, b, flip ? d : e};
        const std::pair<float, float> t2[3] = {flip ? b : a, e, d};
        for (int t = 0; t < 2; ++t) {
          const auto* tri = t == 0 ? t1 : t2;
          if (inside(u, v, tri[0], tri[1], tri[2])) {
            cu = (tri[0].first + tri[1].first + tri[2].first) / 3.0f;
            cv = (tri[0].second + tri[1].second + tri[2].second) / 3.0f;
            id = (j * cols + i) * 2 + t;
          }
        }
      }
    }
    const float shade = 0.8f + 0.35f * rnd(id, 93);
    Rgb col = ramp({{30, 22, 68}, {44, 40, 110}, {24, 70, 120}, {20, 40, 72}}, 0.6f * cu + 0.4f * cv) * shade;
    // The light band runs diagonally; across it the colour walks through the spectrum.
    const float across = (cu * kAspect * 0.55f + cv * 0.84f - 0.95f) / 0.22f;
    if (std::fabs(across) < 1.0f) {
      const float hue = (across + 1.0f) * 0.5f;
      const Rgb spectrum = ramp(
          {{255, 80, 110}, {255, 170, 60}, {250, 240, 90}, {80, 230, 150}, {70, 170, 255}, {150, 100, 255}},
          hue);
      col = mix(col, spectrum * shade, 0.75f * (1.0f - across * across));
    }
    const float glow = std::exp(-std::pow((u * kAspect * 0.55f + v * 0.84f - 0.95f) / 0.35f, 2.0f));
    return col + Rgb{60, 50, 90} * (0.35f * glow);
  });
}

void waves(Canvas& c) {
  constexpr int n = 8;
  c.fill([&](float u, float v) {
    Rgb col = ramp({{180, 224, 230}, {120, 190, 210}}, v);
    for (int i = 0; i < n; ++i) {
      const float k = static_cast<float>(i);
      const float base = 0.18f + 0.105f * k;
      const float top = base + 0.035f * std::sin(u * (5.0f + 0.8f * k) + k * 1.7f) +
                        0.012f * std::sin(u * (13.0f + 2.0f * k) + k * 0.6f);
      if (v > top) {
        const Rgb layer = ramp({{90, 190, 200}, {40, 130, 170}, {24, 72, 128}, {14, 30, 70}}, k / (n - 1));
        col = mix(layer, layer * 0.8f, smooth(top, top + 0.12f, v));
        col = mix(col, Rgb{235, 250, 250}, (1.0f - smooth(top, top + 0.006f, v)) * 0.5f);  // crest
      } else if (v > top - 0.02f && i > 0) {
        col = col * (1.0f - 0.25f * smooth(top - 0.02f, top, v));  // shadow cast on the layer behind
      }
    }
    return col;
  });
}

void bubbles(Canvas& c) {
  c.fill([&](float u, float v) {
    const float t = clamp01(0.55f * u + 0.45f * v);
    return ramp({{40, 20, 90}, {96, 46, 150}, {200, 80, 140}, {250, 150, 120}}, t);
  });
  for (int i = 0; i < 70; ++i) {
    const float x = rnd(i, 101) * W;
    const float y = rnd(i, 102) * H;
    const float big = rnd(i, 103);
    const float r = 30.0f + big * big * 240.0f;
    const float t = clamp01(0.55f * x / W + 0.45f * y / H);
    const Rgb tint =
        ramp({{130, 170, 255}, {255, 170, 220}, {255, 220, 170}}, clamp01(t + 0.3f * (rnd(i, 104) - 0.5f)));
    const float alpha = 0.10f + 0.22f * rnd(i, 105);
    const float soft = 1.5f + (1.0f - big) * 1.5f + (rnd(i, 106) > 0.7f ? r * 0.25f : 0.0f);
    c.disc(x, y, r, tint, alpha, soft, 0.18f);
  }
}

bool save(Canvas& c, const std::string& path, int seed) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, W, H);
  if (pixbuf == nullptr) return false;
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const Rgb p = c.at(x, y);
      // Half a level of noise keeps the smooth gradients free of bands.
      const float dither = rnd2(x, y, seed) - 0.5f;
      guchar* out = data + y * stride + x * 3;
      out[0] = static_cast<guchar>(std::clamp(std::lround(p.r + dither), 0L, 255L));
      out[1] = static_cast<guchar>(std::clamp(std::lround(p.g + dither), 0L, 255L));
      out[2] = static_cast<guchar>(std::clamp(std::lround(p.b + dither), 0L, 255L));
    }
  }
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "88", nullptr);
  if (error != nullptr) {
    std::fprintf(stderr, "make_wallpapers: %s: %s\n", path.c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(pixbuf);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_wallpapers OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  void (*const painters[])(Canvas&) = {fjord, aurora, summit, cliffs, valley, sunset, prism, waves, bubbles};
  // One thread per picture: each is independent of the others, so the result does not depend on the order.
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int index = 0; index < 9; ++index) {
    threads.emplace_back([&, index] {
      auto canvas = std::make_unique<Canvas>();
      painters[index](*canvas);
      const std::string path = folder + "/wallpaper-" + std::to_string(index) + ".jpg";
      if (!save(*canvas, path, 1000 + index)) ok = false;
    });
  }
  for (auto& t : threads) t.join();
  return ok ? 0 : 1;
}

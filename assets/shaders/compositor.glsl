// Compositeur de Vorlami : fond, ombre, fenêtre arrondie (barre, écran avec zones floutées ou pixelisées),
// caméra virtuelle (zoom, panoramique, flou de mouvement), onde de clic, curseur et sa traînée, caméra, logo, sous-titre, touches.
// Les couleurs restent en espace gamma : la cible est en RGBA8 sans sRGB, comme dans l'interface.
//
// The program prepends "#version 330 core" and one #define per feature switch (F_...: 0 or 1) below; the vertex
// stage is compiled with VORLAMI_VERTEX (a full-screen triangle) or VORLAMI_QUAD_VERTEX (the rectangle `quad`).
// Output uv q has x to the right and y downwards, (0, 0) at the top-left; the vertex stage flips clip-space y so
// that the top row of the picture lands in row 0 of the target's memory, the order every boundary of the
// program uses.
//
// One text, many programs. With every switch on, the main pass is the whole compositor in one pass: the
// reference. The fast path builds a main program with only the effects the frame uses (a software rasteriser
// runs every branch of a pixel with masking, so the code of an inactive effect costs as if it ran), draws the
// small pictures drawn over the scene (cursor, camera, logo, subtitle, keys) as quads of their own in the same
// order, blended exactly as the one pass mixes them, and can read the background with its shadow from a cache
// (VORLAMI_CACHE_PASS renders it) while the layout stays the same. Its main pass is cut by the scissor into
// regions, each drawn with the same full-screen triangle by a program without the effects that cannot reach
// it in any of the frame's views; where every view sees the inside of the opaque window, F_INTERIOR leaves
// only the screen picture. The blurred areas can read a mask pass (VORLAMI_MASK_PASS, F_MASK_GRID) instead of
// taking their 49 taps.

#if defined(VORLAMI_VERTEX)

out vec2 q;

void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  q = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}

#elif defined(VORLAMI_QUAD_VERTEX)

// The rectangle x, y, w, h in output uv, drawn as a strip of two triangles.
uniform vec4 quad;
out vec2 q;

void main() {
  vec2 corner = vec2(gl_VertexID == 1 || gl_VertexID == 3 ? 1.0 : 0.0, gl_VertexID >= 2 ? 1.0 : 0.0);
  q = quad.xy + corner * quad.zw;
  gl_Position = vec4(q.x * 2.0 - 1.0, q.y * 2.0 - 1.0, 0.0, 1.0);
}

#else

layout(std140) uniform U {
  vec4 out_size;
  vec4 view;
  vec4 bg0;
  vec4 bg1;
  vec4 bg2;
  vec4 bgp;
  vec4 srect;
  vec4 sparams;
  vec4 scrop;
  vec4 shadow;
  vec4 cursor;
  vec4 catlas;
  vec4 chot;
  vec4 ripple;
  vec4 camrect;
  vec4 camp;
  vec4 camcrop;
  vec4 ovrect;
  vec4 ovp;
  vec4 crect;
  vec4 chrome;
  vec4 vprev;
  vec4 cprev;
  vec4 mask0;
  vec4 mask1;
  vec4 mask2;
  vec4 mask3;
  vec4 maskp;
  vec4 keysrect;
  vec4 caprect;
  vec4 txtp;
} u;

// Texture units 0 to 7 are the compositor's slots 0 to 7.
uniform sampler2D t_screen;
uniform sampler2D t_cam;
uniform sampler2D t_cursor;
uniform sampler2D t_bg;
uniform sampler2D t_ov;
uniform sampler2D t_chrome;
uniform sampler2D t_keys;
uniform sampler2D t_cap;
// The background with its shadow, as the cache pass drew it for the current layout.
uniform sampler2D t_bgc;

// The blur of the hidden areas in two steps (F_MASK_GRID). The seven taps along x of a row of screen texels,
// averaged, form a function of x that is linear between known places: the texel centres shifted by the
// fractions -a * step (one layer of t_maskr each, mask_phases in rising order, the first 0). The mask pass
// stores it there for every texel row the blur reaches; the main pass then finds it exactly by a linear
// step between two of those places, and the texture's own linear filter along y between rows, which is
// what the screen texture's filter does with each tap: seven reads of two texels instead of 49.
uniform sampler2DArray t_maskr;
uniform vec4 mask_grid;       // screen texture width, height in texels; first column and row of t_maskr
uniform vec4 mask_grid_size;  // t_maskr width, height, number of layers
uniform float mask_phases[7];
uniform int mask_layer;       // the layer the mask pass draws

// Never set, so always 0: loop bounds that add it are unknown to the compiler, which then keeps the loops as
// loops instead of unrolling every texture read of them (that would make the program huge and slow to build).
uniform int loop_guard;

in vec2 q;
out vec4 frag_color;

// Output size in px; never zero, so that an unset record cannot divide by zero.
vec2 px_size() { return max(u.out_size.xy, vec2(1.0)); }

// Signed distance to a rounded box centred at the origin, negative inside.
float sdbox(vec2 p, vec2 half_size, float r) {
  vec2 k = abs(p) - half_size + r;
  return length(max(k, 0.0)) + min(max(k.x, k.y), 0.0) - r;
}

// A value in [0, 1) per output pixel, from integer arithmetic only, so that every program that draws the
// pixel (the one pass, the fast path's main pass and its layers) gets exactly the same one: a float hash of
// sin() changes with the compiler's choice of fused operations, and with it the dither and the blur jitter.
float pixel_hash() {
  uvec2 p = uvec2(gl_FragCoord.xy);
  uint h = p.x * 1973u + p.y * 9277u + 26699u;
  h = (h ^ (h >> 15)) * 0x2c1b3c6du;
  h = (h ^ (h >> 12)) * 0x297a2d39u;
  h ^= h >> 15;
  return float(h >> 8) / 16777216.0;
}

// Edges included.
bool inside(vec4 r, vec2 p) { return p.x >= r.x && p.x <= r.x + r.z && p.y >= r.y && p.y <= r.y + r.w; }

// The scene uv seen at output uv p through the view v (zoom, centre x, centre y).
vec2 viewmap(vec2 p, vec4 v) { return v.yz + (p - 0.5) / max(v.x, 1.0); }

// The cubic Hermite step, written out so that it stays defined for any edges.
float hermite(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// F_BG names the kind the program is built for (0 linear, 1 radial, 2 solid, 3 picture), or -1 for a program
// that chooses at run time from bgp.x.
vec3 background(vec2 o) {
  vec2 px = px_size();
  float ra = px.x / px.y;
  float kind = u.bgp.x;
#if F_BG < 0 || F_BG == 3
  if (F_BG == 3 || kind > 2.5) {
    // The picture covers the output, cut centrally.
    float ia = max(u.bgp.z, 0.01);
    vec2 s = o;
    if (ia > ra) {
      s.x = 0.5 + (o.x - 0.5) * (ra / ia);
    } else {
      s.y = 0.5 + (o.y - 0.5) * (ia / ra);
    }
    return textureLod(t_bg, clamp(s, 0.0, 1.0), 0.0).rgb;
  }
#endif
#if F_BG < 0 || F_BG == 2
  if (F_BG == 2 || kind > 1.5) return u.bg0.rgb;
#endif
#if F_BG < 2
  float k;
#if F_BG < 0
  if (kind > 0.5) {
#endif
#if F_BG < 0 || F_BG == 1
    // Radial, centred near the top-left corner.
    vec2 d = (o - vec2(0.2, 0.08)) * vec2(ra, 1.0);
    k = clamp(length(d) / (1.25 * max(ra, 1.0)), 0.0, 1.0);
#endif
#if F_BG < 0
  } else {
#endif
#if F_BG < 0 || F_BG == 0
    // Linear: angle 0 points up, 90 degrees to the right.
    float a = u.bgp.y;
    vec2 dir = vec2(sin(a), -cos(a));
    vec2 pc = (o - 0.5) * vec2(ra, 1.0);
    float e = abs(dir.x) * 0.5 * ra + abs(dir.y) * 0.5;
    k = clamp(dot(pc, dir) / (2.0 * e) + 0.5, 0.0, 1.0);
#endif
#if F_BG < 0
  }
#endif
  if (k < 0.5) return mix(u.bg0.rgb, u.bg1.rgb, 2.0 * k);
  return mix(u.bg1.rgb, u.bg2.rgb, 2.0 * (k - 0.5));
#else
  return u.bg0.rgb;  // not reached: the picture or the colour returned above
#endif
}

vec3 screen_sample(vec2 s) { return textureLod(t_screen, u.scrop.xy + clamp(s, 0.0, 1.0) * u.scrop.zw, 0.0).rgb; }

#if F_MASK_GRID
// The mean of the 7 x 7 grid at s, from the mask pass's layers.
vec3 mask_grid_blur(vec2 s, vec2 c) {
  vec2 r = vec2(0.03, 0.03 * c.x / c.y);
  float xt = s.x * mask_grid.x - 0.5;
  float n = floor(xt);
  float phi = xt - n;
  int count = int(mask_grid_size.z);
  int k = 0;
  for (int i = 1; i < count + loop_guard; ++i) {
    if (phi >= mask_phases[i]) k = i;
  }
  bool last = k + 1 >= count;
  float lo = mask_phases[k];
  float f = (phi - lo) / ((last ? 1.0 : mask_phases[k + 1]) - lo);
  float col_a = (n - mask_grid.z + 0.5) / mask_grid_size.x;
  float col_b = last ? col_a + 1.0 / mask_grid_size.x : col_a;
  float layer_b = last ? 0.0 : float(k + 1);
  vec3 sum = vec3(0.0);
  for (int b = -3; b < 4 + loop_guard; ++b) {
    float y = clamp(clamp(s.y + float(b) / 3.0 * r.y, 0.0, 1.0) * mask_grid.y - 0.5, 0.0, mask_grid.y - 1.0);
    float v = (y - mask_grid.w + 0.5) / mask_grid_size.y;
    vec3 a = textureLod(t_maskr, vec3(col_a, v, float(k)), 0.0).rgb;
    vec3 e = textureLod(t_maskr, vec3(col_b, v, layer_b), 0.0).rgb;
    sum += mix(a, e, f);
  }
  return sum / 7.0;
}
#endif

// The screen picture at its uv s, with the hidden areas; c is the content size in px.
vec3 screen(vec2 s, vec2 c) {
#if !F_MASKS
  return screen_sample(s);
#else
  float m = 0.0;
  if (u.maskp.x > 0.5 && inside(u.mask0, s)) m = u.maskp.x;
  if (u.maskp.y > 0.5 && inside(u.mask1, s)) m = u.maskp.y;
  if (u.maskp.z > 0.5 && inside(u.mask2, s)) m = u.maskp.z;
  if (u.maskp.w > 0.5 && inside(u.mask3, s)) m = u.maskp.w;
  // Pixelate (2): square blocks, 70 across the picture's width, one read at the block's centre.
  // Blur (1): the mean of a 7 x 7 grid reaching 3 per cent of the width to each side; text becomes unreadable.
  // One loop with one texture read serves every mode.
  vec2 cell = vec2(1.0 / 70.0, (c.x / c.y) / 70.0);
  vec2 r = vec2(0.03, 0.03 * c.x / c.y);
  bool blur = m > 0.5 && m <= 1.5;
#if F_MASK_GRID
  if (blur) return mask_grid_blur(s, c);
  return screen_sample(m > 1.5 ? (floor(s / cell) + 0.5) * cell : s);
#endif
  int taps = blur ? 49 : 1;
  vec3 sum = vec3(0.0);
  for (int k = 0; k < taps + loop_guard; ++k) {
    vec2 p = s;
    if (m > 1.5) {
      p = (floor(s / cell) + 0.5) * cell;
    } else if (blur) {
      p = s + vec2(float(k / 7 - 3), float(k % 7 - 3)) / 3.0 * r;
    }
    sum += screen_sample(p);
  }
  return sum / float(taps);
#endif
}

// The shadow of the window over the background colour col at output px op.
vec3 window_shadow(vec3 col, vec2 op) {
  vec2 px = px_size();
  float a_s = u.sparams.y;
  if (a_s > 0.001) {
    vec2 sc = (u.srect.xy + u.srect.zw / 2.0) * px;
    vec2 sh = u.srect.zw / 2.0 * px;
    float rad = min(u.sparams.x, min(sh.x, sh.y));
    float b = max(u.shadow.y, 1.0);
    float sdist = sdbox(op - sc - vec2(0.0, u.shadow.x), sh, rad);
    col = mix(col, vec3(0.0), u.shadow.z * a_s * (1.0 - hermite(-0.5 * b, b, sdist)));
  }
  return col;
}

// Each layer drawn over the scene is premultiplied: the picture below becomes below * (1 - a) + rgb.
vec3 over(vec3 below, vec4 layer) { return below * (1.0 - layer.a) + layer.rgb; }

// The click ripple, white, at scene px op.
vec4 ripple(vec2 op, float aa) {
  if (u.ripple.w <= 0.001) return vec4(0.0);
  vec2 rp = u.ripple.xy * px_size();
  float dist = length(op - rp);
  float r = u.ripple.z;
  float ring = 1.0 - hermite(0.0, 1.5 * aa + 1.0, abs(dist - r));
  float fill = (1.0 - hermite(r - aa, r + aa, dist)) * 0.28;
  float a = clamp(0.75 * ring + fill, 0.0, 1.0) * u.ripple.w;
  return vec4(a, a, a, a);
}

// Everything the virtual camera sees at scene uv o; aa is the anti-alias width in px of the unzoomed output.
vec3 scene(vec2 o, float aa) {
  vec2 px = px_size();
  vec2 op = o * px;
#if F_INTERIOR
  // Every point this program is drawn over lies, in every view, inside the opaque window below its bar and
  // away from its rounded edge and border: the window covers the background wholly there (coverage 1, no
  // border ring), so the picture is the screen alone.
  vec2 csize = max(u.crect.zw * px, vec2(1.0));
  vec3 col = screen((op - u.crect.xy * px) / csize, csize);
#else
#if F_BG_CACHE
  vec3 col = textureLod(t_bgc, clamp(o, 0.0, 1.0), 0.0).rgb;
#else
  vec3 col = window_shadow(background(o), op);
#endif
#endif

#if F_WINDOW && !F_INTERIOR
  float a_s = u.sparams.y;
  if (a_s > 0.001) {
    vec2 sc = (u.srect.xy + u.srect.zw / 2.0) * px;
    vec2 sh = u.srect.zw / 2.0 * px;
    float rad = min(u.sparams.x, min(sh.x, sh.y));

    float d = sdbox(op - sc, sh, rad);
    float cov = clamp(0.5 - d / aa, 0.0, 1.0) * a_s;
    if (cov > 0.0) {
      vec2 cmin = u.crect.xy * px;
      vec2 csize = max(u.crect.zw * px, vec2(1.0));
      vec3 wc;
#if F_CHROME
      if (u.chrome.x > 0.5 && op.y < cmin.y) {
        // The frame bar, stretched over the top of the window.
        vec2 wmin = sc - sh;
        vec2 bar_uv = vec2((op.x - wmin.x) / (2.0 * sh.x), (op.y - wmin.y) / max(cmin.y - wmin.y, 1.0));
        wc = textureLod(t_chrome, clamp(bar_uv, 0.0, 1.0), 0.0).rgb;
      } else
#endif
      {
        wc = screen((op - cmin) / csize, csize);
      }
#if F_BORDER
      float bw = u.sparams.z;
      if (bw > 0.0) {
        // An inner white line along the rounded edge.
        float ring = clamp((d + bw) / aa + 0.5, 0.0, 1.0);
        wc = mix(wc, vec3(1.0), ring * u.sparams.w);
      }
#endif
      col = mix(col, wc, cov);
    }
  }
#endif

#if F_RIPPLE
  col = over(col, ripple(op, aa));
#endif
  return col;
}

// The cursor atlas cell (premultiplied) at output px op for a cursor at cp.
vec4 cursor_sample(vec2 op, vec2 cp) {
  vec2 local = (op - cp) / u.cursor.z + u.chot.xy;
  if (local.x >= 0.0 && local.x <= 1.0 && local.y >= 0.0 && local.y <= 1.0) {
    return textureLod(t_cursor, u.catlas.xy + local * u.catlas.zw, 0.0);
  }
  return vec4(0.0);
}

// The cursor, which lives in the zoomed scene but outside the view blur.
vec4 layer_cursor() {
  vec4 none = vec4(0.0);
  float a_c = u.cursor.w;
  if (a_c <= 0.001) return none;
  vec2 px = px_size();
  vec2 op = viewmap(q, u.view) * px;
  vec2 cp = u.cursor.xy * px;
  // With the trail, the mean of ten cursors from now back to the earlier place.
  bool trail = u.cprev.z > 0.0;
  int taps = trail ? 10 : 1;
  vec2 pp = u.cprev.xy * px;
  vec4 cv = vec4(0.0);
  for (int i = 0; i < taps + loop_guard; ++i) {
    cv += cursor_sample(op, trail ? mix(cp, pp, (float(i) / 9.0) * u.cprev.z) : cp);
  }
  cv /= float(taps);
  return cv * a_c;
}

// The camera with its shadow, in output px outside the zoom.
vec4 layer_camera() {
  vec2 px = px_size();
  vec2 qp = q * px;
  float a_k = u.camp.y;
  if (a_k <= 0.001) return vec4(0.0);
  vec2 cc = (u.camrect.xy + u.camrect.zw / 2.0) * px;
  vec2 ch = u.camrect.zw / 2.0 * px;
  float r = min(u.camp.x, min(ch.x, ch.y));
  float sz = u.camp.w;
  float shade = 0.0;
  if (sz > 0.0) {
    float sdist = sdbox(qp - cc - vec2(0.0, 0.35 * sz), ch, r);
    shade = 0.45 * a_k * (1.0 - hermite(-0.4 * sz, sz, sdist));
  }
  float d = sdbox(qp - cc, ch, r);
  float cov = clamp(0.5 - d, 0.0, 1.0) * a_k;
  vec3 cam = vec3(0.0);
  if (cov > 0.0) {
    vec2 cuv = clamp((qp - (cc - ch)) / (2.0 * ch), 0.0, 1.0);
    cam = textureLod(t_cam, u.camcrop.xy + cuv * u.camcrop.zw, 0.0).rgb;
    if (u.camp.z > 0.0) cam = mix(cam, vec3(1.0), 0.22 * clamp(d + u.camp.z + 0.5, 0.0, 1.0));
  }
  // The shadow darkens, then the camera covers: below * (1 - shade) * (1 - cov) + cam * cov.
  return vec4(cam * cov, 1.0 - (1.0 - shade) * (1.0 - cov));
}

// The logo has straight alpha.
vec4 layer_logo() {
  if (u.ovp.x <= 0.001) return vec4(0.0);
  vec2 ouv = (q - u.ovrect.xy) / u.ovrect.zw;
  if (ouv.x >= 0.0 && ouv.x <= 1.0 && ouv.y >= 0.0 && ouv.y <= 1.0) {
    vec4 t = textureLod(t_ov, ouv, 0.0);
    float a = t.a * u.ovp.x;
    return vec4(t.rgb * a, a);
  }
  return vec4(0.0);
}

// The subtitle and the key bubble are premultiplied.
vec4 layer_text(sampler2D t, vec4 rect, float opacity) {
  if (opacity <= 0.001) return vec4(0.0);
  vec2 tuv = (q - rect.xy) / rect.zw;
  if (tuv.x >= 0.0 && tuv.x <= 1.0 && tuv.y >= 0.0 && tuv.y <= 1.0) return textureLod(t, tuv, 0.0) * opacity;
  return vec4(0.0);
}

#if defined(VORLAMI_MASK_PASS)

// One layer of t_maskr: at texel column mask_grid.z + x shifted by its phase and texel row mask_grid.w + y,
// the mean of the blur's seven taps along x, each taken as the main pass takes it.
void main() {
  vec2 c = max(u.crect.zw * px_size(), vec2(1.0));
  vec2 r = vec2(0.03, 0.03 * c.x / c.y);
  vec2 cell = floor(gl_FragCoord.xy);
  vec2 s = vec2((mask_grid.z + cell.x + mask_phases[mask_layer] + 0.5) / mask_grid.x,
                (mask_grid.w + cell.y + 0.5) / mask_grid.y);
  vec3 sum = vec3(0.0);
  for (int a = -3; a < 4 + loop_guard; ++a) sum += screen_sample(s + vec2(float(a) / 3.0 * r.x, 0.0));
  frag_color = vec4(sum / 7.0, 1.0);
}

#elif defined(VORLAMI_CACHE_PASS)

// The background with the window's shadow over the unzoomed output, for t_bgc.
void main() { frag_color = vec4(window_shadow(background(q), q * px_size()), 1.0); }

#elif defined(VORLAMI_LAYER)

void main() {
#if VORLAMI_LAYER == 6
  // Drawn as a layer only while the view is still: the scene is then seen through the view itself.
  frag_color = ripple(viewmap(q, u.view) * px_size(), 1.0 / max(u.view.x, 1.0));
#elif VORLAMI_LAYER == 1
  frag_color = layer_cursor();
#elif VORLAMI_LAYER == 2
  frag_color = layer_camera();
#elif VORLAMI_LAYER == 3
  frag_color = layer_logo();
#elif VORLAMI_LAYER == 4
  frag_color = layer_text(t_cap, u.caprect, u.txtp.y);
#else
  frag_color = layer_text(t_keys, u.keysrect, u.txtp.x);
#endif
  // The main pass dithered the picture below; the share this layer covers gets its dither back here, as the
  // one pass adds it after every layer.
  frag_color.rgb += (pixel_hash() - 0.5) / 255.0 * frag_color.a;
}

#else

void main() {
  vec2 px = px_size();
  float z = max(u.view.x, 1.0);
  float aa = 1.0 / z;

#if F_VIEW_BLUR
  // With view motion blur, eight views between now and a moment earlier, jittered per pixel; otherwise the
  // view itself. One loop for both keeps a single copy of the scene in the program.
  bool blurred = u.vprev.w > 0.0;
  int views = blurred ? 8 : 1;
  float jitter = pixel_hash() / 8.0;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < views + loop_guard; ++i) {
    vec4 v = u.view;
    float a = aa;
    if (blurred) {
      float t = (float(i) / 8.0 + jitter) * u.vprev.w;
      v = mix(u.view, vec4(u.vprev.xyz, 0.0), t);
      a = 1.0 / max(v.x, 1.0);
    }
    sum += scene(viewmap(q, v), a);
  }
  vec3 col = sum / float(views);
#else
  vec3 col = scene(viewmap(q, u.view), aa);
#endif

  // Layer order: cursor, camera, logo, subtitle, keys. The fast path draws the ones switched off here as
  // quads in the same order.
#if F_CURSOR
  col = over(col, layer_cursor());
#endif
#if F_CAMERA
  col = over(col, layer_camera());
#endif
#if F_LOGO
  col = over(col, layer_logo());
#endif
#if F_CAPTION
  col = over(col, layer_text(t_cap, u.caprect, u.txtp.y));
#endif
#if F_KEYS
  col = over(col, layer_text(t_keys, u.keysrect, u.txtp.x));
#endif

  // Half a level of dither against banding in gradients.
  col += (pixel_hash() - 0.5) / 255.0;
  frag_color = vec4(clamp(col, 0.0, 1.0), 1.0);
}

#endif

#endif

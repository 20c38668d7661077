/*
 * Holds the GLSL 3.30 sources for meshes, outlines, sky, UI and blits, and builds their variants
 * by inserting defines. The vertex shaders share one numbering of attributes: 0 position, 1
 * normal, 2 uv, 3 colour, 4 outline normal, 5 second uv and 6 glyph rect. Vertex array setup has
 * to use the same numbers. A vertex and a fragment shader can be linked when the outputs of the
 * first cover the inputs that the second uses, so renaming one means renaming the other.
 */
#include "platform/render/Shaders.h"

#include <string>

namespace lab::shaders {

// Builds the source of one variant. A switch {MODE, 2} becomes the line "#define MODE 2", which
// takes effect before the shader's own #ifndef fallback, so the fallback is skipped.
std::string WithDefines(std::string_view source, std::initializer_list<Define> defines) {
  // The defines go right after the #version line, which must come first.
  const std::size_t eol = source.find('\n');
  // Includes the newline in the first part, so the first define starts on a line of its own.
  const std::size_t split = eol == std::string_view::npos ? source.size() : eol + 1;
  std::string out(source.substr(0, split));
  for (const Define& d : defines) {
    // A switch that is off must be left out altogether: the shaders test the HAS_* names with
    // #ifdef, which is true even for a name defined as 0.
    if (!d.on) continue;
    out += "#define ";
    out += d.name;
    out += ' ';
    out += std::to_string(d.value);
    out += '\n';
  }
  out += source.substr(split);
  return out;
}

// Goes through world space because the fragment stage needs the position there, for the direction
// to the eye and for the tangent frame it derives from screen-space changes. The normal uses its
// own matrix, since uModel would tilt it under uneven scaling. It is not normalised here, as
// interpolation would shorten it again; the fragment shader does that. Both uv sets pass
// unchanged, because each texture picks its set and map later.
const char* const kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 5) in vec2 aUv2;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMatrix;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec2 vUv2;
out vec4 vColor;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorldPos = world.xyz;
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv;
  vUv2 = aUv2;
  vColor = aColor;
  gl_Position = uViewProj * world;
}
)";

// Compiled once per variant (Shaders.h): the MODE, ALPHA_MODE and HAS_*
// switches leave out what a material does not use, so that a software
// rasteriser does not run it for every pixel.
const char* const kMeshFragment = R"(#version 330 core
#ifndef MODE
#define MODE 0
#endif
#ifndef ALPHA_MODE
#define ALPHA_MODE 0
#endif
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec2 vUv2;
in vec4 vColor;
uniform vec4 uColor;
uniform vec4 uColor2;
uniform sampler2D uMainTex;
uniform mat3 uMainUv;  // texture coordinates of each texture: which set, through which map
uniform int uMainSet;
uniform sampler2D uEmissionTex;
uniform mat3 uEmissionUv;
uniform int uEmissionSet;
uniform vec3 uEmission;
uniform sampler2D uNormalTex;
uniform mat3 uNormalUv;
uniform int uNormalSet;
uniform float uNormalScale;
uniform sampler2D uOcclusionTex;
uniform mat3 uOcclusionUv;
uniform int uOcclusionSet;
uniform float uOcclusionStrength;
uniform float uCutoff;
uniform vec3 uLightDir;  // the direction the light travels
uniform vec3 uLightColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCameraPos;
uniform float uGlossiness;
out vec4 fragColor;
vec2 UvOf(int set, mat3 map) { return (map * vec3(set == 1 ? vUv2 : vUv, 1.0)).xy; }
vec3 ToDisplay(vec3 linear) {
  vec3 c = clamp(linear, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
void main() {
  vec4 base = uColor * vColor;
#ifdef HAS_MAIN_TEX
  {
    vec4 t = texture(uMainTex, UvOf(uMainSet, uMainUv));
#ifdef MAIN_SRGB
    t.rgb = ToDisplay(t.rgb);
#endif
    base *= t;
  }
#endif
#if ALPHA_MODE == 2
  if (base.a < uCutoff) discard;
  base.a = 1.0;
#elif ALPHA_MODE == 1
  base.a = 1.0;
#endif
  vec3 emission = uEmission;
#ifdef HAS_EMISSION_TEX
  {
    vec3 e = texture(uEmissionTex, UvOf(uEmissionSet, uEmissionUv)).rgb;
#ifdef EMISSION_SRGB
    emission *= ToDisplay(e);
#else
    emission *= e;
#endif
  }
#endif
#if MODE == 1
  fragColor = vec4(base.rgb + emission, base.a);
#else
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
#ifdef HAS_NORMAL_TEX
  {
    // The tangent frame from the screen-space change of position and uv
    // (models carry no tangents): T along +u, B along +v of the engine's uv.
    vec2 uv = UvOf(uNormalSet, uNormalUv);
    vec3 dp1 = dFdx(vWorldPos), dp2 = dFdy(vWorldPos);
    vec2 du1 = dFdx(uv), du2 = dFdy(uv);
    float det = du1.x * du2.y - du2.x * du1.y;
    if (abs(det) > 1e-12) {
      vec3 t = (dp1 * du2.y - dp2 * du1.y) / det;
      vec3 b = (dp2 * du1.x - dp1 * du2.x) / det;
      t = t - n * dot(n, t);
      b = b - n * dot(n, b);
      if (dot(t, t) > 1e-20 && dot(b, b) > 1e-20) {
        vec3 m = texture(uNormalTex, uv).xyz * 2.0 - 1.0;
        m.xy *= uNormalScale;
        n = normalize(mat3(normalize(t), normalize(b), n) * m);
      }
    }
  }
#endif
  vec3 toLight = normalize(-uLightDir);
  vec3 toEye = normalize(uCameraPos - vWorldPos);
  // Half-Lambert wrap keeps the dark side readable.
  float diffuse = max(dot(n, toLight), 0.0);
  float wrap = diffuse * 0.8 + 0.2 * (dot(n, toLight) * 0.5 + 0.5);
#if MODE == 2
  float rim = pow(1.0 - clamp(dot(n, toEye), 0.0, 1.0), 2.0);
  vec4 glow = mix(uColor2, uColor, rim);
  vec3 lit = glow.rgb * (0.55 + 0.45 * wrap) + uColor.rgb * rim * 0.6;
  fragColor = vec4(lit, glow.a * vColor.a);
#else
  vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
#ifdef HAS_OCCLUSION_TEX
  {
    float ao = texture(uOcclusionTex, UvOf(uOcclusionSet, uOcclusionUv)).r;
    ambient *= 1.0 + uOcclusionStrength * (ao - 1.0);
  }
#endif
  vec3 h = normalize(toLight + toEye);
  float spec = pow(max(dot(n, h), 0.0), mix(8.0, 96.0, uGlossiness)) * (0.08 + 0.4 * uGlossiness);
  vec3 color = base.rgb * (ambient + uLightColor * wrap) + uLightColor * spec * step(0.0, dot(n, toLight));
  fragColor = vec4(color + emission, base.a);
#endif
#endif
}
)";

// Pushes each vertex outwards along its normal as seen on screen. The screen spans 2 units of
// normalised coordinates, so 3 pixels on a 1200 pixel wide viewport are 2 * 3 / 1200 = 0.005.
// Multiplying by clip.w cancels the later perspective division: at w = 10 the shift is 0.05 and
// ends as 0.005 again. A normal pointing almost straight at the viewer has no usable direction on
// screen, and the length test avoids dividing by nearly zero.
const char* const kOutlineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 4) in vec3 aOutlineNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMatrix;
uniform vec2 uViewportSize;
uniform float uWidth;  // pixels
void main() {
  vec4 clip = uViewProj * uModel * vec4(aPosition, 1.0);
  vec3 worldNormal = normalize(uNormalMatrix * aOutlineNormal);
  vec4 clipNormal = uViewProj * vec4(worldNormal, 0.0);
  vec2 dir = clipNormal.xy;
  float len = length(dir);
  if (len > 1e-6) dir /= len;
  // A constant width on screen whatever the distance.
  clip.xy += dir * (2.0 * uWidth / uViewportSize) * clip.w;
  gl_Position = clip;
}
)";

// Takes no inputs from the vertex stage, so it links with any vertex shader here and needs only
// uColor. The alpha is passed on as given.
const char* const kFlatFragment = R"(#version 330 core
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = uColor; }
)";

// Makes its corners from gl_VertexID and reads no attributes. Vertices 0 to 3 give (-1,-1),
// (1,-1), (-1,1) and (1,1), the order of a four-vertex triangle strip; a core profile still needs
// some vertex array bound. With z and w both 1 the depth is 1.0, the far plane in the default
// depth range, so a GL_LESS test against a depth buffer cleared to 1 would reject it. vHeight runs
// from 0 at the bottom to 1 at the top.
const char* const kSkyVertex = R"(#version 330 core
out float vHeight;
void main() {
  vec2 p = vec2((gl_VertexID & 1) * 2 - 1, (gl_VertexID >> 1) * 2 - 1);
  vHeight = p.y * 0.5 + 0.5;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Two gradients meet at the horizon colour in mid-screen. A height of 0.75 gives half horizon and
// half top, 0.25 half bottom and half horizon. At 0.5 both formulas give uHorizon, so no seam
// shows.
const char* const kSkyFragment = R"(#version 330 core
in float vHeight;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
out vec4 fragColor;
void main() {
  vec3 c = vHeight > 0.5 ? mix(uHorizon, uTop, (vHeight - 0.5) * 2.0) : mix(uBottom, uHorizon, vHeight * 2.0);
  fragColor = vec4(c, 1.0);
}
)";

// Positions are already in pixels, and uProjection alone takes them to clip space. vGlyph is flat
// because the fragment stage turns the rect into whole texel coordinates, which interpolation
// could round to a neighbour. All vertices of a glyph must therefore carry the same rect. Variants
// without glyphs ignore it.
const char* const kUiVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;  // pixels of the target, origin bottom left
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 6) in vec4 aGlyph;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
flat out vec4 vGlyph;
void main() {
  vUv = aUv;
  vColor = aColor;
  vGlyph = aGlyph;
  gl_Position = uProjection * vec4(aPosition, 1.0);
}
)";

// Compiled once per texture kind (TEXTURE_KIND, as UiTextureKind: 0 none,
// 1 RGBA, 2 a glyph's coverage in red, 3 RGBA clipped to a circle, 4 a
// colour glyph). Glyphs come with uvs in their own pixels and their rect in
// the atlas (vGlyph: x, y, width, height) and are filtered here from whole
// texels: the sampler's weights would follow the glyph's place in the atlas
// (a uv of another size rounds otherwise), so the same text would draw a
// level apart at a few edge pixels depending on which glyphs came first.
const char* const kUiFragment = R"(#version 330 core
#ifndef TEXTURE_KIND
#define TEXTURE_KIND 0
#endif
in vec2 vUv;
in vec4 vColor;
flat in vec4 vGlyph;
uniform sampler2D uTexture;
uniform vec4 uUvBounds;  // the picture's uv span (min xy, max zw), for the circle
out vec4 fragColor;
#if TEXTURE_KIND == 2 || TEXTURE_KIND == 4
// Outside the glyph reads as empty, as its padding and the atlas border do.
vec4 GlyphTexel(ivec2 t) {
  if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, ivec2(vGlyph.zw)))) return vec4(0.0);
  return texelFetch(uTexture, ivec2(vGlyph.xy) + t, 0);
}
vec4 Glyph() {
  vec2 p = vUv - 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  ivec2 t = ivec2(i);
  return mix(mix(GlyphTexel(t), GlyphTexel(t + ivec2(1, 0)), f.x),
             mix(GlyphTexel(t + ivec2(0, 1)), GlyphTexel(t + ivec2(1, 1)), f.x), f.y);
}
#endif
void main() {
  vec4 c = vColor;
#if TEXTURE_KIND == 1 || TEXTURE_KIND == 3
  c *= texture(uTexture, vUv);
#elif TEXTURE_KIND == 2
  c.a *= Glyph().r;
#elif TEXTURE_KIND == 4
  c *= Glyph();
#endif
#if TEXTURE_KIND == 3
  vec2 d = (vUv - uUvBounds.xy) / max(uUvBounds.zw - uUvBounds.xy, vec2(1e-6)) - vec2(0.5);
  float r = length(d) * 2.0;
  float edge = fwidth(r);
  c.a *= 1.0 - smoothstep(1.0 - edge, 1.0, r);
#endif
  fragColor = c;
}
)";

// Its inputs match the outputs of kUiVertex. The vertex colour is not used, and alpha is forced to
// 1, so the picture covers what lies below it even when the texture holds partial alpha.
const char* const kBlitFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uTexture, vUv).rgb, 1.0); }
)";

}  // namespace lab::shaders

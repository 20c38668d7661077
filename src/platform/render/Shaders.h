#pragma once
// The renderer's GLSL programs (OpenGL 3.3 core).
//
// Vertex attribute slots shared by every mesh program.

#include <initializer_list>
#include <string>
#include <string_view>

namespace lab::shaders {

// A preprocessor switch of a program variant: "#define name value" when on.
struct Define {
  const char* name;
  int value = 1;
  bool on = true;
};
// The source with the defines inserted after its #version line.
std::string WithDefines(std::string_view source, std::initializer_list<Define> defines);

constexpr unsigned kAttrPosition = 0;
constexpr unsigned kAttrNormal = 1;
constexpr unsigned kAttrUv = 2;
constexpr unsigned kAttrColor = 3;
constexpr unsigned kAttrOutlineNormal = 4;  // welded normals for the outline hull
constexpr unsigned kAttrUv2 = 5;            // the second texture coordinates (models)
constexpr unsigned kAttrGlyph = 6;          // a user-interface glyph's rect in its atlas

// Meshes: lit (one directional light, hemisphere ambient, soft specular),
// unlit (colour x texture x vertex colour) and glow (a rim blend of "_color"
// over "_color2"), chosen by MODE (0, 1, 2). Models add emission, normal and
// occlusion textures, each on its own texture coordinates (HAS_MAIN_TEX,
// HAS_EMISSION_TEX, HAS_NORMAL_TEX, HAS_OCCLUSION_TEX), and the alpha rule
// of the material (ALPHA_MODE: 0 as is, 1 opaque, 2 cut below uCutoff).
// Shading works on display (sRGB) values: sRGB textures (MAIN_SRGB,
// EMISSION_SRGB) are decoded by the sampler (filtered in linear light) and
// coded back. Each combination is its own program, so that no pixel pays
// for what its material does not use.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// The outline hull: the mesh pushed out along its welded normals by a fixed
// number of pixels, in one flat colour.
extern const char* const kOutlineVertex;
extern const char* const kFlatFragment;
// A full-target quad with a vertical gradient (the default sky).
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
// User-interface quads in pixels: texture (RGBA, or A8 coverage for glyphs)
// x vertex colour; one program per TEXTURE_KIND.
extern const char* const kUiVertex;
extern const char* const kUiFragment;
// Copies a texture onto the target (presenting a scaled frame).
extern const char* const kBlitFragment;

}  // namespace lab::shaders

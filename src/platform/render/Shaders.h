#pragma once
// The renderer's GLSL programs (OpenGL 3.3 core).
//
// Vertex attribute slots shared by every mesh program.

namespace lab::shaders {

constexpr unsigned kAttrPosition = 0;
constexpr unsigned kAttrNormal = 1;
constexpr unsigned kAttrUv = 2;
constexpr unsigned kAttrColor = 3;
constexpr unsigned kAttrOutlineNormal = 4;  // welded normals for the outline hull
constexpr unsigned kAttrUv2 = 5;            // the second texture coordinates (models)

// Meshes: lit (one directional light, hemisphere ambient, soft specular),
// unlit (colour x texture x vertex colour) and glow (a rim blend of "_color"
// over "_color2"), chosen by uMode. Models add emission, normal and
// occlusion textures, each on its own texture coordinates, and the alpha
// rule of the material (uAlphaMode: 0 as is, 1 opaque, 2 cut below
// uCutoff). Shading works on display (sRGB) values: sRGB textures are
// decoded by the sampler (filtered in linear light) and coded back.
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
// x vertex colour.
extern const char* const kUiVertex;
extern const char* const kUiFragment;
// Copies a texture onto the target (presenting a scaled frame).
extern const char* const kBlitFragment;

}  // namespace lab::shaders

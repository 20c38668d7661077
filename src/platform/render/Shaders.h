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

// Meshes: lit (one directional light, hemisphere ambient, soft specular),
// unlit (colour x texture x vertex colour) and glow (a rim blend of "_color"
// over "_color2"), chosen by uMode.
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

#pragma once
// A digest of everything a frame's picture depends on: the output size and
// quality, every camera (placement, projection, clear, viewport, target),
// every drawn renderer (placement, layer, mesh and its version, materials
// with their properties and texture versions, a line's points and looks),
// the lights, the outlines and the user interface's draw list (rects,
// colours, textures and their versions, text glyphs). Two frames with the
// same digest show the same picture, so the second need not be drawn.

#include <cstdint>

namespace lab {

class Scene;

std::uint64_t FrameSignature(Scene& scene, int outputWidth, int outputHeight);

}  // namespace lab

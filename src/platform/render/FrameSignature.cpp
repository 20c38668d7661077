/*
 * Feeds the output size, the quality level, then cameras, renderers, lights, outlines and the
 * collected user interface items into one running 64-bit hash. Small values go in as raw bytes.
 * Pixels and mesh vertices go in as an address and a version number, so a change to them shows
 * only when the version moves. The order of feeding counts: the same objects listed in another
 * order give another result. Because addresses are hashed, a result can be compared only with
 * others from the same run of the program.
 */
#include "platform/render/FrameSignature.h"

#include <cstring>
#include <string_view>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Renderer.h"
#include "platform/ui/DrawList.h"

namespace lab {

namespace {

// FNV-1a over the values fed in, field by field (never over padding).
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  // Integers, flags and enum values are all widened to eight bytes here, so each takes the same
  // room in the hash whatever its own type.
  void U(std::uint64_t v) { Bytes(&v, sizeof v); }
  // Compares bits, not values: 0.0 and -0.0 hash differently, which at worst costs one needless
  // redraw.
  void F(float v) { Bytes(&v, sizeof v); }
  void P(const void* p) { U(reinterpret_cast<std::uintptr_t>(p)); }
  // The length goes first so that neighbouring strings cannot run together: "ab" then "c" differs
  // from "a" then "bc".
  void S(std::string_view s) {
    U(s.size());
    Bytes(s.data(), s.size());
  }
  void C(const Color& c) { F(c.r), F(c.g), F(c.b), F(c.a); }
  void V2(glm::vec2 v) { F(v.x), F(v.y); }
  void V3(const glm::vec3& v) { F(v.x), F(v.y), F(v.z); }
  void M(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) F(m[c][r]);
  }
  void R(const UiRect& r) { F(r.x), F(r.y), F(r.width), F(r.height); }
  // The version catches pixels rewritten in a texture that keeps its address. A null texture feeds
  // just the zero address.
  void Tex(const Texture* t) {
    P(t);
    if (t) U(t->Version());
  }
  // Properties are hashed by value, under their names, so changing a colour or float on a material
  // that stays in place still alters the digest.
  void Mat(const Material* m) {
    P(m);
    if (!m) return;
    S(m->name), S(m->shaderName), U(static_cast<std::uint64_t>(m->renderQueue));
    for (const auto& [k, c] : m->Colors()) S(k), C(c);
    for (const auto& [k, f] : m->Floats()) S(k), F(f);
    for (const auto& [k, t] : m->Textures()) S(k), Tex(t.get());
  }
};

}  // namespace

std::uint64_t FrameSignature(Scene& scene, int outputWidth, int outputHeight) {
  Digest d;
  d.U(static_cast<std::uint64_t>(outputWidth)), d.U(static_cast<std::uint64_t>(outputHeight));
  d.U(static_cast<std::uint64_t>(QualitySettings::GetQualityLevel()));
  for (Camera* c : Camera::AllCameras()) {
    d.P(c);
    d.U(c->IsActiveAndEnabled());
    d.M(c->GetTransform().LocalToWorld());
    d.M(c->ProjectionMatrix());
    d.F(c->fieldOfView), d.F(c->nearClipPlane), d.F(c->farClipPlane), d.U(c->orthographic), d.F(c->orthographicSize);
    d.U(static_cast<std::uint64_t>(c->clearFlags)), d.C(c->backgroundColor);
    d.F(c->rect.x), d.F(c->rect.y), d.F(c->rect.width), d.F(c->rect.height), d.F(c->depth);
    d.U(c->cullingMask);
    d.P(c->targetTexture.get());
  }
  for (Renderer* r : Renderer::Registered()) {
    // Registered() is not limited to one scene, so renderers without an owner or from another
    // scene are left out; their changes must not force a redraw here.
    if (!r || !r->Owner() || r->Owner()->GetScene() != &scene) continue;
    d.P(r);
    d.U(static_cast<std::uint64_t>(r->Owner()->Layer())), d.U(static_cast<std::uint64_t>(r->sortingOrder));
    d.M(r->GetTransform().LocalToWorld());
    for (const auto& m : r->SharedMaterials()) d.Mat(m.get());
    // A line is described by its looks and points, and its mesh filter is not looked at; other
    // renderers are described by their mesh's address and version.
    if (auto* line = dynamic_cast<LineRenderer*>(r)) {
      d.F(line->startWidth), d.F(line->endWidth), d.F(line->widthMultiplier), d.C(line->startColor),
          d.C(line->endColor);
      d.U(line->useWorldSpace), d.U(line->loop), d.F(line->minPixelWidth);
      for (const glm::vec3& p : line->Positions()) d.V3(p);
    } else if (auto* filter = r->GetComponent<MeshFilter>()) {
      d.P(filter->sharedMesh.get());
      if (filter->sharedMesh) d.U(filter->sharedMesh->Version());
    }
  }
  for (Light* l : scene.FindObjectsOfType<Light>()) {
    d.P(l), d.U(static_cast<std::uint64_t>(l->type)), d.C(l->color), d.F(l->intensity);
    d.V3(l->GetTransform().Forward());
  }
  for (Outline* o : scene.FindObjectsOfType<Outline>()) {
    d.P(o), d.U(o->IsActiveAndEnabled()), d.U(static_cast<std::uint64_t>(o->outlineMode));
    d.C(o->outlineColor), d.F(o->outlineWidth);
  }
  // Kept from frame to frame for its storage; emptied after use.
  static std::vector<UiDrawItem> items;
  // The list is static, so calls share it and must not overlap.
  CollectDrawLists(scene, items);
  for (const UiDrawItem& item : items) {
    d.U(static_cast<std::uint64_t>(item.kind)), d.P(item.graphic.Get()), d.U(item.isShadow);
    d.R(item.localRect), d.M(item.localToCanvas);
    for (glm::vec2 c : item.corners) d.V2(c);
    // Whether there is a clip rect is hashed before the rect itself, so an item without one cannot
    // be mistaken for an item whose rect is followed by other fields.
    d.U(item.clipRect.has_value());
    if (item.clipRect) d.R(*item.clipRect);
    d.C(item.color), d.U(static_cast<std::uint64_t>(item.sortingOrder));
    d.P(item.sprite.get());
    // The sprite's fields are hashed along with its address, since the address alone would miss a
    // rect or border edited in place.
    if (item.sprite) {
      d.R(item.sprite->rect), d.F(item.sprite->border.x), d.F(item.sprite->border.y), d.F(item.sprite->border.z);
      d.F(item.sprite->border.w), d.F(item.sprite->pixelsPerUnit), d.Tex(item.sprite->texture.get());
    }
    d.U(static_cast<std::uint64_t>(item.imageType)), d.U(static_cast<std::uint64_t>(item.fillMethod));
    d.F(item.fillAmount), d.Tex(item.texture), d.R(item.uvRect), d.Mat(item.material.get()), d.F(item.scale);
    if (const TextLayout* t = item.textLayout) {
      // Text enters as laid-out glyphs, not as a string: a change of wording, size or alignment
      // arrives through glyph keys and positions.
      d.U(t->glyphs.size());
      for (const PositionedGlyph& g : t->glyphs) {
        d.U(g.key.face), d.U(g.key.glyph), d.U(g.key.pixelSize), d.U(g.key.embolden), d.U(g.key.italic);
        d.F(g.size), d.F(g.x), d.F(g.y), d.C(g.color), d.U(g.bold), d.U(g.italic);
      }
      for (const LineMetrics& l : t->lines) d.F(l.top), d.F(l.baseline), d.F(l.height), d.F(l.x);
    }
  }
  items.clear();
  return d.h;
}

}  // namespace lab

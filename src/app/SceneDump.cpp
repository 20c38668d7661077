#include "app/SceneDump.h"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Text.h"

namespace lab {

namespace {

// Three decimals: enough to place anything, and dumps of the same run
// compare equal.
double Round(float v) {
  double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  return r == 0 ? 0.0 : r;  // no "-0"
}

lab::Json Vec3(const glm::vec3& v) { return lab::Json::array({Round(v.x), Round(v.y), Round(v.z)}); }

lab::Json ColorJson(const Color& c) { return lab::Json::array({Round(c.r), Round(c.g), Round(c.b), Round(c.a)}); }

// Slack for rounding in layout (layout units / pixels).
constexpr float kSlack = 0.5f;

bool Inside(const UiRect& inner, const UiRect& outer) {
  return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
         inner.x + inner.width <= outer.x + outer.width + kSlack &&
         inner.y + inner.height <= outer.y + outer.height + kSlack;
}

struct DrawnGraphic {
  int order = 0;
  Color color;
};

// What the walk down the tree carries: the state its ancestors give.
struct Context {
  bool active = true;          // every ancestor active
  float alpha = 1;             // canvas-group alpha of the ancestors
  std::optional<UiRect> clip;  // screen rect of enclosing masks (y up)
  bool inScrollView = false;   // under a scroll rect: what is clipped can be scrolled to
};

class Dumper {
 public:
  explicit Dumper(const Scene& scene) : screen_(Canvas::ScreenSize()) {
    int order = 0;
    for (const UiDrawItem& item : CollectFullDrawLists(scene)) {
      if (item.isShadow || item.kind == UiDrawKind::Caret) continue;
      if (const Graphic* g = item.graphic.Get()) drawn_[g] = {order++, item.color};
    }
  }

  lab::Json Object(const SceneObject& object, Context ctx) {
    ctx.active = ctx.active && object.ActiveSelf();
    lab::Json node = {{"name", object.Name()}, {"active", object.ActiveSelf()}};
    auto* label = const_cast<Text*>(object.GetComponent<Text>());
    // What a label shows, so that a dump tells what was on the screen.
    if (label) node["text"] = label->text();
    node["position"] = Vec3(object.transform.Position());
    node["rotation"] = Vec3(object.transform.EulerAngles());
    node["scale"] = Vec3(object.transform.LossyScale());
    ScrollContentClip scrolled;
    if (const RectTransform* rt = object.GetComponent<RectTransform>()) {
      Ui(object, *rt, label, ctx, node);
      scrolled = ScrollContentClipOf(object, PartsOf(*rt));
    }

    lab::Json components = lab::Json::array();
    for (const auto& c : object.Components())
      if (c->IsAlive()) components.push_back(std::string(c->TypeName()));
    lab::Json children = lab::Json::array();
    for (size_t i = 0; i < object.ChildCount(); ++i) {
      const SceneObject* child = object.Child(i);
      if (!child->IsAlive()) continue;
      Context inner = ctx;
      // A scroll view's content beside its viewport: seen inside the viewport.
      if (child == scrolled.content) inner.clip = inner.clip ? inner.clip->Intersect(scrolled.rect) : scrolled.rect;
      children.push_back(Object(*child, inner));
    }
    node["components"] = components;
    node["children"] = children;
    return node;
  }

 private:
  void Ui(const SceneObject& object, const RectTransform& rt, Text* label, Context& ctx, lab::Json& node) {
    for (const CanvasGroup* g : object.GetComponents<CanvasGroup>())
      if (g->Enabled()) ctx.alpha *= g->alpha;
    const UiRect r = rt.ScreenRect();
    // Window pixels, origin at the top left.
    node["screenRect"] =
        lab::Json::array({Round(r.x), Round(screen_.y - r.y - r.height), Round(r.width), Round(r.height)});

    const Canvas* canvas = rt.GetCanvas();
    bool canvasDrawn = canvas && canvas->IsActiveAndEnabled();
    // A graphic is seen when the draw list draws it; an object without one
    // (a container) when nothing above it hides it.
    bool visible = ctx.active && canvasDrawn && ctx.alpha > 0;
    bool hasGraphic = false, graphicDrawn = false;
    for (const Graphic* g : object.GetComponents<Graphic>()) {
      hasGraphic = true;
      auto it = drawn_.find(g);
      if (it == drawn_.end()) continue;
      graphicDrawn = true;
      if (!node.contains("drawOrder")) {
        node["drawOrder"] = it->second.order;
        node["color"] = ColorJson(it->second.color);
        // A picture's pixels are not its colour alone.
        const auto* image = dynamic_cast<const Image*>(g);
        const auto* raw = dynamic_cast<const RawImage*>(g);
        if ((image && image->sprite && image->sprite->texture) || (raw && raw->MainTexture())) node["textured"] = true;
      }
    }
    // A label whose text lays out no glyph is not in the draw list; it is
    // seen as much as its colour allows.
    if (label && !graphicDrawn && label->Enabled() && label->DrawColor().a * ctx.alpha > 0 &&
        label->text().find_first_not_of(" \t\r\n") == std::string::npos)
      graphicDrawn = true;
    if (hasGraphic) visible = visible && graphicDrawn;
    UiRect shown = r.Intersect({0, 0, screen_.x, screen_.y});
    if (ctx.clip) shown = shown.Intersect(*ctx.clip);
    visible = visible && shown.width > 0 && shown.height > 0;
    node["onScreen"] = visible;
    // What the masks above it let through (a scroll view's viewport).
    if (ctx.clip) {
      const UiRect& c = *ctx.clip;
      node["clipRect"] =
          lab::Json::array({Round(c.x), Round(screen_.y - c.y - c.height), Round(c.width), Round(c.height)});
    }

    if (label) {
      const TextLayout& layout = label->Layout();
      const UiRect own = rt.rect();
      // Nothing laid out (an empty label) cannot be cut.
      bool fits = layout.glyphs.empty() ||
                  (!layout.truncated && layout.height <= own.height + kSlack && layout.width <= own.width + kSlack);
      // Cut by a mask that does not scroll: the cut lines cannot be read.
      if (fits && ctx.clip && !ctx.inScrollView && !layout.glyphs.empty() && !Inside(r, *ctx.clip)) fits = false;
      node["fits"] = fits;
      node["fontSize"] = label->fontSize();
      // The size as drawn: layout units times the canvas' (or camera's) scale.
      node["fontPixels"] = own.height > 0 ? Round(label->fontSize() * r.height / own.height) : 0.0;
      if (!node.contains("color")) node["color"] = ColorJson(label->DrawColor());
    }

    if (object.GetComponent<ScrollRect>()) ctx.inScrollView = true;
    const RectMask2D* rectMask = object.GetComponent<RectMask2D>();
    const Mask* mask = object.GetComponent<Mask>();
    if ((rectMask && rectMask->Enabled()) || (mask && mask->Enabled()))
      ctx.clip = ctx.clip ? ctx.clip->Intersect(r) : r;
  }

  glm::vec2 screen_;
  std::unordered_map<const Graphic*, DrawnGraphic> drawn_;
};

}  // namespace

lab::Json DumpObject(const SceneObject& object) {
  const Scene* scene = object.GetScene();
  if (!scene) scene = &Scene::Current();
  Dumper dumper(*scene);
  return dumper.Object(object, {});
}

lab::Json DumpScene(const Scene& scene) {
  Dumper dumper(scene);
  lab::Json roots = lab::Json::array();
  for (size_t i = 0; i < scene.RootCount(); ++i) {
    const SceneObject* root = scene.Root(i);
    if (root && root->IsAlive()) roots.push_back(dumper.Object(*root, {}));
  }
  return {{"roots", roots}};
}

}  // namespace lab

/*
 * Sorts a scene object's live components by user-interface role into the cache stored in its
 * RectTransform. PartsOf compares the stored signature with the owner's components version and
 * walks the components again when the two differ.
 */
#include "platform/ui/UiParts.h"

#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"

namespace lab {

const UiParts& PartsOf(const RectTransform& rect) {
  UiParts& p = rect.parts_;
  const SceneObject* owner = rect.Owner();
  if (owner->ComponentsVersion() == p.signature) return p;
  const auto& components = owner->Components();
  p.Clear();
  // Set after Clear(), which puts the signature back to kNone.
  p.signature = owner->ComponentsVersion();
  for (auto& owned : components) {
    Component* c = owned.get();
    // A component can still be listed when it is no longer alive.
    if (!c->IsAlive()) continue;
    // The casts are independent ifs, not a chain, so one component can fill several roles.
    if (auto* g = dynamic_cast<Graphic*>(c)) p.graphics.push_back(g);
    if (auto* e = dynamic_cast<ILayoutElement*>(c)) {
      p.layoutElements.push_back(e);
      p.layoutElementComponents.push_back(c);
    }
    if (auto* e = dynamic_cast<LayoutElement*>(c)) p.layoutElementOverrides.push_back(e);
    // For the single-pointer roles the first match in component order wins.
    if (auto* g = dynamic_cast<LayoutGroup*>(c); g && !p.group) p.group = g;
    if (auto* f = dynamic_cast<ContentSizeFitter*>(c); f && !p.fitter) p.fitter = f;
    if (auto* a = dynamic_cast<AspectRatioFitter*>(c); a && !p.aspect) p.aspect = a;
    if (auto* m = dynamic_cast<RectMask2D*>(c); m && !p.rectMask) p.rectMask = m;
    if (auto* m = dynamic_cast<Mask*>(c); m && !p.mask) p.mask = m;
    if (auto* g = dynamic_cast<CanvasGroup*>(c)) p.canvasGroups.push_back(g);
    if (auto* s = dynamic_cast<Shadow*>(c)) p.shadows.push_back(s);
    if (auto* f = dynamic_cast<InputField*>(c); f && !p.inputField) p.inputField = f;
    if (auto* r = dynamic_cast<ScrollRect*>(c); r && !p.scrollRect) p.scrollRect = r;
  }
  return p;
}

}  // namespace lab

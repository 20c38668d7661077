/*
 * Teaches the template system to read and write the engine's UI, scene, physics, animation and
 * audio components. For each type, Add gives ComponentTypes a reader, which claims or creates the
 * component and copies JSON properties into it, and a writer, which puts its properties back as
 * JSON. As a rule an absent key leaves the component's value alone, so a template can override
 * just part of its base. Assets are named by string and looked up through the context's
 * AssetSource, while references to other objects wait until the whole tree exists. Problems are
 * reported on the context and reading goes on. RegisterEngineComponentTypes has to run before
 * templates with these types are read or written.
 */
#include "platform/content/EngineComponents.h"

#include <glm/gtc/type_ptr.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/ComponentTypes.h"
#include "platform/content/EngineAssets.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/SkinnedMesh.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace lab {

namespace {

using json = lab::Json;
using Names = std::vector<std::string_view>;

// Enum names, in the order of each enum's values.
const Names kRenderMode{"ScreenSpaceOverlay", "WorldSpace"};
// These lists are used by position in both directions, so inserting or reordering a name changes
// the meaning of existing templates without any error.
const Names kScaleMode{"ConstantPixelSize", "ScaleWithScreenSize"};
const Names kImageType{"Simple", "Sliced", "Filled"};
const Names kFillMethod{"Horizontal", "Vertical", "Radial360"};
// Runs row by row from the top left, three to a row, so index 4 is MiddleCenter and index 6 is
// LowerLeft. Text alignment and layout group alignment both use it.
const Names kAnchor{"UpperLeft",   "UpperCenter", "UpperRight",  "MiddleLeft", "MiddleCenter",
                    "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};
const Names kFontStyle{"Normal", "Bold", "Italic", "BoldAndItalic"};
const Names kHorizontalOverflow{"Wrap", "Overflow"};
const Names kVerticalOverflow{"Truncate", "Overflow"};
const Names kScreenMatchMode{"MatchWidthOrHeight", "Expand"};
const Names kTransition{"None", "ColorTint", "SpriteSwap"};
const Names kSliderDirection{"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"};
const Names kLineType{"SingleLine", "MultiLineNewline"};
const Names kMovementType{"Unrestricted", "Clamped"};
const Names kFitMode{"Unconstrained", "MinSize", "PreferredSize"};
const Names kAspectMode{"None", "WidthControlsHeight", "HeightControlsWidth", "FitInParent", "EnvelopeParent"};
const Names kClearFlags{"Skybox", "SolidColor", "Depth", "Nothing"};
const Names kLightType{"Directional", "Point", "Spot"};
const Names kOutlineMode{"OutlineAll", "OutlineVisible", "OutlineHidden"};
const Names kAxis{"X", "Y", "Z"};

template <typename E>
void ReadEnum(TemplateProps& p, std::string_view key, const Names& names, E& out) {
  // Starts from the current value, so an absent key or an unknown name leaves `out` as it was.
  // Only casts are used, so E can be an enum or a plain integer.
  int v = static_cast<int>(out);
  if (p.ReadEnum(key, names, v)) out = static_cast<E>(v);
}

template <typename E>
json EnumJson(const Names& names, E e) {
  // A value outside the list is written as its number rather than indexing past the end. A
  // negative value turns into a huge size_t here, fails the range test and is cast back to the
  // negative number.
  auto i = static_cast<size_t>(e);
  return i < names.size() ? json(std::string(names[i])) : json(static_cast<int>(i));
}

// An engine object named by the key, found through the template's assets.
template <typename T, typename Find>
std::shared_ptr<T> ReadNamed(TemplateProps& p, std::string_view key, std::string_view what, Find&& find) {
  std::string name;
  // An empty name counts as no name: nothing is reported and the result is null. Callers that
  // assign only a non-null result then keep what the component already had, so an empty string
  // does not clear an inherited asset.
  if (!p.Read(key, name) || name.empty()) return nullptr;
  AssetSource* source = p.Context().Assets();
  std::shared_ptr<T> found = source ? find(*source, name) : nullptr;
  // Reached both when the source has no such asset and when the context has no source at all.
  if (!found) p.Context().ReportAt(key, "no " + std::string(what) + " \"" + name + "\"");
  return found;
}

// The asset name of an engine object for writing, or its own name.
json NameJson(const void* object, const std::string& ownName) {
  if (!object) return nullptr;
  // The asset name is preferred because that is what the reader looks up. The object's own name is
  // the fallback for objects built in code, and it reads back only if the source has an asset of
  // that name.
  std::string name = AssetNameOf(object);
  return name.empty() ? json(ownName) : json(name);
}

// A layer mask: a number, or an array of layer names.
void ReadMask(TemplateProps& p, std::string_view key, std::uint32_t& out) {
  const json* j = p.Take(key);
  if (!j) return;
  // Zero and positive integers pass. A negative number or a fraction falls through to the report
  // at the end.
  if (j->is_number_unsigned() || (j->is_number_integer() && j->get<std::int64_t>() >= 0)) {
    out = static_cast<std::uint32_t>(j->get<std::uint64_t>());
    return;
  }
  if (j->is_array()) {
    // The bits are collected aside, so an unknown layer halfway through the array leaves `out`
    // untouched. An empty array is valid and gives a mask of 0, meaning no layers.
    std::uint32_t mask = 0;
    for (auto& e : *j) {
      // An element that is not a string gets -1, the same as an unknown name, and is reported with
      // its JSON text.
      int layer = e.is_string() ? LayerMask::NameToLayer(e.get<std::string>()) : -1;
      if (layer < 0) {
        p.Context().ReportAt(key, "unknown layer " + e.dump());
        return;
      }
      // Each layer number is a bit position: layers 0 and 5 give 1 + 32 = 33.
      mask |= 1u << layer;
    }
    out = mask;
    return;
  }
  p.Context().ReportAt(key, "expected a layer mask (a number or an array of layer names)");
}

glm::vec4 RectVec(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// Registers T with a reader that fills a component of the object (one its
// base template gave it, else a new one) and a writer.
template <typename T>
void Add(std::function<void(T&, SceneObject&, TemplateProps&)> read, std::function<void(const T&, json&)> write) {
  // The lambdas wrap the typed functions in the untyped signatures that the registry stores. The
  // writer's static_cast is unchecked: it relies on the registry being asked with the component's
  // own type name, which is T::kTypeName.
  ComponentTypes::Register(
      std::string(T::kTypeName),
      [read = std::move(read)](SceneObject& owner, TemplateProps& props) -> Component* {
        // Claim hands out a component at most once per context. Two entries of one type on an
        // object therefore fill two components, the first perhaps inherited from the base template
        // and the second added if there is no other left.
        T* c = props.Context().Claim<T>(owner);
        read(*c, owner, props);
        return c;
      },
      [write = std::move(write)](const Component& c, json& j) { write(static_cast<const T&>(c), j); });
}

// --- shared parts ------------------------------------------------------------

void ReadGraphic(Graphic& g, TemplateProps& p) {
  // Properties behind setters use this pattern throughout: copy the current value, read over the
  // copy, and call the setter only if the key was read.
  Color color = g.color;
  if (p.Read("color", color)) g.SetColor(color);
  // The material is replaced only when one is found, so a wrong name is reported and the current
  // material stays.
  if (auto m = ReadNamed<Material>(p, "material", "material",
                                   [](AssetSource& s, const std::string& n) { return FindMaterial(s, n); }))
    g.material = m;
  p.Read("raycastTarget", g.raycastTarget);
}

void WriteGraphic(const Graphic& g, json& j) {
  j["color"] = ToJson(g.color);
  // A graphic without a material writes no key, which on reading leaves the component's own
  // setting in place.
  if (g.material) j["material"] = NameJson(g.material.get(), g.material->name);
  j["raycastTarget"] = g.raycastTarget;
}

void ReadColorBlock(ColorBlock& b, TemplateProps& p) {
  // Take marks the key as known even if its value turns out to have the wrong type, so the mistake
  // is reported once and not a second time as an unknown key.
  const json* j = p.Take("colors");
  if (!j) return;
  // From here to the end of the function, messages carry the path of the nested object instead of
  // that of the component.
  TemplateContext::Scope scope(p.Context(), "colors");
  if (!j->is_object()) {
    p.Context().Report("expected an object");
    return;
  }
  // The nested object gets its own property reader, so its keys are tracked apart from the
  // component's. Members that are absent keep their colours, which lets a template change
  // pressedColor alone.
  TemplateProps sub(*j, p.Context());
  sub.Read("normalColor", b.normalColor);
  sub.Read("highlightedColor", b.highlightedColor);
  sub.Read("pressedColor", b.pressedColor);
  sub.Read("disabledColor", b.disabledColor);
  sub.Read("selectedColor", b.selectedColor);
  sub.Read("colorMultiplier", b.colorMultiplier);
  sub.Read("fadeDuration", b.fadeDuration);
  // Reports misspelt keys inside the nested object; the outer reader sees just the one key that
  // contains it.
  sub.Finish();
}

void ReadSpriteState(SpriteState& st, TemplateProps& p) {
  const json* j = p.Take("spriteState");
  if (!j) return;
  TemplateContext::Scope scope(p.Context(), "spriteState");
  if (!j->is_object()) {
    p.Context().Report("expected an object");
    return;
  }
  TemplateProps sub(*j, p.Context());
  // A sprite that is absent or not found leaves the state's current sprite in place.
  auto one = [&](const char* key, std::shared_ptr<Sprite>& out) {
    if (auto s = ReadNamed<Sprite>(sub, key, "sprite",
                                   [](AssetSource& src, const std::string& n) { return FindSprite(src, n); }))
      out = s;
  };
  one("highlightedSprite", st.highlightedSprite);
  one("pressedSprite", st.pressedSprite);
  one("selectedSprite", st.selectedSprite);
  one("disabledSprite", st.disabledSprite);
  sub.Finish();
}

void ReadSelectable(Selectable& s, SceneObject& owner, TemplateProps& p) {
  bool interactable = s.interactable();
  if (p.Read("interactable", interactable)) s.SetInteractable(interactable);
  ReadEnum(p, "transition", kTransition, s.transition);
  ReadColorBlock(s.colors, p);
  ReadSpriteState(s.spriteState, p);
  // The graphic may belong to an object that has not been built yet, so the assignment is
  // deferred. By then this component may be gone, which is why the callback holds a Ref and checks
  // it instead of keeping a plain pointer.
  p.ReadRef<Graphic>("targetGraphic", owner, [self = Ref<Selectable>(&s)](Graphic* g) {
    if (Selectable* s = self.Get()) s->targetGraphic = g;
  });
}

void WriteSelectable(const Selectable& s, json& j) {
  j["interactable"] = s.interactable();
  j["transition"] = EnumJson(kTransition, s.transition);
  j["colors"] = {{"normalColor", ToJson(s.colors.normalColor)},
                 {"highlightedColor", ToJson(s.colors.highlightedColor)},
                 {"pressedColor", ToJson(s.colors.pressedColor)},
                 {"disabledColor", ToJson(s.colors.disabledColor)},
                 {"selectedColor", ToJson(s.colors.selectedColor)},
                 {"colorMultiplier", s.colors.colorMultiplier},
                 {"fadeDuration", s.colors.fadeDuration}};
  // Gathered aside so that a control without state sprites writes no empty "spriteState" object.
  json sprites = json::object();
  auto one = [&](const char* key, const std::shared_ptr<Sprite>& sp) {
    if (sp) sprites[key] = NameJson(sp.get(), sp->name);
  };
  one("highlightedSprite", s.spriteState.highlightedSprite);
  one("pressedSprite", s.spriteState.pressedSprite);
  one("selectedSprite", s.spriteState.selectedSprite);
  one("disabledSprite", s.spriteState.disabledSprite);
  if (!sprites.empty()) j["spriteState"] = sprites;
  // RefPath gives null for a missing target and for one outside the tree being written. The key is
  // then left out, because the reader expects a string there.
  if (json path = RefPath(s.targetGraphic.Get()); !path.is_null()) j["targetGraphic"] = path;
}

void ReadRenderer(Renderer& r, TemplateProps& p) {
  std::vector<std::string> names;
  // The array replaces the whole material list, while an absent key keeps the inherited one.
  if (p.Read("materials", names)) {
    std::vector<std::shared_ptr<Material>> materials;
    AssetSource* source = p.Context().Assets();
    for (size_t i = 0; i < names.size(); ++i) {
      std::shared_ptr<Material> m = source ? FindMaterial(*source, names[i]) : nullptr;
      if (!m) {
        // The scope is opened only for the message, so that the slot number is reported below
        // "materials".
        TemplateContext::Scope scope(p.Context(), "materials");
        p.Context().ReportAt(std::to_string(i), "no material \"" + names[i] + "\"; the default is used");
        // A missing material is replaced, not dropped, so the later ones keep their slots. With
        // three names and the second unknown, the third stays at index 2.
        m = Material::Default();
      }
      materials.push_back(std::move(m));
    }
    r.SetSharedMaterials(std::move(materials));
  }
  p.Read("castShadows", r.castShadows);
  p.Read("receiveShadows", r.receiveShadows);
  p.Read("sortingOrder", r.sortingOrder);
}

void WriteRenderer(const Renderer& r, json& j) {
  json materials = json::array();
  // A null slot is written as the default material's name, since leaving it out would move the
  // following materials up by one.
  for (auto& m : r.SharedMaterials()) materials.push_back(m ? NameJson(m.get(), m->name) : json("Materials/default"));
  j["materials"] = std::move(materials);
  j["castShadows"] = r.castShadows;
  j["receiveShadows"] = r.receiveShadows;
  j["sortingOrder"] = r.sortingOrder;
}

void ReadLayoutGroup(HorizontalOrVerticalLayoutGroup& g, TemplateProps& p) {
  // The four numbers are left, right, top, bottom, the same order the writer uses. They are read
  // as floats and cut to whole numbers toward zero, so 4.7 becomes 4.
  glm::vec4 pad(g.padding.left, g.padding.right, g.padding.top, g.padding.bottom);
  if (p.Read("padding", pad))
    g.SetPadding(
        RectOffset{static_cast<int>(pad.x), static_cast<int>(pad.y), static_cast<int>(pad.z), static_cast<int>(pad.w)});
  TextAnchor alignment = g.childAlignment;
  ReadEnum(p, "childAlignment", kAnchor, alignment);
  // The enum helper does not say whether it read anything, so the setter is called either way;
  // without the key it gets the current value back.
  g.SetChildAlignment(alignment);
  float spacing = g.spacing;
  if (p.Read("spacing", spacing)) g.SetSpacing(spacing);
  p.Read("childControlWidth", g.childControlWidth);
  p.Read("childControlHeight", g.childControlHeight);
  p.Read("childForceExpandWidth", g.childForceExpandWidth);
  p.Read("childForceExpandHeight", g.childForceExpandHeight);
}

void WriteLayoutGroup(const HorizontalOrVerticalLayoutGroup& g, json& j) {
  j["padding"] = {g.padding.left, g.padding.right, g.padding.top, g.padding.bottom};
  j["childAlignment"] = EnumJson(kAnchor, g.childAlignment);
  j["spacing"] = g.spacing;
  j["childControlWidth"] = g.childControlWidth;
  j["childControlHeight"] = g.childControlHeight;
  j["childForceExpandWidth"] = g.childForceExpandWidth;
  j["childForceExpandHeight"] = g.childForceExpandHeight;
}

std::shared_ptr<Mesh> ReadMesh(TemplateProps& p) {
  return ReadNamed<Mesh>(p, "mesh", "mesh", [](AssetSource& s, const std::string& n) { return FindMesh(s, n); });
}

// --- the user interface --------------------------------------------------------

void RegisterUi() {
  // In these reads the assignment is itself the argument: it loads the component's value into `v`
  // and passes `v` on to be overwritten. One variable can therefore serve all five properties, and
  // a setter runs only if its key was read.
  Add<RectTransform>(
      [](RectTransform& r, SceneObject&, TemplateProps& p) {
        glm::vec2 v;
        if (p.Read("anchorMin", v = r.anchorMin())) r.SetAnchorMin(v);
        if (p.Read("anchorMax", v = r.anchorMax())) r.SetAnchorMax(v);
        if (p.Read("pivot", v = r.pivot())) r.SetPivot(v);
        if (p.Read("anchoredPosition", v = r.anchoredPosition())) r.SetAnchoredPosition(v);
        if (p.Read("sizeDelta", v = r.sizeDelta())) r.SetSizeDelta(v);
      },
      [](const RectTransform& r, json& j) {
        j["anchorMin"] = ToJson(r.anchorMin());
        j["anchorMax"] = ToJson(r.anchorMax());
        j["pivot"] = ToJson(r.pivot());
        j["anchoredPosition"] = ToJson(r.anchoredPosition());
        j["sizeDelta"] = ToJson(r.sizeDelta());
      });
  // These are plain fields, so Read writes straight into them and needs no copy; on an absent or
  // mistyped key the field keeps its value.
  Add<Canvas>(
      [](Canvas& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "renderMode", kRenderMode, c.renderMode);
        p.Read("sortingOrder", c.sortingOrder);
        p.Read("insets", c.insets);
      },
      [](const Canvas& c, json& j) {
        j["renderMode"] = EnumJson(kRenderMode, c.renderMode);
        j["sortingOrder"] = c.sortingOrder;
        // Left out when all four insets are zero, to keep ordinary canvases short.
        if (c.insets != glm::vec4(0.0f)) j["insets"] = ToJson(c.insets);
      });
  Add<CanvasScaler>(
      [](CanvasScaler& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "uiScaleMode", kScaleMode, c.uiScaleMode);
        p.Read("referenceResolution", c.referenceResolution);
        p.Read("matchWidthOrHeight", c.matchWidthOrHeight);
        ReadEnum(p, "screenMatchMode", kScreenMatchMode, c.screenMatchMode);
        p.Read("minScale", c.minScale);
        p.Read("scaleFactor", c.scaleFactor);
      },
      [](const CanvasScaler& c, json& j) {
        j["uiScaleMode"] = EnumJson(kScaleMode, c.uiScaleMode);
        j["referenceResolution"] = ToJson(c.referenceResolution);
        j["matchWidthOrHeight"] = c.matchWidthOrHeight;
        j["screenMatchMode"] = EnumJson(kScreenMatchMode, c.screenMatchMode);
        j["minScale"] = c.minScale;
        j["scaleFactor"] = c.scaleFactor;
      });
  Add<CanvasGroup>(
      [](CanvasGroup& c, SceneObject&, TemplateProps& p) {
        p.Read("alpha", c.alpha);
        p.Read("interactable", c.interactable);
        p.Read("blocksRaycasts", c.blocksRaycasts);
      },
      [](const CanvasGroup& c, json& j) {
        j["alpha"] = c.alpha;
        j["interactable"] = c.interactable;
        j["blocksRaycasts"] = c.blocksRaycasts;
      });
  // The kind of image is stored under "imageType" because "type" in a component entry is reserved
  // for the component's type; a light uses "lightType" for the same reason.
  Add<Image>(
      [](Image& c, SceneObject&, TemplateProps& p) {
        ReadGraphic(c, p);
        if (auto s = ReadNamed<Sprite>(p, "sprite", "sprite",
                                       [](AssetSource& src, const std::string& n) { return FindSprite(src, n); }))
          c.SetSprite(s);
        ReadEnum(p, "imageType", kImageType, c.type);
        p.Read("preserveAspect", c.preserveAspect);
        ReadEnum(p, "fillMethod", kFillMethod, c.fillMethod);
        p.Read("fillAmount", c.fillAmount);
        p.Read("fillClockwise", c.fillClockwise);
      },
      [](const Image& c, json& j) {
        WriteGraphic(c, j);
        if (c.sprite) j["sprite"] = NameJson(c.sprite.get(), c.sprite->name);
        j["imageType"] = EnumJson(kImageType, c.type);
        j["preserveAspect"] = c.preserveAspect;
        j["fillMethod"] = EnumJson(kFillMethod, c.fillMethod);
        j["fillAmount"] = c.fillAmount;
        j["fillClockwise"] = c.fillClockwise;
      });
  // The texture is named through a sprite: FindTexture returns the sprite's whole picture, and
  // uvRect (x, y, width, height) picks the part to show.
  Add<RawImage>(
      [](RawImage& c, SceneObject&, TemplateProps& p) {
        ReadGraphic(c, p);
        if (auto t = ReadNamed<Texture2D>(p, "texture", "texture",
                                          [](AssetSource& s, const std::string& n) { return FindTexture(s, n); }))
          c.texture = t;
        glm::vec4 uv(c.uvRect.x, c.uvRect.y, c.uvRect.width, c.uvRect.height);
        if (p.Read("uvRect", uv)) c.uvRect = UiRect{uv.x, uv.y, uv.z, uv.w};
      },
      [](const RawImage& c, json& j) {
        WriteGraphic(c, j);
        if (c.texture) j["texture"] = NameJson(c.texture.get(), c.texture->name);
        j["uvRect"] = ToJson(glm::vec4(c.uvRect.x, c.uvRect.y, c.uvRect.width, c.uvRect.height));
      });
  Add<Text>(
      [](Text& c, SceneObject&, TemplateProps& p) {
        ReadGraphic(c, p);
        std::string text;
        if (p.Read("text", text)) c.SetText(std::move(text));
        int size = c.fontSize();
        if (p.Read("fontSize", size)) c.SetFontSize(size);
        // Alignment, style and both overflow modes go through the enum helper, which returns
        // nothing, so their setters run even without a key. Text, size, rich text and spacing call
        // theirs only when a value was read.
        TextAnchor alignment = c.alignment();
        ReadEnum(p, "alignment", kAnchor, alignment);
        c.SetAlignment(alignment);
        FontStyle style = c.fontStyle();
        ReadEnum(p, "fontStyle", kFontStyle, style);
        c.SetFontStyle(style);
        bool rich = c.supportRichText();
        if (p.Read("richText", rich)) c.SetSupportRichText(rich);
        HorizontalOverflow h = c.horizontalOverflow();
        ReadEnum(p, "horizontalOverflow", kHorizontalOverflow, h);
        c.SetHorizontalOverflow(h);
        VerticalOverflow v = c.verticalOverflow();
        ReadEnum(p, "verticalOverflow", kVerticalOverflow, v);
        c.SetVerticalOverflow(v);
        float spacing = c.lineSpacing();
        if (p.Read("lineSpacing", spacing)) c.SetLineSpacing(spacing);
      },
      [](const Text& c, json& j) {
        WriteGraphic(c, j);
        j["text"] = c.text();
        j["fontSize"] = c.fontSize();
        j["alignment"] = EnumJson(kAnchor, c.alignment());
        j["fontStyle"] = EnumJson(kFontStyle, c.fontStyle());
        j["richText"] = c.supportRichText();
        j["horizontalOverflow"] = EnumJson(kHorizontalOverflow, c.horizontalOverflow());
        j["verticalOverflow"] = EnumJson(kVerticalOverflow, c.verticalOverflow());
        j["lineSpacing"] = c.lineSpacing();
      });
  Add<Shadow>(
      [](Shadow& c, SceneObject&, TemplateProps& p) {
        p.Read("effectColor", c.effectColor);
        p.Read("effectDistance", c.effectDistance);
        p.Read("useGraphicAlpha", c.useGraphicAlpha);
      },
      [](const Shadow& c, json& j) {
        j["effectColor"] = ToJson(c.effectColor);
        j["effectDistance"] = ToJson(c.effectDistance);
        j["useGraphicAlpha"] = c.useGraphicAlpha;
      });
  // Has no properties, but the empty functions still matter: the reader lets Claim create the
  // component, and the empty writer keeps the type in written templates, whereas a type without a
  // writer is left out with a warning.
  Add<RectMask2D>([](RectMask2D&, SceneObject&, TemplateProps&) {}, [](const RectMask2D&, json&) {});
  Add<Mask>([](Mask& c, SceneObject&, TemplateProps& p) { p.Read("showMaskGraphic", c.showMaskGraphic); },
            [](const Mask& c, json& j) { j["showMaskGraphic"] = c.showMaskGraphic; });
  Add<Button>(
      [](Button& c, SceneObject& o, TemplateProps& p) {
        ReadSelectable(c, o, p);
        p.Read("isCancel", c.isCancel);
      },
      [](const Button& c, json& j) {
        WriteSelectable(c, j);
        j["isCancel"] = c.isCancel;
      });
  Add<Toggle>(
      [](Toggle& c, SceneObject& o, TemplateProps& p) {
        ReadSelectable(c, o, p);
        bool on = c.isOn();
        // Applied while the entry is being read, whereas the group below is joined only after the
        // whole tree is built. The toggle therefore already has its final state when SetGroup is
        // called.
        if (p.Read("isOn", on)) c.SetIsOnWithoutNotify(on);
        Ref<Toggle> self(&c);
        // Both callbacks hold a Ref to the toggle because they run later, when it may no longer
        // exist.
        p.ReadRef<Graphic>("graphic", o, [self](Graphic* g) {
          if (Toggle* t = self.Get()) t->graphic = g;
        });
        p.ReadRef<ToggleGroup>("group", o, [self](ToggleGroup* g) {
          if (Toggle* t = self.Get()) t->SetGroup(g);
        });
      },
      [](const Toggle& c, json& j) {
        WriteSelectable(c, j);
        j["isOn"] = c.isOn();
        if (json path = RefPath(c.graphic.Get()); !path.is_null()) j["graphic"] = path;
        if (json path = RefPath(c.group()); !path.is_null()) j["group"] = path;
      });
  // The group does not list its members; each toggle names its group, so membership is restored
  // from the toggles' side.
  Add<ToggleGroup>([](ToggleGroup& c, SceneObject&, TemplateProps& p) { p.Read("allowSwitchOff", c.allowSwitchOff); },
                   [](const ToggleGroup& c, json& j) { j["allowSwitchOff"] = c.allowSwitchOff; });
  Add<Slider>(
      [](Slider& c, SceneObject& o, TemplateProps& p) {
        ReadSelectable(c, o, p);
        ReadEnum(p, "direction", kSliderDirection, c.direction);
        float v = 0;
        bool whole = c.wholeNumbers();
        // The whole-number setting and both limits are applied before the value, so that the value
        // reaches a slider that already has its final range. For a slider from 10 to 20 with value
        // 15, applying the value first would hand 15 to a slider that still has its earlier
        // limits.
        if (p.Read("wholeNumbers", whole)) c.SetWholeNumbers(whole);
        if (p.Read("minValue", v = c.minValue())) c.SetMinValue(v);
        if (p.Read("maxValue", v = c.maxValue())) c.SetMaxValue(v);
        if (p.Read("value", v = c.value())) c.SetValueWithoutNotify(v);
        Ref<Slider> self(&c);
        // The fill and handle are usually children of the slider and do not exist yet at this
        // point, hence the deferred references.
        p.ReadRef<RectTransform>("fillRect", o, [self](RectTransform* r) {
          if (Slider* s = self.Get()) s->fillRect = r;
        });
        p.ReadRef<RectTransform>("handleRect", o, [self](RectTransform* r) {
          if (Slider* s = self.Get()) s->handleRect = r;
        });
      },
      [](const Slider& c, json& j) {
        WriteSelectable(c, j);
        j["direction"] = EnumJson(kSliderDirection, c.direction);
        j["wholeNumbers"] = c.wholeNumbers();
        j["minValue"] = c.minValue();
        j["maxValue"] = c.maxValue();
        j["value"] = c.value();
        if (json path = RefPath(c.fillRect.Get()); !path.is_null()) j["fillRect"] = path;
        if (json path = RefPath(c.handleRect.Get()); !path.is_null()) j["handleRect"] = path;
      });
  Add<Dropdown>(
      [](Dropdown& c, SceneObject& o, TemplateProps& p) {
        ReadSelectable(c, o, p);
        if (const json* options = p.Take("options")) {
          TemplateContext::Scope scope(p.Context(), "options");
          if (!options->is_array()) {
            p.Context().Report("expected an array");
          } else {
            // An array replaces the inherited options completely and does not add to them; an
            // empty one leaves the list empty. A value of another type is reported and the old
            // options stay.
            c.options.clear();
            for (size_t i = 0; i < options->size(); ++i) {
              const json& e = (*options)[i];
              // Adds the element's index to the path for messages about this option, and is undone
              // at the end of each pass, including those that leave through continue.
              TemplateContext::Scope item(p.Context(), i);
              if (e.is_string()) {
                // A bare string is the short form for an option with text and no picture.
                c.options.push_back({e.get<std::string>(), nullptr});
                continue;
              }
              if (!e.is_object()) {
                p.Context().Report("expected a string or {\"text\", \"image\"}, skipped");
                // Skipping an element moves the later ones up: [\"A\", 5, \"B\"] gives two
                // options, with \"B\" at index 1, and the selected value counts in that shortened
                // list.
                continue;
              }
              TemplateProps sub(e, p.Context());
              Dropdown::OptionData option;
              sub.Read("text", option.text);
              // Assigned directly, since a new option has no earlier picture to keep; a name that
              // is not found is reported and the option stays without one.
              option.image = ReadNamed<Sprite>(sub, "image", "sprite",
                                               [](AssetSource& s, const std::string& n) { return FindSprite(s, n); });
              sub.Finish();
              c.options.push_back(std::move(option));
            }
          }
        }
        // Read after the options, because the value is an index into them and the setter should
        // see the new list.
        int value = c.value();
        if (p.Read("value", value)) c.SetValueWithoutNotify(value);
        p.Read("itemHeight", c.itemHeight);
        Ref<Dropdown> self(&c);
        p.ReadRef<Text>("captionText", o, [self](Text* t) {
          if (Dropdown* d = self.Get()) d->captionText = t;
        });
        p.ReadRef<Image>("captionImage", o, [self](Image* i) {
          if (Dropdown* d = self.Get()) d->captionImage = i;
        });
      },
      [](const Dropdown& c, json& j) {
        WriteSelectable(c, j);
        json options = json::array();
        for (auto& o : c.options) {
          // Options with a picture are written as objects and the others as bare strings, the two
          // forms that the reader accepts.
          if (o.image) {
            options.push_back({{"text", o.text}, {"image", NameJson(o.image.get(), o.image->name)}});
          } else {
            options.push_back(o.text);
          }
        }
        j["options"] = std::move(options);
        j["value"] = c.value();
        j["itemHeight"] = c.itemHeight;
        if (json path = RefPath(c.captionText.Get()); !path.is_null()) j["captionText"] = path;
        if (json path = RefPath(c.captionImage.Get()); !path.is_null()) j["captionImage"] = path;
      });
  // The text itself is a property of the field, while the components that show it and the
  // placeholder are references to other objects and are filled in once the tree is complete.
  Add<InputField>(
      [](InputField& c, SceneObject& o, TemplateProps& p) {
        ReadSelectable(c, o, p);
        std::string text;
        if (p.Read("text", text)) c.SetTextWithoutNotify(std::move(text));
        ReadEnum(p, "lineType", kLineType, c.lineType);
        p.Read("characterLimit", c.characterLimit);
        Ref<InputField> self(&c);
        p.ReadRef<Text>("textComponent", o, [self](Text* t) {
          if (InputField* f = self.Get()) f->textComponent = t;
        });
        p.ReadRef<Graphic>("placeholder", o, [self](Graphic* g) {
          if (InputField* f = self.Get()) f->placeholder = g;
        });
      },
      [](const InputField& c, json& j) {
        WriteSelectable(c, j);
        j["text"] = c.text();
        j["lineType"] = EnumJson(kLineType, c.lineType);
        j["characterLimit"] = c.characterLimit;
        if (json path = RefPath(c.textComponent.Get()); !path.is_null()) j["textComponent"] = path;
        if (json path = RefPath(c.placeholder.Get()); !path.is_null()) j["placeholder"] = path;
      });
  // Not a Selectable, so the shared control properties (colours, transition, target graphic) are
  // not read or written here.
  Add<ScrollRect>(
      [](ScrollRect& c, SceneObject& o, TemplateProps& p) {
        p.Read("horizontal", c.horizontal);
        p.Read("vertical", c.vertical);
        ReadEnum(p, "movementType", kMovementType, c.movementType);
        p.Read("scrollSensitivity", c.scrollSensitivity);
        p.Read("scrollbar", c.scrollbar);
        p.Read("scrollbarColor", c.scrollbarColor);
        p.Read("keyboardScrolling", c.keyboardScrolling);
        p.Read("growWithContent", c.growWithContent);
        p.Read("growMargin", c.growMargin);
        Ref<ScrollRect> self(&c);
        p.ReadRef<RectTransform>("content", o, [self](RectTransform* r) {
          if (ScrollRect* s = self.Get()) s->content = r;
        });
        p.ReadRef<RectTransform>("viewport", o, [self](RectTransform* r) {
          if (ScrollRect* s = self.Get()) s->viewport = r;
        });
      },
      [](const ScrollRect& c, json& j) {
        j["horizontal"] = c.horizontal;
        j["vertical"] = c.vertical;
        j["movementType"] = EnumJson(kMovementType, c.movementType);
        j["scrollSensitivity"] = c.scrollSensitivity;
        if (c.scrollbar) j["scrollbar"] = true;
        // The colour is written only when the scrollbar is on and the colour differs from that of
        // a freshly constructed ScrollRect, so a change of the default in that class also changes
        // what gets written.
        if (c.scrollbar && c.scrollbarColor != ScrollRect().scrollbarColor)
          j["scrollbarColor"] = ToJson(c.scrollbarColor);
        if (c.keyboardScrolling) j["keyboardScrolling"] = true;
        // The margin is written only together with the switch that it belongs to; a margin set
        // while growWithContent is off is not kept in the written template.
        if (c.growWithContent) {
          j["growWithContent"] = true;
          j["growMargin"] = c.growMargin;
        }
        if (json path = RefPath(c.content.Get()); !path.is_null()) j["content"] = path;
        if (json path = RefPath(c.viewport.Get()); !path.is_null()) j["viewport"] = path;
      });
  // Both layout directions share one reader and one writer, but they are registered as separate
  // types, and Claim compares type names, so an entry for one does not take over a component of
  // the other.
  Add<VerticalLayoutGroup>([](VerticalLayoutGroup& c, SceneObject&, TemplateProps& p) { ReadLayoutGroup(c, p); },
                           [](const VerticalLayoutGroup& c, json& j) { WriteLayoutGroup(c, j); });
  Add<HorizontalLayoutGroup>([](HorizontalLayoutGroup& c, SceneObject&, TemplateProps& p) { ReadLayoutGroup(c, p); },
                             [](const HorizontalLayoutGroup& c, json& j) { WriteLayoutGroup(c, j); });
  Add<ContentSizeFitter>(
      [](ContentSizeFitter& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "horizontalFit", kFitMode, c.horizontalFit);
        ReadEnum(p, "verticalFit", kFitMode, c.verticalFit);
      },
      [](const ContentSizeFitter& c, json& j) {
        j["horizontalFit"] = EnumJson(kFitMode, c.horizontalFit);
        j["verticalFit"] = EnumJson(kFitMode, c.verticalFit);
      });
  Add<AspectRatioFitter>(
      [](AspectRatioFitter& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "aspectMode", kAspectMode, c.aspectMode);
        float ratio = c.aspectRatio;
        // Goes through the setter, unlike the mode above, and only when the key was read; without
        // it the current ratio stands.
        if (p.Read("aspectRatio", ratio)) c.SetAspectRatio(ratio);
      },
      [](const AspectRatioFitter& c, json& j) {
        j["aspectMode"] = EnumJson(kAspectMode, c.aspectMode);
        j["aspectRatio"] = c.aspectRatio;
      });
  Add<KeepInsideCanvas>(
      [](KeepInsideCanvas& c, SceneObject&, TemplateProps& p) {
        p.Read("insets", c.insets);
        p.Read("upright", c.upright);
      },
      [](const KeepInsideCanvas& c, json& j) {
        j["insets"] = ToJson(c.insets);
        j["upright"] = c.upright;
      });
  Add<LayoutElement>(
      [](LayoutElement& c, SceneObject&, TemplateProps& p) {
        p.Read("ignoreLayout", c.ignoreLayout);
        p.Read("minWidth", c.minWidth);
        p.Read("minHeight", c.minHeight);
        p.Read("preferredWidth", c.preferredWidth);
        p.Read("preferredHeight", c.preferredHeight);
        p.Read("flexibleWidth", c.flexibleWidth);
        p.Read("flexibleHeight", c.flexibleHeight);
      },
      [](const LayoutElement& c, json& j) {
        j["ignoreLayout"] = c.ignoreLayout;
        j["minWidth"] = c.minWidth;
        j["minHeight"] = c.minHeight;
        j["preferredWidth"] = c.preferredWidth;
        j["preferredHeight"] = c.preferredHeight;
        j["flexibleWidth"] = c.flexibleWidth;
        j["flexibleHeight"] = c.flexibleHeight;
      });
  Add<EventSystem>(
      [](EventSystem& c, SceneObject&, TemplateProps& p) { p.Read("pixelDragThreshold", c.pixelDragThreshold); },
      [](const EventSystem& c, json& j) { j["pixelDragThreshold"] = c.pixelDragThreshold; });
}

// --- the 3D scene, physics, animation, audio -----------------------------------

void RegisterScene() {
  Add<Camera>(
      [](Camera& c, SceneObject&, TemplateProps& p) {
        p.Read("fieldOfView", c.fieldOfView);
        p.Read("nearClipPlane", c.nearClipPlane);
        p.Read("farClipPlane", c.farClipPlane);
        p.Read("orthographic", c.orthographic);
        p.Read("orthographicSize", c.orthographicSize);
        ReadEnum(p, "clearFlags", kClearFlags, c.clearFlags);
        p.Read("backgroundColor", c.backgroundColor);
        ReadMask(p, "cullingMask", c.cullingMask);
        p.Read("depth", c.depth);
        // The viewport travels as four numbers: x, y, width, height. The copy starts from the
        // current rectangle, so a missing key changes nothing.
        glm::vec4 r = RectVec(c.rect);
        if (p.Read("rect", r)) c.rect = Rect{r.x, r.y, r.z, r.w};
      },
      [](const Camera& c, json& j) {
        j["fieldOfView"] = c.fieldOfView;
        j["nearClipPlane"] = c.nearClipPlane;
        j["farClipPlane"] = c.farClipPlane;
        j["orthographic"] = c.orthographic;
        j["orthographicSize"] = c.orthographicSize;
        j["clearFlags"] = EnumJson(kClearFlags, c.clearFlags);
        j["backgroundColor"] = ToJson(c.backgroundColor);
        // Written as a number even if the template gave layer names: an array naming layers 0 and
        // 5 comes back as 33. The reader accepts both forms.
        j["cullingMask"] = c.cullingMask;
        j["depth"] = c.depth;
        j["rect"] = ToJson(RectVec(c.rect));
      });
  Add<MeshFilter>(
      [](MeshFilter& c, SceneObject&, TemplateProps& p) {
        // The mesh object is shared with everything else built from the same asset, so a change
        // made to it shows up in all of them.
        if (auto m = ReadMesh(p)) c.sharedMesh = m;
      },
      [](const MeshFilter& c, json& j) {
        if (c.sharedMesh) j["mesh"] = NameJson(c.sharedMesh.get(), c.sharedMesh->name);
      });
  Add<SkinnedMesh>(
      [](SkinnedMesh& c, SceneObject&, TemplateProps& p) {
        p.Read("rootLevels", c.rootLevels);
        p.Read("joints", c.jointPaths);
        // Reads a number array as a whole or not at all: the first element that is not a number
        // stops the loop, the key is reported, and `out` keeps its earlier content.
        auto floats = [&](const char* key, std::vector<float>& out) {
          const json* a = p.Take(key);
          if (!a) return;
          bool ok = a->is_array();
          std::vector<float> v;
          for (size_t i = 0; ok && i < a->size(); ++i) {
            auto f = JsonToFloat((*a)[i]);
            ok = f.has_value();
            if (ok) v.push_back(*f);
          }
          if (ok) {
            out = std::move(v);
          } else {
            p.Context().ReportAt(key, "expected an array of numbers");
          }
        };
        std::vector<float> bind;
        floats("bindposes", bind);
        // Each joint takes a 4x4 matrix. A list of 40 numbers leaves a remainder of 8, so the
        // whole list is refused, because it cannot be told which joint is short.
        if (bind.size() % 16 != 0) {
          p.Context().ReportAt("bindposes", "expected 16 numbers per joint");
          bind.clear();
        }
        c.bindposes.clear();
        // make_mat4 reads 16 floats column by column from the given address, and the loop
        // condition makes sure that they are there. With 32 numbers, matrices start at 0 and 16.
        for (size_t i = 0; i + 16 <= bind.size(); i += 16) c.bindposes.push_back(glm::make_mat4(&bind[i]));
        floats("weights", c.weights);
      },
      [](const SkinnedMesh& c, json& j) {
        j["rootLevels"] = c.rootLevels;
        j["joints"] = c.jointPaths;
        json bind = json::array();
        // value_ptr walks each matrix in the same column order that make_mat4 reads, so the
        // numbers survive a round trip without transposing.
        for (const auto& m : c.bindposes)
          for (int k = 0; k < 16; ++k) bind.push_back(glm::value_ptr(m)[k]);
        j["bindposes"] = std::move(bind);
        j["weights"] = c.weights;
      });
  Add<MeshRenderer>([](MeshRenderer& c, SceneObject&, TemplateProps& p) { ReadRenderer(c, p); },
                    [](const MeshRenderer& c, json& j) { WriteRenderer(c, j); });
  Add<LineRenderer>(
      [](LineRenderer& c, SceneObject&, TemplateProps& p) {
        // The line's materials and shadow settings are read by the same code as a mesh renderer's.
        ReadRenderer(c, p);
        p.Read("startWidth", c.startWidth);
        p.Read("endWidth", c.endWidth);
        p.Read("widthMultiplier", c.widthMultiplier);
        p.Read("startColor", c.startColor);
        p.Read("endColor", c.endColor);
        p.Read("useWorldSpace", c.useWorldSpace);
        p.Read("loop", c.loop);
        p.Read("generateLightingData", c.generateLightingData);
        if (const json* positions = p.Take("positions")) {
          std::vector<glm::vec3> points;
          // Points are gathered aside and handed over only if every one is valid. A single bad
          // point keeps the old line whole instead of leaving one with a gap, while an empty array
          // is valid and removes all points.
          bool ok = positions->is_array();
          for (size_t i = 0; ok && i < positions->size(); ++i) {
            const json& e = (*positions)[i];
            // The order of the tests matters: the elements are looked at only once this is known
            // to be an array of exactly three.
            ok = e.is_array() && e.size() == 3 && JsonToFloat(e[0]) && JsonToFloat(e[1]) && JsonToFloat(e[2]);
            if (ok) points.emplace_back(*JsonToFloat(e[0]), *JsonToFloat(e[1]), *JsonToFloat(e[2]));
          }
          if (ok) {
            c.SetPositions(std::move(points));
          } else {
            p.Context().ReportAt("positions", "expected an array of [x, y, z]");
          }
        }
      },
      [](const LineRenderer& c, json& j) {
        WriteRenderer(c, j);
        j["startWidth"] = c.startWidth;
        j["endWidth"] = c.endWidth;
        j["widthMultiplier"] = c.widthMultiplier;
        j["startColor"] = ToJson(c.startColor);
        j["endColor"] = ToJson(c.endColor);
        j["useWorldSpace"] = c.useWorldSpace;
        j["loop"] = c.loop;
        j["generateLightingData"] = c.generateLightingData;
        json positions = json::array();
        for (auto& v : c.Positions()) positions.push_back(ToJson(v));
        j["positions"] = std::move(positions);
      });
  Add<Outline>(
      [](Outline& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "outlineMode", kOutlineMode, c.outlineMode);
        p.Read("outlineColor", c.outlineColor);
        p.Read("outlineWidth", c.outlineWidth);
      },
      [](const Outline& c, json& j) {
        j["outlineMode"] = EnumJson(kOutlineMode, c.outlineMode);
        j["outlineColor"] = ToJson(c.outlineColor);
        j["outlineWidth"] = c.outlineWidth;
      });
  // Range and spot angle are read and written for every kind of light, so they are kept even when
  // the current kind is Directional.
  Add<Light>(
      [](Light& c, SceneObject&, TemplateProps& p) {
        ReadEnum(p, "lightType", kLightType, c.type);
        p.Read("color", c.color);
        p.Read("intensity", c.intensity);
        p.Read("range", c.range);
        p.Read("spotAngle", c.spotAngle);
        ReadMask(p, "cullingMask", c.cullingMask);
      },
      [](const Light& c, json& j) {
        j["lightType"] = EnumJson(kLightType, c.type);
        j["color"] = ToJson(c.color);
        j["intensity"] = c.intensity;
        j["range"] = c.range;
        j["spotAngle"] = c.spotAngle;
        j["cullingMask"] = c.cullingMask;
      });
  Add<BoxCollider>(
      [](BoxCollider& c, SceneObject&, TemplateProps& p) {
        p.Read("isTrigger", c.isTrigger);
        p.Read("center", c.center);
        p.Read("size", c.size);
      },
      [](const BoxCollider& c, json& j) {
        j["isTrigger"] = c.isTrigger;
        j["center"] = ToJson(c.center);
        j["size"] = ToJson(c.size);
      });
  Add<SphereCollider>(
      [](SphereCollider& c, SceneObject&, TemplateProps& p) {
        p.Read("isTrigger", c.isTrigger);
        p.Read("center", c.center);
        p.Read("radius", c.radius);
      },
      [](const SphereCollider& c, json& j) {
        j["isTrigger"] = c.isTrigger;
        j["center"] = ToJson(c.center);
        j["radius"] = c.radius;
      });
  Add<CapsuleCollider>(
      [](CapsuleCollider& c, SceneObject&, TemplateProps& p) {
        p.Read("isTrigger", c.isTrigger);
        p.Read("center", c.center);
        p.Read("radius", c.radius);
        p.Read("height", c.height);
        // The axis is given by name and stored by position: X is 0, Y is 1 and Z is 2.
        ReadEnum(p, "direction", kAxis, c.direction);
      },
      [](const CapsuleCollider& c, json& j) {
        j["isTrigger"] = c.isTrigger;
        j["center"] = ToJson(c.center);
        j["radius"] = c.radius;
        j["height"] = c.height;
        j["direction"] = EnumJson(kAxis, c.direction);
      });
  // Uses the same "mesh" key and lookup as a mesh filter. When both name one asset of the same
  // source, they share a single Mesh object.
  Add<MeshCollider>(
      [](MeshCollider& c, SceneObject&, TemplateProps& p) {
        p.Read("isTrigger", c.isTrigger);
        if (auto m = ReadMesh(p)) c.sharedMesh = m;
      },
      [](const MeshCollider& c, json& j) {
        j["isTrigger"] = c.isTrigger;
        if (c.sharedMesh) j["mesh"] = NameJson(c.sharedMesh.get(), c.sharedMesh->name);
      });
  Add<Animation>(
      [](Animation& c, SceneObject&, TemplateProps& p) {
        AssetSource* source = p.Context().Assets();
        // Tolerates a context without assets: each name then counts as not found and is reported
        // by the code that asked for it.
        auto find = [source](const std::string& name) { return source ? FindAnimationClip(*source, name) : nullptr; };
        std::vector<std::string> clips;
        // The clips come first because the layers further down look up the states that AddClip
        // creates here.
        if (p.Read("clips", clips)) {
          for (size_t i = 0; i < clips.size(); ++i) {
            auto clip = find(clips[i]);
            if (!clip) {
              TemplateContext::Scope scope(p.Context(), "clips");
              p.Context().ReportAt(std::to_string(i), "no clip \"" + clips[i] + "\"");
              // Only the missing clip is left out; the remaining ones are still added.
              continue;
            }
            // Played by the clip's own name; by the asset name when it has none.
            c.AddClip(clip, clip->Name().empty() ? clips[i] : clip->Name());
          }
        }
        std::string main;
        // Sets just the component's main clip. The clip is looked up by asset name and is not
        // added to the list of states here.
        if (p.Read("clip", main) && !main.empty()) {
          if (auto clip = find(main)) {
            c.clip = clip;
          } else {
            p.Context().ReportAt("clip", "no clip \"" + main + "\"");
          }
        }
        p.Read("playAutomatically", c.playAutomatically);
        // Layers by clip name: playing a clip stops only the others of its layer.
        if (const json* layers = p.Take("layers")) {
          TemplateContext::Scope scope(p.Context(), "layers");
          if (!layers->is_object()) {
            p.Context().ReportAt("", "expected an object of clip names and layer numbers");
          } else {
            for (const auto& [name, value] : layers->items()) {
              // The keys are the names that clips are played by, not their asset names. If the
              // asset \"Anims/Run\" holds a clip that calls itself \"run\", it is listed under
              // \"Anims/Run\" in \"clips\" but as \"run\" here.
              AnimationState* state = c.GetState(name);
              // Empty when the value is not an integer, in which case it gets the same message as
              // a number out of range. A bad entry is skipped by itself and the others still
              // apply.
              std::optional<int> layer = JsonToInt(value);
              if (!state) {
                p.Context().ReportAt(name, "no clip \"" + name + "\"");
              } else if (!layer || *layer < 0 || *layer > 64) {
                p.Context().ReportAt(name, "expected a layer number from 0 to 64");
              } else {
                state->layer = *layer;
              }
            }
          }
        }
      },
      [](const Animation& c, json& j) {
        json clips = json::array();
        json layers = json::object();
        for (auto& s : c.States()) {
          // The clip's asset name, noted by FindAnimationClip when it was loaded, is what
          // \"clips\" needs. The state's name stands in for clips that came from no asset.
          clips.push_back(NameJson(s->Clip().get(), s->Name()));
          // Only layers other than 0 are listed, and \"layers\" is left out when there are none,
          // so a plain animation writes no such key.
          if (s->layer != 0) layers[s->Name()] = s->layer;
        }
        j["clips"] = std::move(clips);
        if (!layers.empty()) j["layers"] = std::move(layers);
        if (c.clip) j["clip"] = NameJson(c.clip.get(), c.clip->Name());
        j["playAutomatically"] = c.playAutomatically;
      });
  Add<AudioSource>(
      [](AudioSource& c, SceneObject&, TemplateProps& p) {
        // The template argument is const because the audio lookup returns a pointer to a const
        // clip. A missing clip is reported and the current one kept.
        if (auto clip = ReadNamed<const AudioClip>(
                p, "clip", "audio clip", [](AssetSource& s, const std::string& n) { return FindAudioClip(s, n); }))
          c.clip = clip;
        p.Read("volume", c.volume);
        p.Read("pitch", c.pitch);
        p.Read("loop", c.loop);
        p.Read("spatialBlend", c.spatialBlend);
        p.Read("mute", c.mute);
        p.Read("playOnAwake", c.playOnAwake);
      },
      [](const AudioSource& c, json& j) {
        if (c.clip) j["clip"] = NameJson(c.clip.get(), c.clip->Name());
        j["volume"] = c.volume;
        j["pitch"] = c.pitch;
        j["loop"] = c.loop;
        j["spatialBlend"] = c.spatialBlend;
        j["mute"] = c.mute;
        j["playOnAwake"] = c.playOnAwake;
      });
}

}  // namespace

// Makes the engine's types known to ComponentTypes. Several threads may call it at once: one does
// the work and the others wait until it has finished, so the types are there for each caller on
// return.
void RegisterEngineComponentTypes() {
  // Once per process; later calls are free. Content code may replace a type
  // afterwards with ComponentTypes::Register.
  static std::once_flag once;
  // Register replaces a type that is already there, so running this again would undo a replacement
  // made by content code. A replacement made before the first call is overwritten, which is why it
  // has to come afterwards.
  std::call_once(once, [] {
    RegisterUi();
    RegisterScene();
  });
}

}  // namespace lab

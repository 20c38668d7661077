#pragma once
// Graphics: what a canvas draws. Image (a sprite, optionally 9-sliced or
// filled), RawImage (a texture or render texture with a uv rect) and the
// rich-text label Text (Text.h) share Graphic: colour, material, raycast
// target and the tint that selectables apply.
//
// Also here: Shadow (a drop shadow drawn behind the graphic), and the clip
// markers RectMask2D and Mask that clip the descendants (drawing and
// raycasts) to the marked control's rect.

#include <glm/glm.hpp>

#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/math/Color.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"

namespace lab {

// A region of a texture with a pivot and an optional 9-slice border
// (left, bottom, right, top in pixels). Shared through std::shared_ptr.
struct Sprite {
  std::string name;
  std::shared_ptr<Texture2D> texture;
  UiRect rect;                  // pixels in the texture
  glm::vec2 pivot{0.5f, 0.5f};  // 0..1 of the rect
  glm::vec4 border{0.0f};       // left, bottom, right, top
  float pixelsPerUnit = 100;

  // A sprite over the whole texture.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, std::string name = {});
  // A sprite without a texture, only of a size (tests, placeholders).
  static std::shared_ptr<Sprite> OfSize(float width, float height, std::string name = {});
  float Width() const { return rect.width; }
  float Height() const { return rect.height; }
};

class Graphic : public Component {
 public:
  Color color = Color::White();
  std::shared_ptr<Material> material;
  bool raycastTarget = true;

  void SetColor(const Color& c);
  // Multiplied into the colour when drawn; selectables set it. While a
  // fade runs, the tint of this moment (real time, so a paused game fades).
  Color Tint() const;
  void SetTint(const Color& c) { tint_ = fadeFrom_ = c, fadeDuration_ = 0; }
  // Moves the tint to `c` over `duration` seconds from the tint shown now.
  void CrossFadeTint(const Color& c, float duration);
  // The tint a running fade ends at.
  const Color& TargetTint() const { return tint_; }
  // An extra alpha for showing and hiding without disabling (a toggle's
  // check mark, a placeholder).
  float CrossFadeAlpha() const { return crossFadeAlpha_; }
  void SetCrossFadeAlpha(float a) { crossFadeAlpha_ = a; }
  // The colour as drawn: colour x tint x fade alpha (the group alpha is
  // applied by the draw list).
  Color DrawColor() const {
    Color c = color * Tint();
    c.a *= crossFadeAlpha_;
    return c;
  }
  RectTransform* Rect() const;
  void MarkLayoutDirty();

 private:
  Color tint_ = Color::White();
  Color fadeFrom_ = Color::White();
  double fadeStart_ = 0;
  float fadeDuration_ = 0;
  float crossFadeAlpha_ = 1;
};

class Image : public Graphic, public ILayoutElement {
  LAB_COMPONENT(Image)
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial360 };

  std::shared_ptr<Sprite> sprite;
  Type type = Type::Simple;
  bool preserveAspect = false;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;  // 0..1, for Filled
  bool fillClockwise = true;

  void SetSprite(std::shared_ptr<Sprite> s);
  // Sizes the control to the sprite's pixel size.
  void SetNativeSize();
  // The rect actually covered, in the control's space: the whole rect, or
  // the fitted one with preserveAspect.
  UiRect DrawRect() const;

  float GetLayoutValue(LayoutValue kind, int axis) override;
};

class RawImage : public Graphic {
  LAB_COMPONENT(RawImage)
 public:
  std::shared_ptr<Texture2D> texture;
  std::shared_ptr<RenderTexture> renderTexture;
  UiRect uvRect{0, 0, 1, 1};

  // Whichever of the two is set (the render texture wins).
  const Texture* MainTexture() const;
  void SetNativeSize();
};

class Shadow : public Component {
  LAB_COMPONENT(Shadow)
 public:
  Color effectColor{0, 0, 0, 0.5f};
  glm::vec2 effectDistance{1, -1};
  bool useGraphicAlpha = true;
};

// Clips descendants to this control's rect (no graphic needed).
class RectMask2D : public Component {
  LAB_COMPONENT(RectMask2D)
};

// Clips descendants to this control's rect; its own graphic is drawn only
// with showMaskGraphic.
class Mask : public Component {
  LAB_COMPONENT(Mask)
 public:
  bool showMaskGraphic = true;
};

}  // namespace lab

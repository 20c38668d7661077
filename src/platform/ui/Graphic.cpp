/*
 * Works out how a graphic is tinted at a given moment and how sprites and textures size the
 * controls that show them. Nothing advances a fade per frame: it is stored as a start colour,
 * start time, duration and target, and Tint() blends them from the real-time clock when asked.
 * Image reports its sprite's size to the layout code, so replacing the sprite through SetSprite
 * marks the rect dirty.
 */
#include "platform/ui/Graphic.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"

namespace lab {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, std::string name) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  if (texture) s->rect = {0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
  s->texture = std::move(texture);
  return s;
}

std::shared_ptr<Sprite> Sprite::OfSize(float width, float height, std::string name) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  s->rect = {0, 0, width, height};
  return s;
}

RectTransform* Graphic::Rect() const { return Owner() ? Owner()->GetComponent<RectTransform>() : nullptr; }

void Graphic::MarkLayoutDirty() {
  if (RectTransform* rt = Rect()) rt->MarkDirty();
}

void Graphic::SetColor(const Color& c) { color = c; }

namespace {
double FadeClock() {
  Engine* e = Engine::CurrentOrNull();
  return e ? e->RealTimeSinceStartup() : 0.0;
}
}  // namespace

Color Graphic::Tint() const {
  if (fadeDuration_ <= 0) return tint_;
  float t = static_cast<float>((FadeClock() - fadeStart_) / fadeDuration_);
  // Negated so that a NaN also ends at the target colour.
  if (!(t < 1.0f)) return tint_;
  // FadeClock() falls back to 0 without an engine, which can make t negative; the clamp then shows
  // the start colour.
  t = std::max(t, 0.0f);
  return Color{fadeFrom_.r + (tint_.r - fadeFrom_.r) * t, fadeFrom_.g + (tint_.g - fadeFrom_.g) * t,
               fadeFrom_.b + (tint_.b - fadeFrom_.b) * t, fadeFrom_.a + (tint_.a - fadeFrom_.a) * t};
}

void Graphic::CrossFadeTint(const Color& c, float duration) {
  if (c == tint_) return;  // a fade to the same colour runs on
  // Without an engine the clock stands still and a fade would never advance, so the tint is set at
  // once.
  if (!(duration > 0) || !Engine::CurrentOrNull()) {
    SetTint(c);
    return;
  }
  // Must be read before tint_ changes: a white to black fade interrupted halfway continues from
  // mid grey.
  fadeFrom_ = Tint();
  tint_ = c;
  fadeStart_ = FadeClock();
  fadeDuration_ = duration;
}

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  sprite = std::move(s);
  MarkLayoutDirty();
}

void Image::SetNativeSize() {
  RectTransform* rt = Rect();
  if (!rt || !sprite) return;
  // With both anchors equal, sizeDelta is the size itself and no longer an offset from the
  // parent's size.
  rt->SetAnchorMax(rt->anchorMin());
  rt->SetSizeDelta({sprite->Width(), sprite->Height()});
}

UiRect Image::DrawRect() const {
  RectTransform* rt = Rect();
  if (!rt) return {};
  UiRect r = rt->rect();
  if (!preserveAspect || !sprite || sprite->Height() <= 0 || r.height <= 0 || r.width <= 0) return r;
  float spriteAspect = sprite->Width() / sprite->Height();
  float rectAspect = r.width / r.height;
  glm::vec2 pivot = rt->pivot();
  // The pivot decides where the spare space goes: a 200x100 sprite in a 100x100 rect gets height
  // 50, and pivot.y 0.5 moves it up by 25.
  if (spriteAspect > rectAspect) {
    float h = r.width / spriteAspect;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    float w = r.height * spriteAspect;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

float Image::GetLayoutValue(LayoutValue kind, int axis) {
  if (kind == LayoutValue::Flexible) return -1;
  if (kind == LayoutValue::Min) {
    if (type == Type::Sliced && sprite)
      return axis == 0 ? sprite->border.x + sprite->border.z : sprite->border.y + sprite->border.w;
    return 0;
  }
  if (!sprite) return 0;
  return axis == 0 ? sprite->Width() : sprite->Height();
}

const Texture* RawImage::MainTexture() const {
  if (renderTexture) return renderTexture.get();
  return texture.get();
}

void RawImage::SetNativeSize() {
  RectTransform* rt = Rect();
  const Texture* t = MainTexture();
  if (!rt || !t) return;
  rt->SetAnchorMax(rt->anchorMin());
  rt->SetSizeDelta({t->Width() * uvRect.width, t->Height() * uvRect.height});
}

}  // namespace lab

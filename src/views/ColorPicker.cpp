/*
 * Lets the user choose a colour as hue, saturation and value, and hands it to a callback on
 * confirm. Awake wires the shared controls and ends with Created, where the derived pickers add
 * theirs. User input runs through OnHueChanged or OnSVPanelClicked into UpdateColor, which calls
 * the ColorUpdated hook; SetColor goes the other way, from a colour to the controls, and does not
 * call that hook. The hand picker edits its preview's material and copies the result to the shared
 * one in BeforeConfirm, while RotateModelWithDrag renders and turns the preview.
 */
#include "views/ColorPicker.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiTypes.h"
#include "views/ColorView.h"

namespace lab {

namespace {

// Returns nullptr after logging when the child or its component is missing; callers test the
// result, so a template with gaps still gives a working remainder.
template <typename T>
T* ChildComponent(SceneObject& root, const char* path) {
  SceneObject* o = root.Find(path);
  T* c = o ? o->GetComponent<T>() : nullptr;
  if (!c) Log::Errorf("Colour picker {}: no {} at \"{}\"", root.Name(), T::kTypeName, path);
  return c;
}

// Where the preview stage sits: far below the scene, out of the main
// camera's reach.
constexpr glm::vec3 kStagePosition{0, -5000, 0};
constexpr int kPreviewRtSize = 512;

}  // namespace

// --- ColorPicker --------------------------------------------------------------

void ColorPicker::Awake() {
  SceneObject& self = *Owner();
  hueSlider = ChildComponent<Slider>(self, "view/hueSlider");
  svPanel = ChildComponent<RawImage>(self, "view/svPanel");
  svHandle = ChildComponent<Image>(self, "view/svPanel/svHandle");
  colorPreview = ChildComponent<Image>(self, "view/colorPreview");
  if (Image* handle = svHandle.Get())
    if (RectTransform* rt = handle->Rect()) {
      // Both anchors sit at the centre of the square, so anchored positions count from there.
      // PlaceHandle and OnSVPanelClicked rely on this.
      rt->SetAnchorMin({0.5f, 0.5f});
      rt->SetAnchorMax({0.5f, 0.5f});
      handle->raycastTarget = false;  // taps on the handle are taps on the square
    }

  // The slider's track shows the hues it picks.
  if (SceneObject* track = self.Find("view/hueSlider/Background"))
    if (Image* image = track->GetComponent<Image>()) {
      auto strip = std::make_shared<Texture2D>(1, 256, TextureFormat::RGB24);
      strip->wrapMode = WrapMode::Clamp;
      // Row y holds hue y / 255, so row 0 is hue 0 and row 255 is hue 1, the same range as the
      // slider.
      for (int y = 0; y < 256; ++y) strip->SetPixel(0, y, Color::FromHSV(static_cast<float>(y) / 255, 1, 1));
      image->SetSprite(Sprite::Create(strip, "hue"));
      image->color = Color::White();
    }

  GenerateSVTexture();
  // The listeners keep a Ref and test it, so an event that arrives after the picker is gone is
  // ignored.
  Ref<ColorPicker> me(this);
  if (Slider* s = hueSlider.Get()) {
    s->SetMinValue(0);
    s->SetMaxValue(1);
    s->onValueChanged.AddListener([me](float h) {
      if (auto* p = me.Get()) p->OnHueChanged(h);
    });
  }
  if (RawImage* panel = svPanel.Get()) {
    auto* trigger = panel->Owner()->GetOrAddComponent<EventTrigger>();
    auto clicked = [me](PointerEventData& e) {
      if (auto* p = me.Get()) p->OnSVPanelClicked(e);
    };
    // Press and drag share one handler: a press picks a colour at once and a drag keeps picking.
    trigger->Add(EventTriggerType::PointerDown, clicked);
    trigger->Add(EventTriggerType::Drag, clicked);
  }
  if (Button* b = ChildComponent<Button>(self, "view/cancel"))
    b->onClick.AddListener([me] {
      if (auto* p = me.Get()) p->Close();
    });
  if (Button* b = ChildComponent<Button>(self, "view/confirm"))
    b->onClick.AddListener([me] {
      if (auto* p = me.Get()) p->Confirm();
    });
  // Last on purpose: Created calls SetColor, which needs the control references set above.
  Created();
}

// Shows a given colour without treating it as an edit. ColorUpdated is not called, so loading a
// colour into the hand picker does not write it back to the material.
void ColorPicker::SetColor(const Color& c) {
  float h = 0, s = 0, v = 0;
  c.ToHSV(h, s, v);
  hue = h;
  svPos = {s, v};
  // A notifying set would run OnHueChanged, which recomputes the colour from the new hue and
  // writes it through ColorUpdated.
  if (Slider* slider = hueSlider.Get()) slider->SetValueWithoutNotify(h);
  UpdateSVTextureAndHandle();
  // The colour is kept as given, alpha included, rather than rebuilt from hue, saturation and
  // value.
  color = c;
  if (Image* preview = colorPreview.Get()) preview->SetColor(c);
}

// Redraws the square for the current hue: saturation grows with x and value with y. It makes a new
// texture each time, so svTexture and the panel must both be pointed at it.
void ColorPicker::GenerateSVTexture() {
  auto texture = std::make_shared<Texture2D>(kSquareSize, kSquareSize, TextureFormat::RGB24);
  texture->wrapMode = WrapMode::Clamp;
  texture->name = "svTexture";
  std::vector<std::uint8_t>& px = texture->MutablePixels();
  // Dividing by 99 rather than 100 makes the last column and row reach exactly 1.
  constexpr float kLast = kSquareSize - 1;
  for (int y = 0; y < kSquareSize; ++y)
    for (int x = 0; x < kSquareSize; ++x) {
      const Color32 c = Color::FromHSV(hue, static_cast<float>(x) / kLast, static_cast<float>(y) / kLast).ToColor32();
      // Three bytes per pixel, rows one after another: x = 2, y = 1 gives (1 * 100 + 2) * 3 = 306.
      const size_t i = (static_cast<size_t>(y) * kSquareSize + static_cast<size_t>(x)) * 3;
      px[i] = c.r;
      px[i + 1] = c.g;
      px[i + 2] = c.b;
    }
  texture->Apply();
  svTexture = texture;
  if (RawImage* panel = svPanel.Get()) panel->texture = svTexture;
}

// Only the square's colours depend on the hue. Saturation and value stay, so the handle need not
// move.
void ColorPicker::OnHueChanged(float h) {
  hue = h;
  GenerateSVTexture();
  UpdateColor();
}

void ColorPicker::OnSVPanelClicked(const PointerEventData& pointer) {
  RawImage* panel = svPanel.Get();
  RectTransform* rt = panel ? panel->Rect() : nullptr;
  if (!rt) return;
  const UiCameraView* camera = pointer.pressEventCamera ? &*pointer.pressEventCamera : nullptr;
  glm::vec2 local;
  // If the screen point cannot be mapped into the square, the current colour stays.
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, pointer.position, camera, local)) return;
  const UiRect r = rt->rect();
  const float w = r.width, h = r.height;
  if (!(w > 0) || !(h > 0)) return;  // a square without size has no points
  // Measured from the centre, so the panel's pivot does not matter.
  const glm::vec2 p = local - r.Center();
  // In a square 200 wide, p.x = 50 gives (50 + 100) / 200 = 0.75, and the handle goes to 200 *
  // 0.75 - 100 = 50. A drag beyond the edge is clamped to 0 or 1, which keeps the handle on the
  // border.
  svPos = {std::clamp((p.x + w / 2) / w, 0.0f, 1.0f), std::clamp((p.y + h / 2) / h, 0.0f, 1.0f)};
  if (Image* handle = svHandle.Get())
    if (RectTransform* hr = handle->Rect()) hr->SetAnchoredPosition({w * svPos.x - w / 2, h * svPos.y - h / 2});
  UpdateColor();
}

void ColorPicker::UpdateColor() {
  color = Color::FromHSV(hue, svPos.x, svPos.y);
  // Called before the swatch is painted because the hook may change the colour: the marquee picker
  // sets its alpha here.
  ColorUpdated();
  if (Image* preview = colorPreview.Get()) preview->SetColor(color);
}

void ColorPicker::UpdateSVTextureAndHandle() {
  GenerateSVTexture();
  PlaceHandle();
}

void ColorPicker::PlaceHandle() {
  RawImage* panel = svPanel.Get();
  Image* handle = svHandle.Get();
  if (!panel || !handle || !panel->Rect() || !handle->Rect()) return;
  const UiRect r = panel->Rect()->rect();
  // The inverse of the click mapping: saturation 0.75 in a square 200 wide gives 200 * 0.25 = 50
  // from the centre.
  handle->Rect()->SetAnchoredPosition({r.width * (svPos.x - 0.5f), r.height * (svPos.y - 0.5f)});
}

// Skips BeforeConfirm and onConfirm, so edits made in the picker are dropped with it.
void ColorPicker::Close() {
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
}

void ColorPicker::Confirm() {
  // Runs while the picker and its preview still exist, since the hand picker reads its colours
  // from the preview's material.
  BeforeConfirm();
  // The callback may open another picker or close the view: take it first.
  auto callback = onConfirm;
  // Copied so that the callback does not depend on a member of the picker being destroyed.
  const Color chosen = color;
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
  if (callback) callback(chosen);
}

// --- MarqueeColorPicker -------------------------------------------------------

void MarqueeColorPicker::Created() {
  // These two images are optional: a missing one is left unset without a log entry, and its later
  // use is skipped.
  SceneObject& self = *Owner();
  if (SceneObject* o = self.Find("view/background")) background = o->GetComponent<Image>();
  if (SceneObject* o = self.Find("view/img")) img = o->GetComponent<Image>();
  SetColor(Color::Black());
  if (Camera* main = Camera::Main())
    if (Image* bg = background.Get()) bg->SetColor(main->backgroundColor.WithAlpha(1));
}

void MarqueeColorPicker::ColorUpdated() {
  // Set again on each edit, because UpdateColor has just replaced the whole colour.
  color.a = kAlpha;
  if (Image* bar = img.Get()) bar->SetColor(color);
}

// --- HandColorPicker ----------------------------------------------------------

std::shared_ptr<Material> HandColorPicker::PreviewMaterial() const {
  // The material being edited. It is null without a preview, and the methods that use it then skip
  // the material.
  Renderer* r = previewRenderer.Get();
  return r ? r->GetMaterial() : nullptr;
}

void HandColorPicker::Created() {
  // Must come before BuildPreview, which puts this material on the model.
  globalMaterial = StoredColors::GlowMaterial();
  BuildPreview();
  SceneObject& self = *Owner();
  Ref<HandColorPicker> me(this);
  if (SceneObject* o = self.Find("view/dropdown")) dropdown = o->GetComponent<Dropdown>();
  if (Dropdown* d = dropdown.Get())
    d->onValueChanged.AddListener([me](int index) {
      if (auto* p = me.Get()) p->OnDropdownChanged(index);
    });
  else
    Log::Error("Colour picker HandColorPicker: no Dropdown at \"view/dropdown\"");
  if (SceneObject* o = self.Find("view/default"))
    if (Button* b = o->GetComponent<Button>())
      b->onClick.AddListener([me] {
        if (auto* p = me.Get()) p->LoadDefaults();
      });
  auto material = PreviewMaterial();
  // dropdownIndex starts at 0, which edits "_color2", so that is the colour to show first. Without
  // a preview the default of the same colour stands in.
  SetColor(material ? material->GetColor("_color2") : StoredColors::Default(StoredColors::kHand2));
}

void HandColorPicker::BuildPreview() {
  SceneObject& self = *Owner();
  Scene* scene = GetScene();
  SceneObject* image = self.Find("view/preview");
  // Without these the picker still chooses a colour, but previewRenderer stays unset and there is
  // no material to edit.
  if (!scene || !image || !image->GetComponent<RawImage>()) {
    Log::Error("Colour picker HandColorPicker: no RawImage at \"view/preview\"; no preview model");
    return;
  }
  // A small stage of its own: the model and a camera that draws only it
  // into the preview's texture.
  SceneObject* stage = self.CreateChild("PreviewStage");
  stage->transform.SetPosition(kStagePosition);
  SceneObject* model = CreatePrimitive(PrimitiveType::Capsule, *scene);
  model->SetName("PreviewModel");
  model->SetParent(stage, false);
  model->transform.SetLocalEulerAngles({0, 0, 30});
  auto* renderer = model->GetComponent<Renderer>();
  if (renderer && globalMaterial) renderer->SetSharedMaterial(globalMaterial);
  // PreviewMaterial depends on this reference, so Created reads the material only after this
  // method.
  previewRenderer = renderer;
  SceneObject* camObject = stage->CreateChild("PreviewCamera");
  camObject->transform.SetLocalPosition({0, 0, -4});
  auto* camera = camObject->AddComponent<Camera>();
  camera->clearFlags = CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0.12f, 0.13f, 0.16f, 1);
  camera->fieldOfView = 40;
  // With the stage 5000 units down, a far plane of 20 keeps the view to the stage's surroundings.
  camera->farClipPlane = 20;
  camera->depth = -50;
  auto* drag = image->GetOrAddComponent<RotateModelWithDrag>();
  // The drag component gets its model and camera only after it is added; its Start needs the
  // camera to attach the render texture.
  drag->targetModel = model;
  drag->camera = camera;
}

void HandColorPicker::OnDropdownChanged(int index) {
  // Set first, so that later edits reach the newly selected property. SetColor then loads that
  // property's current colour, and the edits made to the other one remain in the material.
  dropdownIndex = index;
  auto material = PreviewMaterial();
  if (material) SetColor(material->GetColor(PropertyFor(index)));
}

// Resets both colours of the preview, not just the selected one. The stored values and
// globalMaterial are left alone until confirm.
void HandColorPicker::LoadDefaults() {
  const Color glow = StoredColors::Default(StoredColors::kHand);
  const Color base = StoredColors::Default(StoredColors::kHand2);
  if (auto material = PreviewMaterial()) {
    material->SetColor("_color", glow);
    material->SetColor("_color2", base);
  }
  // Same rule as PropertyFor: index 0 shows the "_color2" default, other indexes the "_color"
  // default.
  SetColor(dropdownIndex != 0 ? glow : base);
}

void HandColorPicker::ColorUpdated() {
  if (auto material = PreviewMaterial()) material->SetColor(PropertyFor(dropdownIndex), color);
}

void HandColorPicker::BeforeConfirm() {
  auto material = PreviewMaterial();
  // With no preview there is nothing edited to save, so the stored colours keep their values.
  if (!material) return;
  // Both are read before either is written, and both are saved whichever one the drop-down shows.
  const Color glow = material->GetColor("_color");
  const Color base = material->GetColor("_color2");
  if (globalMaterial) {
    globalMaterial->SetColor("_color", glow);
    globalMaterial->SetColor("_color2", base);
  }
  StoredColors::Store(StoredColors::kHand, glow);
  StoredColors::Store(StoredColors::kHand2, base);
}

// --- RotateModelWithDrag ------------------------------------------------------

void RotateModelWithDrag::Start() {
  // The camera draws into this texture and the image shows it; both must hold the same one for the
  // preview to appear.
  rt = std::make_shared<RenderTexture>(kPreviewRtSize, kPreviewRtSize, 24, "HandColorPickerRT");
  if (Camera* c = camera.Get()) c->targetTexture = rt;
  if (RawImage* image = GetComponent<RawImage>()) image->renderTexture = rt;
}

void RotateModelWithDrag::OnBeginDrag(PointerEventData& e) { lastPointerPos = e.position; }

void RotateModelWithDrag::OnDrag(PointerEventData& e) {
  // The movement since the last event, not since the press. OnBeginDrag sets the starting point,
  // without which the first step would jump from the previous drag's end.
  const glm::vec2 d = e.position - lastPointerPos;
  lastPointerPos = e.position;
  SceneObject* model = targetModel.Get();
  if (!model) return;
  // At 0.5 degrees per pixel, a move of (10, 4) turns the model by -5 degrees about the up axis
  // and then 2 about the right axis.
  model->transform.Rotate({0, -d.x * rotationSpeed, 0}, true);
  model->transform.Rotate({d.y * rotationSpeed, 0, 0}, true);
}

void RotateModelWithDrag::OnDestroy() {
  // Detached only where this texture is still in use, so one assigned later by other code is left
  // in place.
  if (Camera* c = camera.Get(); c && c->targetTexture == rt) c->targetTexture = nullptr;
  if (RawImage* image = GetComponent<RawImage>(); image && image->renderTexture == rt) image->renderTexture = nullptr;
  rt.reset();
}

void RotateModelWithDrag::OnCloned(const CloneMap& map) {
  // The copy constructor takes over the original's references; remapping points them to the copied
  // model and camera where the map has them.
  RemapRef(targetModel, map);
  RemapRef(camera, map);
}

}  // namespace lab

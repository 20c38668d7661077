/*
 * Connects the colour view's buttons to the camera, the shared glow material and the preference
 * store. Awake looks up the targets and binds the buttons; an open action places a picker under
 * the view and hands it a callback, while a default action applies and stores a fixed colour
 * directly. The hand picker stores its own colours, so its callback just shows a toast.
 * StoredColors holds the JSON form and the fallbacks, and OpenBuiltinView, which the feedback view
 * uses too, prevents a second copy of an open view.
 */
#include "views/ColorView.h"

#include "platform/content/ComponentTypes.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/ui/Controls.h"
#include "session/JsonValue.h"
#include "views/ColorPicker.h"
#include "views/Toast.h"

namespace lab {

namespace {

constexpr const char* kGlowMaterial = "Materials/发光";

// A child already marked for destruction does not count, so a view closed in this frame can be
// opened again before it is really gone.
bool HasDirectChild(const SceneObject& parent, const char* name) {
  for (size_t i = 0; i < parent.ChildCount(); ++i) {
    const SceneObject* c = parent.Child(i);
    if (c->IsAlive() && !c->IsDestroyPending() && c->Name() == name) return true;
  }
  return false;
}

// For component types without template properties: the reader just claims a T on the owner, and
// the writer adds nothing to the JSON.
template <typename T>
void RegisterPlainType() {
  ComponentTypes::Register(
      std::string(T::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* { return props.Context().Claim<T>(owner); },
      [](const Component&, lab::Json&) {});
}

}  // namespace

// --- StoredColors -------------------------------------------------------------

Color StoredColors::Default(const std::string& key) {
  // The parsed hex colours are dereferenced unchecked, so these literals must stay valid colours.
  if (key == kHand) return *Color::FromHex("#00DCFF");
  if (key == kHand2) return *Color::FromHex("#8C8C8C");
  if (key == kMarquee) return Color(1, 1, 1, 0.75f);
  return Color::Black();
}

std::string StoredColors::ToJson(const Color& c) {
  lab::Json j = {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}};
  return j.dump();
}

// A missing channel or one that is no number throws inside the lambda and ends as nullopt, so a
// partly readable colour is never returned. Channels go through JsonDouble, so "0.5" in quotes
// works as well as 0.5; values outside 0 to 1 are not clamped.
std::optional<Color> StoredColors::Parse(const std::string& text) {
  try {
    lab::Json j = ParseJsonOrThrow(text);
    if (!j.is_object()) return std::nullopt;
    auto channel = [&](const char* k) { return static_cast<float>(JsonDouble(JsonAt(j, k))); };
    return Color{channel("r"), channel("g"), channel("b"), channel("a")};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Color StoredColors::Read(const std::string& key) {
  if (!Preferences::HasKey(key)) return Default(key);
  const std::string text = Preferences::GetString(key);
  if (auto c = Parse(text)) return *c;
  // The bad text stays in the store; it is replaced by the next Store under this key, not by
  // reading.
  Log::Error("Colours: the stored \"" + key + "\" is not a colour (" + text + "); using its default");
  return Default(key);
}

void StoredColors::Store(const std::string& key, const Color& c) {
  Preferences::SetString(key, ToJson(c));
  if (!Preferences::Save()) Log::Error("Colours: the preferences could not be saved (\"" + key + "\")");
}

std::shared_ptr<Material> StoredColors::GlowMaterial() {
  auto material = FindMaterial(Resources::Source(), kGlowMaterial);
  if (!material) Log::Error(std::string("Colours: the built-in material ") + kGlowMaterial + " is missing");
  return material;
}

// --- ColorView ----------------------------------------------------------------

void ColorView::Awake() {
  globalMaterial = StoredColors::GlowMaterial();
  // Without a "MainCamera" object the reference stays empty; the camera actions then skip the
  // background but still store the colour.
  if (Scene* scene = GetScene())
    if (SceneObject* o = scene->Find("MainCamera")) mainCamera = o->GetComponent<Camera>();
  // The listeners hold a Ref instead of a bare this, so a click that arrives after the view is
  // destroyed does nothing.
  Ref<ColorView> me(this);
  struct Binding {
    const char* path;
    void (ColorView::*action)();
  };
  const Binding bindings[] = {
      {"view/cameraColor", &ColorView::OpenCameraPicker},
      {"view/cameraDefault", &ColorView::SetCameraDefault},
      {"view/handColor", &ColorView::OpenHandPicker},
      {"view/handDefault", &ColorView::SetHandDefault},
      {"view/marqueeColor", &ColorView::OpenMarqueePicker},
      {"view/marqueeDefault", &ColorView::SetMarqueeDefault},
      {"view/close", &ColorView::Close},
  };
  for (const Binding& b : bindings) {
    SceneObject* o = Owner()->Find(b.path);
    Button* button = o ? o->GetComponent<Button>() : nullptr;
    if (!button) {
      // A missing button costs just its own action; the loop goes on to bind the rest.
      Log::Errorf("Colour view: no button at \"{}\"", b.path);
      continue;
    }
    button->onClick.AddListener([me, action = b.action] {
      if (ColorView* v = me.Get()) (v->*action)();
    });
  }
}

SceneObject* ColorView::OpenPicker(const char* path, const char* instanceName) {
  return OpenBuiltinView(*Owner(), path, instanceName);
}

void ColorView::OpenCameraPicker() {
  SceneObject* o = OpenPicker("Prefabs/ColorPicker", "ColorPicker(Clone)");
  ColorPicker* picker = o ? o->GetComponent<ColorPicker>() : nullptr;
  if (!picker) return;
  // Starts the picker at the current background, so confirming without a change keeps it. Without
  // a camera the picker keeps its own starting colour.
  if (Camera* camera = mainCamera.Get()) picker->SetColor(camera->backgroundColor);
  Ref<ColorView> me(this);
  picker->confirm([me](const Color& c) {
    ColorView* v = me.Get();
    // If the view is gone by now, the colour is neither applied nor stored.
    if (!v) return;
    if (Camera* camera = v->mainCamera.Get()) camera->backgroundColor = c;
    Toast::Instance()->showToast("设置成功", 1.5f);
    StoredColors::Store(StoredColors::kCamera, c);
  });
}

void ColorView::SetCameraDefault() {
  const Color black = StoredColors::Default(StoredColors::kCamera);
  if (Camera* camera = mainCamera.Get()) camera->backgroundColor = black;
  Toast::Instance()->showToast("设置默认成功", 1.5f);
  StoredColors::Store(StoredColors::kCamera, black);
}

void ColorView::OpenHandPicker() {
  SceneObject* o = OpenPicker("Prefabs/HandColorPicker", "HandColorPicker(Clone)");
  // Looked up as HandColorPicker but held as the base type, since confirm is the one call needed.
  ColorPicker* picker = o ? o->GetComponent<HandColorPicker>() : nullptr;
  if (!picker) return;
  // The picker itself stored the colours before this runs.
  picker->confirm([](const Color&) { Toast::Instance()->showToast("设置成功", 1.5f); });
}

// The key kHand belongs to the property "_color" and kHand2 to "_color2"; swapping a pair would
// exchange the two colours. The defaults are stored even when the material could not be loaded.
void ColorView::SetHandDefault() {
  const Color glow = StoredColors::Default(StoredColors::kHand);
  const Color base = StoredColors::Default(StoredColors::kHand2);
  if (globalMaterial) {
    globalMaterial->SetColor("_color", glow);
    globalMaterial->SetColor("_color2", base);
  }
  Toast::Instance()->showToast("设置默认成功", 1.5f);
  StoredColors::Store(StoredColors::kHand, glow);
  StoredColors::Store(StoredColors::kHand2, base);
}

void ColorView::OpenMarqueePicker() {
  SceneObject* o = OpenPicker("Prefabs/MarqueeColorPicker", "MarqueeColorPicker(Clone)");
  auto* picker = o ? o->GetComponent<MarqueeColorPicker>() : nullptr;
  if (!picker) return;
  picker->SetColor(StoredColors::Read(StoredColors::kMarquee));
  // Captures nothing of the view, so unlike the camera's callback it stores the colour even if the
  // view has gone.
  picker->confirm([](const Color& chosen) {
    // The quiz's bars are always three-quarters opaque, also when the
    // picker is confirmed without a change.
    const Color c = chosen.WithAlpha(MarqueeColorPicker::kAlpha);
    Toast::Instance()->showToast("设置成功", 1.5f);
    StoredColors::Store(StoredColors::kMarquee, c);
  });
}

// No object of this view shows the bar colour, so the stored value is the one thing to change.
void ColorView::SetMarqueeDefault() {
  Toast::Instance()->showToast("设置默认成功", 1.5f);
  StoredColors::Store(StoredColors::kMarquee, StoredColors::Default(StoredColors::kMarquee));
}

void ColorView::Close() {
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
}

SceneObject* ColorView::Open(SceneObject& menu) {
  // Registration comes first because the template about to be loaded needs the readers of these
  // types.
  RegisterColorViewTypes();
  return OpenBuiltinView(menu, "Prefabs/ColorView", "ColorView(Clone)");
}

// Returns nullptr both when the view is already open and when the template is missing, but logs
// just the second. The new object is not given instanceName; the name is only compared, so it must
// equal the one Instantiate produces ("ColorView(Clone)"), or the duplicate check would miss an
// open view.
SceneObject* OpenBuiltinView(SceneObject& parent, const char* path, const char* instanceName) {
  if (HasDirectChild(parent, instanceName)) return nullptr;
  std::shared_ptr<const SceneObject> original = Resources::Load<SceneObject>(path);
  if (!original) {
    Log::Errorf("Views: the built-in template {} is missing", path);
    return nullptr;
  }
  // A parent outside a scene falls back to the current one.
  Scene* scene = parent.GetScene() ? parent.GetScene() : &Scene::Current();
  return scene->Instantiate(*original, &parent, false);
}

void RegisterColorViewTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPlainType<ColorView>();
  RegisterPlainType<ColorPicker>();
  RegisterPlainType<MarqueeColorPicker>();
  RegisterPlainType<HandColorPicker>();
  RegisterPlainType<RotateModelWithDrag>();
}

}  // namespace lab

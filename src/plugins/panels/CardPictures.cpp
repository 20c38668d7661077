/*
 * Turns the "imgs" list of a card into picture controls. Build looks up the shared material and
 * the template's clip once, then hands each item to BuildPicture, which picks the graphic by type
 * and adds captions, animation, layout and lines. An item that cannot be shown throws; its partial
 * picture is destroyed and Build logs it and goes on with the next. Live-view cameras hang under
 * the experiment root, not under the card, so they are collected in the caller's list, and the
 * caller has to pass that list to DestroyCameras when the card goes.
 */
#include "plugins/panels/CardPictures.h"

#include <string>

#include "actions/AudioUtils.h"
#include "actions/LineUtils.h"
#include "actions/UiUtils.h"
#include "media/GifUtils.h"
#include "platform/anim/Animation.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "plugins/panels/ExpPlugin_Transcribe.h"
#include "plugins/panels/PanelAssets.h"
#include "session/JsonValue.h"

namespace lab {

namespace {

// Pictures and captions both start here: the control takes its parent's layer and has a
// RectTransform before any layout is applied.
SceneObject* NewControl(SceneObject& parent, const std::string& name) {
  SceneObject* o = parent.CreateChild(name);
  o->SetLayer(parent.Layer());
  o->AddComponent<RectTransform>();
  return o;
}

// An absent key does not count as false, so the caller's default holds unless the script's text is
// exactly "False".
bool HasFalse(const lab::Json& object, const char* key) {
  return object.is_object() && object.contains(key) && JsonText(object[key]) == "False";
}

// A live view: a camera under the experiment root rendering into the picture.
void AddLiveView(SceneObject& img, RawImage& raw, SceneObject* root, const lab::Json& item,
                 std::vector<Ref<SceneObject>>& cameras) {
  // A missing "camera" becomes an empty object, so the check below rejects it in the same way as a
  // camera without "transform".
  const lab::Json settings = item.contains("camera") ? item["camera"] : lab::Json::object();
  if (!settings.is_object() || !settings.contains("transform"))
    throw UiFormatError("a live view needs \"camera\" with \"transform\"");
  if (!root) throw UiFormatError("there is no experiment root for the live view's camera");
  int size = CardPictures::kDefaultSize;
  if (settings.contains("size")) {
    try {
      size = JsonInt(settings["size"]);
    } catch (const std::exception&) {
      // Zero is outside the valid range, so an unreadable size takes the same path as a bad
      // number: both 4096 and an unreadable text are logged and become 256.
      size = 0;
    }
    if (size < 1 || size > CardPictures::kMaxSize) {
      Log::Warningf("card {}: \"size\" {} is outside 1..{}; the live view renders at {}", img.Path(),
                    JsonText(settings["size"]), CardPictures::kMaxSize, CardPictures::kDefaultSize);
      size = CardPictures::kDefaultSize;
    }
  }
  SceneObject* cameraObject = root->CreateChild("Camera");
  // Listed before it is configured: the handler below relies on this camera being the last entry
  // when it calls pop_back. Anything else appended inside the try block would break that.
  cameras.emplace_back(cameraObject);
  try {
    auto* camera = cameraObject->AddComponent<Camera>();
    if (settings.contains("fieldOfView"))
      camera->fieldOfView = UiUtils::NumberFromText(settings["fieldOfView"], "fieldOfView");
    if (settings.contains("nearClipPlane"))
      camera->nearClipPlane = UiUtils::NumberFromText(settings["nearClipPlane"], "nearClipPlane");
    if (settings.contains("color")) {
      camera->clearFlags = CameraClearFlags::SolidColor;
      camera->backgroundColor = UiUtils::HexToColorConverter(JsonText(settings["color"]));
    }
    camera->SetLayerVisible("Hint", false);
    auto target = std::make_shared<RenderTexture>(size, size, 24, "RuntimeRenderTexture");
    // The picture shows the GPU picture: nothing reads its pixels back.
    target->readBack = false;
    camera->targetTexture = target;
    UiUtils::setTransform(cameraObject, settings["transform"]);
    // Assigned last, once every setting has been read, so a bad value never leaves the picture
    // with the target of a destroyed camera.
    raw.renderTexture = target;
  } catch (...) {
    cameras.pop_back();
    DestroyImmediate(cameraObject);
    throw;
  }
}

void BuildPicture(SceneObject& imgs, SceneObject* root, const lab::Json& item,
                  const std::shared_ptr<Material>& material, const std::shared_ptr<const AnimationClip>& clip,
                  std::vector<Ref<SceneObject>>& cameras) {
  if (!item.is_object()) throw UiFormatError("the picture item is not an object");
  SceneObject* img = NewControl(imgs, "img");
  try {
    // A missing type gives an empty string and ends, like an unknown type, in the sprite branch.
    // All four branches set the same material.
    const std::string type = item.contains("type") ? JsonText(item["type"]) : std::string();
    if (type == "RawImage") {
      auto* raw = img->AddComponent<RawImage>();
      raw->material = material;
      AddLiveView(*img, *raw, root, item, cameras);
    } else if (type == "Transcribe") {
      auto* raw = img->AddComponent<RawImage>();
      raw->material = material;
      const lab::Json* transcribe = item.contains("transcribe") ? &item["transcribe"] : nullptr;
      // Without a "name" there is no replay to start, and the picture stays as an empty RawImage.
      if (transcribe && transcribe->is_object() && transcribe->contains("name"))
        img->AddComponent<ExpPlugin_Transcribe>()->Init(nullptr, root, *transcribe);
    } else if (type == "Gif") {
      auto* raw = img->AddComponent<RawImage>();
      raw->material = material;
      img->AddComponent<GifUtils>()->Init(nullptr, root, item);
    } else {
      auto* image = img->AddComponent<Image>();
      image->material = material;
      if (item.contains("sprite"))
        image->SetSprite(PanelAssets::LoadSprite("Feature_Sprite", JsonText(item["sprite"])));
    }
    if (item.contains("text")) CardPictures::addText(*img, item["text"]);

    // The clip is started by hand under the name "img", so automatic play is off and AddClip has
    // to come before Play. Without a clip the component stays idle.
    auto* animation = img->AddComponent<Animation>();
    animation->playAutomatically = false;
    if (clip) {
      animation->AddClip(clip, "img");
      animation->Play("img");
    }
    if (item.contains("rectTransform"))
      UiUtils::setRectTransform(img, item["rectTransform"]);
    else
      Log::Infof("card {}: a picture without \"rectTransform\" keeps the card's layout", imgs.Path());

    if (item.contains("line") && item["line"].is_array()) {
      for (const lab::Json& line : item["line"]) {
        const std::string path = line.is_object() && line.contains("model") ? JsonText(line["model"]) : std::string();
        // A null root or an empty path counts as not found. That costs only this line: the picture
        // and its other lines stay, since nothing is thrown. Each line found gets a component of
        // its own on the picture.
        SceneObject* model = root && !path.empty() ? root->Find(path) : nullptr;
        if (!model) {
          Log::Errorf("card {}: the line's model \"{}\" is not below the experiment root", imgs.Path(), path);
          continue;
        }
        img->AddComponent<LineUtils2>()->init(model, line);
      }
    }
  } catch (...) {
    // The half-built picture goes, and with it a live view's camera.
    DestroyImmediate(img);
    throw;
  }
}

}  // namespace

void CardPictures::addText(SceneObject& picture, const lab::Json& captions) {
  if (!captions.is_array()) {
    Log::Errorf("card {}: \"text\" is not an array of captions", picture.Path());
    return;
  }
  // Entries that are not objects are passed over without a log. Each call adds new "text" controls
  // and leaves existing ones alone, so a second call does not replace captions.
  for (const lab::Json& caption : captions) {
    if (!caption.is_object()) continue;
    SceneObject* text = NewControl(picture, "text");
    if (caption.contains("rectTransform")) UiUtils::setRectTransform(text, caption["rectTransform"]);
    auto* label = text->AddComponent<Text>();
    label->SetSupportRichText(true);
    label->SetAlignment(TextAnchor::MiddleCenter);
    label->SetFontSize(26);  // one line in a 40-unit caption box
    label->SetText(caption.contains("text") ? JsonText(caption["text"]) : std::string());
    if (caption.contains("color")) label->SetColor(UiUtils::HexToColorConverter(JsonText(caption["color"])));
    // Wrapping is the default: only "wrapping" with the text "False" lets a caption run past its
    // box.
    label->SetHorizontalOverflow(HasFalse(caption, "wrapping") ? HorizontalOverflow::Overflow
                                                               : HorizontalOverflow::Wrap);
    label->raycastTarget = false;
  }
}

void CardPictures::Build(SceneObject& card, SceneObject* root, const lab::Json& value,
                         std::vector<Ref<SceneObject>>& cameras) {
  // A card without "imgs" is a normal card without pictures, so this is not logged; a wrong type
  // or an incomplete template is.
  if (!value.is_object() || !value.contains("imgs")) return;
  const lab::Json& items = value["imgs"];
  if (!items.is_array()) {
    Log::Errorf("card {}: \"imgs\" is not an array", card.Path());
    return;
  }
  SceneObject* imgs = card.Find("imgs");
  if (!imgs) {
    Log::Errorf("card {}: the template has no child \"imgs\"; no pictures", card.Path());
    return;
  }
  std::shared_ptr<Material> material;
  material = FindMaterial(Resources::Source(), "Materials/CircularImage");
  // The clip comes from the "img" state of the template's own Animation. It stays null when the
  // template has none, and the pictures then stand still.
  std::shared_ptr<const AnimationClip> clip;
  if (auto* animation = imgs->GetComponent<Animation>())
    if (AnimationState* state = animation->GetState("img")) clip = state->Clip();
  for (size_t i = 0; i < items.size(); ++i) {
    // The try block sits inside the loop so that one bad item does not cost the ones after it. The
    // logged index counts from zero.
    try {
      BuildPicture(*imgs, root, items[i], material, clip, cameras);
    } catch (const std::exception& e) {
      Log::Errorf("card {}: picture {} is skipped: {}", card.Path(), i, e.what());
    }
  }
}

// Cameras that are already gone are skipped, and the list ends up empty, so a repeated call does
// nothing.
void CardPictures::DestroyCameras(std::vector<Ref<SceneObject>>& cameras) {
  for (Ref<SceneObject>& ref : cameras)
    if (SceneObject* camera = ref.Get()) {
      if (auto* c = camera->GetComponent<Camera>()) c->targetTexture.reset();
      DestroyImmediate(camera);
    }
  cameras.clear();
}

}  // namespace lab

// JSON assets: the same text read as an object template (instantiated into
// a scene with a camera and laid out for a few frames), a material, an
// animation clip (sampled) and a sprite's side file.
#include "FuzzSupport.h"
#include "platform/anim/AnimationClip.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/MaterialFile.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  // Runs for the first input only; later inputs in the same process rely on the root staying set.
  static const bool rooted = [] {
    lab::Resources::SetRoot(std::string(LAB_SOURCE_DIR) + "/content/resources");
    return true;
  }();
  (void)rooted;
  const std::string_view text = lab::fuzz::Bytes(data, size);
  lab::Screen::SetSize(1280, 720);
  {
    // The inner block ends the engine, and the template declared after it, before the release and
    // cache clearing at the bottom.
    lab::Engine engine({.deterministic = true});
    lab::Scene& scene = engine.GetScene();
    scene.CreateObject("MainCamera")->AddComponent<lab::Camera>();
    std::shared_ptr<lab::SceneObject> original =
        lab::ReadTemplateText(text, "fuzz-template.json", &lab::Resources::Source());
    // A text that is no template skips only this part; the readers below still get the same bytes.
    if (original) {
      scene.Instantiate(*original, nullptr, false);
      for (int f = 0; f < 3; ++f) engine.Step();
      (void)lab::WriteTemplate(*original).dump();
    }
  }
  if (auto material = lab::ReadMaterialText(text, "Fuzz", "fuzz-material.json"))
    (void)lab::WriteMaterial(*material).dump();
  if (auto clip = lab::AnimationClip::FromJsonText(text, "fuzz-clip.json")) {
    // Times before the start, at both ends, midway and far past the end; for a clip of length 0
    // the middle three coincide.
    for (const lab::CurveBinding& b : clip->Curves())
      for (float t : {-1.0f, 0.0f, 0.5f * clip->Length(), clip->Length(), 1e6f}) (void)b.curve.Evaluate(t);
  }
  if (auto meta = lab::ParseJson(text)) {
    // 4 x 4 pixels of 4 bytes make the 64 bytes, so only the side file varies between inputs.
    lab::ImageData image{4, 4, std::vector<std::uint8_t>(64, 255)};
    (void)lab::MakeSprite("Fuzz", std::make_shared<const lab::ImageData>(std::move(image)), *meta, "fuzz.sprite.json");
  }
  // Comes after the scopes above have dropped their references, so one input's assets don't carry
  // into the next.
  lab::ReleaseUnusedEngineAssets();
  lab::Resources::ClearCache();
  return 0;
}

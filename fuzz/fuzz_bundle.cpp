// Bundles: the bytes as an ".ab" file (a zip with index.json), opened as the
// bundle loader opens it, then every asset its index names built as the
// scene would use it: templates instantiated and laid out, sprites,
// materials, meshes, sounds and clips made into engine objects.
#include "FuzzSupport.h"
#include "platform/content/Bundle.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  static const bool rooted = [] {
    lab::Resources::SetRoot(std::string(LAB_SOURCE_DIR) + "/content/resources");
    return true;
  }();
  (void)rooted;
  const auto file = lab::fuzz::WriteScratch("fuzz.ab", lab::fuzz::Bytes(data, size));
  lab::Screen::SetSize(1280, 720);
  {
    lab::Engine engine({.deterministic = true});
    lab::Scene& scene = engine.GetScene();
    scene.CreateObject("MainCamera")->AddComponent<lab::Camera>();
    std::shared_ptr<lab::Bundle> bundle = lab::Bundle::Open(file);
    const std::vector<lab::Bundle::Entry> entries = bundle->Entries();
    int instances = 0;
    for (const auto& e : entries) {
      switch (e.kind) {
        case lab::AssetKind::Template:
        case lab::AssetKind::Model:
          if (auto t = bundle->Find<lab::SceneObject>(e.name); t && instances < 8) {
            scene.Instantiate(*t, nullptr, false);
            ++instances;
          }
          break;
        case lab::AssetKind::Sprite:
          (void)lab::FindSprite(*bundle, e.name);
          break;
        case lab::AssetKind::Material:
          (void)lab::FindMaterial(*bundle, e.name);
          break;
        case lab::AssetKind::Mesh:
          (void)lab::FindMesh(*bundle, e.name);
          break;
        case lab::AssetKind::Audio:
          (void)lab::FindAudioClip(*bundle, e.name);
          break;
        case lab::AssetKind::Clip:
          (void)lab::FindAnimationClip(*bundle, e.name);
          break;
        case lab::AssetKind::Text:
          (void)bundle->FindAsset(e.kind, e.name);
          break;
      }
    }
    for (int f = 0; f < 3; ++f) engine.Step();
    bundle->Unload();
  }
  lab::ReleaseUnusedEngineAssets();
  lab::Resources::ClearCache();
  return 0;
}

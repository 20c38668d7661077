/*
 * Serves assets by kind and name from plain files in a resources folder on disk. A request goes
 * through FindAsset to its cache and, on a miss, to Build, which locates a file under the root and
 * decodes it. Meshes, and materials and clips without a JSON file of their own, are taken out of
 * an imported model that is kept for further requests. The root is set by SetRoot or searched for
 * on the first call of Root(). Once a folder is chosen, its templates are registered with
 * factories that load through this same source later and return clones.
 */
#include "platform/content/Resources.h"

#include <cstdlib>
#include <map>

#include "platform/anim/AnimationClip.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/MaterialFile.h"
#include "platform/content/ModelImport.h"
#include "platform/content/Template.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Zip.h"
#include "platform/ui/BuiltinTemplates.h"

namespace lab {

namespace {

// Empty means no root is settled yet; Root() then searches and stores its result here, so the
// search runs once.
std::filesystem::path gRoot;

// A JSON file of the resources, refused (logged) past the JSON reader's
// limit before it is read.
std::optional<std::string> ReadJsonFile(const std::filesystem::path& file) {
  std::string error;
  std::optional<std::string> text = ReadFileUpTo(file, JsonLimits{}.maxBytes, &error);
  if (!text) Log::Errorf("Built-in resources: {}", error);
  return text;
}

// The kind is part of the cache key, because one name can stand for assets of several kinds:
// "ui/star" may be both a sprite and a text.
class BuiltinSource : public AssetSource {
 public:
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override {
    auto key = std::make_pair(kind, std::string(name));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // Build hands this source to the template readers, so a lookup they make re-enters FindAsset
    // and may add to cache_. That is why no iterator into the map is kept across this call.
    std::shared_ptr<const void> asset = Build(kind, name);
    // Misses are cached too: content asks for optional assets every frame.
    cache_.emplace(std::move(key), asset);
    return asset;
  }
  std::string Describe() const override { return "built-in resources " + Resources::Root().string(); }
  void Clear() { cache_.clear(); }

 private:
  // The first existing file among path + each extension.
  static std::optional<std::filesystem::path> Locate(std::string_view path,
                                                     std::initializer_list<std::string_view> extensions) {
    // The name comes from content, so it is checked before it is joined to the root. The order of
    // the extensions is the priority: with "cars/van" and {".gltf", ".glb"}, van.gltf wins when
    // both files exist.
    if (!IsSafeArchivePath(path)) return std::nullopt;  // no "..", no absolute paths
    std::filesystem::path root = Resources::Root();
    std::error_code ec;
    for (auto ext : extensions) {
      std::filesystem::path p = root / (std::string(path) + std::string(ext));
      if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
  }

  std::shared_ptr<const void> Build(AssetKind kind, std::string_view name) {
    switch (kind) {
      case AssetKind::Template: {
        auto file = Locate(name, {".json"});
        if (!file) return nullptr;
        auto text = ReadJsonFile(*file);
        if (!text) return nullptr;
        std::shared_ptr<SceneObject> t = ReadTemplateText(*text, file->string(), this);
        return t;
      }
      case AssetKind::Model: {
        auto file = Locate(name, {".gltf", ".glb"});
        if (!file) return nullptr;
        auto model = LoadModel(*file, name);
        if (!model) return nullptr;
        std::shared_ptr<SceneObject> t = ReadTemplate(model->templateJson, file->string(), this);
        return t;
      }
      case AssetKind::Material: {
        auto file = Locate(name, {".json"});
        // A JSON file takes precedence over a model's material: "van/material/#0" is first looked
        // up as van/material/#0.json. The model is asked only when there is no such file; one that
        // exists but fails to load gives null, not the model's material.
        if (!file) return ModelPart(kind, name);
        auto text = ReadJsonFile(*file);
        if (!text) return nullptr;
        auto m = ReadMaterialText(*text, std::string(name), file->string());
        return m ? std::make_shared<const MaterialAsset>(std::move(*m)) : nullptr;
      }
      case AssetKind::Clip: {
        auto file = Locate(name, {".json"});
        if (!file) return ModelPart(kind, name);
        auto text = ReadJsonFile(*file);
        return text ? AnimationClip::FromJsonText(*text, file->string()) : nullptr;
      }
      case AssetKind::Mesh:
        return ModelPart(kind, name);
      case AssetKind::Sprite: {
        auto file = Locate(name, {".png", ".jpg", ".jpeg", ".webp"});
        if (!file) return nullptr;
        auto bytes = ReadWholeFile(*file);
        if (!bytes) return nullptr;
        auto img = DecodeImage(*bytes, file->string());
        if (!img) return nullptr;
        lab::Json meta = lab::Json::object();
        // Optional settings lie beside the image: for "ui/star" that is ui/star.sprite.json.
        // Without that file the empty object stands.
        if (auto side = Locate(name, {".sprite.json"})) {
          std::string error;
          if (auto t = ReadFileUpTo(*side, JsonLimits{}.maxBytes, &error))
            meta = lab::ParseJsonOrDiscarded(*t, &error);
          else
            meta = lab::Json(lab::Json::value_t::discarded);
          if (meta.is_discarded()) {
            Log::Errorf("{}: not valid JSON ({}); the sprite keeps its defaults", side->string(), error);
            meta = lab::Json::object();
          }
        }
        return std::make_shared<const SpriteAsset>(
            MakeSprite(std::string(name), std::make_shared<const ImageData>(std::move(*img)), meta, file->string()));
      }
      case AssetKind::Audio: {
        auto file = Locate(name, {".wav", ".ogg"});
        if (!file) return nullptr;
        auto bytes = ReadWholeFile(*file);
        if (!bytes) return nullptr;
        auto a = std::make_shared<AudioAsset>();
        a->name = std::string(name);
        // The format is told from the content, not the extension, and has to be read before the
        // bytes are moved away on the next line.
        a->format = SniffAudioFormat(*bytes);
        a->bytes = std::move(*bytes);
        if (a->format == AudioFormat::Unknown) {
          Log::Errorf("{}: neither WAV nor OGG", file->string());
          return nullptr;
        }
        return a;
      }
      case AssetKind::Text: {
        auto file = Locate(name, {".txt", ".json", ".bytes", ".gif", ""});
        if (!file) return nullptr;
        auto bytes = ReadWholeFile(*file);
        if (!bytes) return nullptr;
        auto t = std::make_shared<TextAsset>();
        t->name = std::string(name);
        t->bytes = std::move(*bytes);
        return t;
      }
    }
    return nullptr;
  }

  // Imports a model once per name. The Model case and ModelPart both pass the name without
  // extension, so a template and its meshes come from the same import.
  std::shared_ptr<ImportedModel> LoadModel(const std::filesystem::path& file, std::string_view name) {
    std::string key(name);
    if (auto it = models_.find(key); it != models_.end()) return it->second;
    // Model files within the limit of a bundle entry, as in bundles.
    std::string error;
    auto bytes = ReadFileUpTo(file, ZipReader::kMaxEntrySize, &error);
    if (!bytes) {
      Log::Errorf("Built-in resources: {}", error);
      return nullptr;
    }
    std::filesystem::path folder = file.parent_path();
    // Paths inside a model count from the model's own folder: "van.bin" named by cars/van.gltf is
    // read as cars/van.bin under the root. An unsafe path is answered like an absent file.
    ModelFileReader reader = [folder](const std::string& rel) -> std::optional<std::string> {
      if (!IsSafeArchivePath(rel)) return std::nullopt;
      return ReadFileUpTo(folder / rel, ZipReader::kMaxEntrySize);
    };
    auto model = ImportGltf(*bytes, file.string(), key, reader);
    std::shared_ptr<ImportedModel> shared = model ? std::make_shared<ImportedModel>(std::move(*model)) : nullptr;
    // A failed import is stored as null too, so asking for further parts of a broken model does
    // not import it and log its errors again.
    models_[key] = shared;
    return shared;
  }

  // "<model>/mesh/<x>", "<model>/material/<x>", "<model>/clip/<x>".
  std::shared_ptr<const void> ModelPart(AssetKind kind, std::string_view name) {
    std::string_view marker = kind == AssetKind::Mesh       ? "/mesh/"
                              : kind == AssetKind::Material ? "/material/"
                                                            : "/clip/";
    // Splits at the last marker: "cars/van/mesh/#2" gives the model "cars/van", while the full
    // name goes on to ModelAssetSource. A name without the marker belongs to no model and gives
    // null.
    size_t at = name.rfind(marker);
    if (at == std::string_view::npos) return nullptr;
    std::string modelName(name.substr(0, at));
    auto file = Locate(modelName, {".gltf", ".glb"});
    if (!file) return nullptr;
    auto model = LoadModel(*file, modelName);
    if (!model) return nullptr;
    return ModelAssetSource(model, file->string()).FindAsset(kind, name);
  }

  std::map<std::pair<AssetKind, std::string>, std::shared_ptr<const void>, std::less<>> cache_;
  std::map<std::string, std::shared_ptr<ImportedModel>> models_;
};

BuiltinSource& Builtins() {
  static BuiltinSource source;
  return source;
}

}  // namespace

// The new root must be stored first, since RegisterResourceTemplates asks Root() which folder to
// scan.
void Resources::SetRoot(const std::filesystem::path& root) {
  gRoot = root;
  Builtins().Clear();
  ReleaseUnusedEngineAssets();
  RegisterResourceTemplates();
}

std::filesystem::path Resources::Root() {
  if (!gRoot.empty()) return gRoot;
  // The environment variable goes before the search and is taken as it is, without a check that
  // the folder exists.
  if (const char* env = std::getenv("LAB_RESOURCES_DIR"); env && *env) {
    gRoot = env;
    // gRoot has to be set before this call: registering calls Root() again, which would otherwise
    // come back here without end.
    RegisterResourceTemplates();
    return gRoot;
  }
  std::filesystem::path dir = Paths::ExecutableDir();
  std::error_code ec;
  // Tries the program's folder and up to three parents. For /opt/x/bin that means /opt/x/bin,
  // /opt/x, /opt and /, each with both candidates.
  for (int up = 0; up < 4; ++up) {
    // Beside the program (its build), or where an install puts them
    // (<prefix>/bin/labplayer, <prefix>/share/labplayer/resources).
    for (const std::filesystem::path& candidate : {dir / "resources", dir / "share/labplayer/resources"}) {
      if (std::filesystem::is_directory(candidate, ec)) {
        gRoot = candidate;
        RegisterResourceTemplates();
        return gRoot;
      }
    }
    // The parent of a file system root is that root itself, so the climb stops there.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  // The fallback is stored as well, so the warning appears once and later calls do not search
  // again until SetRoot changes the root.
  gRoot = std::filesystem::path(Paths::ExecutableDir()) / "resources";
  Log::Warningf("No built-in resources folder was found; expected {}", gRoot.string());
  return gRoot;
}

AssetSource& Resources::Source() { return Builtins(); }

void Resources::ClearCache() {
  Builtins().Clear();
  ReleaseUnusedEngineAssets();
}

// Scans the root for templates and returns how many it registered, 0 when the folder does not
// exist. Only the names are kept; the parsed JSON is dropped.
int RegisterResourceTemplates() {
  namespace fs = std::filesystem;
  const fs::path root = Resources::Root();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return 0;
  std::vector<std::string> paths;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".json") continue;
    std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (ec || rel.size() <= 5) continue;
    rel.resize(rel.size() - 5);  // without ".json"
    // Templates say "format"; materials, clips and scripts do not. A file
    // that does not parse is skipped here and reported when it is loaded.
    auto text = ReadWholeFile(it->path());
    if (!text) continue;
    lab::Json j = lab::ParseJsonOrDiscarded(*text);
    if (j.is_discarded() || !j.is_object() || !j.contains("format")) continue;
    paths.push_back(std::move(rel));
  }
  for (const std::string& path : paths) {
    // The file is loaded when the factory runs, not here. The path is captured by value because
    // the list is gone by then, and each caller gets its own clone, so changes to it do not reach
    // the shared cached template.
    BuiltinTemplates::RegisterFromFile(path, [path]() -> std::unique_ptr<SceneObject> {
      std::shared_ptr<const SceneObject> t = Resources::Load<SceneObject>(path);
      return t ? Scene::CloneDetached(*t) : nullptr;
    });
  }
  return static_cast<int>(paths.size());
}

}  // namespace lab

/*
 * Opens a bundle archive, lists its assets from index.json and builds each one when it is first
 * asked for. An open fills the entry list, imports the models and keeps the archive for later
 * reads. A lookup goes from FindAsset through the entry index and the cache to Build, which reads
 * the entry's bytes, or takes an imported model or decoded picture, and returns the stored type of
 * the kind. The entry list stays fixed from the end of the open until Unload, so lookups may hold
 * pointers into it. No lock guards these maps: lookups and Unload must not overlap on different
 * threads.
 */
#include "platform/content/Bundle.h"

#include <algorithm>

#include <thread>

#include "platform/anim/AnimationClip.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/MaterialFile.h"
#include "platform/content/ModelImport.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Zip.h"

namespace lab {

namespace {
std::string FileStem(const std::filesystem::path& p) { return p.stem().string(); }
}  // namespace

Bundle::~Bundle() = default;

// Does not return nullptr on failure: ReadArchive logs the reason and the bundle stays empty, so a
// caller notices only that lookups miss.
std::shared_ptr<Bundle> Bundle::Open(const std::filesystem::path& path) {
  std::shared_ptr<Bundle> bundle(new Bundle());
  bundle->ReadArchive(path);
  return bundle;
}

// Without a running engine the archive is opened right here and the task returned is already
// complete. With one, the path is copied into the job, since the caller's reference may be gone
// when a worker runs it.
Task<std::shared_ptr<Bundle>> Bundle::OpenAsync(const std::filesystem::path& path) {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) {
    TaskSource<std::shared_ptr<Bundle>> source;
    source.SetResult(Open(path));
    return source.GetTask();
  }
  // The engine's workers: deterministic runs wait for the result, and the
  // pool is joined with the engine.
  return engine->RunInBackground<std::shared_ptr<Bundle>>([path] { return Open(path); });
}

// Blocks by polling the main queue's tracked count every millisecond. Without an engine there is
// nothing to wait for, as OpenAsync then works inline.
void Bundle::WaitForWorkers() {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) return;
  auto queue = engine->MainQueue();
  while (queue->TrackedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// Entries built from what the open decoded (an imported model and its
// parts), not from their packed bytes.
bool DecodedAtOpen(const Bundle::Entry& e) {
  switch (e.kind) {
    case AssetKind::Model:
    case AssetKind::Mesh:
      return true;
    case AssetKind::Material:
    case AssetKind::Clip:
      // A material or clip may have a file of its own or come out of a model; the "model" key in
      // its meta tells the two apart, here and again in Build.
      return e.meta.is_object() && e.meta.contains("model");
    default:
      return false;
  }
}

// Entries read as JSON, within the JSON reader's limit.
bool JsonKind(AssetKind kind) {
  return kind == AssetKind::Template || kind == AssetKind::Material || kind == AssetKind::Clip;
}

}  // namespace

// Every early return comes before entries_ and zip_ are set, so a failed open leaves no
// half-filled entry list behind.
void Bundle::ReadArchive(const std::filesystem::path& path) {
  path_ = path.string();
  name_ = FileStem(path);
  // The overload with an error code does not throw: a path that cannot be examined is reported
  // like a missing file.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    Log::Errorf("The bundle {} does not exist; it is opened empty", path_);
    return;
  }
  auto zip = ZipReader::Open(path);
  if (!zip) {
    Log::Errorf("The bundle {} is not a readable archive; it is opened empty", path_);
    return;
  }
  // JSON is refused past the JSON reader's limit before it is inflated.
  const std::uint64_t jsonLimit = JsonLimits{}.maxBytes;
  std::optional<std::string> indexText =
      zip->Contains("index.json") ? zip->Read("index.json", jsonLimit) : std::nullopt;
  if (!indexText) {
    Log::Errorf("The bundle {} has no readable index.json; it is opened empty", path_);
    return;
  }
  std::string indexError;
  lab::Json index = lab::ParseJsonOrDiscarded(*indexText, &indexError);
  if (index.is_discarded()) {
    Log::Errorf("The bundle {} has a broken index.json ({}); it is opened empty", path_, indexError);
    return;
  }
  if (!index.is_object() || !index.contains("assets") || !index["assets"].is_array()) {
    Log::Errorf(
        "The bundle {} has a broken index.json (expected an object with an \"assets\" array); it is opened "
        "empty",
        path_);
    return;
  }
  if (index.contains("name") && index["name"].is_string()) name_ = index["name"].get<std::string>();
  std::vector<Entry> entries;
  const auto& assets = index["assets"];
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    // A missing field, a field that is not a string and an asset that is not an object all read as
    // an empty string, so the one check below covers them. The key is tested first because
    // operator[] on const JSON requires it to exist.
    auto str = [&](const char* key) {
      return a.is_object() && a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
    };
    Entry e;
    e.name = str("name");
    e.file = str("file");
    e.folder = str("folder");
    std::optional<AssetKind> kind = AssetKindFromName(str("kind"));
    if (e.name.empty() || e.file.empty() || !kind) {
      Log::Errorf("{}: index.json: /assets/{}: an asset needs \"name\", \"kind\" and \"file\"; skipped", path_, i);
      continue;
    }
    if (!IsSafeArchivePath(e.file) || !zip->Contains(e.file)) {
      Log::Errorf("{}: index.json: /assets/{}: the file \"{}\" is not in the archive; skipped", path_, i, e.file);
      continue;
    }
    e.kind = *kind;
    // An entry too large to read is left out now, not at its first lookup.
    if (!zip->Fits(e.file, JsonKind(e.kind) ? jsonLimit : ZipReader::kMaxEntrySize)) continue;
    // The whole index object is kept, because Build hands it to MakeSprite for the sprite's
    // details.
    e.meta = a;
    entries.push_back(std::move(e));
  }
  // Models are imported here, off the main thread. Everything else is read
  // from the archive when first looked up: most of a bundle's sounds and
  // pictures are used late or never, and inflating and decoding them would
  // be most of an open's cost.
  std::vector<Entry> extra;
  // The parts go to a separate list: adding them to entries inside this loop could reallocate it
  // and leave e dangling. A model that fails to import keeps its entry, but Build finds no model
  // for it and returns nullptr.
  for (auto& e : entries) {
    if (e.kind != AssetKind::Model || models_.count(e.name)) continue;
    std::optional<std::string> data = zip->Read(e.file);
    if (!data) continue;
    // Files named by a model are relative to its own folder: "models/tree/a.gltf" gives
    // "models/tree/", and a file at the archive's root gives an empty prefix.
    std::string folder = e.file.find('/') == std::string::npos ? "" : e.file.substr(0, e.file.rfind('/') + 1);
    ModelFileReader reader = [&zip, folder](const std::string& rel) -> std::optional<std::string> {
      std::string full = folder + rel;
      if (!IsSafeArchivePath(full) || !zip->Contains(full)) return std::nullopt;
      return zip->Read(full);
    };
    auto model = ImportGltf(*data, path_ + ":" + e.file, e.name, reader);
    if (!model) continue;
    auto shared = std::make_shared<ImportedModel>(std::move(*model));
    models_.emplace(e.name, shared);
    // Its meshes, materials and clips become assets of the bundle.
    // Meshes and materials by key and by glTF name.
    for (auto& m : shared->meshes) extra.push_back({m.name, AssetKind::Mesh, e.file, e.folder, {{"model", e.name}}});
    for (auto& n : shared->MeshAliases()) extra.push_back({n, AssetKind::Mesh, e.file, e.folder, {{"model", e.name}}});
    for (auto& m : shared->materials)
      extra.push_back({m.name, AssetKind::Material, e.file, e.folder, {{"model", e.name}}});
    for (auto& n : shared->MaterialAliases())
      extra.push_back({n, AssetKind::Material, e.file, e.folder, {{"model", e.name}}});
    // The clip "Walk" of the model "hero" is listed as "hero/clip/Walk"; meta keeps the bare
    // "Walk", which Build compares with the model's clips.
    for (auto& c : shared->clips)
      extra.push_back({e.name + "/clip/" + c["name"].get<std::string>(),
                       AssetKind::Clip,
                       e.file,
                       e.folder,
                       {{"model", e.name}, {"clip", c["name"]}}});
  }
  for (auto& e : extra) entries.push_back(std::move(e));
  entries_ = std::move(entries);
  // emplace keeps the first entry of a kind and name. Index entries therefore win over model
  // parts, and within one model keys win over aliases. With two sprites "coin" at positions 2 and
  // 5, lookups reach 2.
  for (size_t i = 0; i < entries_.size(); ++i)
    entryIndex_.emplace(std::make_pair(entries_[i].kind, entries_[i].name), i);
  zip_ = std::move(zip);
}

const Bundle::Entry* Bundle::FindEntry(AssetKind kind, std::string_view name) const {
  auto it = entryIndex_.find(std::make_pair(kind, std::string(name)));
  return it == entryIndex_.end() ? nullptr : &entries_[it->second];
}

bool Bundle::Contains(AssetKind kind, std::string_view name) const { return FindEntry(kind, name) != nullptr; }

// Repeated lookups share one object while it is cached. A failed build is not cached, so the next
// lookup tries again.
std::shared_ptr<const void> Bundle::FindAsset(AssetKind kind, std::string_view name) {
  const Entry* e = FindEntry(kind, name);
  if (!e) return nullptr;
  auto key = std::make_pair(kind, std::string(name));
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // Building a template can re-enter FindAsset through the resolver, so no iterator into cache_ is
  // kept across this call.
  std::shared_ptr<const void> built = Build(*e);
  if (built) cache_.emplace(std::move(key), built);
  return built;
}

// AssetSource::Find casts the result back from a void pointer unchecked, so each case must return
// exactly the type that AssetTraits names for the kind; a model counts as a SceneObject.
std::shared_ptr<const void> Bundle::Build(const Entry& e) {
  std::string source = path_ + ":" + e.file;
  // Imported models and decoded pictures need no bytes; the rest is read
  // from the archive now (JSON within the JSON reader's limit).
  std::string data;
  // Sprites cut from one picture share its file, so only the first of them reads the bytes.
  if (!DecodedAtOpen(e) && !(e.kind == AssetKind::Sprite && images_.count(e.file))) {
    if (!zip_) return nullptr;
    std::optional<std::string> read =
        zip_->Read(e.file, JsonKind(e.kind) ? JsonLimits{}.maxBytes : ZipReader::kMaxEntrySize);
    if (!read) return nullptr;
    data = std::move(*read);
  }
  auto modelOf = [&]() -> std::shared_ptr<ImportedModel> {
    std::string model = e.meta.is_object() && e.meta.contains("model") ? e.meta["model"].get<std::string>() : e.name;
    auto it = models_.find(model);
    return it == models_.end() ? nullptr : it->second;
  };
  // References resolve in this bundle first, then in the built-in resources. weak_from_this works
  // only because Open puts the bundle in a shared_ptr.
  AssetResolver resolver;
  resolver.Add(weak_from_this());
  resolver.AddStatic(&Resources::Source());
  switch (e.kind) {
    case AssetKind::Template: {
      std::shared_ptr<SceneObject> t = ReadTemplateText(data, source, &resolver);
      return t;
    }
    case AssetKind::Model: {
      auto model = modelOf();
      if (!model) return nullptr;
      std::shared_ptr<SceneObject> t = ReadTemplate(model->templateJson, source, &resolver);
      return t;
    }
    case AssetKind::Mesh: {
      // The mesh is copied out, so the asset stays valid after Unload drops the imported model.
      if (auto model = modelOf())
        if (const MeshAsset* m = model->FindMesh(e.name, source)) return std::make_shared<const MeshAsset>(*m);
      return nullptr;
    }
    case AssetKind::Material: {
      if (e.meta.is_object() && e.meta.contains("model")) {
        if (auto model = modelOf())
          if (const MaterialAsset* m = model->FindMaterial(e.name, source))
            return std::make_shared<const MaterialAsset>(*m);
        return nullptr;
      }
      auto mat = ReadMaterialText(data, e.name, source);
      return mat ? std::make_shared<const MaterialAsset>(std::move(*mat)) : nullptr;
    }
    case AssetKind::Clip: {
      if (e.meta.is_object() && e.meta.contains("model")) {
        if (auto model = modelOf())
          for (auto& c : model->clips)
            if (c["name"] == e.meta["clip"]) return AnimationClip::FromJson(c, source);
        return nullptr;
      }
      return AnimationClip::FromJsonText(data, source);
    }
    case AssetKind::Sprite: {
      // Keyed by file, not by sprite name. A miss here means data was filled above, since the same
      // lookup decided whether to read it.
      auto img = images_.find(e.file);
      if (img == images_.end()) {
        // Decoded once, on first use; a picture that cannot be decoded is
        // remembered as such (and logged once).
        std::optional<ImageData> decoded = DecodeImage(data, source);
        img = images_.emplace(e.file, decoded ? std::make_shared<const ImageData>(std::move(*decoded)) : nullptr).first;
      }
      if (!img->second) return nullptr;
      return std::make_shared<const SpriteAsset>(MakeSprite(e.name, img->second, e.meta, source));
    }
    case AssetKind::Audio: {
      auto clip = std::make_shared<AudioAsset>();
      clip->name = e.name;
      // The format must be sniffed before the next line moves the bytes away.
      clip->format = SniffAudioFormat(data);
      clip->bytes = std::move(data);
      if (clip->format == AudioFormat::Unknown) {
        Log::Errorf("{}: the audio clip {} is neither WAV nor OGG", source, e.name);
        return nullptr;
      }
      return clip;
    }
    case AssetKind::Text: {
      auto text = std::make_shared<TextAsset>();
      text->name = e.name;
      text->bytes = std::move(data);
      return text;
    }
  }
  return nullptr;
}

// Assets already handed out live on through their own shared pointers. The bundle's references are
// dropped before the final release call, which could otherwise still find them in use.
void Bundle::Unload() {
  cache_.clear();
  entries_.clear();
  entryIndex_.clear();
  images_.clear();
  zip_.reset();
  models_.clear();
  unloaded_ = true;
  // The sprites, materials, meshes and sounds built from its assets go too.
  ReleaseUnusedEngineAssets();
}

}  // namespace lab

#pragma once
// Bundles: ".ab" files, zip archives with an index ("index.json") of their
// assets by name and kind (docs/bundles.md).
//
// Opening reads the archive's directory and index and imports its models on
// a worker thread and completes on the main thread; lookups by kind and
// name are synchronous after that and read, decode and build the other
// assets (templates, pictures, sounds, materials, clips) on first use. A file that is missing, truncated, not a zip or
// has a broken index opens as an empty bundle, with an error line naming it.

#include "platform/core/Json.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/AssetSource.h"
#include "platform/core/Routine.h"

namespace lab {

struct ImportedModel;
class ZipReader;

class Bundle : public AssetSource, public std::enable_shared_from_this<Bundle> {
 public:
  struct Entry {
    std::string name;
    AssetKind kind = AssetKind::Text;
    std::string file;    // path inside the archive
    std::string folder;  // the content folder it came from ("Sound", "Prefab", ...)
    lab::Json meta;      // the whole index entry (rect, pivot, ...)
  };

  // Reads the whole bundle now, on this thread. Never null.
  static std::shared_ptr<Bundle> Open(const std::filesystem::path& path);
  // Reads it on one of the engine's worker threads; the task completes in
  // the routine phase of the main loop (in deterministic runs, the next one).
  // Without a running engine it completes at once. Never yields null.
  static Task<std::shared_ptr<Bundle>> OpenAsync(const std::filesystem::path& path);
  // Blocks until every open of OpenAsync has posted its result (tests).
  static void WaitForWorkers();

  const std::string& Path() const { return path_; }
  // The bundle's own name from its index (the file name without ".ab" when
  // the index names none).
  const std::string& Name() const { return name_; }
  bool IsEmpty() const { return entries_.empty(); }
  bool IsUnloaded() const { return unloaded_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  bool Contains(AssetKind kind, std::string_view name) const;

  template <typename T>
  std::shared_ptr<const T> Load(std::string_view name) {
    return Find<T>(name);
  }
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override;
  std::string Describe() const override { return "bundle " + path_; }

  // Releases every asset loaded from it and forgets its content; later
  // lookups find nothing. Instances already in the scene stay.
  void Unload();
  // Assets built or decoded so far (cached).
  size_t LoadedCount() const { return cache_.size(); }

  ~Bundle() override;

 private:
  Bundle() = default;
  // The worker part: archive, index, bytes, pictures, models. Thread-safe:
  // touches only the new bundle.
  void ReadArchive(const std::filesystem::path& path);
  std::shared_ptr<const void> Build(const Entry& entry);
  const Entry* FindEntry(AssetKind kind, std::string_view name) const;

  std::string path_;
  std::string name_;
  bool unloaded_ = false;
  std::vector<Entry> entries_;
  // The first entry of each kind and name: a lookup is one search, however
  // many assets the index lists.
  std::map<std::pair<AssetKind, std::string>, size_t, std::less<>> entryIndex_;
  // The archive, open while the bundle is: what was not decoded at open is
  // read from it on first lookup.
  std::unique_ptr<ZipReader> zip_;
  std::map<std::string, std::shared_ptr<const ImageData>, std::less<>> images_;  // file -> decoded
  std::map<std::string, std::shared_ptr<ImportedModel>, std::less<>> models_;    // file -> imported
  std::map<std::pair<AssetKind, std::string>, std::shared_ptr<const void>, std::less<>> cache_;
};

}  // namespace lab

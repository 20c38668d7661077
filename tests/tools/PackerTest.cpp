/*
 * Packs the content folder twice through PackContent and compares the two output trees by relative
 * path and MD5. It then reads every version.json of the first tree back and checks its bundle
 * entries against the files on disk. A separate table checks how a path maps to an asset kind and
 * an asset name. The packing test works in a temp folder named after the process id, which it
 * clears before the first run and removes at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "packer/Packer.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Zip.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Keys are paths relative to root with forward slashes, so two trees under different folders
// compare equal exactly when their file names and contents match.
std::map<std::string, std::string> TreeDigest(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = *Md5HexOfFile(e.path());
  return out;
}

// The shipped content packed twice, into two folders: the same bytes, and
// every manifest states the true size and MD5 of its bundle.
TEST(Abpack, PacksReproduciblyWithTrueManifests) {
  fs::path base = fs::temp_directory_path() / ("abpack-" + std::to_string(::getpid()));
  fs::remove_all(base);
  Log::SetStderrEnabled(false);
  for (const char* out : {"one", "two"}) {
    PackOptions options;
    options.sources = {fs::path(LAB_SOURCE_DIR) / "content"};
    options.out = base / out;
    // Both runs get the same build time, so a timestamp that reached the output could not make the
    // two trees differ.
    options.buildTime = "2024-01-01 00:00:00";
    PackResult result = PackContent(options);
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    EXPECT_GE(result.bundles, 16);
  }
  auto one = TreeDigest(base / "one");
  EXPECT_EQ(one, TreeDigest(base / "two"));

  int manifests = 0;
  for (auto& [rel, md5] : one) {
    if (fs::path(rel).filename() != "version.json") continue;
    auto text = ReadWholeFile(base / "one" / rel);
    auto manifest = lab::Json::parse(*text);
    ASSERT_TRUE(manifest["bundles"].is_array()) << rel;
    for (auto& b : manifest["bundles"]) {
      // Bundle names are resolved against the win folder, wherever in the tree the manifest itself
      // lies.
      fs::path bundle = base / "one" / "win" / b["name"].get<std::string>();
      ASSERT_TRUE(fs::exists(bundle)) << rel << ": " << b["name"];
      EXPECT_EQ(b["size"].get<std::uintmax_t>(), fs::file_size(bundle)) << rel;
      EXPECT_EQ(b["md5"].get<std::string>(), *Md5HexOfFile(bundle)) << rel;
      auto zip = ZipReader::Open(bundle);
      ASSERT_TRUE(zip) << bundle;
      EXPECT_TRUE(zip->Contains("index.json")) << bundle;
    }
    ++manifests;
  }
  EXPECT_GE(manifests, 16);
  fs::remove_all(base);
}

TEST(Abpack, FileKindsAndAssetNamesFollowTheExtension) {
  struct Case {
    const char* file;
    const char* kind;
    const char* name;
  };
  // A double suffix decides the kind and is dropped whole: open.anim.json gives clip and open, not
  // open.anim. photo.JPG shows that the case of the extension does not matter.
  const Case cases[] = {
      {"Prefab/电流表.json", "template", "电流表"},
      {"Clips/open.anim.json", "clip", "open"},
      {"glow.mat.json", "material", "glow"},
      {"ui/dot.png", "sprite", "dot"},
      {"photo.JPG", "sprite", "photo"},
      {"Sound/叮.wav", "audio", "叮"},
      {"model.glb", "model", "model"},
      {"notes.txt", "text", "notes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfFile(c.file), c.kind) << c.file;
    EXPECT_EQ(AssetNameOfFile(c.file), c.name) << c.file;
  }
}

}  // namespace
}  // namespace lab

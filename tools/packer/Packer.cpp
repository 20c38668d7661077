#include "packer/Packer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Zip.h"

namespace lab {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string DefaultBuildTime() {
  std::time_t t = 315532800;  // 1980-01-01, the archive time stamp
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) t = std::strtoll(epoch, nullptr, 10);
  char buf[32];
  std::tm tm{};
  // UTC keeps the text independent of the machine's time zone; the default value gives "1980-01-01
  // 00:00:00".
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Every file below `sub` of each root, by path relative to `sub`; later
// roots override earlier ones.
std::map<std::string, fs::path> CollectFiles(const std::vector<fs::path>& roots, const fs::path& sub) {
  std::map<std::string, fs::path> files;
  for (const auto& root : roots) {
    fs::path dir = root / sub;
    std::error_code ec;
    // A root need not have this folder, so a missing one is skipped without an error.
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      // Keys use forward slashes on every platform, because they become archive paths and are
      // searched for '/' later.
      std::string rel = fs::relative(it->path(), dir).generic_string();
      if (rel.empty() || rel.front() == '.' || rel.find("/.") != std::string::npos) continue;  // hidden files
      // Assignment, not insert, is what lets a later root win: with a.png in both roots, the
      // second root's path replaces the first.
      files[rel] = it->path();
    }
  }
  return files;
}

// The names of the sub-folders of `sub` over all roots, sorted.
std::vector<std::string> SubFolders(const std::vector<fs::path>& roots, const fs::path& sub) {
  std::vector<std::string> out;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root / sub, ec)) continue;
    for (auto& e : fs::directory_iterator(root / sub, ec))
      if (e.is_directory()) out.push_back(e.path().filename().string());
  }
  // Directory order is unspecified, so sorting makes the pack order repeatable; it must also come
  // before unique, which drops only adjacent duplicates.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// An empty result means an error has already been recorded, so callers can just move on. Valid
// JSON of another type, such as an array, is returned too, so callers test is_object themselves.
std::optional<lab::Json> ReadJsonFile(const fs::path& path, std::vector<std::string>& errors) {
  auto text = ReadWholeFile(path);
  if (!text) {
    errors.push_back(path.string() + ": cannot be read");
    return std::nullopt;
  }
  std::string error;
  lab::Json j = lab::ParseJsonOrDiscarded(*text, &error);
  if (j.is_discarded()) {
    errors.push_back(JsonErrorLine(path.string(), error));
    return std::nullopt;
  }
  return j;
}

bool IsCheckedTemplate(const std::string& rel) {
  std::string l = Lower(rel);
  // KindOfFile classes bundle.json as a template, but it holds bundle settings. PackContent
  // removes a plugin's top-level one beforehand, so this matters for those in subfolders or in
  // experiments.
  return KindOfFile(rel) == "template" && fs::path(rel).filename() != "bundle.json";
}

bool WriteText(const fs::path& path, const std::string& text, std::vector<std::string>& errors) {
  std::error_code ec;
  // A failure here is not reported separately, since the write below then fails and records the
  // error.
  fs::create_directories(path.parent_path(), ec);
  if (!WriteFileAtomically(path, text)) {
    errors.push_back(path.string() + ": cannot be written");
    return false;
  }
  return true;
}

// What the manifest needs to know about a written bundle; both values are taken from the file on
// disk, not from memory.
struct Packed {
  std::string md5;
  std::uintmax_t size = 0;
};

std::optional<Packed> PackTo(const BundleBuild& build, const fs::path& file, std::vector<std::string>& errors) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (!PackBundle(build, file, errors)) return std::nullopt;
  auto md5 = Md5HexOfFile(file);
  if (!md5) {
    errors.push_back(file.string() + ": cannot be read back");
    return std::nullopt;
  }
  return Packed{*md5, fs::file_size(file, ec)};
}

}  // namespace

std::string ExperimentFolderName(const fs::path& dir) {
  fs::path p = fs::absolute(dir).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();  // "dir/"
  return p.filename().string();
}

std::string JsonErrorLine(const std::string& file, const std::string& parserMessage) {
  std::string detail = parserMessage;
  // Drops the library's "[json.exception...] " prefix, but only when the message starts with it;
  // the 2 skips the bracket and the space.
  if (auto close = detail.find("] "); detail.rfind("[json.exception", 0) == 0 && close != std::string::npos)
    detail = detail.substr(close + 2);
  static const std::regex re(R"(line (\d+), column (\d+))");
  std::smatch m;
  std::string where = file;
  if (std::regex_search(detail, m, re)) where += ":" + m[1].str() + ":" + m[2].str();
  return where + ": not valid JSON: " + detail;
}

// The order of the tests matters: the double suffixes also end in ".json", so they must be tried
// before the plain one. Matching ignores case.
std::string KindOfFile(const std::string& f) {
  std::string l = Lower(f);
  if (EndsWith(l, ".sprite.json") || EndsWith(l, ".bin")) return "";
  if (EndsWith(l, ".mat.json")) return "material";
  if (EndsWith(l, ".anim.json")) return "clip";
  if (EndsWith(l, ".json")) return "template";
  if (EndsWith(l, ".png") || EndsWith(l, ".jpg") || EndsWith(l, ".jpeg") || EndsWith(l, ".webp")) return "sprite";
  if (EndsWith(l, ".wav") || EndsWith(l, ".ogg")) return "audio";
  if (EndsWith(l, ".gltf") || EndsWith(l, ".glb")) return "model";
  return "text";  // GIFs, scripts, anything kept as raw bytes
}

std::string AssetNameOfFile(const std::string& f) {
  std::string name = fs::path(f).filename().string();
  // Double suffixes go first, so "ui/Door.mat.json" gives "Door" and not "Door.mat". Lowercasing
  // keeps the length, so the cut fits the original name.
  for (std::string_view ext : {".sprite.json", ".mat.json", ".anim.json"}) {
    if (EndsWith(Lower(name), ext)) return name.substr(0, name.size() - ext.size());
  }
  size_t dot = name.rfind('.');
  // Only the last extension is cut: "a.b.png" gives "a.b". A name whose only dot is its first
  // character stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool PackBundle(const BundleBuild& build, const fs::path& outFile, std::vector<std::string>& errors) {
  ZipWriter zip;
  lab::Json assets = lab::Json::array();
  // The list may already hold errors from other bundles, so only growth from here on counts as
  // this bundle's failure. The loop carries on after a bad file to report the others as well.
  size_t errorsBefore = errors.size();
  for (const auto& [rel, src] : build.files) {
    if (!IsSafeArchivePath(rel)) {
      errors.push_back(src.string() + ": unusable file name for an archive");
      continue;
    }
    auto data = ReadWholeFile(src);
    if (!data) {
      errors.push_back(src.string() + ": cannot be read");
      continue;
    }
    std::string kind = KindOfFile(rel);
    std::string l = Lower(rel);
    if (EndsWith(l, ".json")) {
      std::string error;
      lab::Json check = lab::ParseJsonOrDiscarded(*data, &error);
      if (check.is_discarded()) {
        errors.push_back(JsonErrorLine(src.string(), error));
        continue;
      }
    }
    // The data is moved into the archive, so the JSON check above has to run first.
    zip.Add(rel, std::move(*data));
    if (kind.empty()) continue;
    lab::Json entry;
    entry["name"] = AssetNameOfFile(rel);
    entry["kind"] = kind;
    entry["file"] = rel;
    // Only the first path part is kept: "ui/icons/a.png" gives "ui", and "a.png" gives an empty
    // string.
    entry["folder"] = rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.find('/'));
    if (kind == "sprite") {
      // Sprite settings from "<name>.sprite.json" beside the picture.
      std::string side = rel.substr(0, rel.rfind('.')) + ".sprite.json";
      // For "ui/Door.png" this looks up "ui/Door.sprite.json", with exact case. Its members are
      // copied over the entry, replacing fields of the same name set above.
      if (auto it = build.files.find(side); it != build.files.end()) {
        if (auto meta = ReadJsonFile(it->second, errors); meta && meta->is_object()) {
          for (auto m = meta->begin(); m != meta->end(); ++m) entry[m.key()] = *m;
        }
      }
    }
    assets.push_back(std::move(entry));
  }
  // Nothing has been written yet at this point, so a bundle with a bad file leaves any earlier
  // output file untouched.
  if (errors.size() != errorsBefore) return false;
  lab::Json index;
  index["format"] = 1;
  index["name"] = build.name;
  index["assets"] = std::move(assets);
  // Added last, because the index is complete only after every file has been visited.
  zip.Add("index.json", index.dump(1));
  if (!zip.Write(outFile)) {
    errors.push_back(outFile.string() + ": cannot be written");
    return false;
  }
  return true;
}

lab::Json MakeManifest(const std::string& name, const std::string& version, const std::string& buildTime,
                       const std::string& platform, const lab::Json& bundles) {
  lab::Json m;
  m["name"] = name;
  m["version"] = version;
  m["buildTime"] = buildTime;
  m["platform"] = platform;
  m["bundles"] = bundles;
  return m;
}

PackResult PackContent(const PackOptions& options) {
  PackResult result;
  auto& errors = result.errors;
  const std::string buildTime = options.buildTime.empty() ? DefaultBuildTime() : options.buildTime;
  const fs::path platformDir = options.out / options.platform;
  auto say = [&](const std::string& line) {
    if (options.progress) options.progress(line);
  };
  std::vector<std::string> plugins = SubFolders(options.sources, "plugins");
  std::vector<std::string> experiments = SubFolders(options.sources, "experiments");
  if (!options.onlyExperiment.empty()) {
    plugins.clear();
    if (std::find(experiments.begin(), experiments.end(), options.onlyExperiment) == experiments.end()) {
      errors.push_back("no experiment folder \"" + options.onlyExperiment + "\" under the sources");
      return result;
    }
    experiments = {options.onlyExperiment};
  }
  // An author's folders: their names stand for the sources' experiments.
  std::map<std::string, fs::path> outside;
  if (!options.experimentFolders.empty()) {
    experiments.clear();
    for (const fs::path& dir : options.experimentFolders) {
      std::error_code ec;
      const std::string folder = ExperimentFolderName(dir);
      if (!fs::is_directory(dir, ec) || folder.empty()) {
        errors.push_back(dir.string() + ": not an experiment folder");
        continue;
      }
      outside[folder] = dir;
      experiments.push_back(folder);
    }
  }
  if (options.noPlugins) plugins.clear();
  const size_t total = plugins.size() + experiments.size();
  size_t done = 0;

  // Packs one bundle to <abPath>/<ab>.ab and writes its version.json beside
  // it; returns that manifest, or nullopt when packing failed. Without a
  // version the content hash stands for one.
  // The checker's errors for the templates of a bundle (and its script):
  // a bundle with any is not packed.
  auto checkFiles = [&](const BundleBuild& build, const fs::path* script) {
    if (!options.check) return true;
    size_t before = errors.size();
    if (script)
      for (auto& e : options.check(*script, true)) errors.push_back(e);
    for (const auto& [rel, src] : build.files)
      if (IsCheckedTemplate(rel))
        for (auto& e : options.check(src, false)) errors.push_back(e);
    return errors.size() == before;
  };

  auto packWithManifest = [&](const BundleBuild& build, const std::string& abPath, const std::string& ab,
                              std::string version) -> std::optional<lab::Json> {
    say("[" + std::to_string(++done) + "/" + std::to_string(total) + "] " + abPath + "/" + ab + ".ab");
    auto packed = PackTo(build, platformDir / abPath / (ab + ".ab"), errors);
    if (!packed) return std::nullopt;
    if (version.empty()) version = packed->md5;
    lab::Json bundles = lab::Json::array();
    lab::Json b;
    b["name"] = abPath + "/" + ab + ".ab";
    b["size"] = packed->size;
    b["md5"] = packed->md5;
    bundles.push_back(b);
    auto manifest = MakeManifest(ab + ".ab", version, buildTime, options.platform, bundles);
    WriteText(platformDir / abPath / "version.json", manifest.dump(), errors);
    return manifest;
  };

  lab::Json index = lab::Json::object();
  for (const std::string& folder : plugins) {
    std::map<std::string, fs::path> files = CollectFiles(options.sources, fs::path("plugins") / folder);
    BundleBuild build;
    build.name = folder;
    std::string version;
    if (auto it = files.find("bundle.json"); it != files.end()) {
      auto meta = ReadJsonFile(it->second, errors);
      if (meta && meta->is_object()) {
        if (meta->contains("name") && (*meta)["name"].is_string()) build.name = (*meta)["name"];
        if (meta->contains("version") && (*meta)["version"].is_string()) version = (*meta)["version"];
      }
      files.erase(it);
    }
    build.files = std::move(files);
    if (!checkFiles(build, nullptr)) continue;
    std::string ab = Lower(folder);
    std::string abPath = "exp_plugins/ui/" + ab;
    auto manifest = packWithManifest(build, abPath, ab, version);
    if (!manifest) continue;
    index[ab + ".ab"] = *manifest;
    ++result.bundles;
  }
  if (options.onlyExperiment.empty() && !options.noPlugins)
    WriteText(platformDir / "exp_plugins/ui/plugins_version.json", index.dump(), errors);

  for (const std::string& folder : experiments) {
    fs::path sub = fs::path("experiments") / folder;
    std::map<std::string, fs::path> files = CollectFiles(options.sources, sub);
    fs::path scriptDir = options.sources.empty() ? fs::path() : options.sources.front() / sub;
    if (auto it = outside.find(folder); it != outside.end()) {
      for (auto& [rel, src] : CollectFiles({it->second}, "")) files[rel] = src;
      scriptDir = it->second;
    }
    auto scriptIt = files.find("script.json");
    if (scriptIt == files.end()) {
      errors.push_back(scriptDir.string() + ": no script.json");
      continue;
    }
    auto script = ReadJsonFile(scriptIt->second, errors);
    if (!script) continue;
    auto text = [&](const char* key) {
      return script->is_object() && script->contains(key) && (*script)[key].is_string()
                 ? (*script)[key].get<std::string>()
                 : std::string();
    };
    std::string name = text("name"), ab = text("ab"), abPath = text("abPath");
    if (name.empty() || ab.empty() || abPath.empty() || !IsSafeArchivePath(abPath) || !IsSafeArchivePath(ab)) {
      errors.push_back(scriptIt->second.string() + ": needs \"name\", \"ab\" and a relative \"abPath\"");
      continue;
    }
    std::string version = text("version");
    fs::path scriptSource = scriptIt->second;
    files.erase(scriptIt);
    BundleBuild build{name, std::move(files)};
    if (!checkFiles(build, &scriptSource)) continue;
    if (!packWithManifest(build, abPath, ab, version)) continue;
    if (auto scriptText = ReadWholeFile(scriptSource))
      WriteText(options.out / "scripts" / (folder + ".json"), *scriptText, errors);
    ++result.bundles;
  }
  result.ok = errors.empty();
  return result;
}

}  // namespace lab

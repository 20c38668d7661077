#pragma once
// The experiment checker (labcheck, abpack, labplayer --check): reads an
// experiment's script and templates without playing them and reports each
// fault with the file, the JSON pointer of the member (RFC 6901) and, for
// JSON syntax errors, the line and column. docs/authoring.md lists what it
// checks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Json.h"

namespace lab::check {

enum class Severity { Error, Warning };

struct Finding {
  Severity severity = Severity::Error;
  std::string file;
  std::string pointer;  // RFC 6901; "" is the whole document
  int line = 0;         // 1-based; 0 when not known (set for syntax errors)
  int column = 0;
  std::string message;
};

struct Findings {
  std::vector<Finding> items;
  bool HasErrors() const;
  int Count(Severity severity) const;
  void Append(const Findings& other);
};

// The files of an experiment's bundle, by folder (the first path segment,
// "" at the top) and asset name (the file name without its extension), so
// that the script's names can be checked against them.
class BundleFiles {
 public:
  // Every file below these folders (an experiment's folder in each source root).
  static BundleFiles FromFolders(const std::vector<std::filesystem::path>& folders);
  void Add(const std::string& relativePath);
  bool Has(std::string_view folder, std::string_view name) const;
  bool HasTemplate(std::string_view name) const;
  bool HasClip(std::string_view name) const;
  bool HasModel() const { return hasModel_; }
  // Every template and model name of the bundle.
  const std::vector<std::string>& TemplateNames() const { return templates_; }
  // The paths of the objects below the root of the template `name`
  // ("Part", "Part/Child"), when its file is known and every base it is
  // built on (another template, a glTF model's node tree) is in the bundle.
  std::optional<std::vector<std::string>> ObjectPaths(std::string_view name) const;
  // The names the clips of the template `name` are played by: its
  // Animation's clips (the clip files' own names), those of its bases, and
  // of a glTF model every animation's bare name. Nullopt when its file or a
  // base is not known.
  std::optional<std::vector<std::string>> ClipNames(std::string_view name) const;
  // Every object of the template `name` as the scene will have it before
  // any clip plays: its path ("" for the root) and its world position, the
  // template's own transform and a glTF base's nodes (mirrored as the
  // importer mirrors them) included. Nullopt when a base is not known.
  struct Place {
    std::string path;
    float x = 0, y = 0, z = 0;
  };
  std::optional<std::vector<Place>> WorldPlaces(std::string_view name) const;

 private:
  bool Walk(std::string_view name, const std::string& prefix, int depth, std::vector<std::string>* paths,
            std::vector<std::string>* clips) const;
  std::vector<std::pair<std::string, std::string>> assets_;  // folder, name
  std::vector<std::string> templates_, clips_;
  std::vector<std::pair<std::string, std::filesystem::path>> templateFiles_;  // name, file
  std::vector<std::pair<std::string, std::filesystem::path>> modelFiles_;     // name, .gltf/.glb
  std::vector<std::pair<std::string, std::filesystem::path>> clipFiles_;      // asset name, .anim.json
  bool hasModel_ = false;
};

// What a glTF 2.0 model (.gltf, or .glb's JSON chunk) holds as the player
// imports it: the paths of its default scene's nodes and its animations'
// names (unnamed ones as the importer names them: "Node<i>", "Take<i>").
struct ModelOutline {
  std::vector<std::string> paths;
  std::vector<std::string> clips;
};
std::optional<ModelOutline> ReadModelOutline(const std::filesystem::path& file);

// An experiment script's text. `file` names it in the findings. With
// `files`, the sounds, pictures, templates and clips it names must be there.
Findings CheckScriptText(std::string_view text, const std::string& file, const BundleFiles* files = nullptr);
// An object template's text, read by the player's own template reader:
// unknown members and properties, bad values, unknown component types.
Findings CheckTemplateText(std::string_view text, const std::string& file);
// A glTF model (".gltf", ".glb", with the files beside it) as the player
// imports it: a refusal (a required extension the player lacks, bad data)
// is an error, each feature it uses and the player ignores a warning.
Findings CheckModelFile(const std::filesystem::path& path);
// A file by its kind: "script.json" (or a file given as a script) as a
// script, other ".json" files (not clips, materials, sprite settings) as
// templates.
Findings CheckFile(const std::filesystem::path& path, bool asScript, const BundleFiles* files = nullptr);
// An experiment folder (script.json and its templates), a plugin folder
// (its templates), or a content root (plugins/ and experiments/). An
// experiment folder's script is checked against the files of its folder
// and of the same experiment folder under each of `sources` (content roots
// with generated assets, as abpack's --source).
// A lone script file (no experiment folder beside it) gets a warning that
// names the checks that need the folder.
Findings CheckPath(const std::filesystem::path& path, const std::vector<std::filesystem::path>& sources = {});
// The base templates ("template") a template names, against the bundle's
// templates and models: a name the bundle lacks leaves the scene empty.
Findings CheckTemplateBases(const lab::Json& json, const std::string& file, const BundleFiles& files);

// An "abPath" that stays inside the data folder: relative, no "..", no
// back slashes or drive letters.
bool IsSafeBundlePath(std::string_view path);

// "file:line:column: error: /pointer: message" (line and column only when known).
std::string Format(const Finding& finding);
lab::Json ToJson(const Findings& findings);

// The escaped form of one member name in a JSON pointer ("~" -> "~0", "/" -> "~1").
std::string PointerToken(std::string_view name);
// The name of `candidates` nearest to `word` (edit distance at most 1/3 of
// its length, at least 2), or "".
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace lab::check

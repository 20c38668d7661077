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
  // The paths of the objects below the root of the template `name`
  // ("Part", "Part/Child"), when its file is known and it has no base
  // template or model (whose objects are known only in the player).
  std::optional<std::vector<std::string>> ObjectPaths(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> assets_;  // folder, name
  std::vector<std::string> templates_, clips_;
  std::vector<std::pair<std::string, std::filesystem::path>> templateFiles_;  // name, file
  bool hasModel_ = false;
};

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
Findings CheckPath(const std::filesystem::path& path, const std::vector<std::filesystem::path>& sources = {});

// "file:line:column: error: /pointer: message" (line and column only when known).
std::string Format(const Finding& finding);
lab::Json ToJson(const Findings& findings);

// The escaped form of one member name in a JSON pointer ("~" -> "~0", "/" -> "~1").
std::string PointerToken(std::string_view name);
// The name of `candidates` nearest to `word` (edit distance at most 1/3 of
// its length, at least 2), or "".
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace lab::check

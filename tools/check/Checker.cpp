/*
 * Checks experiment scripts, templates and models, and gathers the problems as findings that carry
 * a file, a severity and a JSON pointer or a line and column. CheckPath looks at a path and picks
 * the check; for an experiment's folder it first indexes the files into a BundleFiles, against
 * which a ScriptChecker then looks up the names the script uses. The script walk is recursive:
 * Step hands each known key to a method for its value, and these share Members and Value for
 * shapes and types. Templates and models are instead fed to the player's own readers, whose log
 * lines are turned into findings. Where a template's tree cannot be read completely, the lookup
 * gives nothing and the checks that depend on it stay silent, so a partial list does not cause
 * false errors.
 */
#include "check/Checker.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>

#include <glm/gtc/matrix_transform.hpp>
#include "engine/StepLaunchers.h"
#include "platform/content/ModelImport.h"
#include "platform/content/Template.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Transform.h"
#include "platform/io/Zip.h"
#include "platform/text/Text.h"
#include "session/JsonValue.h"

namespace lab::check {

namespace fs = std::filesystem;

// Warnings alone leave this false, so a script that only draws warnings still counts as having no
// errors.
bool Findings::HasErrors() const { return Count(Severity::Error) > 0; }

int Findings::Count(Severity severity) const {
  return static_cast<int>(
      std::count_if(items.begin(), items.end(), [&](const Finding& f) { return f.severity == severity; }));
}

// `other` must be a different object: a vector's range insert may not take iterators into the
// vector itself. Order is kept, so findings stay grouped by the check that made them.
void Findings::Append(const Findings& other) { items.insert(items.end(), other.items.begin(), other.items.end()); }

// Escapes one member name for a JSON Pointer, where "/" separates tokens and "~" starts an escape.
// Each character of the name is looked at once, so the tilde of an inserted escape is not escaped
// again: "a/b~c" becomes "a~1b~0c".
std::string PointerToken(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

namespace {

// The number of single-character insertions, deletions and replacements that turn `a` into `b`,
// ignoring case. Only one row of the usual table is kept. Two swapped letters cost two: "stpes" to
// "steps" gives 2.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  // Turning an empty prefix of `a` into the first j characters of `b` takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // `diag` carries the previous row's value one column to the left, which the single row has
    // already overwritten by the time it is needed.
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before the cell is overwritten, because it becomes the diagonal of the next column.
      size_t up = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three choices are dropping a character of `a`, inserting one of `b`, or going on from
      // the diagonal, which is free when the characters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

// Picks the candidate with the smallest edit distance for a "did you mean" hint, or an empty text
// when none is near enough, which callers take as no hint. On a tie the earlier candidate stays,
// since only a smaller distance replaces it.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
  std::string best;
  // One more than the largest distance accepted, as the test below is strict. A 5-letter word
  // gives max(2, 1) + 1 = 3 and so allows 2 edits; a 12-letter word gives max(2, 4) + 1 = 5 and
  // allows 4.
  size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
  for (std::string_view c : candidates) {
    size_t d = EditDistance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = std::string(c);
    }
  }
  return best;
}

namespace {

// The kinds of value a member may hold.
enum class Kind {
  // Value returns at once for this kind, so the member only has to be known by name; its content
  // is not looked at.
  Any,
  Text,
  // A JSON number, or a text that JsonDouble can read as one.
  Number,
  Integer,
  // A JSON boolean, or the text "True" or "False" in exactly that spelling.
  Bool,
  Object,
  Array,
  Transform,
  Rect,
  Animation,
  Sound,
  Camera,
  Labels,
  // An array of texts; an empty array passes.
  Names
};

// One row of the tables that Members checks an object against. `name` is a view and does not own
// its text; the tables here are built from string literals, which live for the whole program.
struct Member {
  std::string_view name;
  Kind kind;
  bool required = false;
};

// Walks one script, collecting findings with their pointers.
class ScriptChecker {
 public:
  // The checker keeps a reference to `out` and the bare `files` pointer, so both must outlive it.
  // A null `files` turns off the lookups in the bundle, while the checks of shapes and types still
  // run.
  ScriptChecker(std::string file, Findings& out, const BundleFiles* files)
      : file_(std::move(file)), out_(out), files_(files) {}

  // A name the script gives that the bundle must hold in `folder`.
  // A path of an object under the experiment's template that must exist.
  void ObjectPath(const lab::Json& v, const std::string& p) {
    // `paths_` is empty when no bundle was given or the template's tree could not be read
    // completely. A path cannot be judged then, so nothing is reported. A value of the wrong type
    // is left to the check of kinds.
    if (!paths_ || !v.is_string()) return;
    const std::string path = v.get<std::string>();
    if (std::find(paths_->begin(), paths_->end(), path) == paths_->end()) {
      // The views point into `paths_`, which does not change while they are in use.
      std::vector<std::string_view> known(paths_->begin(), paths_->end());
      const std::string near = Nearest(path, known);
      Error(p, "no object \"" + path + "\" under the experiment's template" +
                   (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
    }
  }

  // `folder` is matched against the first folder of a file's path in the bundle and `name` against
  // the file name without its extension, both with exact case. So "Sound" and "bell" find
  // "Sound/bell.ogg" and also "Sound/old/bell.ogg".
  void Asset(const lab::Json& v, const std::string& p, std::string_view folder, const std::string& what) {
    if (!files_ || !v.is_string()) return;
    const std::string name = v.get<std::string>();
    if (!files_->Has(folder, name))
      Error(p, "no " + what + " \"" + name + "\" in the bundle (expected in " + std::string(folder) + "/)");
  }

  void Error(const std::string& pointer, std::string message) {
    // Line and column stay 0, because once the text is parsed a value's place in it is no longer
    // known. The pointer tells where the fault is, and Format leaves out a line of 0.
    out_.items.push_back({Severity::Error, file_, pointer, 0, 0, std::move(message)});
  }
  void Warning(const std::string& pointer, std::string message) {
    out_.items.push_back({Severity::Warning, file_, pointer, 0, 0, std::move(message)});
  }

  // Extends a pointer by one member. The empty pointer stands for the whole document, so At("",
  // "name") gives "/name". The name is escaped here, so callers pass it raw.
  static std::string At(const std::string& pointer, std::string_view member) {
    return pointer + "/" + PointerToken(member);
  }
  // Extends a pointer by an array position, counted from 0: At("/steps", 3) gives "/steps/3".
  // Digits need no escaping.
  static std::string At(const std::string& pointer, size_t index) { return pointer + "/" + std::to_string(index); }

  // Checks a whole script. The name lists (`paths_`, `clipNames_`, `plugins_`) have to be filled
  // before Inits and Step run, because ObjectPath, Clip and NeedPlugin read them and say nothing
  // while a list is unset. Faults do not end the walk, except when the script is no object at all,
  // so one run reports as much as it can.
  void Script(const lab::Json& s) {
    if (!s.is_object()) {
      Error("", "the script must be a JSON object");
      return;
    }
    // Serves twice: as the test for unknown members and as the candidates for the spelling hint.
    static const std::vector<std::string_view> topLevel = {
        "name", "ab", "abPath", "plugInsABs", "experimentName", "inits", "config", "start", "steps", "over", "version"};
    for (auto it = s.begin(); it != s.end(); ++it) {
      if (std::find(topLevel.begin(), topLevel.end(), it.key()) == topLevel.end())
        UnknownMember("", it.key(), topLevel, "script");
    }
    for (std::string_view key : {"name", "ab", "abPath"}) {
      if (!s.contains(key))
        Error(At("", key), "missing: the script needs \"" + std::string(key) + "\" (text)");
      else if (!s[std::string(key)].is_string() || s[std::string(key)].get<std::string>().empty())
        Error(At("", key), "expected a non-empty text");
    }
    BundlePath(s, "/abPath");
    // Runs on its own, before the lists are loaded, so a wrong template name gives one error here
    // and leaves the lists unset, rather than an error at each object path and clip the script
    // uses.
    if (files_ && s.contains("name") && s["name"].is_string() && !files_->HasTemplate(s["name"].get<std::string>())) {
      const std::string name = s["name"].get<std::string>();
      std::vector<std::string_view> known(files_->TemplateNames().begin(), files_->TemplateNames().end());
      const std::string near = Nearest(name, known);
      Error("/name", "no template \"" + name + "\" in the bundle (expected " + name + ".json)" +
                         (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
    }
    if (files_ && s.contains("name") && s["name"].is_string()) {
      // Either result may be unset, which leaves the matching checks off. Both are looked up under
      // the script's "name", which is the name of the experiment's template.
      paths_ = files_->ObjectPaths(s["name"].get<std::string>());
      clipNames_ = files_->ClipNames(s["name"].get<std::string>());
    }
    if (s.contains("plugInsABs") && s["plugInsABs"].is_array()) {
      // Sets the list even when the array is empty. An empty list makes NeedPlugin report each
      // panel's bundle, while an unset one, when "plugInsABs" is missing or no array, makes it
      // silent.
      plugins_.emplace();
      for (const auto& e : s["plugInsABs"])
        if (e.is_object() && e.contains("name") && e["name"].is_string()) plugins_->push_back(e["name"]);
      // The title bar comes with every experiment.
      NeedPlugin("/plugInsABs", "ExperimentTitle", "the title bar");
    }
    if (files_ && !files_->Has("Report_Sprite", "report"))
      Warning("", "no report picture Report_Sprite/report: the results screen's report stays empty");
    if (s.contains("experimentName") && !s["experimentName"].is_string())
      Error("/experimentName", "expected a text");
    else if (!s.contains("experimentName"))
      Warning("/experimentName", "missing: the title bar stays empty");
    // Runs after the names were gathered, and checks the shape of the entries those names came
    // from.
    if (s.contains("plugInsABs")) PluginList(s["plugInsABs"]);
    if (!s.contains("inits"))
      Error("/inits", "missing: the script needs \"inits\" (an object, may be empty); the experiment does not start");
    else
      Inits(s["inits"]);
    if (s.contains("config") && !s["config"].is_object()) Error("/config", "expected an object");
    if (!s.contains("start"))
      Error("/start", "missing: the script needs a \"start\" step object");
    else
      Step(s["start"], "/start", false);
    // "start" and "over" are checked with `mustComplete` false; only the entries of "steps" draw
    // the warning about a step that nothing completes.
    if (!s.contains("steps")) {
      Error("/steps", "missing: the script needs a \"steps\" array; the experiment does not start");
    } else if (!s["steps"].is_array()) {
      Error("/steps", "expected an array of step objects");
    } else {
      for (size_t i = 0; i < s["steps"].size(); ++i) Step(s["steps"][i], At("/steps", i), true);
    }
    if (!s.contains("over"))
      Error("/over", "missing: the script needs an \"over\" step object (may be empty)");
    else
      Step(s["over"], "/over", false);
    if (s.contains("config") && s["config"].is_object() && s["config"].contains("arbitrarily") && s.contains("steps") &&
        s["steps"].is_array()) {
      // The count of progress units fails when a stage has fewer
      // sub-sequences than models: the experiment would not start.
      for (size_t i = 0; i < s["steps"].size(); ++i) {
        // With 3 models and 2 sub-sequences this adds an error to the one Arbitrarily reports at
        // the same pointer, as a second thing goes wrong when "config" has "arbitrarily". Only the
        // entries of "steps" are looked at, not steps nested in sub-sequences. Extra sub-sequences
        // are accepted.
        const lab::Json& step = s["steps"][i];
        if (!step.is_object() || !step.contains("arbitrarily")) continue;
        const lab::Json& a = step["arbitrarily"];
        if (a.is_object() && a.contains("clickModelInfo") && a.contains("multiple") && a["clickModelInfo"].is_array() &&
            a["multiple"].is_array() && a["multiple"].size() < a["clickModelInfo"].size())
          Error(At(At("/steps", i), "arbitrarily") + "/multiple",
                "fewer sub-sequences than models in \"clickModelInfo\": the progress count fails at start");
      }
    }
  }

 private:
  void UnknownMember(const std::string& pointer, const std::string& key, const std::vector<std::string_view>& known,
                     const std::string& what) {
    // The result is only a warning, since such a member is ignored. An unknown step key is handled
    // in Step instead, and is an error there.
    std::string near = Nearest(key, known);
    Warning(At(pointer, key), "unknown member \"" + key + "\" of the " + what +
                                  (near.empty() ? "" : "; did you mean \"" + near + "\"?") + " (ignored)");
  }

  void PluginList(const lab::Json& list) {
    if (!list.is_array()) {
      Error("/plugInsABs", "expected an array of objects with \"name\", \"ab\" and \"abPath\"");
      return;
    }
    // Members returns true even when "abPath" is missing or no text, so BundlePath tests for that
    // again before it reads the path.
    for (size_t i = 0; i < list.size(); ++i) {
      std::string p = At("/plugInsABs", i);
      if (Members(list[i], p, {{"name", Kind::Text, true}, {"ab", Kind::Text, true}, {"abPath", Kind::Text, true}},
                  "plugin bundle entry"))
        BundlePath(list[i], At(p, "abPath"));
    }
  }

  // An "abPath" names a folder below the data folder's platform folder.
  void BundlePath(const lab::Json& owner, const std::string& p) {
    // A missing path or one of another type is reported by the callers' own checks, so it is
    // passed over here without a second finding.
    if (!owner.is_object() || !owner.contains("abPath") || !owner["abPath"].is_string()) return;
    const std::string path = owner["abPath"].get<std::string>();
    // The empty path is left out because IsSafeBundlePath refuses it too, and the message about
    // leaving the data folder would be misleading. Script reports an empty "abPath" of its own.
    if (!path.empty() && !IsSafeBundlePath(path))
      Error(p, "\"" + path + "\" leaves the data folder: \"abPath\" is a relative folder without \"..\" " +
                   "(the bundle is read from <data folder>/win/<abPath>/)");
  }

  // A panel's plugin bundle must be listed, or the panel is not shown and
  // its step waits.
  void NeedPlugin(const std::string& p, const std::string& plugin, const std::string& what) {
    // Names are compared with exact case. Nothing is reported while the list is unset, since the
    // missing or malformed "plugInsABs" is then the thing to mend.
    if (!plugins_ || std::find(plugins_->begin(), plugins_->end(), plugin) != plugins_->end()) return;
    // The lower-case form goes into the entry the message proposes. For "ViewUi" it reads {"name":
    // "ViewUi", "ab": "viewui", "abPath": "exp_plugins/ui/viewui"}, ready to paste into
    // "plugInsABs".
    std::string lower = plugin;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Error(p, what + " comes from the plugin bundle \"" + plugin + "\", which \"plugInsABs\" does not list; add " +
                 "{\"name\": \"" + plugin + "\", \"ab\": \"" + lower + "\", \"abPath\": \"exp_plugins/ui/" + lower +
                 "\"}");
  }

  void Inits(const lab::Json& inits) {
    if (!inits.is_object()) {
      Error("/inits", "expected an object (may be empty)");
      return;
    }
    Members(inits, "/inits", {{"gifInit", Kind::Object}, {"viewUi", Kind::Object}}, "\"inits\" object");
    // Members checks a member of kind Object only for being an object, so the members inside it
    // need a call of their own. The type is tested again because a wrong one was reported above
    // and must not be reported twice.
    if (inits.contains("gifInit") && inits["gifInit"].is_object())
      Members(inits["gifInit"], "/inits/gifInit", {{"decode", Kind::Names}}, "\"gifInit\" object");
    // The panel is needed as soon as "viewUi" is present, whatever its value, so this test comes
    // before the one on the type.
    if (inits.contains("viewUi")) NeedPlugin("/inits/viewUi", "ViewUi", "the view-camera panel");
    if (inits.contains("viewUi") && inits["viewUi"].is_object())
      Members(inits["viewUi"], "/inits/viewUi",
              {{"Offset", Kind::Array}, {"custom", Kind::Any}, {"distance", Kind::Number}, {"angles", Kind::Array}},
              "\"viewUi\" object");
  }

  // Checks the members of an object against a list; unknown members are
  // warned about with the nearest known name. Returns false when the value
  // is not an object.
  bool Members(const lab::Json& v, const std::string& p, const std::vector<Member>& members, const std::string& what,
               bool closed = true) {
    // A true result says only that `v` is an object. Members may still be missing or of the wrong
    // kind, already reported, so callers test contains() and the type again before they read one.
    if (!v.is_object()) {
      Error(p, "expected an object (the " + what + ")");
      return false;
    }
    std::vector<std::string_view> names;
    for (const Member& m : members) names.push_back(m.name);
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Runs over the object's own members rather than the table, which is how unknown ones are
      // found. The table is short, so a linear search does.
      auto m = std::find_if(members.begin(), members.end(), [&](const Member& x) { return x.name == it.key(); });
      if (m == members.end()) {
        // With `closed` false the object may hold further members without a warning, as a quiz
        // answer does.
        if (closed) UnknownMember(p, it.key(), names, what);
        continue;
      }
      // May lead back here, since an animation can hold sounds, labels and another animation. Each
      // level adds its own token to the pointer.
      Value(*it, At(p, it.key()), m->kind);
    }
    // Absence is a separate pass, as the loop above only sees what is there. The pointer names the
    // missing member itself, so it points to the place where it belongs.
    for (const Member& m : members)
      if (m.required && !v.contains(m.name))
        Error(At(p, m.name), "missing: the " + what + " needs \"" + std::string(m.name) + "\"");
    return true;
  }

  // Checks one value against its kind. Simple kinds are settled here, the others go to the method
  // for that shape. It reports to the findings and returns nothing, so a caller that wants to use
  // the value has to test it again.
  void Value(const lab::Json& v, const std::string& p, Kind kind) {
    switch (kind) {
      case Kind::Any:
        return;
      case Kind::Text:
        if (!v.is_string()) Error(p, "expected a text, found " + v.dump());
        return;
      case Kind::Number:
        if (!IsNumber(v)) Error(p, "expected a decimal number, found " + v.dump());
        return;
      case Kind::Integer:
        if (!IsInteger(v)) Error(p, "expected a whole number, found " + v.dump());
        return;
      case Kind::Bool:
        if (!v.is_boolean() && JsonText(v) != "True" && JsonText(v) != "False")
          Error(p, "expected true or false, found " + v.dump());
        return;
      case Kind::Object:
        if (!v.is_object()) Error(p, "expected an object, found " + v.dump());
        return;
      case Kind::Array:
        if (!v.is_array()) Error(p, "expected an array, found " + v.dump());
        return;
      case Kind::Names:
        if (!v.is_array()) {
          Error(p, "expected an array of names");
          return;
        }
        for (size_t i = 0; i < v.size(); ++i)
          if (!v[i].is_string()) Error(At(p, i), "expected a name (text), found " + v[i].dump());
        return;
      case Kind::Transform:
        Transform(v, p);
        return;
      case Kind::Rect:
        Rect(v, p);
        return;
      case Kind::Animation:
        Animation(v, p);
        return;
      case Kind::Sound:
        Sound(v, p);
        return;
      case Kind::Camera:
        // No member is required: a camera object with only a "time", or an empty one, passes.
        Members(v, p, {{"transform", Kind::Transform}, {"time", Kind::Number}}, "camera object");
        return;
      case Kind::Labels:
        Labels(v, p);
        return;
    }
  }

  // Tells whether JsonDouble can read the value, by trying it and catching what it throws.
  // Booleans, null, arrays and objects are refused first. Callers that go on to use the number
  // test this first, so a bad text becomes a finding and not an exception that ends the check.
  static bool IsNumber(const lab::Json& v) {
    if (!v.is_number() && !v.is_string()) return false;
    try {
      JsonDouble(v);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Like IsNumber, but with JsonInt deciding, so what counts as a whole number is settled by the
  // same function that reads it.
  static bool IsInteger(const lab::Json& v) {
    if (!v.is_number() && !v.is_string()) return false;
    try {
      JsonInt(v);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Wants exactly three arrays of exactly three numbers: position, angles and scale. A wrong outer
  // shape gives one error for the whole value; a wrong number is reported at its own place, such
  // as "/transform/2/0" for the x scale.
  void Transform(const lab::Json& v, const std::string& p) {
    if (!v.is_array() || v.size() != 3) {
      Error(p, "expected a transform: [[x, y, z] position, [x, y, z] angles, [x, y, z] scale]");
      return;
    }
    for (size_t i = 0; i < 3; ++i) {
      if (!v[i].is_array() || v[i].size() != 3) {
        Error(At(p, i), "expected [x, y, z]");
        // Goes on with the next row, so one broken row does not hide faults in the others.
        continue;
      }
      for (size_t k = 0; k < 3; ++k)
        if (!IsNumber(v[i][k])) Error(At(At(p, i), k), "expected a decimal number, found " + v[i][k].dump());
    }
  }

  // A rect object: each member an array of as many numbers as it needs.
  void Rect(const lab::Json& v, const std::string& p) {
    // The second value is how many numbers the member needs. It also picks the "[x, y]" or "[x, y,
    // z]" form shown in the message.
    static const std::vector<std::pair<std::string_view, size_t>> shapes = {
        {"anchorMin", 2}, {"anchorMax", 2},  {"pivot", 2},           {"anchoredPosition3D", 3},
        {"sizeDelta", 2}, {"localScale", 3}, {"localEulerAngles", 3}};
    if (!v.is_object()) {
      Error(p, "expected a rect object ({\"sizeDelta\": [w, h]}, ...), found " + v.dump());
      return;
    }
    std::vector<std::string_view> names;
    for (const auto& [n, size] : shapes) names.push_back(n);
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const auto& x) { return x.first == it.key(); });
      if (shape == shapes.end()) {
        UnknownMember(p, it.key(), names, "rect object");
        continue;
      }
      const std::string q = At(p, it.key());
      const char* form = shape->second == 2 ? "[x, y]" : "[x, y, z]";
      // Only too few numbers are an error, and further ones are not looked at, unlike in
      // Transform, which wants exactly three. {"sizeDelta": [300]} gives: needs 2 numbers [x, y],
      // found [300].
      if (!it->is_array() || it->size() < shape->second) {
        Error(q, "\"" + it.key() + "\" needs " + std::to_string(shape->second) + " numbers " + form + ", found " +
                     it->dump() + " (the panel is not placed)");
        continue;
      }
      for (size_t k = 0; k < shape->second; ++k)
        if (!IsNumber((*it)[k])) Error(At(q, k), "expected a decimal number, found " + (*it)[k].dump());
    }
  }

  void Sound(const lab::Json& v, const std::string& p) {
    if (!Members(
            v, p,
            {{"audio", Kind::Text, true}, {"loop", Kind::Bool}, {"volume", Kind::Number}, {"playTime", Kind::Number}},
            "sound object"))
      return;
    if (v.contains("audio")) Asset(v["audio"], At(p, "audio"), "Sound", "sound");
    // The guard keeps JsonDouble from throwing on a value that Members has already reported. Both
    // ends of the range are allowed, 0 and 1 included.
    if (v.contains("volume") && IsNumber(v["volume"])) {
      double volume = JsonDouble(v["volume"]);
      if (volume < 0 || volume > 1) Error(At(p, "volume"), "out of range: the volume goes from 0 to 1");
    }
    if (v.contains("playTime") && IsNumber(v["playTime"]) && JsonDouble(v["playTime"]) < 0)
      Error(At(p, "playTime"), "out of range: a time cannot be negative");
  }

  void Animation(const lab::Json& v, const std::string& p) {
    // The "animation" member makes the type recursive: a chain of animations is followed by
    // Members calling Value, and Value calling Animation again. "noEvent" has kind Any because
    // only its presence counts, as NoEvent shows.
    static const std::vector<Member> members = {{"aniName", Kind::Text, true},       {"layer", Kind::Integer},
                                                {"aniTime", Kind::Number},           {"aniStartAudio", Kind::Sound},
                                                {"aniEndAudio", Kind::Sound},        {"mainCamera", Kind::Camera},
                                                {"endMainCamera", Kind::Camera},     {"modelLabel", Kind::Labels},
                                                {"endModelLabel", Kind::Labels},     {"closeFeatures", Kind::Names},
                                                {"endCloseFeatures", Kind::Names},   {"closeModelLabel", Kind::Names},
                                                {"endCloseModelLabel", Kind::Names}, {"transcribe", Kind::Object},
                                                {"endTranscribe", Kind::Object},     {"hideComponents", Kind::Array},
                                                {"endHideComponents", Kind::Array},  {"anis", Kind::Array},
                                                {"animation", Kind::Animation},      {"noEvent", Kind::Any}};
    if (!Members(v, p, members, "animation object")) return;
    // One finding is enough for both members, since they need the same bundle. It points to
    // "modelLabel" when both are present.
    if (v.contains("modelLabel") || v.contains("endModelLabel"))
      NeedPlugin(At(p, v.contains("modelLabel") ? "modelLabel" : "endModelLabel"), "ModelLabel", "a label");
    if (v.contains("aniName") && v["aniName"].is_string()) Clip(v["aniName"].get<std::string>(), At(p, "aniName"));
    if (v.contains("aniTime") && IsNumber(v["aniTime"]) && JsonDouble(v["aniTime"]) < 0)
      Error(At(p, "aniTime"), "out of range: a time cannot be negative");
    if (v.contains("anis") && v["anis"].is_array())
      for (size_t i = 0; i < v["anis"].size(); ++i)
        Members(v["anis"][i], At(At(p, "anis"), i), {{"aniName", Kind::Text, true}, {"layer", Kind::Integer}},
                "\"anis\" entry");
    // Both lists hold the same kind of entry, an object's path and a component's name. Only the
    // path is looked up, as the component is checked just for being a text.
    for (std::string_view key : {"hideComponents", "endHideComponents"}) {
      if (!v.contains(key) || !v[std::string(key)].is_array()) continue;
      const lab::Json& list = v[std::string(key)];
      for (size_t i = 0; i < list.size(); ++i) {
        Members(list[i], At(At(p, key), i), {{"model", Kind::Text, true}, {"component", Kind::Text, true}},
                "component removal object");
        if (list[i].is_object() && list[i].contains("model"))
          ObjectPath(list[i]["model"], At(At(At(p, key), i), "model"));
      }
    }
  }

  // A clip the experiment's template plays: one of its clips' names, when
  // the template and its bases are known; else a clip file of the bundle
  // (a model's clips are known only with its template).
  void Clip(const std::string& name, const std::string& p) {
    if (!files_) return;
    // With the template's clips known, the name must be one of them exactly, and this branch
    // settles the matter without looking at the clip files.
    if (clipNames_) {
      if (std::find(clipNames_->begin(), clipNames_->end(), name) != clipNames_->end()) return;
      std::string near;
      // A model's clip asset "<model>/clip/<c>" is played by its bare name.
      if (auto at = name.rfind("/clip/");
          at != std::string::npos &&
          std::find(clipNames_->begin(), clipNames_->end(), name.substr(at + 6)) != clipNames_->end())
        near = name.substr(at + 6);
      // The bare-name hint goes first: for "door/clip/open" it offers "open" if the template plays
      // that clip. The 6 above is the length of "/clip/". Only when that fails is the nearest
      // spelling tried.
      if (near.empty()) near = Nearest(name, std::vector<std::string_view>(clipNames_->begin(), clipNames_->end()));
      std::string list;
      // Shows at most 12 names, so a template with many clips does not flood the message. The
      // first name gets only an opening quote, the later ones a comma before it, which gives:
      // "open", "shut".
      for (size_t i = 0; i < clipNames_->size() && i < 12; ++i) list += (i ? ", \"" : "\"") + (*clipNames_)[i] + "\"";
      Error(p, "no clip \"" + name + "\" on the experiment's template (" +
                   (clipNames_->empty() ? std::string("it has no clips") : "its clips: " + list) + ")" +
                   (near.empty() ? "" : "; did you mean \"" + near + "\"?") + " (the run stops here: \"动画 " + name +
                   " 不存在或未添加！\")");
      return;
    }
    // The template's clips are unknown here. If the bundle holds a model, the clip might be one of
    // that model's, so the name is let through; without a model it has to be a clip file.
    if (!files_->HasModel() && !files_->HasClip(name))
      Error(p, "no clip \"" + name + "\" in the bundle (expected Clips/" + name + ".anim.json)");
  }

  void Labels(const lab::Json& v, const std::string& p) {
    if (!v.is_array()) {
      Error(p, "expected an array of label objects");
      return;
    }
    for (size_t i = 0; i < v.size(); ++i) {
      std::string q = At(p, i);
      // A label that is no object has no members to look into, so the loop goes on with the next.
      // The inner object "modelInfo" is only checked for its type by this call, and its members
      // follow below.
      if (!Members(v[i], q,
                   {{"transform", Kind::Transform, true},
                    {"rectTransform", Kind::Rect},
                    {"text", Kind::Text},
                    {"fontSize", Kind::Number},
                    {"key", Kind::Text},
                    {"modelInfo", Kind::Object},
                    {"time", Kind::Number}},
                   "label object"))
        continue;
      if (v[i].contains("modelInfo") && v[i]["modelInfo"].is_object()) {
        const lab::Json& m = v[i]["modelInfo"];
        if (m.contains("model")) ObjectPath(m["model"], At(At(q, "modelInfo"), "model"));
        // "modelInfo" is optional, but once it is given both members are needed. Other members of
        // it are not reported, as this does not go through Members.
        for (std::string_view key : {"lineType", "model"})
          if (!m.contains(key))
            Error(At(At(q, "modelInfo"), key), "missing: a leader line needs \"" + std::string(key) + "\"");
      }
    }
  }

  // Used for a picture board's "image" and for the image items of a mixture. The items carry their
  // own "type", which is why that member is known here.
  void Picture(const lab::Json& v, const std::string& p) {
    Members(v, p, {{"sprite", Kind::Text, true}, {"rectTransform", Kind::Rect}, {"type", Kind::Text}},
            "picture object");
    // The result of Members is not used above, so the type has to be tested again before "sprite"
    // is read.
    if (v.is_object() && v.contains("sprite")) Asset(v["sprite"], At(p, "sprite"), "BlackBoard_Sprite", "picture");
  }

  // The text areas of the shipped board panels in layout units: the panels'
  // canvases scale a 1920x1080 layout to the screen, so at 1280x720 (as at
  // any 16:9 size) the area holds the same text. The styles are the panel
  // plugins' own (a board's text in white 36, a card's in bold 60).
  struct TextArea {
    // The word for the panel in the messages, as in "does not fit its board".
    const char* what;
    float width, height, fontSize;
    bool bold;
  };
  static constexpr TextArea kBoard{"board", 880, 520, 36, false};  // the scroll view's 560 less its padding
  // Fits recognises the card by the address of this constant, so it has to be passed by reference;
  // a copy with the same numbers would get the board's wording.
  static constexpr TextArea kCard{"card", 840, 220, 60, true};

  // Laid out by the player's own text engine, with its fonts.
  void Fits(const lab::Json& text, const std::string& p, const TextArea& area) {
    // An empty text takes no room, and a value of another type was reported by Members, so neither
    // is laid out.
    if (!text.is_string() || text.get<std::string>().empty()) return;
    TextStyle style;
    style.fontSize = area.fontSize;
    style.bold = area.bold;
    // The layout must be able to grow past the area, because the test below finds an overlong text
    // by a height greater than the area's.
    style.verticalOverflow = VerticalOverflow::Overflow;
    const TextLayout layout = LayoutText(text.get<std::string>(), style, area.width, area.height);
    // Half a unit of tolerance absorbs rounding in the layout: on a board of 520, a height of
    // 520.4 still fits and 520.6 does not.
    if (layout.height <= area.height + 0.5f) return;
    // snprintf cuts off what does not fit and ends the text in any case, so the buffer cannot
    // overrun.
    char size[96];
    std::snprintf(size, sizeof size, "%zu lines, %.0f units high where the %s has %.0f", layout.lines.size(),
                  layout.height, area.what, area.height);
    Error(p, std::string("the text does not fit its ") + area.what + " at 1280x720 (" + size +
                 "): " + (&area == &kCard ? "the lines below are cut off" : "the reader has to scroll it") +
                 "; shorten it or split it over two steps");
  }

  // Checks the value of "blackBoard" and of "blackBoardHold". "contentType" decides the shape that
  // "content" must have, so it is settled first; without a valid type the content is not looked
  // at.
  void Board(const lab::Json& v, const std::string& p) {
    if (!Members(v, p,
                 {{"text", Kind::Text},
                  {"contentType", Kind::Text},
                  {"content", Kind::Object},
                  {"hintHide", Kind::Any},
                  {"audio", Kind::Text},
                  {"animation", Kind::Animation}},
                 "board"))
      return;
    if (v.contains("audio")) Asset(v["audio"], At(p, "audio"), "BlackBoard_Audio", "sound");
    // A board without a type is accepted here: a hold board in this form only closes one.
    if (!v.contains("contentType")) return;
    const std::string type = JsonText(v["contentType"]);
    static const std::vector<std::string_view> types = {"text", "Image", "Prefab", "mixture"};
    if (std::find(types.begin(), types.end(), type) == types.end()) {
      std::string near = Nearest(type, types);
      Error(At(p, "contentType"), "unknown content type \"" + type + "\" (one of text, Image, Prefab, mixture)" +
                                      (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
      return;
    }
    if (!v.contains("content")) {
      Error(At(p, "content"), "missing: \"contentType\" needs a \"content\" object");
      return;
    }
    const lab::Json& c = v["content"];
    const std::string q = At(p, "content");
    // Members has reported this already, because "content" is of kind Object.
    if (!c.is_object()) return;
    if (type == "text") {
      if (Members(c, q, {{"text", Kind::Text, true}}, "text content") && c.contains("text"))
        Fits(c["text"], At(q, "text"), kBoard);
    } else if (type == "Image") {
      if (Members(c, q, {{"image", Kind::Object, true}}, "picture content") && c.contains("image"))
        Picture(c["image"], At(q, "image"));
    } else if (type == "Prefab") {
      if (Members(c, q, {{"prefab", Kind::Text, true}}, "template content") && c.contains("prefab"))
        Asset(c["prefab"], At(q, "prefab"), "Prefab", "template");
    } else if (Members(c, q, {{"itemList", Kind::Array, true}, {"childAlignment", Kind::Integer}}, "mixture content") &&
               c.contains("itemList") && c["itemList"].is_array()) {
      // What remains after the three other types is "mixture", since the list of types was tested
      // above. Each item names its own type, in lower case, unlike the "Image" of "contentType".
      for (size_t i = 0; i < c["itemList"].size(); ++i) {
        const lab::Json& item = c["itemList"][i];
        const std::string r = At(At(q, "itemList"), i);
        if (!item.is_object()) {
          Error(r, "expected an item object with \"type\" \"text\" or \"image\"");
          continue;
        }
        // A missing type becomes an empty text, which matches neither name and so ends in the
        // warning below.
        const std::string itemType = item.contains("type") ? JsonText(item["type"]) : "";
        if (itemType == "text") {
          if (Members(item, r, {{"type", Kind::Text}, {"text", Kind::Text, true}}, "text item") &&
              item.contains("text"))
            Fits(item["text"], At(r, "text"), kBoard);
        } else if (itemType == "image")
          Picture(item, r);
        else
          Warning(At(r, "type"), "an item's \"type\" is \"text\" or \"image\"; this item is skipped");
      }
    }
  }

  // Checks a list of model boxes. `withAnimation` is true only for the entries of "arbitrarily",
  // where each model may bring its own animation.
  void ClickEntries(const lab::Json& v, const std::string& p, bool withAnimation) {
    if (!v.is_array()) {
      Error(p, "expected an array of click entries");
      return;
    }
    for (size_t i = 0; i < v.size(); ++i) Box(v[i], At(p, i), withAnimation);
  }

  void Box(const lab::Json& v, const std::string& p, bool withAnimation) {
    std::vector<Member> members = {{"modelType", Kind::Text, true}, {"transform", Kind::Transform, true},
                                   {"positionTip", Kind::Object},   {"clickTip", Kind::Any},
                                   {"targetTip", Kind::Object},     {"moveModel", Kind::Text}};
    // Elsewhere "animation" stays out of the table, so one placed on a box is reported as an
    // unknown member.
    if (withAnimation) members.push_back({"animation", Kind::Animation});
    if (!Members(v, p, members, "model box")) return;
    if (v.contains("moveModel")) ObjectPath(v["moveModel"], At(p, "moveModel"));
    if (v.contains("modelType")) {
      // The shape is compared with exact case. For "cube" the hint is "Cube", as the edit distance
      // ignores case and comes out as 0.
      const std::string type = JsonText(v["modelType"]);
      static const std::vector<std::string_view> shapes = {"Cube", "Sphere", "Capsule"};
      if (std::find(shapes.begin(), shapes.end(), type) == shapes.end()) {
        std::string near = Nearest(type, shapes);
        Error(At(p, "modelType"), "unknown shape \"" + type + "\" (Cube, Sphere or Capsule): no box is made" +
                                      (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
      }
    }
    for (std::string_view tip : {"positionTip", "targetTip"})
      if (v.contains(tip) && v[std::string(tip)].is_object())
        Members(v[std::string(tip)], At(p, tip), {{"transform", Kind::Transform}}, "tip object");
  }

  // Serves both "models" and "electricWire2". The second takes the same members and also requires
  // "point", so the table and the wording depend on `wire2`.
  void Models(const lab::Json& v, const std::string& p, bool wire2) {
    std::vector<Member> members = {{"click", Kind::Object}, {"drag", Kind::Object}, {"animation", Kind::Animation}};
    if (wire2) members.push_back({"point", Kind::Object, true});
    if (!Members(v, p, members, wire2 ? "\"electricWire2\" value" : "\"models\" value")) return;
    if (v.contains("click") && v["click"].is_object() &&
        Members(v["click"], At(p, "click"), {{"clickModelInfo", Kind::Array, true}}, "\"click\" object") &&
        v["click"].contains("clickModelInfo"))
      ClickEntries(v["click"]["clickModelInfo"], At(At(p, "click"), "clickModelInfo"), false);
    if (v.contains("drag") && v["drag"].is_object()) {
      const lab::Json& d = v["drag"];
      const std::string q = At(p, "drag");
      if (Members(d, q,
                  {{"dragModelInfo", Kind::Object, true},
                   {"triggerModelInfo", Kind::Object, true},
                   {"targetModelInfo", Kind::Array, true}},
                  "\"drag\" object")) {
        // A drag needs three parts: the dragged box and the trigger box, each a single object, and
        // the targets, a list. The type tests avoid a second finding for a value that Members has
        // already reported.
        if (d.contains("dragModelInfo") && d["dragModelInfo"].is_object())
          Box(d["dragModelInfo"], At(q, "dragModelInfo"), false);
        if (d.contains("triggerModelInfo") && d["triggerModelInfo"].is_object())
          Box(d["triggerModelInfo"], At(q, "triggerModelInfo"), false);
        if (d.contains("targetModelInfo") && d["targetModelInfo"].is_array())
          ClickEntries(d["targetModelInfo"], At(q, "targetModelInfo"), false);
      }
    }
    if (wire2 && v.contains("point") && v["point"].is_object() &&
        Members(v["point"], At(p, "point"), {{"pointModelInfo", Kind::Object, true}}, "\"point\" object") &&
        v["point"].contains("pointModelInfo") && v["point"]["pointModelInfo"].is_object())
      Box(v["point"]["pointModelInfo"], At(At(p, "point"), "pointModelInfo"), false);
    // A step with "models" counts as completed by it in Step, so that check would not notice a
    // value with nothing to click or drag. For "electricWire2" this is not asked, as its "point"
    // is required.
    if (!wire2 && !v.contains("click") && !v.contains("drag"))
      Warning(p, "neither \"click\" nor \"drag\": nothing to do, the step never completes");
  }

  void Wire(const lab::Json& v, const std::string& p) {
    if (!Members(v, p, {{"point", Kind::Object, true}, {"animation", Kind::Animation}}, "\"electricWire\" value"))
      return;
    if (!v.contains("point") || !v["point"].is_object()) return;
    const std::string q = At(p, "point");
    if (!Members(v["point"], q, {{"pointModelInfo", Kind::Array, true}}, "\"point\" object")) return;
    if (!v["point"].contains("pointModelInfo")) return;
    // Here "pointModelInfo" is a list of terminals, while in "electricWire2" the member of the
    // same name is a single box.
    const lab::Json& list = v["point"]["pointModelInfo"];
    ClickEntries(list, At(q, "pointModelInfo"), false);
    if (list.is_array() && list.size() < 2)
      Error(At(q, "pointModelInfo"), "a wire needs two terminals: the one pressed and its partner");
  }

  void Quiz(const lab::Json& v, const std::string& p) {
    if (!Members(v, p, {{"answers", Kind::Array, true}, {"mistake", Kind::Array, true}, {"animation", Kind::Animation}},
                 "\"marquee\" value"))
      return;
    for (std::string_view key : {"answers", "mistake"}) {
      if (!v.contains(key) || !v[std::string(key)].is_array()) continue;
      const lab::Json& list = v[std::string(key)];
      // The last argument leaves the answers open to further members, so only "text" is required
      // and checked.
      for (size_t i = 0; i < list.size(); ++i)
        Members(list[i], At(At(p, key), i), {{"text", Kind::Text, true}}, "answer", false);
    }
    if (v.contains("answers") && v["answers"].is_array()) {
      const size_t right = v["answers"].size();
      // A missing "mistake", or one that is no array, counts as 0 here, so the sum below may add a
      // finding to the one Members made.
      const size_t wrong = v.contains("mistake") && v["mistake"].is_array() ? v["mistake"].size() : 0;
      if (right == 0) Error(At(p, "answers"), "a quiz needs at least one right answer");
      if (right > 5) Error(At(p, "answers"), "at most five answers are shown; more right answers cannot all be chosen");
      // Two right and two wrong answers make 4 and are reported; five right answers with an empty
      // "mistake" pass. The bounds on `right` keep this from adding to the two errors above it.
      if (right > 0 && right <= 5 && right + wrong < 5)
        Error(At(p, "mistake"), "the panel shows five answers: right and wrong answers together must be at least five");
    }
  }

  // Checks a stage where the user picks models in free order, each with its own sub-sequence of
  // steps. The sub-sequences go back through Step, so the nesting is limited only by the script
  // itself.
  void Arbitrarily(const lab::Json& v, const std::string& p) {
    if (!Members(v, p,
                 {{"clickModelInfo", Kind::Array, true},
                  {"multiple", Kind::Array, true},
                  {"default", Kind::Object, true},
                  {"animation", Kind::Animation}},
                 "\"arbitrarily\" value"))
      return;
    if (v.contains("clickModelInfo")) ClickEntries(v["clickModelInfo"], At(p, "clickModelInfo"), true);
    if (v.contains("multiple") && v["multiple"].is_array()) {
      const lab::Json& m = v["multiple"];
      for (size_t i = 0; i < m.size(); ++i) {
        if (!m[i].is_array()) {
          Error(At(At(p, "multiple"), i), "expected an array of step objects");
          continue;
        }
        // A step in a sub-sequence must complete like one of "steps", so the flag is true. The
        // "default" step below gets false.
        for (size_t k = 0; k < m[i].size(); ++k) Step(m[i][k], At(At(At(p, "multiple"), i), k), true);
      }
      // The count must be at least that of the models. 3 models with 2 sub-sequences are an error,
      // 2 models with 3 are not.
      if (v.contains("clickModelInfo") && v["clickModelInfo"].is_array() && m.size() < v["clickModelInfo"].size())
        Error(At(p, "multiple"), "fewer sub-sequences than models: clicking a model without one fails");
    }
    if (v.contains("default")) Step(v["default"], At(p, "default"), false);
  }

  // One step object. `mustComplete`: a step of "steps" (or of a
  // sub-sequence) that no key completes waits for ever.
  void Step(const lab::Json& step, const std::string& p, bool mustComplete) {
    if (!step.is_object()) {
      Error(p, "expected a step object");
      return;
    }
    // The keys come from the launcher itself, so the checker accepts the same names as the player.
    // A key added there but not handled below falls into the last branch and draws no complaint
    // about its value.
    const auto& known = StepLaunchers::KnownKeys();
    // Set by each key that can end the step; one is enough. Keys such as "audio", "hint" or
    // "playAnimations" leave it as it is.
    bool completes = false;
    for (auto it = step.begin(); it != step.end(); ++it) {
      const std::string& key = it.key();
      const lab::Json& v = *it;
      const std::string q = At(p, key);
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        std::string near = Nearest(key, known);
        // An error rather than a warning, because a skipped key means that a part of the step does
        // not happen. The value is not checked, and the key does not count as completing the step.
        Error(q, "unknown step key \"" + key + "\"" + (near.empty() ? "" : "; did you mean \"" + near + "\"?") +
                     " (the player skips it)");
        continue;
      }
      // Pairs a step key with the plugin bundle its panel comes from. The list holds only keys
      // that need their bundle whatever the value is; "hint" and "blackBoardHold" depend on it and
      // follow separately.
      static const std::vector<std::pair<std::string_view, std::string_view>> panels = {
          {"startExperiment", "StartExperiment"},
          {"overExperiment", "OverExperiment"},
          {"blackBoard", "BlackBoard"},
          {"yellowBoard", "YellowBoard"},
          {"marquee", "Marquee"},
          {"modelLabel", "ModelLabel"},
          {"continue", "Continue"},
          {"feature", "Feature"},
          {"chartlet", "Chartlet"},
          {"record", "Record"},
          {"models", "Tip"},
          {"electricWire", "Tip"},
          {"electricWire2", "Tip"},
          {"arbitrarily", "Tip"}};
      for (const auto& [k, plugin] : panels)
        if (k == key) NeedPlugin(q, std::string(plugin), "\"" + key + "\"");
      // A hold board without content only closes one; an empty hint only removes it.
      if (key == "blackBoardHold" && v.is_object() && v.contains("contentType"))
        NeedPlugin(q, "BlackBoardHold", "\"blackBoardHold\"");
      // "marquee" needs two bundles: its own from the table above, and this one for the question.
      if ((key == "hint" && v.is_object() && !v.empty()) || key == "marquee")
        NeedPlugin(q, "Hint", "\"" + key + "\"" + (key == "marquee" ? " (its question)" : ""));
      if (key == "startExperiment" || key == "overExperiment") {
        completes |= key == "startExperiment";
      } else if (key == "blackBoard" || key == "yellowBoard") {
        // Counts as completing even when the value turns out faulty below, so a broken board gives
        // its own errors without the extra warning that the step waits.
        completes = true;
        if (key == "blackBoard") {
          Board(v, q);
        } else if (Members(v, q, {{"text", Kind::Text, true}, {"audio", Kind::Text}, {"animation", Kind::Animation}},
                           "\"yellowBoard\" value")) {
          if (v.contains("audio")) Asset(v["audio"], At(q, "audio"), "YellowBoard_Audio", "sound");
          if (v.contains("text")) Fits(v["text"], At(q, "text"), kCard);
        }
      } else if (key == "blackBoardHold") {
        // A board without a button: the step's other keys complete it.
        Board(v, q);
      } else if (key == "hint") {
        if (Members(v, q, {{"text", Kind::Text}, {"audio", Kind::Text}}, "\"hint\" value") && v.contains("audio"))
          Asset(v["audio"], At(q, "audio"), "Hint_Audio", "sound");
        // The hint stays up and completes nothing: the step's other keys do.
      } else if (key == "models") {
        Models(v, q, false);
        completes = true;
      } else if (key == "electricWire") {
        Wire(v, q);
        completes = true;
      } else if (key == "electricWire2") {
        Models(v, q, true);
        completes = true;
      } else if (key == "animation") {
        Animation(v, q);
        // An animation completes the step only when its chain does not hold "noEvent". The |=
        // keeps a true value that an earlier key has set, so the order of the keys does not
        // matter.
        completes |= !NoEvent(v);
      } else if (key == "playAnimations") {
        if (!v.is_array()) {
          Error(q, "expected an array of animation objects");
        } else {
          // These animations run beside the step and do not complete it, so `completes` is left
          // alone.
          for (size_t i = 0; i < v.size(); ++i) Animation(v[i], At(q, i));
        }
      } else if (key == "closeAnimation") {
        // Clips by the objects that started them: [{"aniName": ...}]; [] stops every clip.
        if (!v.is_array()) {
          Error(q, "expected an array of objects with \"aniName\" ([] stops every clip)");
        } else {
          for (size_t i = 0; i < v.size(); ++i)
            Members(v[i], At(q, i), {{"aniName", Kind::Text, true}, {"layer", Kind::Integer}},
                    "\"closeAnimation\" entry");
        }
      } else if (key == "closeAudios" || key == "closeModelLabel" || key == "closeFeatures") {
        // Only the form is checked, an array of texts. The names are not compared with what the
        // script has opened before.
        Value(v, q, Kind::Names);
      } else if (key == "audio") {
        Sound(v, q);
      } else if (key == "mainCamera") {
        Value(v, q, Kind::Camera);
      } else if (key == "modelLabel") {
        Labels(v, q);
      } else if (key == "marquee") {
        Quiz(v, q);
        completes = true;
      } else if (key == "arbitrarily") {
        Arbitrarily(v, q);
        completes = true;
      } else if (key == "closeBlackBoardHold") {
        // The value is not read.
      } else {
        // A key whose value this checker does not know yet: it may complete.
        completes |= key == "continue" || key == "feature" || key == "record" ||
                     (key == "chartlet" && v.is_object() && v.contains("sprite"));
      }
    }
    // The flag is false for "start", "over" and the "default" of "arbitrarily", which may hold no
    // completing key.
    if (mustComplete && !completes)
      Warning(p, "no key of this step completes it: the experiment waits here until the user leaves");
  }

  // Follows the chain of nested "animation" members and tells whether one of them has "noEvent".
  // {"aniName": "a", "animation": {"aniName": "b", "noEvent": true}} gives true.
  static bool NoEvent(const lab::Json& v) {
    // The chain's last animation decides: "noEvent" anywhere on it stops the call.
    const lab::Json* a = &v;
    while (a->is_object()) {
      // Presence alone counts, so "noEvent": false stops the call just as well.
      if (a->contains("noEvent")) return true;
      if (!a->contains("animation")) break;
      a = &(*a)["animation"];
    }
    return false;
  }

  // Copied into each finding as it is made, so findings of several files can be put into one list.
  std::string file_;
  Findings& out_;
  const BundleFiles* files_;
  std::optional<std::vector<std::string>> paths_;      // objects of the experiment's template, when known
  std::optional<std::vector<std::string>> clipNames_;  // the clips it plays, when known
  std::optional<std::vector<std::string>> plugins_;    // the names "plugInsABs" lists
};

// "... at line 3, column 7: ..." in the parser's message.
bool LineAndColumn(const std::string& message, int& line, int& column) {
  // Static, so the pattern is compiled once and not for each fault. When the message has no such
  // part, the caller's line and column stay as they are, which is 0 here.
  static const std::regex re(R"(line (\d+), column (\d+))");
  std::smatch m;
  if (!std::regex_search(message, m, re)) return false;
  line = std::stoi(m[1]);
  column = std::stoi(m[2]);
  return true;
}

// A JSON text, or a finding with the line and column of the fault.
std::optional<lab::Json> Parse(std::string_view text, const std::string& file, Findings& out) {
  // A syntax error ends the check of the file: the caller gets nothing and finds one finding in
  // `out`. It has a line and a column but no pointer, as there is no document to point into.
  std::string error;
  auto json = lab::ParseJson(text, &error);
  if (json) return json;
  Finding f{Severity::Error, file, "", 0, 0, "not valid JSON: "};
  // The parser's message without its exception tag.
  std::string detail = error;
  // A prefix such as "[json.exception.parse_error.101] " is cut off up to and including the "] ",
  // 2 characters. The rfind with position 0 tests for the start of the text, so a bracket
  // elsewhere in the message is left alone.
  if (auto close = detail.find("] "); detail.rfind("[json.exception", 0) == 0 && close != std::string::npos)
    detail = detail.substr(close + 2);
  LineAndColumn(detail, f.line, f.column);
  f.message += detail;
  out.items.push_back(std::move(f));
  return std::nullopt;
}

// The length is tested first; otherwise the subtraction would wrap around for a text shorter than
// the suffix. Case matters, so callers that want to ignore it pass a lower-case copy.
bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// `files` may be null; the script is then checked by itself, without lookups in a bundle. A text
// that does not parse gives only the syntax error.
Findings CheckScriptText(std::string_view text, const std::string& file, const BundleFiles* files) {
  Findings out;
  auto json = Parse(text, file, out);
  if (!json) return out;
  ScriptChecker(file, out, files).Script(*json);
  return out;
}

namespace {
std::string LowerText(std::string s) {
  // tolower is undefined for negative values other than EOF, and the bytes of a non-ASCII name may
  // be negative as plain char, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// Files one path, relative to the bundle's folder, under its first folder and its bare name.
// "Clips/Open.anim.json" becomes the asset ("Clips", "Open") and the clip "Open". A file at the
// top gets an empty folder.
void BundleFiles::Add(const std::string& rel) {
  const fs::path p(rel);
  const std::string file = p.filename().string();
  const std::string lower = LowerText(file);
  const auto slash = rel.find('/');
  const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
  std::string name = file;
  // The double extensions are tried first, or "Open.anim.json" would keep the name "Open.anim".
  // They are compared in lower case but cut from the original name, which keeps its own spelling.
  for (std::string_view ext : {".sprite.json", ".mat.json", ".anim.json"})
    if (EndsWith(lower, ext)) name = file.substr(0, file.size() - ext.size());
  // Reached with an unchanged name only when no double extension matched. Just the last one is
  // cut, so "a.b.ogg" becomes "a.b"; a name whose only dot is the first character stays whole.
  if (name == file && file.rfind('.') != std::string::npos && file.rfind('.') > 0)
    name = file.substr(0, file.rfind('.'));
  assets_.emplace_back(folder, name);
  if (EndsWith(lower, ".anim.json")) {
    clips_.push_back(name);
  } else if (EndsWith(lower, ".gltf") || EndsWith(lower, ".glb")) {
    // A model can stand as a template under its own name, so it goes into the same list. The flag
    // makes Clip lenient, since a model may bring clips that are in no clip file.
    hasModel_ = true;
    templates_.push_back(name);
  } else if (EndsWith(lower, ".json") && !EndsWith(lower, ".mat.json") && !EndsWith(lower, ".sprite.json")) {
    templates_.push_back(name);
  }
}

// Both parts are compared with exact case, even where the file system would ignore it.
bool BundleFiles::Has(std::string_view folder, std::string_view name) const {
  return std::find(assets_.begin(), assets_.end(), std::pair<std::string, std::string>(folder, name)) != assets_.end();
}
bool BundleFiles::HasTemplate(std::string_view name) const {
  return std::find(templates_.begin(), templates_.end(), name) != templates_.end();
}
bool BundleFiles::HasClip(std::string_view name) const {
  return std::find(clips_.begin(), clips_.end(), name) != clips_.end();
}

// Indexes several folders into one bundle. Files of an earlier folder come earlier in the lists,
// and Walk takes the first match, so callers put the folder that should win first.
BundleFiles BundleFiles::FromFolders(const std::vector<fs::path>& folders) {
  BundleFiles files;
  for (const fs::path& dir : folders) {
    // The overload with an error code makes a folder that does not exist a plain no, so optional
    // source folders can be passed without a test.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) {
        // generic_string gives forward slashes on Windows too, which Add relies on to find the
        // first folder.
        const std::string rel = fs::relative(it->path(), dir).generic_string();
        files.Add(rel);
        // These tests must sort a file just as Add does, because back() takes the name that Add
        // has put in last. If the rules differ, a path is paired with another file's name, or
        // back() is called on an empty list.
        const std::string lower = LowerText(rel);
        if (EndsWith(lower, ".json") && !EndsWith(lower, ".anim.json") && !EndsWith(lower, ".mat.json") &&
            !EndsWith(lower, ".sprite.json"))
          files.templateFiles_.emplace_back(files.templates_.back(), it->path());
        else if (EndsWith(lower, ".gltf") || EndsWith(lower, ".glb"))
          files.modelFiles_.emplace_back(files.templates_.back(), it->path());
        else if (EndsWith(lower, ".anim.json"))
          files.clipFiles_.emplace_back(files.clips_.back(), it->path());
      }
  }
  return files;
}

// Reads only the node paths and clip names from a glTF file, in text or binary form, without
// importing its meshes. It returns nothing when the file cannot be read or understood, which
// callers must keep apart from a model without clips.
std::optional<ModelOutline> ReadModelOutline(const fs::path& file) {
  constexpr std::size_t kMaxBytes = 64u << 20;
  std::error_code ec;
  // On failure file_size returns the largest value of its type, so the first test already refuses
  // it. The limit is 64 * 2^20 = 67108864 bytes.
  if (fs::file_size(file, ec) > kMaxBytes || ec) return std::nullopt;
  auto data = ReadWholeFile(file);
  if (!data) return std::nullopt;
  std::string_view text = *data;
  // 20 bytes are the 12-byte header, the 4-byte length of the chunk and its 4-byte type. Anything
  // without the "glTF" mark is taken as the text form and parsed whole.
  if (text.size() >= 20 && text.compare(0, 4, "glTF") == 0) {
    // The binary container: a 12-byte header, then the JSON chunk.
    auto u32 = [&](size_t at) {
      // Puts the number together byte by byte, lowest first, as the format stores it, so neither
      // alignment nor the machine's byte order matters. The casts to unsigned char keep bytes from
      // 0x80 up from spreading their sign bit.
      return static_cast<uint32_t>(static_cast<unsigned char>(text[at])) |
             static_cast<uint32_t>(static_cast<unsigned char>(text[at + 1])) << 8 |
             static_cast<uint32_t>(static_cast<unsigned char>(text[at + 2])) << 16 |
             static_cast<uint32_t>(static_cast<unsigned char>(text[at + 3])) << 24;
    };
    const uint32_t length = u32(12);
    // The size was tested to be at least 20, so the subtraction cannot wrap, and the length is
    // checked before it is used to cut out the chunk.
    if (text.compare(16, 4, "JSON") != 0 || length > text.size() - 20) return std::nullopt;
    text = text.substr(20, length);
  }
  auto json = ParseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  ModelOutline out;
  // Without a node list this is a null value, and the lambda below then refuses each index. The
  // const reference keeps the temporary alive as long as the lambda needs it.
  const lab::Json& nodes = json->contains("nodes") && (*json)["nodes"].is_array() ? (*json)["nodes"] : lab::Json();
  std::function<void(int, const std::string&, int)> node = [&](int i, const std::string& at, int depth) {
    // The indices come from the file and are tested before use. The depth limit ends the recursion
    // if nodes name each other as children in a circle.
    if (depth > 256 || i < 0 || !nodes.is_array() || i >= static_cast<int>(nodes.size()) || !nodes[i].is_object())
      return;
    const lab::Json& n = nodes[i];
    // A node without a name is called by its index, such as "Node3", so it still has a path and
    // its children can be found below it.
    const std::string name = n.contains("name") && n["name"].is_string() && !n["name"].get<std::string>().empty()
                                 ? n["name"].get<std::string>()
                                 : "Node" + std::to_string(i);
    const std::string path = at.empty() ? name : at + "/" + name;
    out.paths.push_back(path);
    if (n.contains("children") && n["children"].is_array())
      for (const auto& c : n["children"])
        if (c.is_number_integer()) node(c.get<int>(), path, depth + 1);
  };
  // The first scene is taken when none is named. Only nodes reachable from this scene get a path;
  // others in the file are left out.
  int scene = json->contains("scene") && (*json)["scene"].is_number_integer() ? (*json)["scene"].get<int>() : 0;
  if (json->contains("scenes") && (*json)["scenes"].is_array() && scene >= 0 &&
      scene < static_cast<int>((*json)["scenes"].size())) {
    const lab::Json& sc = (*json)["scenes"][scene];
    if (sc.is_object() && sc.contains("nodes") && sc["nodes"].is_array())
      for (const auto& n : sc["nodes"])
        if (n.is_number_integer()) node(n.get<int>(), "", 0);
  }
  if (json->contains("animations") && (*json)["animations"].is_array()) {
    const lab::Json& anims = (*json)["animations"];
    for (size_t a = 0; a < anims.size(); ++a) {
      const bool named = anims[a].is_object() && anims[a].contains("name") && anims[a]["name"].is_string() &&
                         !anims[a]["name"].get<std::string>().empty();
      // An unnamed animation is called by its position, so the first one is "Take0".
      out.clips.push_back(named ? anims[a]["name"].get<std::string>() : "Take" + std::to_string(a));
    }
  }
  return out;
}

// Gathers the object paths or clip names of a template, with its bases, into the lists that are
// not null. False means that some part could not be read; the lists may then be half filled, so
// the callers throw them away. `prefix` is empty or ends in "/".
bool BundleFiles::Walk(std::string_view name, const std::string& prefix, int depth, std::vector<std::string>* paths,
                       std::vector<std::string>* clips) const {
  // Ends templates that are based on each other in a circle, which then count as unknown.
  if (depth > 16) return false;
  // Models are searched before templates, as PlaceWalker::Base does, so a model wins over a
  // template of the same name. Keep the two in step.
  for (const auto& [n, file] : modelFiles_) {
    if (n != name) continue;
    auto model = ReadModelOutline(file);
    if (!model) return false;
    if (paths)
      for (const std::string& p : model->paths) paths->push_back(prefix + p);
    if (clips) clips->insert(clips->end(), model->clips.begin(), model->clips.end());
    return true;
  }
  for (const auto& [n, file] : templateFiles_) {
    if (n != name) continue;
    auto text = ReadWholeFile(file);
    if (!text) return false;
    auto json = ParseJson(*text);
    if (!json || !json->is_object()) return false;
    // Stays true only if each base below is read as well. Since &= on bool evaluates its right
    // side in any case, the walk goes on after a failure. The base of the object itself is walked
    // with the same prefix, because its children become children of this object.
    bool known = true;
    if (json->contains("template") && (*json)["template"].is_string())
      known &= Walk((*json)["template"].get<std::string>(), prefix, depth + 1, paths, clips);
    // Only the components of the template itself are read, not those of its children, so the clips
    // are the ones the root object can play.
    if (clips && json->contains("components") && (*json)["components"].is_array())
      for (const auto& c : (*json)["components"]) {
        if (!c.is_object() || !c.contains("type") || c["type"] != "Animation" || !c.contains("clips") ||
            !c["clips"].is_array())
          continue;
        for (const auto& clip : c["clips"]) {
          if (!clip.is_string()) continue;
          // The asset name is what the template writes, and `played` is what a script has to use.
          // For "door/clip/open" that is "open"; for a clip file it is the "name" inside the file,
          // if there is one.
          std::string asset = clip.get<std::string>();
          // Played by the clip's own name: a clip file's "name", a model clip's bare name.
          std::string played = asset;
          if (auto at = asset.rfind("/clip/"); at != std::string::npos) played = asset.substr(at + 6);
          for (const auto& [cn, cf] : clipFiles_)
            if (cn == asset)
              if (auto ct = ReadWholeFile(cf))
                if (auto cj = ParseJson(*ct);
                    cj && cj->is_object() && cj->contains("name") && (*cj)["name"].is_string())
                  played = (*cj)["name"].get<std::string>();
          clips->push_back(played);
        }
      }
    if (paths) {
      std::function<void(const lab::Json&, const std::string&, int)> walk = [&](const lab::Json& o,
                                                                                const std::string& at, int d) {
        if (d > 64 || !o.is_object() || !o.contains("children") || !o["children"].is_array()) return;
        for (const auto& c : o["children"]) {
          // A child without a name cannot be addressed by a path, so it and what lies below it are
          // left out.
          if (!c.is_object() || !c.contains("name") || !c["name"].is_string()) continue;
          // With `at` as "Table/" and a child "Leg" this gives "Table/Leg", and the children of
          // that one get "Table/Leg/" in front.
          const std::string path = at + c["name"].get<std::string>();
          paths->push_back(path);
          if (c.contains("template") && c["template"].is_string())
            known &= Walk(c["template"].get<std::string>(), path + "/", depth + 1, paths, nullptr);
          // A child's own children are added after those of its base, under the same path. The
          // null clip list in the call above keeps clips of nested templates out of the root's
          // list.
          walk(c, path + "/", d + 1);
        }
      };
      walk(*json, prefix, 0);
    }
    return known;
  }
  return false;
}

// Gives nothing, rather than a partial list, when a base is missing or cannot be read. A partial
// list would make ObjectPath report objects that do exist.
std::optional<std::vector<std::string>> BundleFiles::ObjectPaths(std::string_view name) const {
  std::vector<std::string> paths;
  if (!Walk(name, "", 0, &paths, nullptr)) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::string>> BundleFiles::ClipNames(std::string_view name) const {
  std::vector<std::string> clips;
  if (!Walk(name, "", 0, nullptr, &clips)) return std::nullopt;
  // The sorting comes first because unique removes only equal neighbours. A clip that both the
  // template and its base list would otherwise show up twice in Clip's message.
  std::sort(clips.begin(), clips.end());
  clips.erase(std::unique(clips.begin(), clips.end()), clips.end());
  return clips;
}

namespace {

// A template's (or an imported model's) tree as JSON, bases resolved.
struct PlaceWalker {
  // The three references belong to the BundleFiles and to the caller's list, so the walker must
  // not outlive the call that makes it.
  const std::vector<std::pair<std::string, fs::path>>& templates;
  const std::vector<std::pair<std::string, fs::path>>& models;
  std::vector<BundleFiles::Place>& out;
  // Becomes false when a base named anywhere in the tree is not found. The caller then has to
  // throw the places away, as objects are missing from them.
  bool known = true;

  // Gives the JSON of a model or a template by its name. A model is really imported here, so its
  // nodes come in the same form as a template's children and Node can treat both alike.
  std::optional<lab::Json> Base(const std::string& name) {
    for (const auto& [n, file] : models)
      if (n == name) {
        auto bytes = ReadWholeFile(file);
        if (!bytes) return std::nullopt;
        // A text glTF may name further files, which are read relative to the model's own folder.
        const fs::path dir = file.parent_path();
        auto model =
            ImportGltf(*bytes, file.string(), name, [&](const std::string& rel) { return ReadWholeFile(dir / rel); });
        if (!model) return std::nullopt;
        return model->templateJson;
      }
    for (const auto& [n, file] : templates)
      if (n == name)
        if (auto text = ReadWholeFile(file))
          if (auto json = ParseJson(*text); json && json->is_object()) return *json;
    return std::nullopt;
  }

  // Reads three numbers, with the fallback used for the whole vector when the member is missing or
  // too short, and for a single component when that is no number. [1, "x", 3] with a fallback of 0
  // gives (1, 0, 3).
  static glm::vec3 Vec(const lab::Json& t, const char* key, glm::vec3 fallback) {
    if (!t.contains(key) || !t[key].is_array() || t[key].size() < 3) return fallback;
    glm::vec3 v;
    for (int i = 0; i < 3; ++i) v[i] = t[key][i].is_number() ? t[key][i].get<float>() : fallback[i];
    return v;
  }

  // `world`: the parent's matrix; the entry's own transform members over its base's.
  void Node(const lab::Json& entry, const std::string& path, const glm::mat4& world, int depth) {
    if (depth > 64 || !entry.is_object()) return;
    // A copy, since the merged transform is written into it while `entry` must stay as it is.
    lab::Json node = entry;
    lab::Json children = lab::Json::array();
    if (entry.contains("template") && entry["template"].is_string()) {
      auto base = Base(entry["template"].get<std::string>());
      if (!base) {
        known = false;
        return;
      }
      // Starts from the base's transform and lets each member the entry has replace the one of the
      // same name. An entry that only gives "position" keeps the base's rotation and scale.
      lab::Json transform = base->value("transform", lab::Json::object());
      if (entry.contains("transform") && entry["transform"].is_object())
        for (auto it = entry["transform"].begin(); it != entry["transform"].end(); ++it) {
          // "euler" and "rotation" stand for each other.
          if (it.key() == "euler") transform.erase("rotation");
          // Removing the other form matters because a "rotation" is preferred further down. If the
          // base's rotation stayed beside an entry's "euler", the entry's angles would have no
          // effect.
          if (it.key() == "rotation") transform.erase("euler");
          transform[it.key()] = *it;
        }
      node["transform"] = transform;
      if (base->contains("children") && (*base)["children"].is_array()) children = (*base)["children"];
    }
    // The base's children come first and the entry's own are added behind them, so both end up
    // below this object.
    if (entry.contains("children") && entry["children"].is_array())
      for (const auto& c : entry["children"]) children.push_back(c);
    const lab::Json t = node.value("transform", lab::Json::object());
    glm::quat rotation(1, 0, 0, 0);
    if (t.contains("rotation") && t["rotation"].is_array() && t["rotation"].size() == 4) {
      const auto& r = t["rotation"];
      // The file lists x, y, z, w, while glm's constructor takes w first, hence r[3] at the front.
      rotation = glm::quat(r[3].get<float>(), r[0].get<float>(), r[1].get<float>(), r[2].get<float>());
    } else {
      rotation = QuatFromEuler(Vec(t, "euler", glm::vec3(0)));
    }
    // With column vectors the rightmost factor acts first: a point is scaled, then rotated, then
    // moved.
    const glm::mat4 local = glm::translate(glm::mat4(1), Vec(t, "position", glm::vec3(0))) * glm::mat4_cast(rotation) *
                            glm::scale(glm::mat4(1), Vec(t, "scale", glm::vec3(1)));
    // The parent's matrix goes on the left, so its scale acts on the child's position too. A
    // parent at x = 2 with scale 2 and a child at x = 3 puts the child at 2 + 2 * 3 = 8.
    const glm::mat4 here = world * local;
    // The fourth column of the matrix is where the object's origin ends up, which is its place in
    // the world.
    out.push_back({path, here[3][0], here[3][1], here[3][2]});
    for (const auto& c : children) {
      if (!c.is_object()) continue;
      const std::string name = c.contains("name") && c["name"].is_string() ? c["name"].get<std::string>() : "";
      Node(c, path.empty() ? name : path + "/" + name, here, depth + 1);
    }
  }
};

}  // namespace

// The world position of each object of a template, relative to a root with no parent. The root
// itself is in the list with an empty path. Gives nothing when the template or a base in its tree
// is unknown.
std::optional<std::vector<BundleFiles::Place>> BundleFiles::WorldPlaces(std::string_view name) const {
  std::vector<Place> out;
  PlaceWalker walker{templateFiles_, modelFiles_, out};
  auto root = walker.Base(std::string(name));
  if (!root) return std::nullopt;
  walker.Node(*root, "", glm::mat4(1), 0);
  if (!walker.known) return std::nullopt;
  return out;
}

bool IsSafeBundlePath(std::string_view path) {
  // Each of these could leave the folder the path is put behind: a leading "/" makes it absolute,
  // a colon may name a drive, and a backslash separates folders on Windows but would not be seen
  // by the split below.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find(':') != std::string_view::npos)
    return false;
  size_t start = 0;
  // The comparison includes the end, so the part after a final "/" is looked at too; it is empty
  // and passes. Only a whole part equal to ".." is refused: "a/../b" fails, "a..b" does not.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Looks for bases that the bundle does not hold, in the root and in the children below it.
// CheckTemplateText drops such complaints because it knows no bundle, so this has to run beside it
// wherever an index is at hand.
Findings CheckTemplateBases(const lab::Json& json, const std::string& file, const BundleFiles& files) {
  Findings out;
  std::vector<std::string_view> known(files.TemplateNames().begin(), files.TemplateNames().end());
  std::function<void(const lab::Json&, const std::string&, int)> walk = [&](const lab::Json& o, const std::string& p,
                                                                            int depth) {
    if (depth > 64 || !o.is_object()) return;
    if (o.contains("template") && o["template"].is_string()) {
      const std::string base = o["template"].get<std::string>();
      // Built-in templates are named by their paths ("Prefabs/...").
      if (base.find('/') == std::string::npos && !files.HasTemplate(base)) {
        const std::string near = Nearest(base, known);
        out.items.push_back({Severity::Error, file, p + "/template", 0, 0,
                             "no template or model \"" + base + "\" in the bundle: the object stays empty" +
                                 (near.empty() ? "" : "; did you mean \"" + near + "\"?")});
      }
    }
    // Children are walked whether or not the base was found, so one missing base does not hide
    // another further down. The pointer grows as in "/children/0/children/2/template".
    if (o.contains("children") && o["children"].is_array())
      for (size_t i = 0; i < o["children"].size(); ++i)
        walk(o["children"][i], p + "/children/" + std::to_string(i), depth + 1);
  };
  walk(json, "", 0);
  return out;
}

Findings CheckTemplateText(std::string_view text, const std::string& file) {
  Findings out;
  auto json = Parse(text, file, out);
  if (!json) return out;
  // The player's own reader reports each problem as "<file>: <pointer>:
  // <what>" on the log; those lines become the findings.
  const std::string prefix = file + ": ";
  // Has to be in place before ReadTemplate runs. The handler uses `out` and `prefix` by reference;
  // as both are declared before it, the diversion is destroyed first and does not see them gone.
  LogDiversion diversion([&](const LogMessage& m) {
    if (m.text.rfind(prefix, 0) != 0) return;
    std::string rest = m.text.substr(prefix.size());
    // "/children/0: expected a number" is split into the pointer "/children/0" and the message
    // after the colon. A line that does not start with "/" has no pointer and stays whole.
    size_t colon = rest.find(": ");
    Finding f{m.level == LogLevel::Warning ? Severity::Warning : Severity::Error, file, "", 0, 0, rest};
    if (colon != std::string::npos && !rest.empty() && rest[0] == '/') {
      // The reader's "/" means the whole document, which a finding expresses by an empty pointer.
      f.pointer = rest.substr(0, colon) == "/" ? "" : rest.substr(0, colon);
      f.message = rest.substr(colon + 2);
    }
    // What the reader skips is lost from the panel: an error for the author.
    if (f.message.find("unknown") != std::string::npos || f.message.find("expected") != std::string::npos)
      f.severity = Severity::Error;
    // Another template or a bundle's asset (sprite, clip, material) is
    // resolved in the player, from the bundles it opens.
    static const std::regex unresolved(R"(^no [a-z]+ ".*)");
    // Matches lines such as: no sprite "x". They are dropped, not reported, because this function
    // has no bundle to look in. For a missing base CheckTemplateBases does that.
    if (std::regex_match(f.message, unresolved) || f.message.rfind("no template \"", 0) == 0) return;
    out.items.push_back(std::move(f));
  });
  // Called only for what it logs; the template it reads is not used.
  ReadTemplate(*json, file, nullptr);
  return out;
}

Findings CheckModelFile(const fs::path& path) {
  Findings out;
  auto bytes = ReadWholeFile(path);
  if (!bytes) {
    out.items.push_back({Severity::Error, path.string(), "", 0, 0, "cannot be read"});
    return out;
  }
  const std::string file = path.string();
  // The importer starts its refusal with this text. If its wording changes there, it has to change
  // here as well, or refused models pass without a finding.
  const std::string refused = "Cannot read the model " + file + ": ";
  // The handler holds references to locals, so it must be registered before the import and removed
  // before the function ends.
  LogSubscriberId id = Log::Subscribe([&](const LogMessage& m) {
    if (m.text.rfind(refused, 0) == 0) {
      // A refusal is an error whatever level it was logged with; other lines about the file count
      // only from Warning up, and keep their level.
      out.items.push_back({Severity::Error, file, "", 0, 0, m.text.substr(refused.size())});
    } else if (m.text.rfind(file + ": ", 0) == 0 && m.level >= LogLevel::Warning) {
      out.items.push_back({m.level == LogLevel::Warning ? Severity::Warning : Severity::Error, file, "", 0, 0,
                           m.text.substr(file.size() + 2)});
    }
  });
  const fs::path folder = path.parent_path();
  // Runs for its log lines, with the result left unused. A side file is read only if its path
  // passes the test; otherwise the importer is told that there is none.
  ImportGltf(*bytes, file, path.stem().string(), [&](const std::string& rel) -> std::optional<std::string> {
    if (!IsSafeArchivePath(rel)) return std::nullopt;
    return ReadWholeFile(folder / rel);
  });
  Log::Unsubscribe(id);
  return out;
}

// Reads the file once and hands the text on. `files` matters only for a script, as a template is
// checked here without a bundle.
Findings CheckFile(const fs::path& path, bool asScript, const BundleFiles* files) {
  Findings out;
  auto text = ReadWholeFile(path);
  if (!text) {
    out.items.push_back({Severity::Error, path.string(), "", 0, 0, "cannot be read"});
    return out;
  }
  return asScript ? CheckScriptText(*text, path.string(), files) : CheckTemplateText(*text, path.string());
}

namespace {

// Files of a folder that are templates: JSON that is not a clip, a
// material, sprite settings, a bundle's settings or the script.
bool IsTemplateFile(const fs::path& p) {
  // Compares with exact case, so a file ending in ".JSON" is not taken as a template here.
  const std::string name = p.filename().string();
  if (!EndsWith(name, ".json")) return false;
  for (std::string_view skip : {".anim.json", ".mat.json", ".sprite.json"})
    if (EndsWith(name, skip)) return false;
  return name != "script.json" && name != "bundle.json";
}

// Sorted because a directory is listed in no fixed order; the findings then come out in the same
// order on each run.
std::vector<fs::path> SortedFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The entry point: takes a single file, an experiment's folder, or a folder that has "experiments"
// or "plugins" in it. `sources` are further roots where an experiment's files may lie, under
// "experiments" and the folder's own name.
Findings CheckPath(const fs::path& path, const std::vector<fs::path>& sources) {
  Findings out;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    const std::string name = path.filename().string();
    // At first, what is not a template by its name counts as a script, a model included. The model
    // test below returns before this matters.
    bool script = name == "script.json" || !IsTemplateFile(path) || path.parent_path().filename() == "scripts";
    // A file of another name is a script when it reads as one.
    if (!script)
      if (auto text = ReadWholeFile(path)) {
        // One of the listed members is enough to count as a script. If the text does not parse,
        // the guess stays at template, and CheckFile then reports the syntax error.
        auto json = ParseJson(*text);
        if (json && json->is_object())
          for (const char* key : {"steps", "start", "over", "inits", "abPath"}) script |= json->contains(key);
      }
    const std::string lower = LowerText(name);
    if (EndsWith(lower, ".gltf") || EndsWith(lower, ".glb")) {
      out.Append(CheckModelFile(path));
      return out;
    }
    if (script && name == "script.json") {
      // An experiment folder's script: checked against that folder.
      std::vector<fs::path> folders = {path.parent_path()};
      // The experiment's own folder goes first, so its files win over those of the same name in
      // the source folders.
      for (const fs::path& root : sources) folders.push_back(root / "experiments" / path.parent_path().filename());
      const BundleFiles files = BundleFiles::FromFolders(folders);
      out.Append(CheckFile(path, true, &files));
      return out;
    }
    // Without an index the names cannot be looked up, so for a script the warning below says what
    // was left out; a clean result would otherwise promise too much.
    out.Append(CheckFile(path, script));
    if (script)
      out.items.push_back({Severity::Warning, path.string(), "", 0, 0,
                           "checked alone, without its experiment folder: the bundle's files (the experiment's "
                           "template, sounds, pictures, board templates), the clip names, the objects named by "
                           "path and the templates' bases were not checked; give the experiment's folder (with "
                           "script.json) to check those"});
    return out;
  }
  if (!fs::is_directory(path, ec)) {
    out.items.push_back({Severity::Error, path.string(), "", 0, 0, "no such file or folder"});
    return out;
  }
  // A root folder: each folder directly below the two is checked by a call of this same function,
  // plugins first. Files lying loose beside them are not looked at.
  if (fs::is_directory(path / "experiments", ec) || fs::is_directory(path / "plugins", ec)) {
    for (const char* sub : {"plugins", "experiments"}) {
      if (!fs::is_directory(path / sub, ec)) continue;
      std::vector<fs::path> dirs;
      for (auto& e : fs::directory_iterator(path / sub, ec))
        if (e.is_directory()) dirs.push_back(e.path());
      // Sorted for the same reason as in SortedFiles, a fixed order of the findings.
      std::sort(dirs.begin(), dirs.end());
      for (const fs::path& d : dirs) out.Append(CheckPath(d, sources));
    }
    return out;
  }
  // An experiment's folder: its script against its bundle's files.
  std::vector<fs::path> folders = {path};
  for (const fs::path& root : sources) folders.push_back(root / "experiments" / path.filename());
  const BundleFiles files = BundleFiles::FromFolders(folders);
  // Goes through the whole folder with its subfolders and picks the check by file name. Files of
  // other kinds are passed over, though they are in the index and can be found by the script's
  // names.
  for (const fs::path& f : SortedFiles(path)) {
    if (f.filename() == "script.json")
      out.Append(CheckFile(f, true, &files));
    else if (IsTemplateFile(f)) {
      out.Append(CheckFile(f, false));
      // A text that cannot be read or parsed is skipped quietly, as CheckFile has just reported
      // it.
      if (auto text = ReadWholeFile(f))
        if (auto json = ParseJson(*text)) out.Append(CheckTemplateBases(*json, f.string(), files));
    } else if (EndsWith(LowerText(f.filename().string()), ".gltf") ||
               EndsWith(LowerText(f.filename().string()), ".glb")) {
      out.Append(CheckModelFile(f));
    }
  }
  return out;
}

// Writes a finding as one line. A syntax error reads "script.json:3:7: error: not valid JSON:
// ...", another one "script.json: error: /steps/2: ...". With neither a line nor a pointer,
// "(document)" stands in the pointer's place.
std::string Format(const Finding& f) {
  std::string s = f.file;
  if (f.line > 0) s += ":" + std::to_string(f.line) + ":" + std::to_string(f.column);
  s += f.severity == Severity::Error ? ": error: " : ": warning: ";
  if (!f.pointer.empty() || f.line == 0) s += (f.pointer.empty() ? std::string("(document)") : f.pointer) + ": ";
  return s + f.message;
}

lab::Json ToJson(const Findings& findings) {
  lab::Json list = lab::Json::array();
  for (const Finding& f : findings.items) {
    lab::Json j;
    j["severity"] = f.severity == Severity::Error ? "error" : "warning";
    j["file"] = f.file;
    j["pointer"] = f.pointer;
    // Line and column are left out when unknown, so a reader of the output must not count on them;
    // "pointer" is always there and may be empty.
    if (f.line > 0) {
      j["line"] = f.line;
      j["column"] = f.column;
    }
    j["message"] = f.message;
    list.push_back(std::move(j));
  }
  lab::Json out;
  out["errors"] = findings.Count(Severity::Error);
  out["warnings"] = findings.Count(Severity::Warning);
  out["findings"] = std::move(list);
  return out;
}

}  // namespace lab::check

/*
 * Lists the experiment scripts of a folder, builds the launch text for running one of them
 * locally, and lets the user choose one on a screen. InstalledExperiments supplies the entries
 * that Show turns into button rows. A click goes through Pick, which removes the screen before it
 * hands the chosen entry to the callback. The rows refer to entries by index, so the list must
 * keep its order while the screen exists.
 */
#include "flows/StartScreen.h"

#include <algorithm>

#include "flows/Boot.h"
#include "platform/content/Resources.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/JsonValue.h"

namespace fs = std::filesystem;

namespace lab {

std::vector<InstalledExperiment> InstalledExperiments(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads make a missing folder an empty list instead of an exception.
  // increment(ec) overwrites an error left by is_regular_file, so one unreadable entry costs just
  // itself.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
  // Directory iteration has no defined order; sorting keeps the rows the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<InstalledExperiment> out;
  for (const fs::path& file : files) {
    std::string error;
    std::optional<std::string> text = ReadFileUpTo(file, JsonLimits{}.maxBytes, &error);
    std::optional<lab::Json> script = text ? lab::ParseJson(*text, &error) : std::nullopt;
    if (!script || !script->is_object()) {
      Log::Warning("Start screen: " + file.string() + " is left out: " + (script ? "not a JSON object" : error));
      continue;
    }
    InstalledExperiment e{file.stem().string(), file, file.stem().string()};
    // The later key wins, and an empty text never replaces a title: "name" = "A" with
    // "experimentName" = "" stays "A", and with neither key the file name remains.
    for (const char* key : {"name", "experimentName"})
      if (auto it = script->find(key); it != script->end() && (it->is_string() || it->is_number()))
        if (std::string title = JsonText(*it); !title.empty()) e.title = title;
    out.push_back(std::move(e));
  }
  return out;
}

std::string LocalRunLaunchJson(const InstalledExperiment& experiment) {
  lab::Json launch;
  launch["exePath"] = experiment.script.string();
  launch["userInfo"] = {{"id", 0}, {"username", "本机用户"}, {"permission", 0}, {"headportrait", ""}};
  launch["expInfo"] = {{"markname", experiment.markname}};
  launch["userAgent"] = "labplayer start screen";
  launch["expType"] = "single";
  return launch.dump();
}

StartScreen* StartScreen::Show(std::vector<InstalledExperiment> experiments,
                               std::function<void(const InstalledExperiment&)> pick) {
  std::shared_ptr<const SceneObject> original = Resources::Load<SceneObject>("Prefabs/StartScreen");
  if (!original) {
    Log::Error("Start screen: built-in template Prefabs/StartScreen is not available");
    return nullptr;
  }
  Scene& scene = Scene::Current();
  SceneObject* screen = scene.Instantiate(*original, nullptr, false);
  auto* self = screen->AddComponent<StartScreen>();
  self->experiments_ = std::move(experiments);
  self->pick_ = std::move(pick);
  SceneObject* row = screen->Find("list/item");
  if (!row || !row->GetComponent<Button>()) {
    Log::Error("Start screen: the template has no button row at \"list/item\"");
    return self;
  }
  // The listeners hold a Ref and an index, not a raw pointer, so a click that arrives after the
  // screen is destroyed finds null and does nothing.
  Ref<StartScreen> ref(self);
  std::string titles;
  for (std::size_t i = 0; i < self->experiments_.size(); ++i) {
    SceneObject* item = scene.Instantiate(*row, row->Parent(), false);
    item->SetName("item" + std::to_string(i + 1));
    item->SetActive(true);
    if (SceneObject* label = item->Find("Text"))
      if (Text* t = label->GetComponent<Text>()) t->SetText(self->experiments_[i].title);
    item->GetComponent<Button>()->onClick.AddListener([ref, i] {
      if (auto* s = ref.Get()) s->Pick(i);
    });
    titles += (i ? "、" : "") + self->experiments_[i].title;
  }
  if (self->experiments_.empty()) {
    if (SceneObject* hint = screen->Find("hint"))
      if (Text* t = hint->GetComponent<Text>()) t->SetText("没有找到本机安装的实验");
  }
  if (SceneObject* quit = screen->Find("quit"))
    if (Button* b = quit->GetComponent<Button>()) b->onClick.AddListener([] { QuitApp::quit(); });
  Log::Info("Start screen: " + std::to_string(self->experiments_.size()) + " experiments: " + titles);
  return self;
}

// Runs the callback at most once: pick_ is emptied first, and a further call returns at the check.
void StartScreen::Pick(std::size_t index) {
  if (index >= experiments_.size() || !pick_) return;
  // The entry is copied and the callback moved to locals because DestroyImmediate ends this
  // component; from there on no member may be touched.
  const InstalledExperiment chosen = experiments_[index];
  auto pick = std::move(pick_);
  pick_ = nullptr;
  Log::Info("Start screen: playing " + chosen.title + " (" + chosen.script.string() + ")");
  Scene::Current().DestroyImmediate(Owner());
  pick(chosen);
}

}  // namespace lab

// The experiment checker: a seeded set of faulty scripts and templates, one
// fault each, every one reported at its exact JSON pointer (and, for syntax
// errors, its line and column); the sample content passes clean.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Connections.h"
#include "check/Checker.h"
#include "platform/anim/AnimationClip.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;
using lab::check::Findings;
using lab::check::Severity;

namespace {

// A small experiment that the checker passes without a finding.
lab::Json BaseScript() {
  // The tests address steps by index, so the order here matters: 0 is hint and blackBoard, 1
  // animation and audio, 2 models, 3 marquee, 4 electricWire, 5 modelLabel and yellowBoard, 6
  // arbitrarily. A step that a test appends becomes 7. A step inserted in the middle would shift
  // the pointers expected below.
  return lab::ParseJsonOrThrow(R"({
 "name": "Tiny", "ab": "tiny", "abPath": "experiments/demo/tiny", "experimentName": "小实验",
 "plugInsABs": [{"name": "ExperimentTitle", "ab": "experimenttitle", "abPath": "exp_plugins/ui/experimenttitle"},
                {"name": "StartExperiment", "ab": "startexperiment", "abPath": "exp_plugins/ui/startexperiment"},
                {"name": "OverExperiment", "ab": "overexperiment", "abPath": "exp_plugins/ui/overexperiment"},
                {"name": "Hint", "ab": "hint", "abPath": "exp_plugins/ui/hint"},
                {"name": "BlackBoard", "ab": "blackboard", "abPath": "exp_plugins/ui/blackboard"},
                {"name": "YellowBoard", "ab": "yellowboard", "abPath": "exp_plugins/ui/yellowboard"},
                {"name": "BlackBoardHold", "ab": "blackboardhold", "abPath": "exp_plugins/ui/blackboardhold"},
                {"name": "Marquee", "ab": "marquee", "abPath": "exp_plugins/ui/marquee"},
                {"name": "ModelLabel", "ab": "modellabel", "abPath": "exp_plugins/ui/modellabel"},
                {"name": "Tip", "ab": "tip", "abPath": "exp_plugins/ui/tip"}],
 "inits": {},
 "start": {"startExperiment": {}},
 "steps": [
  {"hint": {"text": "看", "audio": "提示"},
   "blackBoard": {"contentType": "mixture", "content": {"childAlignment": 1, "itemList": [{"type": "text", "text": "t"}]}}},
  {"animation": {"aniName": "开", "aniStartAudio": {"audio": "开关", "volume": 0.5},
                 "mainCamera": {"transform": [[0, 1, 2], [0, 0, 0], [1, 1, 1]], "time": 1}},
   "audio": {"audio": "叮"}},
  {"models": {"click": {"clickModelInfo": [{"modelType": "Cube", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]}]}}},
  {"marquee": {"answers": [{"text": "对"}], "mistake": [{"text": "错"}, {"text": "不"}, {"text": "否"}, {"text": "非"}]}},
  {"electricWire": {"point": {"pointModelInfo": [
    {"modelType": "Cube", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]},
    {"modelType": "Cube", "transform": [[1, 0, 0], [0, 0, 0], [1, 1, 1]]}]}}},
  {"modelLabel": [{"key": "a", "text": "A", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]}],
   "yellowBoard": {"text": "好"}},
  {"arbitrarily": {"clickModelInfo": [{"modelType": "Sphere", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]}],
                   "multiple": [[{"yellowBoard": {"text": "球"}}]], "default": {}}}
 ],
 "over": {"hint": {}, "overExperiment": {}}
})");
}

// The files of the base script's bundle.
lab::check::BundleFiles BaseFiles() {
  // The set is filled with names alone, no file is on disk. Six entries answer names the script
  // uses or the report picture, for example "Sound/叮.wav" for the audio of step 1 and
  // "Clips/开.anim.json" for its clip. The board picture 图 and the template 表 are not named by the
  // script: they give the not-in-the-bundle cases a populated folder to miss in.
  lab::check::BundleFiles files;
  for (const char* f : {"Tiny.json", "Sound/开关.wav", "Sound/叮.wav", "Hint_Audio/提示.wav", "Clips/开.anim.json",
                        "Report_Sprite/report.jpg", "BlackBoard_Sprite/图.png", "Prefab/表.json"})
    files.Add(f);
  // Sounds for hints sit in Hint_Audio and the others in Sound. The case that gives the hint the
  // sound 开关 relies on this split, as that sound exists, but only under Sound.
  return files;
}

// One row of the fault table: how to damage the base script, and the one finding that must come of
// it.
struct ScriptCase {
  const char* what;
  // Changes the script in place, and is handed a fresh base script, so it need not undo anything.
  std::function<void(lab::Json&)> seed;
  // A JSON pointer with its escapes: a member named "a/b~c" is written "a~1b~0c", and array
  // elements are named by their index from 0.
  const char* pointer;
  Severity severity;
  // Searched for as a substring, so the wording around it may change without breaking the row.
  const char* says;  // a piece of the message
};

// The base of both fixtures here. CheckerExperiment derives from it and so gets the same suite
// set-up.
class Checker : public ::testing::Test {
 protected:
  // GoogleTest runs this once for each suite, and CheckerExperiment inherits it. One process that
  // runs both suites therefore connects the subsystems twice.
  static void SetUpTestSuite() {
    // The log is silent only while the subsystems connect; it is turned on again before the first
    // test, so what a test logs is still seen.
    lab::Log::SetStderrEnabled(false);
    lab::ConnectSubsystems();  // the player's component types, as labcheck has them
    lab::Log::SetStderrEnabled(true);
  }
};

// Lists the findings one per line for failure messages; with no findings it returns an empty
// string.
std::string Describe(const Findings& f) {
  std::string s;
  for (const auto& item : f.items) s += "  " + lab::check::Format(item) + "\n";
  return s;
}

// The other script tests rest on this one: they damage the base script and blame the finding on
// the damage, which holds only while the undamaged script gives none. If this test fails, look at
// it before the others.
TEST_F(Checker, TheBaseScriptIsClean) {
  const lab::check::BundleFiles files = BaseFiles();
  // The script is turned back into text, so the check covers the parsing step as well. Passing the
  // bundle's files adds the checks of sound, clip, picture and template names, which the calls
  // without that argument cannot make.
  Findings f = lab::check::CheckScriptText(BaseScript().dump(1), "script.json", &files);
  EXPECT_TRUE(f.items.empty()) << Describe(f);
}

// Runs the table row by row. A row passes when one finding agrees in pointer, severity, file and
// wording, and when no error is reported at another pointer.
TEST_F(Checker, EachSeededScriptFaultIsFoundAtItsPointer) {
  using J = lab::Json;
  // Several rows count on exact numbers in the base script. The quiz has 1 right and 4 wrong
  // answers, 5 in all, which is the least allowed; erasing one wrong answer leaves 4 and the row
  // expects "at least five". The wire has two terminals, so erasing element 1 leaves a single one.
  // Changing those counts in the base script means changing these rows.
  const std::vector<ScriptCase> cases = {
      {"misspelled step key",
       [](J& s) {
         // The value is copied under the wrong key before the right key goes, so only the name is
         // at fault. The step still has its blackBoard.
         s["steps"][0]["hnit"] = s["steps"][0]["hint"];
         s["steps"][0].erase("hint");
       },
       "/steps/0/hnit", Severity::Error, "did you mean \"hint\""},
      {"step key in the wrong case",
       [](J& s) {
         // The correct "yellowBoard" stays beside it. The row shows that step keys are compared
         // with regard to case, while the suggestion still finds the right spelling.
         s["steps"][5]["YellowBoard"] = J{{"text", "x"}};
       },
       "/steps/5/YellowBoard", Severity::Error, "did you mean \"yellowBoard\""},
      {"unknown step key far from any", [](J& s) { s["steps"][1]["zzzzzzzzzz"] = 1; }, "/steps/1/zzzzzzzzzz",
       Severity::Error, "unknown step key"},
      {"missing inits", [](J& s) { s.erase("inits"); }, "/inits", Severity::Error, "\"inits\""},
      {"inits not an object", [](J& s) { s["inits"] = J::array(); }, "/inits", Severity::Error, "expected an object"},
      {"missing steps", [](J& s) { s.erase("steps"); }, "/steps", Severity::Error, "\"steps\""},
      {"steps not an array", [](J& s) { s["steps"] = J::object(); }, "/steps", Severity::Error, "array"},
      {"missing start", [](J& s) { s.erase("start"); }, "/start", Severity::Error, "\"start\""},
      {"missing over", [](J& s) { s.erase("over"); }, "/over", Severity::Error, "\"over\""},
      {"missing ab", [](J& s) { s.erase("ab"); }, "/ab", Severity::Error, "\"ab\""},
      {"name not a text", [](J& s) { s["name"] = 5; }, "/name", Severity::Error, "text"},
      {"misspelled top-level member", [](J& s) { s["experimentNmae"] = "x"; }, "/experimentNmae", Severity::Warning,
       "did you mean \"experimentName\""},
      {"plugin entry without abPath", [](J& s) { s["plugInsABs"][0].erase("abPath"); }, "/plugInsABs/0/abPath",
       Severity::Error, "missing"},
      {"misspelled inits member", [](J& s) { s["inits"]["viewUI"] = J::object(); }, "/inits/viewUI", Severity::Warning,
       "did you mean \"viewUi\""},
      {"a hint and a hold board complete nothing",
       [](J& s) {
         // Swaps the board that completes a step for one that does not, and the hint left beside
         // it does not either. BlackBoardHold is in the base script's plugin list although no base
         // step uses it, so the new key does not lack its plugin.
         s["steps"][0].erase("blackBoard");
         s["steps"][0]["blackBoardHold"] = J{{"contentType", "text"}, {"content", {{"text", "t"}}}};
       },
       "/steps/0", Severity::Warning, "no key of this step completes it"},
      {"step without a completing key", [](J& s) { s["steps"][1].erase("animation"); }, "/steps/1", Severity::Warning,
       "no key of this step completes it"},
      {"animation ended by noEvent", [](J& s) { s["steps"][1]["animation"]["noEvent"] = 1; }, "/steps/1",
       Severity::Warning, "completes"},
      {"animation without aniName", [](J& s) { s["steps"][1]["animation"].erase("aniName"); },
       "/steps/1/animation/aniName", Severity::Error, "missing"},
      {"misspelled animation member",
       [](J& s) {
         // The well-spelled aniStartAudio stays, so nothing required is missing. An unknown member
         // inside a known key is a warning, whereas an unknown step key is an error.
         s["steps"][1]["animation"]["aniStratAudio"] = J{{"audio", "a"}};
       },
       "/steps/1/animation/aniStratAudio", Severity::Warning, "did you mean \"aniStartAudio\""},
      {"volume out of range", [](J& s) { s["steps"][1]["animation"]["aniStartAudio"]["volume"] = 3; },
       "/steps/1/animation/aniStartAudio/volume", Severity::Error, "out of range"},
      {"volume not a number", [](J& s) { s["steps"][1]["audio"]["volume"] = "loud"; }, "/steps/1/audio/volume",
       Severity::Error, "decimal number"},
      {"hex number in a transform", [](J& s) { s["steps"][1]["animation"]["mainCamera"]["transform"][0][1] = "0x10"; },
       "/steps/1/animation/mainCamera/transform/0/1", Severity::Error, "decimal number"},
      {"transform with two rows",
       [](J& s) { s["steps"][2]["models"]["click"]["clickModelInfo"][0]["transform"].erase(2); },
       "/steps/2/models/click/clickModelInfo/0/transform", Severity::Error, "transform"},
      {"unknown box shape", [](J& s) { s["steps"][2]["models"]["click"]["clickModelInfo"][0]["modelType"] = "cube"; },
       "/steps/2/models/click/clickModelInfo/0/modelType", Severity::Error, "did you mean \"Cube\""},
      {"negative clip time", [](J& s) { s["steps"][1]["animation"]["aniTime"] = -1; }, "/steps/1/animation/aniTime",
       Severity::Error, "negative"},
      {"unknown board content type", [](J& s) { s["steps"][0]["blackBoard"]["contentType"] = "Mixture"; },
       "/steps/0/blackBoard/contentType", Severity::Error, "did you mean \"mixture\""},
      {"board content missing", [](J& s) { s["steps"][0]["blackBoard"].erase("content"); },
       "/steps/0/blackBoard/content", Severity::Error, "missing"},
      {"mixture item without text", [](J& s) { s["steps"][0]["blackBoard"]["content"]["itemList"][0].erase("text"); },
       "/steps/0/blackBoard/content/itemList/0/text", Severity::Error, "missing"},
      {"mixture picture without sprite",
       [](J& s) {
         // Replaces the whole item, so that its type is a known one and the absent sprite is the
         // only thing wrong with it.
         s["steps"][0]["blackBoard"]["content"]["itemList"][0] = J{{"type", "image"}};
       },
       "/steps/0/blackBoard/content/itemList/0/sprite", Severity::Error, "missing"},
      {"childAlignment not a whole number",
       [](J& s) { s["steps"][0]["blackBoard"]["content"]["childAlignment"] = "middle"; },
       "/steps/0/blackBoard/content/childAlignment", Severity::Error, "whole number"},
      {"yellow card without text", [](J& s) { s["steps"][5]["yellowBoard"].erase("text"); },
       "/steps/5/yellowBoard/text", Severity::Error, "missing"},
      {"misspelled hint member", [](J& s) { s["steps"][0]["hint"]["txet"] = "x"; }, "/steps/0/hint/txet",
       Severity::Warning, "did you mean \"text\""},
      {"quiz without right answers", [](J& s) { s["steps"][3]["marquee"]["answers"] = J::array(); },
       "/steps/3/marquee/answers", Severity::Error, "at least one"},
      {"quiz with four answers in all", [](J& s) { s["steps"][3]["marquee"]["mistake"].erase(0); },
       "/steps/3/marquee/mistake", Severity::Error, "at least five"},
      {"quiz without wrong answers", [](J& s) { s["steps"][3]["marquee"].erase("mistake"); },
       "/steps/3/marquee/mistake", Severity::Error, "missing"},
      {"one wire terminal only", [](J& s) { s["steps"][4]["electricWire"]["point"]["pointModelInfo"].erase(1); },
       "/steps/4/electricWire/point/pointModelInfo", Severity::Error, "two terminals"},
      {"wire without point", [](J& s) { s["steps"][4]["electricWire"].erase("point"); }, "/steps/4/electricWire/point",
       Severity::Error, "missing"},
      {"label without transform", [](J& s) { s["steps"][5]["modelLabel"][0].erase("transform"); },
       "/steps/5/modelLabel/0/transform", Severity::Error, "missing"},
      {"labels not an array", [](J& s) { s["steps"][5]["modelLabel"] = J::object(); }, "/steps/5/modelLabel",
       Severity::Error, "array"},
      {"stage without default", [](J& s) { s["steps"][6]["arbitrarily"].erase("default"); },
       "/steps/6/arbitrarily/default", Severity::Error, "missing"},
      {"stage with fewer sub-sequences than models",
       [](J& s) { s["steps"][6]["arbitrarily"]["multiple"] = J::array(); }, "/steps/6/arbitrarily/multiple",
       Severity::Error, "fewer sub-sequences"},
      {"unknown key inside a sub-sequence",
       [](J& s) {
         // In the pointer the first 0 picks the sub-sequence and the second 0 the step within it.
         // The row shows that nested steps get the same key check as top-level ones.
         s["steps"][6]["arbitrarily"]["multiple"][0][0]["yelowBoard"] = J{{"text", "x"}};
       },
       "/steps/6/arbitrarily/multiple/0/0/yelowBoard", Severity::Error, "did you mean \"yellowBoard\""},
      {"member name with a slash is escaped", [](J& s) { s["steps"][0]["hint"]["a/b~c"] = 1; }, "/steps/0/hint/a~1b~0c",
       Severity::Warning, "unknown member"},
      {"close list with a number",
       [](J& s) {
         // Element 0 is a proper name and element 1 a number, so the pointer must end in 1: the
         // finding names the element, not the whole list.
         s["steps"][1]["closeModelLabel"] = J::array({"a", 3});
       },
       "/steps/1/closeModelLabel/1", Severity::Error, "name"},
      {"clip to stop named by a bare name", [](J& s) { s["steps"][1]["closeAnimation"] = J::array({"开"}); },
       "/steps/1/closeAnimation/0", Severity::Error, "expected an object"},
      {"sound not in the bundle", [](J& s) { s["steps"][1]["audio"]["audio"] = "叮叮"; }, "/steps/1/audio/audio",
       Severity::Error, "no sound \"叮叮\""},
      {"hint sound in the wrong folder", [](J& s) { s["steps"][0]["hint"]["audio"] = "开关"; }, "/steps/0/hint/audio",
       Severity::Error, "Hint_Audio/"},
      {"clip not in the bundle", [](J& s) { s["steps"][1]["animation"]["aniName"] = "关"; },
       "/steps/1/animation/aniName", Severity::Error, "no clip \"关\""},
      {"board picture not in the bundle",
       [](J& s) {
         // The bundle has 图.png, so 图2 is a near miss rather than a picture sought in an empty
         // folder.
         s["steps"][0]["blackBoard"]["content"]["itemList"][0] = J{{"type", "image"}, {"sprite", "图2"}};
       },
       "/steps/0/blackBoard/content/itemList/0/sprite", Severity::Error, "no picture"},
      {"board template not in the bundle",
       [](J& s) {
         // The content type "Prefab" makes the board look for a template. The bundle has 表.json in
         // its Prefab folder but no 尺.
         s["steps"][0]["blackBoard"] = J{{"contentType", "Prefab"}, {"content", {{"prefab", "尺"}}}};
       },
       "/steps/0/blackBoard/content/prefab", Severity::Error, "no template \"尺\""},
      {"the experiment's template missing", [](J& s) { s["name"] = "Tiny2"; }, "/name", Severity::Error,
       "no template \"Tiny2\""},
      {"step not an object", [](J& s) { s["steps"][2] = "models"; }, "/steps/2", Severity::Error, "step object"},
  };
  // The expectations in this loop do not stop the test, so one run reports all the rows that fail.
  for (const ScriptCase& c : cases) {
    // A new script for each row keeps the faults from adding up.
    lab::Json script = BaseScript();
    c.seed(script);
    const lab::check::BundleFiles files = BaseFiles();
    Findings f = lab::check::CheckScriptText(script.dump(1), "script.json", &files);
    // One match is enough. Further findings may be present, and are judged by the loop at the end.
    bool found = false;
    for (const auto& item : f.items)
      found |= item.pointer == c.pointer && item.severity == c.severity &&
               item.message.find(c.says) != std::string::npos && item.file == "script.json";
    // On failure the message holds the row's name, what was expected and all that was found,
    // enough to see whether the pointer, the severity or the wording moved.
    EXPECT_TRUE(found) << c.what << ": expected " << (c.severity == Severity::Error ? "an error" : "a warning")
                       << " at " << c.pointer << " saying '" << c.says << "'; found:\n"
                       << Describe(f);
    // One fault each: nothing else is reported as an error.
    for (const auto& item : f.items)
      if (item.severity == Severity::Error && item.pointer != c.pointer)
        ADD_FAILURE() << c.what << ": an error elsewhere: " << lab::check::Format(item);
  }
}

// With "config" asking for the arbitrary-order count, a stage with fewer
// sub-sequences than models stops the experiment at its start (its count
// of progress units fails); the same number or more is sound, and without
// "config" only the click rule speaks.
TEST_F(Checker, TheArbitraryOrderCountUnderConfigNeedsASubSequencePerModel) {
  using J = lab::Json;
  // An array with a single click model, so the sub-sequence count is compared with 1 in the rows
  // below.
  const J oneModel = J::array({{{"modelType", "Sphere"}, {"transform", {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}}}});
  // One sub-sequence is itself an array of steps, here a single step that shows a card.
  const J subSequence = J::array({{{"yellowBoard", {{"text", "球"}}}}});
  // The last member says whether the progress-count error is expected, so the same loop covers
  // rows that must report it and rows that must not.
  struct Case {
    const char* what;
    bool config;
    size_t subSequences;
    bool found;
  };
  // With one model, 0 sub-sequences under "config" must fail, and 1 or 2 must not. The last row
  // again has 0, but without "config", and so must not give the progress-count message.
  for (const Case& c : {Case{"fewer under config", true, 0, true}, Case{"as many under config", true, 1, false},
                        Case{"more under config", true, 2, false}, Case{"fewer without config", false, 0, false}}) {
    J script = BaseScript();
    if (c.config) script["config"] = {{"arbitrarily", true}};
    // A reference into the script, so the changes below end up in the text that is checked.
    J& stage = script["steps"][6]["arbitrarily"];
    stage["clickModelInfo"] = oneModel;
    // Emptied first, so that the loop after it sets the exact count and the base script's own
    // sub-sequence is not counted in.
    stage["multiple"] = J::array();
    for (size_t i = 0; i < c.subSequences; ++i) stage["multiple"].push_back(subSequence);
    const lab::check::BundleFiles files = BaseFiles();
    const Findings f = lab::check::CheckScriptText(script.dump(1), "script.json", &files);
    // The message has to be compared as well as the pointer. In the row without "config" the click
    // rule still reports "fewer sub-sequences" as an error at this same pointer, and the pointer
    // alone would take it for the progress count.
    bool found = false;
    for (const auto& item : f.items)
      found |= item.pointer == "/steps/6/arbitrarily/multiple" && item.severity == Severity::Error &&
               item.message.find("the progress count fails at start") != std::string::npos;
    // Compares both ways: a missing error and an unwanted one both fail.
    EXPECT_EQ(found, c.found) << c.what << "\n" << Describe(f);
  }
}

// Lines and columns count from 1, and the position is where the parser met something it could not
// accept, which may be after the actual mistake.
TEST_F(Checker, SyntaxErrorsGiveTheLineAndColumn) {
  struct Case {
    const char* text;
    int line, column;
  };
  const std::vector<Case> cases = {
      {"{\n \"name\": \"a\",\n \"ab\": \"b\"\n \"abPath\": \"c\"\n}", 4, 9},  // a missing comma
      {"{\n \"steps\": [\n  {\"hint\": {\"text\": \"x\"},}\n ]\n}", 3, 26},   // a trailing comma
      {"{\"name\": 'single'}", 1, 10},                                        // single quotes
  };
  for (const Case& c : cases) {
    // No bundle is passed, as text that does not parse has no names to look up.
    Findings f = lab::check::CheckScriptText(c.text, "bad.json");
    // Exactly one finding: a text that does not parse must not also be reported for missing
    // members. It has to be an assertion that stops the test, because the lines below read element
    // 0.
    ASSERT_EQ(f.items.size(), 1u) << c.text << "\n" << Describe(f);
    EXPECT_EQ(f.items[0].severity, Severity::Error);
    EXPECT_EQ(f.items[0].line, c.line) << c.text << "\n" << Describe(f);
    EXPECT_EQ(f.items[0].column, c.column) << c.text << "\n" << Describe(f);
    // The formatted line must hold file and line joined by colons, for example "bad.json:4:".
    EXPECT_NE(lab::check::Format(f.items[0]).find("bad.json:" + std::to_string(c.line) + ":"), std::string::npos);
  }
}

// Needs the component types that the suite set-up connects: a property such as fontSzie can only
// be called unknown once the type Text is known.
TEST_F(Checker, TemplateFaultsAreFoundByThePlayersReader) {
  struct Case {
    const char* what;
    const char* text;
    const char* pointer;
  };
  // The pointer names the smallest part that is wrong. A misspelled property is named itself, but
  // an unknown component type is reported at the component, "/components/0", not at its "type"
  // member.
  const std::vector<Case> cases = {
      {"misspelled object member", R"({"name": "P", "chidlren": []})", "/chidlren"},
      {"misspelled component property", R"({"name": "P", "components": [{"type": "Text", "fontSzie": 20}]})",
       "/components/0/fontSzie"},
      {"unknown component type", R"({"name": "P", "components": [{"type": "Txet"}]})", "/components/0"},
      {"bad value in a child", R"({"name": "P", "children": [{"name": "c", "active": "yes"}]})", "/children/0/active"},
      {"bad vector", R"({"name": "P", "transform": {"position": [1, 2]}})", "/transform/position"},
  };
  for (const Case& c : cases) {
    Findings f = lab::check::CheckTemplateText(c.text, "Panel.json");
    bool found = false;
    // Only the pointer and the severity are compared here, not the wording.
    for (const auto& item : f.items) found |= item.pointer == c.pointer && item.severity == Severity::Error;
    EXPECT_TRUE(found) << c.what << ": expected an error at " << c.pointer << "; found:\n" << Describe(f);
  }
  // The counterpart of the fontSzie row: with the property spelled right the template gives no
  // finding, so the row fails for its spelling and not for having a Text component.
  EXPECT_TRUE(
      lab::check::CheckTemplateText(R"({"name": "P", "components": [{"type": "Text", "fontSize": 20}]})", "Panel.json")
          .items.empty());
}

// Checks the real content folder of the source tree, so a change to the sample content can fail
// this test without any change to the checker.
TEST_F(Checker, TheSampleContentIsClean) {
  // With the generated assets the build adds to the bundles.
  Findings f = lab::check::CheckPath(fs::path(LAB_SOURCE_DIR) / "content", {fs::path(LAB_BINARY_DIR) / "content-gen"});
  // Prints all findings at once if there is an error; the loop after it then reports the warnings
  // one by one.
  EXPECT_FALSE(f.HasErrors()) << Describe(f);
  for (const auto& item : f.items) EXPECT_NE(item.severity, Severity::Warning) << lab::check::Format(item);
}

// Fixes the member names and values that a reader of the JSON form relies on: "errors", and in
// "findings" the pointer, the severity as a lower-case word, and the file.
TEST_F(Checker, FindingsAsJsonForEditors) {
  lab::Json script = BaseScript();
  // Added beside the correct hint, so the unknown key is the only error and can be expected as the
  // first finding.
  script["steps"][0]["hnit"] = lab::Json::object();
  lab::Json j = lab::check::ToJson(lab::check::CheckScriptText(script.dump(), "s.json"));
  // Stops the test if the count is not 1, before the lines below read the first finding.
  ASSERT_EQ(j["errors"], 1);
  EXPECT_EQ(j["findings"][0]["pointer"], "/steps/0/hnit");
  EXPECT_EQ(j["findings"][0]["severity"], "error");
  EXPECT_EQ(j["findings"][0]["file"], "s.json");
}

}  // namespace

namespace {

// Every JSON example of the authoring guide passes: a step as a step of a
// script, a clip as a clip of the player's reader.
TEST_F(Checker, TheGuidesExamplesPass) {
  // Read from the source tree when the test runs. If the file cannot be opened the loop reads no
  // line, and the count of blocks after it fails the test instead of letting it pass on nothing.
  std::ifstream in(fs::path(LAB_SOURCE_DIR) / "docs/authoring.md");
  std::vector<std::string> blocks;
  std::string line, block;
  bool open = false;
  while (std::getline(in, line)) {
    // The fence must be the whole line: an indented one, or one with trailing spaces, is not
    // taken, and its example would go unchecked.
    if (!open && line == "```json") {
      open = true;
      block.clear();
    } else if (open && line == "```") {
      open = false;
      // Stored only at the closing fence, so a block left open at the end of the guide is dropped.
      blocks.push_back(block);
    } else if (open) {
      // getline strips the line end. Putting it back keeps the example's line numbers in any error
      // message.
      block += line + "\n";
    }
  }
  // Guards against a guide or a fence style that changed so much that nothing is collected.
  ASSERT_GE(blocks.size(), 3u);
  int templates = 0;
  for (const std::string& text : blocks) {
    lab::Json example = lab::ParseJsonOrThrow(text);
    // The kind of an example is told by its members, tested in this order: "curves" makes it a
    // clip, "format" a template, and anything else is taken for a step. An example of a new kind
    // in the guide needs a branch of its own here, or it is checked as a step.
    if (example.contains("curves")) {
      // A null result is how a clip that cannot be read shows here.
      EXPECT_NE(lab::AnimationClip::FromJsonText(text, "guide"), nullptr) << text;
      continue;
    }
    // A template file, read by the player's own reader.
    if (example.contains("format")) {
      Findings f = lab::check::CheckTemplateText(text, "guide.json");
      EXPECT_TRUE(f.items.empty()) << text << Describe(f);
      ++templates;
      continue;
    }
    // The example becomes step 7 of an otherwise clean script, so a finding can be put down to the
    // example.
    lab::Json script = BaseScript();
    script["steps"].push_back(example);
    // Without a bundle, the sounds and clips that the guide names need not exist anywhere.
    Findings f = lab::check::CheckScriptText(script.dump(1), "guide");
    EXPECT_TRUE(f.items.empty()) << text << Describe(f);
  }
  // Without this count, the template branch could go unused and nobody would notice.
  EXPECT_GE(templates, 1) << "the guide shows a template file";
}

}  // namespace

namespace {

// Paths of objects the script names are checked against the experiment's
// own template, when it is built of its own objects.
TEST_F(Checker, ObjectPathsAreCheckedAgainstTheTemplate) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("checker_paths_" + std::to_string(::getpid()));
  // An earlier process with the same id may have left files behind, and a stray one would become
  // part of the bundle.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // folder is read. Paths leave out the root's own name: the inner object is "灯/丝", not
  // "Tiny/灯/丝".
  std::ofstream(dir / "Tiny.json") << R"({"name": "Tiny", "children": [{"name": "灯", "children": [{"name": "丝"}]}]})";
  // The folder holds only the template, so the base script's sounds and clips are missing from it
  // and are reported too. The loop below therefore picks out the findings that say "no object".
  const lab::check::BundleFiles files = lab::check::BundleFiles::FromFolders({dir});
  struct Case {
    const char* what;
    const char* step;
    const char* pointer;  // "": no finding
  };
  // The pointers start with "/steps/7" because each step is appended to the seven of the base
  // script.
  const std::vector<Case> cases = {
      {"a leader line to an object that is there",
       R"({"modelLabel": [{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]],
                           "modelInfo": {"lineType": "line", "model": "灯/丝"}}]})",
       ""},
      {"a leader line to a misspelled path",
       R"({"modelLabel": [{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]],
                           "modelInfo": {"lineType": "line", "model": "灯/丝丝"}}]})",
       "/steps/7/modelLabel/0/modelInfo/model"},
      {"components removed from a missing object",
       R"({"animation": {"aniName": "开", "hideComponents": [{"model": "泡", "component": "MeshRenderer"}]}})",
       "/steps/7/animation/hideComponents/0/model"},
      {"a drag moving a missing object",
       R"({"models": {"drag": {
           "dragModelInfo": {"modelType": "Cube", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "moveModel": "灯泡"},
           "triggerModelInfo": {"modelType": "Cube", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]},
           "targetModelInfo": [{"modelType": "Cube", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]]}]}}})",
       "/steps/7/models/drag/dragModelInfo/moveModel"},
  };
  for (const Case& c : cases) {
    lab::Json script = BaseScript();
    script["steps"].push_back(lab::ParseJsonOrThrow(c.step));
    Findings f = lab::check::CheckScriptText(script.dump(), "script.json", &files);
    std::vector<std::string> pointers;
    for (const auto& item : f.items)
      if (item.message.find("no object") != std::string::npos) pointers.push_back(item.pointer);
    // An empty pointer means that no path may be reported. Otherwise the list must hold exactly
    // the one expected, so a path reported twice fails as well.
    if (std::string(c.pointer).empty())
      EXPECT_TRUE(pointers.empty()) << c.what << Describe(f);
    else
      EXPECT_EQ(pointers, std::vector<std::string>{c.pointer}) << c.what << Describe(f);
  }
  // A child built from another template: its objects are known only in
  // the player, so no path is checked.
  std::ofstream(dir / "Tiny.json") << R"({"name": "Tiny", "children": [{"name": "座"},
           {"name": "灯架", "children": [{"name": "灯", "template": "Lamp"}]}, {"name": "线"}]})";
  // Read again from the rewritten template, in which 灯 is now built from a template named Lamp and
  // its children are not written out.
  const lab::check::BundleFiles based = lab::check::BundleFiles::FromFolders({dir});
  lab::Json script = BaseScript();
  // Uses the misspelled path "灯/丝丝" of the second row, which gave a finding against the first
  // template and must give none now. Reordering the rows would make this test something else.
  script["steps"].push_back(lab::ParseJsonOrThrow(cases[1].step));
  // Looks only for the object message, as the sounds and clips missing from this folder are still
  // reported.
  for (const auto& item : lab::check::CheckScriptText(script.dump(), "script.json", &based).items)
    EXPECT_EQ(item.message.find("no object"), std::string::npos) << lab::check::Format(item);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A file given by path is read as a script when it is one, whatever its
// name, and as a template otherwise.
TEST_F(Checker, AFileIsCheckedAsWhatItIs) {
  // Two files of different kinds lie in one folder and are each checked by their own path.
  const fs::path dir = fs::temp_directory_path() / ("checker_kind_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  lab::Json script = BaseScript();
  // A fault that only the script check knows, so the pointer found shows which check was run.
  script["steps"][0]["hnit"] = lab::Json::object();
  std::ofstream(dir / "my_experiment.json") << script.dump(1);
  // A misspelled object member, a fault that the template reader finds.
  std::ofstream(dir / "Panel.json") << R"({"name": "P", "chidlren": []})";
  Findings s = lab::check::CheckPath(dir / "my_experiment.json");
  // Counts errors alone, as a script that is checked by itself can also draw a warning about the
  // checks that were left out.
  ASSERT_EQ(s.Count(Severity::Error), 1) << Describe(s);
  EXPECT_EQ(s.items[0].pointer, "/steps/0/hnit");
  Findings t = lab::check::CheckPath(dir / "Panel.json");
  ASSERT_EQ(t.Count(Severity::Error), 1) << Describe(t);
  EXPECT_EQ(t.items[0].pointer, "/chidlren");
  fs::remove_all(dir);
}

// The line between error and warning follows glTF's own two lists: an extension under
// "extensionsRequired" must be supported to load the file, while one that is only under
// "extensionsUsed" may be ignored at the cost of a different look.
TEST_F(Checker, ModelsAreReadAsThePlayerImportsThem) {
  const fs::path dir = fs::temp_directory_path() / ("checker_models_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A model that needs a compression the player lacks, and one whose
  // material uses an extension the player does not draw.
  std::ofstream(dir / "Packed.gltf") << R"({"asset": {"version": "2.0"},
    "extensionsUsed": ["KHR_draco_mesh_compression"], "extensionsRequired": ["KHR_draco_mesh_compression"]})";
  // The extension is listed as used but not as required, and a material carries it, so the model
  // still loads and the finding is a warning.
  std::ofstream(dir / "Coated.gltf") << R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_materials_sheen"],
    "materials": [{"extensions": {"KHR_materials_sheen": {}}}]})";
  Findings packed = lab::check::CheckPath(dir / "Packed.gltf");
  ASSERT_EQ(packed.Count(Severity::Error), 1) << Describe(packed);
  EXPECT_NE(packed.items[0].message.find("requires KHR_draco_mesh_compression"), std::string::npos);
  Findings coated = lab::check::CheckPath(dir / "Coated.gltf");
  // Both counts are needed: no error, because the model is usable, and exactly one warning, so the
  // first finding is the one about the material.
  ASSERT_EQ(coated.Count(Severity::Error), 0) << Describe(coated);
  ASSERT_EQ(coated.Count(Severity::Warning), 1) << Describe(coated);
  EXPECT_NE(coated.items[0].message.find("KHR_materials_sheen"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A small experiment folder built on a glTF model (a pendulum: a stand, a
// rod, a bob and a swing clip), clean as it is; each case seeds one fault
// the player would stumble on and the checker must name at its file and
// pointer.
class CheckerExperiment : public Checker {
 protected:
  // GoogleTest calls this before each test, and the table test also calls it before each row. It
  // must therefore rebuild the folder and the script completely, whatever the previous row left.
  void SetUp() override {
    // The experiment sits one level below the folder of this process, which leaves room for a file
    // beside the experiment folder. Removing the parent clears both.
    dir = fs::temp_directory_path() / ("checker_exp_" + std::to_string(::getpid())) / "pendulum";
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir / "Model");
    fs::create_directories(dir / "Report_Sprite");
    // Not a real picture. The clean test still expects no finding from it.
    std::ofstream(dir / "Report_Sprite/report.jpg") << "jpg";
    // The nodes form the path 支架/摆杆/摆锤, with the rod at 0.3, 1.0, 0 and the bob 0.7 below it. The
    // script names these paths and the clip 摆动, and the test of world places computes with these
    // numbers, so they change together.
    std::ofstream(dir / "Model/PendulumModel.gltf") << R"({"asset": {"version": "2.0"}, "scene": 0,
      "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "支架", "children": [1]}, {"name": "摆杆", "translation": [0.3, 1.0, 0], "children": [2]},
                {"name": "摆锤", "translation": [0, -0.7, 0]}],
      "animations": [{"name": "摆动", "channels": [], "samplers": []}]})";
    // Names the model by its file name without the extension. The objects come from the model, so
    // the script's paths start at 支架.
    std::ofstream(dir / "Pendulum.json") << R"({"format": 1, "name": "Pendulum", "template": "PendulumModel"})";
    // The table test erases plugins by index: 0 is ExperimentTitle, 3 BlackBoard and 4
    // YellowBoard. It also reaches into steps by number: 0 the board, 1 the clip, 2 the drag, 3
    // the label and the card.
    script = lab::ParseJsonOrThrow(R"({
 "name": "Pendulum", "ab": "pendulum", "abPath": "experiments/mechanics/pendulum", "experimentName": "单摆",
 "plugInsABs": [
  {"name": "ExperimentTitle", "ab": "experimenttitle", "abPath": "exp_plugins/ui/experimenttitle"},
  {"name": "StartExperiment", "ab": "startexperiment", "abPath": "exp_plugins/ui/startexperiment"},
  {"name": "OverExperiment", "ab": "overexperiment", "abPath": "exp_plugins/ui/overexperiment"},
  {"name": "BlackBoard", "ab": "blackboard", "abPath": "exp_plugins/ui/blackboard"},
  {"name": "YellowBoard", "ab": "yellowboard", "abPath": "exp_plugins/ui/yellowboard"},
  {"name": "ModelLabel", "ab": "modellabel", "abPath": "exp_plugins/ui/modellabel"},
  {"name": "Tip", "ab": "tip", "abPath": "exp_plugins/ui/tip"}],
 "inits": {},
 "start": {"startExperiment": {}},
 "steps": [
  {"blackBoard": {"contentType": "text", "content": {"text": "单摆的周期只与摆长有关。"}}},
  {"animation": {"aniName": "摆动"}},
  {"models": {"drag": {
    "dragModelInfo": {"modelType": "Sphere", "transform": [[0, 0, 0], [0, 0, 0], [0.1, 0.1, 0.1]], "moveModel": "支架/摆杆/摆锤"},
    "triggerModelInfo": {"modelType": "Sphere", "transform": [[0, 0, 0], [0, 0, 0], [0.1, 0.1, 0.1]]},
    "targetModelInfo": [{"modelType": "Cube", "transform": [[0.3, 0, 0], [0, 0, 0], [0.2, 0.2, 0.2]]}]}}},
  {"modelLabel": [{"key": "摆锤", "text": "摆锤", "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]],
                   "rectTransform": {"sizeDelta": [200, 60]},
                   "modelInfo": {"lineType": "line", "model": "支架/摆杆"}}],
   "yellowBoard": {"text": "摆锤"}}
 ],
 "over": {"overExperiment": {}}
})");
  }
  void TearDown() override { fs::remove_all(dir.parent_path()); }
  // Overwrites the script.json of the experiment folder, which is the name under which a check of
  // the folder finds the script.
  void WriteScript(const lab::Json& s) { std::ofstream(dir / "script.json") << s.dump(1); }

  fs::path dir;
  lab::Json script;
};

// Shows that the folder is clean before the table test damages it, as the base script test does
// for the script alone.
TEST_F(CheckerExperiment, TheCleanExperimentHasNoFinding) {
  WriteScript(script);
  Findings f = lab::check::CheckPath(dir);
  EXPECT_TRUE(f.items.empty()) << Describe(f);
}

// Unlike the table for the script alone, this one checks a whole folder, so a fault may lie in the
// script or in a file beside it, and the finding must name the right one.
TEST_F(CheckerExperiment, EachSeededFaultThatBreaksThePlayIsNamedAtItsPointer) {
  using J = lab::Json;
  struct Case {
    const char* what;
    // Gets the script and the folder, because some rows change the script in memory and others
    // rewrite a file on disk.
    std::function<void(J& script, const fs::path& dir)> seed;
    const char* file;  // the finding's file name
    const char* pointer;
    const char* says;
  };
  // A plugin needed by a step is reported at the step's key, as for the yellow card, but no step
  // asks for the title bar, so its finding points to the list "/plugInsABs" itself.
  const std::vector<Case> cases = {
      {"a typo in the template's model name",
       [](J&, const fs::path& d) {
         // Rewrites the template on disk and leaves the script as it is, so the finding must carry
         // the template's file name and a pointer into it.
         std::ofstream(d / "Pendulum.json") << R"({"format": 1, "name": "Pendulum", "template": "PendulumModle"})";
       },
       "Pendulum.json", "/template", "did you mean \"PendulumModel\""},
      {"a typo in a child's model name",
       [](J&, const fs::path& d) {
         // The template's own model is right here and only the child's is wrong, so the pointer
         // must lead to the child.
         std::ofstream(d / "Pendulum.json") << R"({"format": 1, "name": "Pendulum", "template": "PendulumModel",
                 "children": [{"name": "摆", "template": "PendelumModel"}]})";
       },
       "Pendulum.json", "/children/0/template", "no template or model \"PendelumModel\""},
      {"a panel whose plugin is not listed", [](J& s, const fs::path&) { s["plugInsABs"].erase(4); }, "script.json",
       "/steps/3/yellowBoard", "\"YellowBoard\", which \"plugInsABs\" does not list"},
      {"the title bar's plugin not listed", [](J& s, const fs::path&) { s["plugInsABs"].erase(0); }, "script.json",
       "/plugInsABs", "\"ExperimentTitle\""},
      {"a drag moving a path the model does not have",
       [](J& s, const fs::path&) { s["steps"][2]["models"]["drag"]["dragModelInfo"]["moveModel"] = "支架/摆锤"; },
       "script.json", "/steps/2/models/drag/dragModelInfo/moveModel", "no object \"支架/摆锤\""},
      {"a leader line to a misspelled model path",
       [](J& s, const fs::path&) { s["steps"][3]["modelLabel"][0]["modelInfo"]["model"] = "支架/摆竿"; }, "script.json",
       "/steps/3/modelLabel/0/modelInfo/model", "did you mean \"支架/摆杆\""},
      {"a clip the model does not have", [](J& s, const fs::path&) { s["steps"][1]["animation"]["aniName"] = "摆动2"; },
       "script.json", "/steps/1/animation/aniName", "did you mean \"摆动\""},
      {"a clip named as its asset instead of its bare name",
       [](J& s, const fs::path&) { s["steps"][1]["animation"]["aniName"] = "PendulumModel/clip/摆动"; }, "script.json",
       "/steps/1/animation/aniName", "did you mean \"摆动\""},
      {"an abPath that climbs out of the data folder",
       [](J& s, const fs::path&) { s["abPath"] = "experiments/../../../etc"; }, "script.json", "/abPath",
       "leaves the data folder"},
      {"an absolute abPath", [](J& s, const fs::path&) { s["abPath"] = "/tmp/pendulum"; }, "script.json", "/abPath",
       "leaves the data folder"},
      {"a plugin's abPath that climbs out",
       [](J& s, const fs::path&) { s["plugInsABs"][3]["abPath"] = "../blackboard"; }, "script.json",
       "/plugInsABs/3/abPath", "leaves the data folder"},
      {"a board text taller than its board",
       [](J& s, const fs::path&) {
         // The sentence has 25 characters, so 16 copies make 400, too many for the board at the
         // size named in the message.
         std::string text;
         for (int i = 0; i < 16; ++i) text += "单摆的周期与摆长的平方根成正比，与摆锤的质量无关。";
         s["steps"][0]["blackBoard"]["content"]["text"] = text;
       },
       "script.json", "/steps/0/blackBoard/content/text", "does not fit its board at 1280x720"},
      {"a card text that is cut off",
       [](J& s, const fs::path&) {
         // A single sentence is enough here, as the card holds far less than the board.
         s["steps"][3]["yellowBoard"]["text"] =
             "摆锤是挂在细杆下端的小球，拉开一个小角度后放手，它就来回摆动，这就是单摆。";
       },
       "script.json", "/steps/3/yellowBoard/text", "does not fit its card at 1280x720"},
      {"a rect whose size has one number",
       [](J& s, const fs::path&) { s["steps"][3]["modelLabel"][0]["rectTransform"]["sizeDelta"] = J::array({200}); },
       "script.json", "/steps/3/modelLabel/0/rectTransform/sizeDelta", "needs 2 numbers"},
      {"a rect that is not an object",
       [](J& s, const fs::path&) {
         // An array where an object belongs. The row before it keeps the object and shortens one
         // of its members, so the two cover the outer and the inner form.
         s["steps"][3]["modelLabel"][0]["rectTransform"] = J::array({200, 60});
       },
       "script.json", "/steps/3/modelLabel/0/rectTransform", "expected a rect object"},
  };
  for (const Case& c : cases) {
    // Restores the folder between rows. Without it, the broken Pendulum.json of the first rows
    // would still be there for the later ones and show as an error elsewhere.
    SetUp();
    J s = script;
    c.seed(s, dir);
    // Written after the seed has run, so the file holds the row's change. Rows that touch only the
    // template write the clean script here.
    WriteScript(s);
    Findings f = lab::check::CheckPath(dir);
    // The file is compared by its name without the folder, as the folder differs from process to
    // process.
    bool found = false;
    for (const auto& item : f.items)
      found |= item.severity == Severity::Error && fs::path(item.file).filename() == c.file &&
               item.pointer == c.pointer && item.message.find(c.says) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": expected an error in " << c.file << " at " << c.pointer << " saying '" << c.says
                       << "'; found:\n"
                       << Describe(f);
    // A fault may bring warnings along, but not an error at a second pointer.
    for (const auto& item : f.items)
      if (item.severity == Severity::Error && item.pointer != c.pointer)
        ADD_FAILURE() << c.what << ": an error elsewhere: " << lab::check::Format(item);
  }
}

// World positions as the scene will have them: glTF X mirrored, then the
// template's own turn and place (the authoring guide's worked example).
TEST_F(CheckerExperiment, WorldPlacesMirrorTheModelAndApplyTheTemplate) {
  // Rod: 0.3, 1.0, 0 in the model is mirrored to -0.3, 1.0, 0, turned by 180 degrees about Y to
  // 0.3, 1.0, 0, and moved by 0, -0.6, 2.5 to 0.3, 0.4, 2.5. The bob is 0.7 lower, at -0.3. The
  // child 刻度 belongs to the template, not to the model, so it is not mirrored: 0.1 is only turned,
  // to -0.1.
  std::ofstream(dir / "Pendulum.json") << R"({"format": 1, "name": "Pendulum", "template": "PendulumModel",
      "transform": {"position": [0, -0.6, 2.5], "euler": [0, 180, 0]}, "children": [{"name": "刻度",
      "transform": {"position": [0.1, 0, 0]}}]})";
  const lab::check::BundleFiles files = lab::check::BundleFiles::FromFolders({dir});
  auto places = files.WorldPlaces("Pendulum");
  // Stops here when the places are not known, as the lookup below dereferences the result.
  ASSERT_TRUE(places);
  auto at = [&](const std::string& path) -> glm::vec3 {
    for (const auto& p : *places)
      if (p.path == path) return {p.x, p.y, p.z};
    // The lambda has to return something after a missing path. NAN is near to no number, so the
    // comparisons for that path fail as well.
    ADD_FAILURE() << "no " << path;
    return glm::vec3(NAN);
  };
  // The empty path stands for the template's root, whose place is the template's own position.
  const struct {
    const char* path;
    glm::vec3 world;
  } cases[] = {{"", {0, -0.6f, 2.5f}},
               {"支架/摆杆", {0.3f, 0.4f, 2.5f}},
               {"支架/摆杆/摆锤", {0.3f, -0.3f, 2.5f}},
               // The template's own child, turned with it: +x lands on the left.
               {"刻度", {-0.1f, -0.6f, 2.5f}}};
  for (const auto& c : cases) {
    const glm::vec3 w = at(c.path);
    // Compared with a small tolerance, as the half turn is computed in floating point and does not
    // give exact values.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], c.world[i], 1e-4) << c.path << " axis " << i;
  }
  // A base the bundle lacks: not known.
  std::ofstream(dir / "Pendulum.json") << R"({"format": 1, "name": "Pendulum", "template": "Nothing"})";
  // A base that cannot be found gives an empty result, rather than places computed from the part
  // that is known.
  EXPECT_FALSE(lab::check::BundleFiles::FromFolders({dir}).WorldPlaces("Pendulum"));
}

TEST_F(CheckerExperiment, ALoneScriptSaysWhichChecksItCouldNotRun) {
  // Put into the fixture's own script, so the same fault is checked twice below: first as a lone
  // file, then inside its folder.
  script["steps"][1]["animation"]["aniName"] = "摆动2";  // found only with the folder
  // Lies beside the experiment folder and not in it, and goes with the parent folder at the end of
  // the test.
  const fs::path lone = dir.parent_path() / "pendulum.json";
  std::ofstream(lone) << script.dump(1);
  Findings f = lab::check::CheckPath(lone);
  // The wrong clip name cannot be noticed without the model, so no error may be claimed. The
  // warning has to say that this was not checked.
  EXPECT_FALSE(f.HasErrors()) << Describe(f);
  ASSERT_EQ(f.Count(Severity::Warning), 1) << Describe(f);
  // The note about the checks left out is read as the last finding, so it has to stay behind the
  // others.
  EXPECT_NE(f.items.back().message.find("without its experiment folder"), std::string::npos);
  EXPECT_NE(f.items.back().message.find("clip names"), std::string::npos);
  // Its experiment folder's script.json is checked against that folder.
  WriteScript(script);
  // The path is again that of a single file, but now the model lies beside it, and the same wrong
  // clip name becomes an error.
  Findings inFolder = lab::check::CheckPath(dir / "script.json");
  ASSERT_EQ(inFolder.Count(Severity::Error), 1) << Describe(inFolder);
  EXPECT_EQ(inFolder.items[0].pointer, "/steps/1/animation/aniName");
}

}  // namespace

/*
 * Checks how scene content is read: JSON templates into SceneObject trees, zip bundles and the
 * binary glTF models inside them, and the templates and materials that ship with the program. The
 * reader tests build their input in memory or in a temporary folder, create an Errors collector
 * before the call, then check both what came back and what was logged. Broken input is expected to
 * give a partial tree, an empty bundle or a null asset together with a message, not an exception.
 * The shipped-content tests point Resources at the source tree first, because built-in names are
 * resolved against that root.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/content/Bundle.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Zip.h"
#include "platform/ui/Text.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Collects log messages from construction to destruction, so it must exist before the call under
// test. The subscription captures `this`, so keep it as a plain local: a copy would have a
// subscription that still fills the first object.
struct Errors {
  int count = 0;
  std::vector<std::string> texts;
  LogSubscriberId id;
  Errors() {
    // The destructor does not turn this back on, so stderr logging stays off for tests that run
    // later in the same process.
    Log::SetStderrEnabled(false);
    id = Log::Subscribe([this](const LogMessage& m) {
      // Whatever is not plain Log counts, so a test that expects a count of 0 tolerates ordinary
      // messages but nothing else.
      if (m.level != LogLevel::Log) {
        ++count;
        texts.push_back(m.text);
      }
    });
  }
  ~Errors() { Log::Unsubscribe(id); }
  // Matches a substring of one message. Two calls in a row may be satisfied by two different
  // messages.
  bool Mentions(const std::string& s) const {
    for (auto& t : texts)
      if (t.find(s) != std::string::npos) return true;
    return false;
  }
};

// The process id keeps test processes that run side by side apart, and the name does the same for
// tests within one process. Leftovers under the same path are cleared first. The caller removes
// the folder when it is done.
fs::path TempDir(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("content-test-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// --- templates ---------------------------------------------------------------

TEST(TemplateReader, MalformedInputIsReportedWithFileAndPathAndNeverThrows) {
  struct Case {
    const char* text;
    // False when the text as a whole is unusable: broken JSON, or a top level that is not an
    // object. A flaw inside the object still gives a tree, and the flaw is only logged.
    bool readsTree;
    const char* mentioned;  // in the log line
  };
  // The expected paths follow the JSON from the root, with array positions counted from 0: the bad
  // position in the first child is /children/0/transform/position.
  const Case cases[] = {
      {"", false, "not valid JSON"},
      {"{\"name\": \"a\", ", false, "not valid JSON"},
      {"[1, 2]", false, "must be a JSON object"},
      {R"({"name": 5})", true, "/name: expected a string"},
      {R"({"name": "a", "components": [{"type": "NoSuchThing"}]})", true, "/components/0: unknown component type"},
      {R"({"name": "a", "components": [{"nope": 1}]})", true, "needs an object with a \"type\""},
      {R"({"name": "a", "children": [{"name": "b", "transform": {"position": [1, 2]}}]})", true,
       "/children/0/transform/position: expected [x, y, z]"},
      {R"({"name": "a", "layer": "NoLayer"})", true, "/layer: unknown layer"},
      {R"({"name": "a", "children": {"x": 1}})", true, "/children: expected an array"},
      {R"({"name": "a", "wobble": true})", true, "/wobble: unknown property"},
      {R"({"name": "a", "template": "nothing here"})", true, "no template \"nothing here\""},
  };
  for (const Case& c : cases) {
    // A fresh collector for each case, so that a message from an earlier case cannot satisfy this
    // one.
    Errors errors;
    auto tree = ReadTemplateText(c.text, "bad.json", nullptr);
    EXPECT_EQ(static_cast<bool>(tree), c.readsTree) << c.text;
    EXPECT_TRUE(errors.Mentions(c.mentioned)) << c.text;
    EXPECT_TRUE(errors.Mentions("bad.json")) << c.text;
  }
}

TEST(TemplateReader, ReadsTheTreeAndWritesItBack) {
  const char* text = R"({"name": "Root", "layer": "UI", "tag": "ExpTrigger",
    "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
    "children": [{"name": "bg", "active": false, "children": [{"name": "text"}]}]})";
  Errors errors;
  auto tree = ReadTemplateText(text, "ok.json", nullptr);
  ASSERT_TRUE(tree);
  // Checked right after the first read, so it covers that read alone and not the round trip below.
  EXPECT_EQ(errors.count, 0);
  EXPECT_EQ(tree->Name(), "Root");
  EXPECT_EQ(tree->Tag(), "ExpTrigger");
  EXPECT_EQ(LayerName(tree->Layer()), "UI");
  EXPECT_NEAR(tree->transform.LocalEulerAngles().y, 90, 1e-3);
  // Find takes a path of names below the root, without the root's own name. It passes through "bg"
  // although that object is inactive.
  ASSERT_TRUE(tree->Find("bg/text"));
  EXPECT_FALSE(tree->Find("bg")->ActiveSelf());
  auto again = ReadTemplate(WriteTemplate(*tree), "round-trip", nullptr);
  ASSERT_TRUE(again);
  // The trees are compared through their written form, so reading back what was written must lose
  // nothing the writer puts out.
  EXPECT_EQ(WriteTemplate(*again), WriteTemplate(*tree));
}

// Numbers a float or an int cannot hold are reported and the property keeps
// its default (converting them would be undefined behaviour).
TEST(TemplateReader, NumbersOutOfRangeKeepTheDefault) {
  struct Case {
    // The JSON text of one component, pasted into the "components" array below.
    std::string component;
    std::string mentioned;
  };
  // 1e40 is beyond the largest float, about 3.4e38, and -3e9 is below the smallest 32-bit int,
  // -2147483648. 4294967310 is 2^32 + 14: cut down to 32 bits it would become a believable font
  // size of 14, so the range has to be checked before converting. 1e300 fits a double but not a
  // float.
  const Case cases[] = {
      {R"({"type": "Text", "fontSize": 1e40})", "/components/0/fontSize: the number 1e+40 is out of range"},
      {R"({"type": "Text", "fontSize": -3e9})", "/components/0/fontSize: the number -3000000000.0 is out of range"},
      {R"({"type": "Text", "fontSize": 4294967310})", "/components/0/fontSize: the number 4294967310 is out of range"},
      {R"({"type": "Text", "lineSpacing": 1e300})", "/components/0/lineSpacing: the number 1e+300 is out of range"},
  };
  for (const Case& c : cases) {
    Errors errors;
    auto tree = ReadTemplateText(R"({"name": "t", "components": [)" + c.component + "]}", "numbers.json", nullptr);
    ASSERT_TRUE(tree) << c.component;
    EXPECT_TRUE(errors.Mentions(c.mentioned)) << c.component;
    EXPECT_TRUE(errors.Mentions("numbers.json")) << c.component;
    // The component itself survives; a bad number costs it no more than that property.
    ASSERT_NE(tree->GetComponent<Text>(), nullptr);
    // The default comes from a fresh Text, so this keeps working if the default size changes.
    EXPECT_EQ(tree->GetComponent<Text>()->fontSize(), Text().fontSize()) << c.component;
  }
  // A transform far out of float range is refused as a whole.
  Errors errors;
  // 1e39 is over the float limit. The two valid zeros are not applied on their own, and the
  // message is the same one a vector of the wrong length gets.
  auto tree = ReadTemplateText(R"({"name": "t", "transform": {"position": [1e39, 0, 0]}})", "numbers.json", nullptr);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(errors.Mentions("/transform/position: expected [x, y, z]"));
  EXPECT_EQ(tree->transform.LocalPosition(), glm::vec3(0));
}

TEST(TemplateReader, DeepTreesAreCutOff) {
  std::string text;
  // Each round opens an object and an array, so 100 rounds and the innermost {} nest 201 levels
  // deep. That is under the 256 levels ParseJson accepts, so the text is still good JSON and the
  // limit met here is one on the depth of the tree.
  for (int i = 0; i < 100; ++i) text += R"({"name": "n", "children": [)";
  text += "{}";
  for (int i = 0; i < 100; ++i) text += "]}";
  Errors errors;
  auto tree = ReadTemplateText(text, "deep.json", nullptr);
  // The tree is cut, not refused: the upper levels still come back.
  ASSERT_TRUE(tree);
  EXPECT_TRUE(errors.Mentions("deeper than"));
}

// --- bundles -----------------------------------------------------------------

TEST(BundleReader, MissingTruncatedAndBrokenFilesOpenEmptyWithAnErrorNamingThem) {
  fs::path dir = TempDir("broken");
  ZipWriter good;
  good.Add("index.json", R"({"assets": [{"name": "t", "kind": "text", "file": "t.txt"}]})");
  good.Add("t.txt", std::string(5000, 'x'));
  ASSERT_TRUE(good.Write(dir / "good.ab"));
  std::string bytes = *ReadWholeFile(dir / "good.ab");
  // A zip file keeps its directory at the end, so the first half has lost the list of entries even
  // though it starts like a proper archive.
  std::ofstream(dir / "truncated.ab", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(dir / "notzip.ab") << "hello";
  ZipWriter noIndex;
  noIndex.Add("t.txt", "x");
  ASSERT_TRUE(noIndex.Write(dir / "noindex.ab"));
  ZipWriter badIndex;
  // Valid JSON with the wrong shape: "assets" is a number where a list is needed.
  badIndex.Add("index.json", "{\"assets\": 7}");
  ASSERT_TRUE(badIndex.Write(dir / "badindex.ab"));
  // "missing.ab" is deliberately not written above; the other four exist.
  for (const char* name : {"missing.ab", "truncated.ab", "notzip.ab", "noindex.ab", "badindex.ab"}) {
    Errors errors;
    auto bundle = Bundle::Open(dir / name);
    // Open hands back a bundle object even on failure, so callers can go straight to Load and get
    // a null asset.
    ASSERT_TRUE(bundle) << name;
    EXPECT_TRUE(bundle->IsEmpty()) << name;
    EXPECT_FALSE(bundle->Load<TextAsset>("t")) << name;
    EXPECT_TRUE(errors.Mentions(name)) << name;
  }
  // The intact file shows that the failures above come from the damage and not from the way the
  // bundle was built.
  auto ok = Bundle::Open(dir / "good.ab");
  ASSERT_TRUE(ok->Load<TextAsset>("t"));
  EXPECT_EQ(ok->Load<TextAsset>("t")->bytes.size(), 5000u);
  // After Unload the bundle object can still be called, but it no longer finds its assets.
  ok->Unload();
  EXPECT_FALSE(ok->Load<TextAsset>("t"));
  fs::remove_all(dir);
}

TEST(BundleReader, EntriesEscapingTheFolderAreRejected) {
  fs::path dir = TempDir("hostile");
  fs::path file = dir / "hostile.ab";
  // The archive is built with libzip directly, which stores the entry names as they are spelled
  // here.
  int error = 0;
  ::zip* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_TRUE(z);
  // zip_source_buffer keeps a pointer and does not copy, and the bytes are read in zip_close, so
  // both strings must live until then. The last argument, 0, tells libzip not to free them.
  static const std::string index =
      R"({"assets": [{"name": "up", "kind": "text", "file": "../x"}, {"name": "abs", "kind": "text", "file": "/abs"},
                     {"name": "ok", "kind": "text", "file": "ok.txt"}]})";
  static const std::string payload = "data";
  for (const char* name : {"../x", "/abs", "ok.txt"})
    zip_file_add(z, name, zip_source_buffer(z, payload.data(), payload.size(), 0), 0);
  // The index lists all three files, so a null result below comes from the rejected entry and not
  // from a missing index line.
  zip_file_add(z, "index.json", zip_source_buffer(z, index.data(), index.size(), 0), 0);
  // The archive is written to disk here, so this must succeed before the file is opened for
  // reading.
  ASSERT_EQ(zip_close(z), 0);
  Errors errors;
  auto reader = ZipReader::Open(file);
  // Bad entry names do not make the whole archive unreadable; those entries are left out and the
  // rest stays, as "ok" shows below.
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Contains("../x"));
  EXPECT_FALSE(reader->Contains("/abs"));
  auto bundle = Bundle::Open(file);
  EXPECT_FALSE(bundle->Load<TextAsset>("up"));
  EXPECT_FALSE(bundle->Load<TextAsset>("abs"));
  EXPECT_TRUE(bundle->Load<TextAsset>("ok"));
  EXPECT_TRUE(errors.Mentions("\"../x\""));
  EXPECT_TRUE(errors.Mentions("\"/abs\""));
  fs::remove_all(dir);
}

// --- binary glTF ----------------------------------------------------------------

std::string U32Le(std::uint32_t v) {
  std::string out(4, '\0');
  // Lowest byte first, whatever the byte order of the machine: 100000 is 0x000186A0 and becomes A0
  // 86 01 00.
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return out;
}

// A GLB file: the header, a JSON chunk and, when `bin` is given, a BIN
// chunk. The lengths written can be overridden to make broken files.
struct Glb {
  std::string json;
  std::optional<std::string> bin;
  // Left empty, each field is written with the real length. The test cases fill this struct by
  // position, so the order of the members matters: json, bin, totalLength, jsonLength, binLength,
  // cutShort.
  std::optional<std::uint32_t> totalLength, jsonLength, binLength;
  std::size_t cutShort = 0;  // bytes left off at the end

  std::string Bytes() const {
    // GLB chunks must end on a 4-byte boundary. JSON is padded with spaces, which a parser skips,
    // and BIN with zero bytes.
    std::string j = json;
    while (j.size() % 4) j.push_back(' ');
    // The length counts the padding. An override changes the stated number and leaves the bytes
    // that follow as they are.
    std::string chunks = U32Le(jsonLength.value_or(static_cast<std::uint32_t>(j.size()))) + "JSON" + j;
    if (bin) {
      std::string b = *bin;
      while (b.size() % 4) b.push_back('\0');
      // The explicit 4 keeps the closing zero byte of the chunk type; built from the bare literal,
      // the string would stop after "BIN".
      chunks += U32Le(binLength.value_or(static_cast<std::uint32_t>(b.size()))) + std::string("BIN\0", 4) + b;
    }
    // The 12 is the size of this header: magic, version and total length, 4 bytes each.
    std::string out = "glTF" + U32Le(2) + U32Le(totalLength.value_or(static_cast<std::uint32_t>(12 + chunks.size())));
    out += chunks;
    // Cutting comes last, so the header still states the full length. The min keeps the
    // subtraction from wrapping when cutShort exceeds the size.
    return out.substr(0, out.size() - std::min(cutShort, out.size()));
  }
};

// One triangle named "三角", its three positions in the BIN chunk.
std::string TriangleJson(std::size_t bufferLength) {
  // Three positions of three 4-byte floats take 36 bytes, which is the fixed length of the view.
  // The length of the buffer is the caller's, so that it can disagree with the BIN chunk.
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "三角", "mesh": 0}], "meshes": [{"name": "三角", "primitives": [{"attributes": {"POSITION": 0}}]}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
      "buffers": [{"byteLength": )" +
         std::to_string(bufferLength) + "}]}";
}

std::string TrianglePositions() {
  // The corners (0,0,0), (1,0,0) and (0,1,0) agree with the "min" and "max" given in TriangleJson.
  const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  return std::string(reinterpret_cast<const char*>(p), sizeof p);
}

TEST(BinaryGltf, ReadFromABundleWithOrWithoutBinChunkAndRefusedWhenItsLengthsDisagree) {
  fs::path dir = TempDir("glb");
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  const std::string nodeOnly =
      R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{"name": "支架"}]})";
  struct Case {
    const char* what;
    Glb glb;
    const char* child;      // the node the model's template holds; nullptr: refused
    std::size_t vertices;   // of the mesh "三角"
    const char* says = "";  // what the error line says
  };
  // The first two cases load; the others each break one thing. A buffer of 64 bytes faces a chunk
  // of 36, and the 4000 and 100000 are larger than the whole file. Cutting 8 bytes off the end
  // leaves the stated total too high, so that case expects the same kind of message as the
  // overlong total.
  const Case cases[] = {
      {"with a BIN chunk", {TriangleJson(36), TrianglePositions()}, "三角", 3},
      {"without a BIN chunk", {nodeOnly, std::nullopt}, "支架", 0},
      {"a buffer but no BIN chunk", {TriangleJson(36), std::nullopt}, nullptr, 0, "empty BIN chunk"},
      {"a buffer longer than the BIN chunk", {TriangleJson(64), TrianglePositions()}, nullptr, 0, "byteLength"},
      {"a JSON chunk longer than the file",
       {TriangleJson(36), TrianglePositions(), std::nullopt, 4000},
       nullptr,
       0,
       "its JSON chunk of 4000 bytes runs past the file's"},
      {"a BIN chunk longer than the file",
       {TriangleJson(36), TrianglePositions(), std::nullopt, std::nullopt, 4000},
       nullptr,
       0,
       "its BIN chunk of 4000 bytes runs past the file's"},
      {"a total length past the end",
       {TriangleJson(36), TrianglePositions(), 100000},
       nullptr,
       0,
       "its header states 100000 bytes, the file has"},
      {"a BIN chunk of 2 bytes",
       {TriangleJson(36), TrianglePositions(), std::nullopt, std::nullopt, 2},
       nullptr,
       0,
       "BIN"},
      {"cut short in the BIN chunk",
       {TriangleJson(36), TrianglePositions(), std::nullopt, std::nullopt, std::nullopt, 8},
       nullptr,
       0,
       "bytes, the file has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round overwrites the same file, so the path in the expected message stays the same.
    const fs::path file = dir / "model.ab";
    ZipWriter zip;
    zip.Add("index.json", R"({"assets": [{"name": "Tri", "kind": "model", "file": "Model/Tri.glb"},
                                         {"name": "t", "kind": "text", "file": "t.txt"}]})");
    zip.Add("Model/Tri.glb", c.glb.Bytes());
    zip.Add("t.txt", "x");
    ASSERT_TRUE(zip.Write(file));
    Errors errors;
    auto bundle = Bundle::Open(file);
    auto root = bundle->Load<SceneObject>("Tri");
    // The rest of the bundle is there either way.
    EXPECT_TRUE(bundle->Load<TextAsset>("t"));
    // A refused model is a null root plus a message that gives the bundle's path, the entry inside
    // it and then the reason.
    if (!c.child) {
      EXPECT_FALSE(root);
      // This can fail because nothing was logged at all, so the list is checked for being empty
      // before its first text is printed.
      EXPECT_TRUE(errors.Mentions("Cannot read the model " + file.string() + ":Model/Tri.glb: "))
          << (errors.texts.empty() ? "" : errors.texts.front());
      EXPECT_TRUE(errors.Mentions(c.says)) << (errors.texts.empty() ? "" : errors.texts.front());
      continue;
    }
    ASSERT_TRUE(root);
    // The text after << is evaluated only when the check fails, and then at least one message
    // exists, so front() has something to return.
    EXPECT_EQ(errors.count, 0) << errors.texts.front();
    EXPECT_TRUE(root->FindDeep(c.child));
    // Parts of a model are addressed as the asset's name, the kind of part and the part's own
    // name.
    auto mesh = bundle->Load<MeshAsset>("Tri/mesh/三角");
    // The model without a BIN chunk has no mesh, so a null result stands for 0 vertices.
    EXPECT_EQ(mesh ? mesh->positions.size() : 0u, c.vertices);
  }
  fs::remove_all(dir);
}

// --- the shipped content -------------------------------------------------------

TEST(ShippedContent, EveryTemplateHasTheChildrenItsUsersFind) {
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  struct Case {
    std::string file;  // built-in path, or plugins/<folder>/<Name>
    // Paths handed to Find, starting below the root. Renaming or moving one of these objects in a
    // template means updating both this list and the code that looks it up.
    std::vector<std::string> children;
  };
  const std::vector<Case> cases = {
      {"Prefabs/Loading", {"Panel/info", "Panel/Slider"}},
      {"Prefabs/LoadingPK", {"panel", "panel2", "quit"}},
      {"Prefabs/GameFooter", {"singlePanel", "doublePanel"}},
      {"Prefabs/GameOverView", {"Panel/bg/title", "Panel/bnts/report", "Panel/bnts/quit"}},
      {"Prefabs/GamePkOverView", {"Panel/bg/self", "Panel/bg/opponent", "Panel/bnts/report", "Panel/bnts/quit"}},
      {"Prefabs/ReportView", {"Panel/ScrollView/close", "Panel/ScrollView/Viewport/Content/Image"}},
      {"Prefabs/FeedbackView", {"view/close", "view/submit"}},
      {"Prefabs/SettingView",
       {"view/div/item/ToggleGroup/Toggle1", "view/div/item/ToggleGroup/Toggle2", "view/div/item/ToggleGroup/Toggle3",
        "view/close"}},
      {"Prefabs/ColorView", {"view/close"}},
      {"Prefabs/ColorPicker", {"view/hueSlider", "view/svPanel/svHandle", "view/colorPreview"}},
      {"Prefabs/HandColorPicker", {"view/hueSlider", "view/svPanel/svHandle", "view/colorPreview"}},
      {"Prefabs/MarqueeColorPicker", {"view/hueSlider", "view/svPanel/svHandle", "view/colorPreview"}},
      {"Prefabs/ExpError", {"panel/close"}},
      {"toast/toast", {"text"}},
      {"toast/mask", {"text"}},
      {"toast/loading", {"loading/text"}},
      {"toast/dialog", {"dialog/text", "dialog/bnts/affirm", "dialog/bnts/cancel"}},
      {"plugins/blackboard/BlackBoard", {"bg/ScrollView/Viewport/Content/text", "bg/continue"}},
      {"plugins/blackboardhold/BlackBoardHold", {"bg/ScrollView/Viewport/Content/text"}},
      {"plugins/chartlet/Chartlet", {"img"}},
      {"plugins/continue/Continue", {"bg", "imgs", "continue"}},
      {"plugins/experimenttitle/ExperimentTitle",
       {"bg/title", "left/report", "left/feedback", "left/schedule/time", "left/schedule/progress", "right/setting",
        "right/color", "right/quit", "right/voice"}},
      {"plugins/feature/Feature", {"imgs"}},
      {"plugins/hint/Hint", {"text"}},
      {"plugins/marquee/Marquee",
       {"danxuan", "duoxuan", "PmList/Item1/text", "PmList/Item1/hint", "PmList/Item5/text", "PmList/Item5/hint"}},
      {"plugins/modellabel/ModelLabel", {"info", "info/bg/text"}},
      {"plugins/overexperiment/OverExperiment", {"bg/over"}},
      {"plugins/record/Record", {"view", "view/content", "view/close", "Button"}},
      {"plugins/startexperiment/StartExperiment", {"bg/start"}},
      {"plugins/tip/Tip", {"position/positionTip", "click", "target", "target/targetTip"}},
      {"plugins/viewui/ViewUi",
       {"ToggleGroup", "ToggleGroup/RecoverButton", "ToggleGroup/RotateToggle", "ToggleGroup/MoveToggle"}},
      {"plugins/yellowboard/YellowBoard", {"bg/text"}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<const SceneObject> tree;
    // rfind with position 0 can match only at the very start, so this is a prefix test. Plugin
    // templates lie outside the resources root and are read as files: plugins/hint/Hint becomes
    // content/plugins/hint/Hint.json.
    if (c.file.rfind("plugins/", 0) == 0) {
      auto text = ReadWholeFile(fs::path(LAB_SOURCE_DIR) / "content" / (c.file + ".json"));
      ASSERT_TRUE(text) << c.file;
      tree = ReadTemplateText(*text, c.file, nullptr);
    } else {
      tree = Resources::Load<SceneObject>(c.file);
    }
    // A missing template ends the test, since the tree is used next; missing children are reported
    // one by one.
    ASSERT_TRUE(tree) << c.file;
    for (const auto& child : c.children) EXPECT_TRUE(tree->Find(child)) << c.file << ": " << child;
  }
  auto glow = Resources::Load<MaterialAsset>("Materials/发光");
  ASSERT_TRUE(glow);
  // Both colours must be set on the material; loading it is not enough.
  EXPECT_TRUE(glow->GetColor("_color"));
  EXPECT_TRUE(glow->GetColor("_color2"));
  for (const char* m : {"Materials/transparent", "Materials/RedMaterial", "Materials/line", "Materials/CircularImage"})
    EXPECT_TRUE(Resources::Load<MaterialAsset>(m)) << m;
  EXPECT_TRUE(Resources::Load<TextAsset>("7_Bio_21"));
}

// The packed sample experiment, when the content has been built.
TEST(ShippedContent, TheSampleExperimentBundleHoldsItsModelClipsAndAssets) {
  fs::path ab = fs::path(LAB_BINARY_DIR) / "content-root/win/experiments/physics/simplecircuit/simplecircuit.ab";
  // Bundle::Open gives an empty bundle for a missing file, so without this check an unbuilt tree
  // would show up as a failure and not as a skip.
  if (!fs::exists(ab)) GTEST_SKIP() << "content not built";
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  auto bundle = Bundle::Open(ab);
  auto root = bundle->Load<SceneObject>("SimpleCircuit");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->FindDeep("桌子"));
  // Clips are looked up by kind and name without being loaded.
  for (const char* clip : {"开关闭合", "灯泡发光", "电池放入"})
    EXPECT_TRUE(bundle->Contains(AssetKind::Clip, std::string("SimpleCircuitModel/clip/") + clip)) << clip;
  // The type asked for selects the kind of asset, so these lines check the kind as well as the
  // name.
  EXPECT_TRUE(bundle->Load<SpriteAsset>("电路图"));
  EXPECT_TRUE(bundle->Load<SpriteAsset>("report"));
  EXPECT_TRUE(bundle->Load<AudioAsset>("开关"));
  EXPECT_TRUE(bundle->Load<TextAsset>("电流"));
  EXPECT_TRUE(bundle->Load<SceneObject>("电流表"));
  auto table = bundle->Load<MeshAsset>("SimpleCircuitModel/mesh/桌子");
  ASSERT_TRUE(table);
  // A mesh that loads but has no triangles would pass the check above, so the indices are checked
  // too.
  EXPECT_GT(table->indices.size(), 0u);
}

}  // namespace
}  // namespace lab

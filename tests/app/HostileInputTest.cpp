// Hostile input through the real labplayer, headless: deeply nested JSON in
// every file the player reads, oversized scripts and archive entries, a
// glTF model nested far too deep, wrong types in the script, numbers out of
// range, paths that climb out of the data folder and input timelines with
// many touches. Each run must end normally (no crash, no hang) with a clear
// error line naming the file and the fault.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";

std::string Nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// --- a zip written by hand, so that an entry can expand to 500 MB ----------

struct ZipEntry {
  std::string name;
  std::string data;         // stored as given (deflated), or
  std::uint64_t zeros = 0;  // this many zero bytes, deflated without ever being held
};

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& in, int flush) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A zip whose entries are deflated; an entry of `zeros` is one megabyte of
// zeros deflated with a full flush (a self-contained block run), repeated.
void WriteZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  std::string file, central;
  for (const ZipEntry& e : entries) {
    std::string packed;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (e.zeros) {
      const std::string mb(1 << 20, '\0');
      const std::string block = RawDeflate(mb, Z_FULL_FLUSH);
      const uLong mbCrc = crc32(0, reinterpret_cast<const Bytef*>(mb.data()), static_cast<uInt>(mb.size()));
      for (std::uint64_t done = 0; done < e.zeros; done += mb.size()) {
        packed += block;
        crc = static_cast<std::uint32_t>(crc32_combine(crc, mbCrc, static_cast<z_off_t>(mb.size())));
      }
      packed += RawDeflate("", Z_FINISH);  // the final (empty) block
      size = e.zeros;
    } else {
      packed = RawDeflate(e.data, Z_FINISH);
      crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
      size = e.data.size();
    }
    const auto offset = static_cast<std::uint32_t>(file.size());
    auto header = [&](std::string& s, bool centralHeader) {
      Put32(s, centralHeader ? 0x02014b50 : 0x04034b50);
      if (centralHeader) Put16(s, 20);
      Put16(s, 20);
      Put16(s, 0);
      Put16(s, 8);  // deflate
      Put16(s, 0);
      Put16(s, 33);  // 1980-01-01
      Put32(s, crc);
      Put32(s, static_cast<std::uint32_t>(packed.size()));
      Put32(s, static_cast<std::uint32_t>(size));
      Put16(s, static_cast<unsigned>(e.name.size()));
      Put16(s, 0);
      if (centralHeader) {
        Put16(s, 0);
        Put16(s, 0);
        Put16(s, 0);
        Put32(s, 0);
        Put32(s, offset);
      }
      s += e.name;
    };
    header(file, false);
    file += packed;
    header(central, true);
  }
  const auto centralAt = static_cast<std::uint32_t>(file.size());
  file += central;
  Put32(file, 0x06054b50);
  Put16(file, 0);
  Put16(file, 0);
  Put16(file, static_cast<unsigned>(entries.size()));
  Put16(file, static_cast<unsigned>(entries.size()));
  Put32(file, static_cast<std::uint32_t>(central.size()));
  Put32(file, centralAt);
  Put16(file, 0);
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(lab::WriteFileAtomically(path, file));
}

// --- runs ------------------------------------------------------------------

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_hostile_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
  }
  void TearDown() override { fs::remove_all(dir); }

  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(lab::WriteFileAtomically(path, text));
  }

  std::string LaunchArg(const std::string& exePath) {
    const lab::Json launch = {{"exePath", exePath},
                              {"userInfo", {{"id", 5}, {"username", "学生"}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "hostile"}}}};
    return "unity" + lab::Base64Encode(launch.dump());
  }

  // One headless run; the log's lines. `extra` goes before the launch text.
  std::vector<std::string> Play(const std::vector<std::string>& extra, const std::string& launchArg, int frames = 60) {
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     std::to_string(frames),
                                     "--data-dir",
                                     (dir / "data").string(),
                                     "--log-file",
                                     (dir / "log.txt").string(),
                                     "--resources",
                                     std::string(LAB_SOURCE_DIR) + "/content/resources"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!launchArg.empty()) args.push_back(launchArg);
    fs::remove(dir / "log.txt");
    run = RunPlayer(args);
    // A normal exit: a finished run (0) or one whose start-up stopped (3),
    // never a crash.
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status << run.output;
    return Lines(dir / "log.txt");
  }
  std::vector<std::string> PlayScript(const std::string& scriptText, int frames = 60) {
    Write(dir / "script.json", scriptText);
    return Play({}, LaunchArg((dir / "script.json").string()), frames);
  }

  // The packed sample content in the data folder, as the bundle update
  // would leave it; its script as JSON.
  lab::Json SampleContent() {
    fs::copy(kContentRoot / "win", dir / "data/win", fs::copy_options::recursive | fs::copy_options::skip_existing);
    return lab::ParseJsonOrThrow(lab::ReadWholeFile(kContentRoot / "scripts/simple_circuit.json").value());
  }

  static bool Has(const std::vector<std::string>& log, const std::string& text) {
    for (const auto& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string All(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& line : log) out += line + "\n";
    return out;
  }

  fs::path dir;
  RunResult run;
};

TEST_F(HostileInput, DeeplyNestedScriptMembersStopStartUpWithTheDepth) {
  // About 90,000 arrays deep (180 KB): enough to overflow the stack in a
  // recursive copy or destruction, wherever it sits in the script.
  const std::string deep = Nested(90000);
  const std::string cases[] = {
      R"({"name": "E", "ab": "e", "abPath": "x", "extra": )" + deep + "}",
      R"({"name": "E", "ab": "e", "abPath": "x", "steps": )" + deep + "}",
      R"({"name": "E", "ab": )" + deep + R"(, "abPath": "x"})",
      R"({"name": "E", "ab": "e", "abPath": "x", "steps": [{"hint": )" + deep + "}]}",
  };
  for (const std::string& text : cases) {
    auto log = PlayScript(text);
    EXPECT_TRUE(Has(log, "[E] 读取或解析 JSON 时出错: JSON nesting deeper than 256 levels (at byte ")) << All(log);
    EXPECT_TRUE(Has(log, "at Boot.LoadJsonFromFile(" + (dir / "script.json").string() + ")")) << All(log);
  }
}

TEST_F(HostileInput, DeepLaunchTextSettingsAndPreferencesAreRefused) {
  // The launch object, through its Base64 text (40,000 deep still fits a
  // command-line argument).
  const std::string launch = R"({"exePath": "x", "userInfo": )" + Nested(40000) + "}";
  auto log = Play({}, "unity" + lab::Base64Encode(launch));
  EXPECT_TRUE(Has(log, "解析失败: The launch text is not valid JSON: JSON nesting deeper than 256 levels")) << All(log);

  // A settings file: a usage error naming the file, not a crash.
  Write(dir / "settings.json", R"({"apiUrl": )" + Nested(90000) + "}");
  RunResult settings = RunPlayer({"--headless", "--frames", "1", "--settings", (dir / "settings.json").string()});
  EXPECT_EQ(settings.status, 2) << settings.output;
  EXPECT_NE(settings.output.find("bad settings file " + (dir / "settings.json").string() +
                                 ": JSON nesting deeper than 256 levels"),
            std::string::npos)
      << settings.output;

  // A preference value nested 100,000 deep: every start reads the store
  // (the stored colours), warns and goes on; the next start too.
  lab::Json script = SampleContent();
  Write(dir / "data/prefs.json", R"({"cameraColor": )" + Nested(100000) + "}");
  for (int start = 0; start < 2; ++start) {
    log = PlayScript(script.dump());
    EXPECT_TRUE(Has(log, "Preference store " + (dir / "data/prefs.json").string() +
                             " is unreadable and was treated as empty: JSON nesting deeper than 256 levels"))
        << All(log);
    EXPECT_TRUE(Has(log, "[I] 开始初始化")) << All(log);
  }
}

TEST_F(HostileInput, WrongTypesInTheBundleListAreNamedByTheirPointer) {
  struct Case {
    std::string script;
    std::string line;
  };
  const Case cases[] = {
      {R"({"plugInsABs": [[1]]})", R"(/plugInsABs/0: expected an object with "ab")"},
      {R"({"ab": null})", "/ab: expected a string"},
      {R"({"plugInsABs": [{"ab": "x", "abPath": {"a": 1}}]})", "/plugInsABs/0/abPath: expected a string"},
      {R"({"plugInsABs": {"ab": "x"}})", "/plugInsABs: expected an array"},
      {R"({"steps": [{}, 3]})", "/steps/1: expected an object"},
  };
  for (const Case& c : cases) {
    auto log = PlayScript(c.script);
    EXPECT_TRUE(Has(log, "[E] 读取或解析 JSON 时出错: " + c.line)) << c.script << "\n" << All(log);
    EXPECT_FALSE(Has(log, "Unobserved task failure")) << All(log);
    EXPECT_FALSE(Has(log, "加载：")) << "start-up stops before the loader";
  }
}

TEST_F(HostileInput, ABundlePathThatClimbsOutIsRefusedBeforeItIsLookedUp) {
  // The file exists outside the data folder: refused all the same, by the
  // path alone.
  Write(dir / "outside.ab", "not looked at");
  auto log = PlayScript(R"({"name": "E", "ab": "../../outside", "abPath": "x", "plugInsABs": []})");
  // The content server has no experiment "x": the update stops before the
  // loader would resolve the bundle's path.
  EXPECT_TRUE(Has(log, "[E] ❌ 下载失败: ")) << All(log);
  EXPECT_FALSE(Has(log, "加载：")) << All(log);
}

TEST_F(HostileInput, OversizedScriptsAreRefusedBeforeTheyAreRead) {
  // 200 MB of many small steps: refused by its size; the run is as quick as
  // any other (a sparse file: nothing needs writing either).
  const std::string head = R"({"name": "E", "ab": "e", "abPath": "x", "steps": [{"hint": {"text": "x"}})";
  Write(dir / "script.json", head);
  fs::resize_file(dir / "script.json", 200ull << 20);
  auto log = Play({}, LaunchArg((dir / "script.json").string()));
  EXPECT_TRUE(Has(log, "[E] 读取或解析 JSON 时出错: " + (dir / "script.json").string() +
                           " is 209715200 bytes, over the limit of 16777216 bytes"))
      << All(log);
}

TEST_F(HostileInput, ArchiveEntriesThatExpandTooFarAreNotInflated) {
  lab::Json script = SampleContent();
  const fs::path bundle =
      dir / "data/win" / script["abPath"].get<std::string>() / (script["ab"].get<std::string>() + ".ab");
  // The experiment's own bundle: an index that expands to 500 MB.
  WriteZip(bundle, {{"index.json", "", 500ull << 20}});
  auto log = PlayScript(script.dump());
  EXPECT_TRUE(Has(log, "Refused the entry \"index.json\" of " + bundle.string() +
                           ": 524288000 bytes is over the limit of 16777216 bytes"))
      << All(log);
  EXPECT_TRUE(Has(log, "The bundle " + bundle.string() + " has no readable index.json; it is opened empty"));
  EXPECT_TRUE(Has(log, "Start-up: building the experiment failed: the experiment template")) << All(log);

  // A sound that expands to 500 MB beside a good index: that entry alone
  // is refused (over the 64 MB of any entry) and the bundle opens.
  const lab::Json index = {{"assets",
                            {{{"name", "SimpleCircuit"}, {"kind", "template"}, {"file", "t.json"}},
                             {{"name", "boom"}, {"kind", "audio"}, {"file", "boom.wav"}}}}};
  WriteZip(bundle, {{"index.json", index.dump()},
                    {"t.json", R"({"format": 1, "name": "SimpleCircuit"})"},
                    {"boom.wav", "", 500ull << 20}});
  log = PlayScript(script.dump());
  EXPECT_TRUE(Has(log, "Refused the entry \"boom.wav\" of " + bundle.string() +
                           ": 524288000 bytes is over the limit of 67108864 bytes"))
      << All(log);
  EXPECT_TRUE(Has(log, "[I] 开始初始化")) << All(log);
}

TEST_F(HostileInput, BadModelsAndNumbersInABundleAreErrorLines) {
  lab::Json script = SampleContent();
  const fs::path bundle =
      dir / "data/win" / script["abPath"].get<std::string>() / (script["ab"].get<std::string>() + ".ab");
  // A glTF model nested 20,000 levels deep (40 KB) in an otherwise valid
  // bundle, read on a bundle worker; a template with a font size of 1e40.
  const std::string model = R"({"asset": {"version": "2.0"}, "extras": )" + Nested(20000) + "}";
  const std::string templ =
      R"({"format": 1, "name": "SimpleCircuit", "children": [{"name": "Label", "rectTransform": {},
          "components": [{"type": "Text", "text": "x", "fontSize": 1e40}]}]})";
  const lab::Json index = {{"assets",
                            {{{"name", "SimpleCircuit"}, {"kind", "template"}, {"file", "t.json"}},
                             {{"name", "Deep"}, {"kind", "model"}, {"file", "Model/deep.gltf"}}}}};
  WriteZip(bundle, {{"index.json", index.dump()}, {"t.json", templ}, {"Model/deep.gltf", model}});
  auto log = PlayScript(script.dump());
  EXPECT_TRUE(Has(log, "[E] Cannot read the model " + bundle.string() +
                           ":Model/deep.gltf: JSON nesting deeper than 256 levels (at byte "))
      << All(log);
  EXPECT_TRUE(Has(log, "/children/0/components/0/fontSize: the number 1e+40 is out of range; the default is kept"))
      << All(log);
  EXPECT_TRUE(Has(log, "[I] 开始初始化")) << "the experiment is built all the same\n" << All(log);
}

TEST_F(HostileInput, ManyTouchesInATimelineFinish) {
  // 20,000 fingers going down over 50 frames and staying down: every frame
  // holds hundreds to thousands of touches.
  lab::Json events = lab::Json::array();
  for (int i = 0; i < 20000; ++i)
    events.push_back({{"frame", i / 400}, {"type", "touchDown"}, {"finger", i}, {"x", 10 + i % 1000}, {"y", 300}});
  Write(dir / "touches.json", lab::Json{{"events", events}}.dump());
  lab::Json script = SampleContent();
  Write(dir / "script.json", script.dump());
  auto log = Play({"--input", (dir / "touches.json").string()}, LaunchArg((dir / "script.json").string()), 60);
  EXPECT_TRUE(Has(log, "[I] 开始初始化")) << All(log);
}

}  // namespace

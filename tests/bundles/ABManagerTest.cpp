// The bundle update against real servers: nginx serving a content folder the
// test writes, and a small raw socket server for the faults nginx will not
// make (a connection cut in the middle of a file).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bundles/ABManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/GameDataManager.h"
#include "support/LogCapture.h"
#include "support/NginxServer.h"

namespace lab {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::NginxServer;

// Missing parent folders are made first because ofstream doesn't create them. The temporary stream
// closes at the end of its statement, so the bytes are on disk when the function returns, and an
// existing file is truncated, not appended to.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be read gives "", so comparing the result with non-empty bytes also proves
// that the file exists.
std::string Read(const fs::path& path) { return ReadWholeFile(path).value_or(""); }

// A content server folder: <root>/win/... as the packer leaves it.
class ContentFolder {
 public:
  // Building a ContentFolder on a root wipes what was there. The fault test relies on this to
  // start each of its cases from an empty server folder.
  explicit ContentFolder(fs::path root) : root_(std::move(root)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "win");
  }
  // A plugin with one main bundle holding `bytes`; its version is the
  // bundle's MD5 unless given.
  void Plugin(const std::string& ab, const std::string& bytes, std::string version = {}, std::string claimedMd5 = {},
              std::int64_t claimedSize = -1) {
    // The path is relative to the platform folder, and the same string serves as the file's place
    // on disk and as the bundle name in the manifest. For "hint" it is
    // "exp_plugins/ui/hint/hint.ab".
    std::string name = "exp_plugins/ui/" + ab + "/" + ab + ".ab";
    WriteFile(root_ / "win" / name, bytes);
    VersionManifest m;
    m.name = ab + ".ab";
    // With the default, new bytes bring a new version by themselves. A fixed version such as "v1"
    // lets a test change the claims or the bytes while the version stays the same.
    m.version = version.empty() ? Md5Hex(bytes) : version;
    m.buildTime = "2026-12-01 10:00:00";
    m.platform = "win";
    // A negative claimedSize and an empty claimedMd5 each stand for the true value, so one claim
    // can be falsified while the other stays right. "board bytes" is 11 bytes long, and passing
    // 999 promises more than the server can deliver.
    m.bundles.push_back({name, claimedSize >= 0 ? claimedSize : static_cast<std::int64_t>(bytes.size()),
                         claimedMd5.empty() ? Md5Hex(bytes) : claimedMd5});
    // The index gathers one entry per plugin over successive calls, keyed with the suffix
    // ("hint.ab"). A second call for the same plugin replaces its entry, and the whole index file
    // is written again each time.
    index_[m.name] = m.ToJson();
    WriteFile(root_ / "win/exp_plugins/ui/plugins_version.json", index_.dump());
  }
  // Puts a hand-made manifest into the index as it stands, with no bundle file behind it and no
  // check of its members, so a test can publish one that Plugin() would not produce.
  void PluginManifest(const std::string& key, lab::Json manifest) {
    index_[key] = std::move(manifest);
    WriteFile(root_ / "win/exp_plugins/ui/plugins_version.json", index_.dump());
  }
  // The experiment has a version.json of its own beside the bundle and takes no part in the plugin
  // index. The fixed e1 path must agree with the "abPath" that Script() gives.
  void Experiment(const std::string& bytes, std::string version = {}) {
    std::string name = "experiments/e1/e1.ab";
    WriteFile(root_ / "win" / name, bytes);
    VersionManifest m;
    m.name = "e1.ab";
    m.version = version.empty() ? Md5Hex(bytes) : version;
    m.buildTime = "2026-12-01 10:00:00";
    m.platform = "win";
    m.bundles.push_back({name, static_cast<std::int64_t>(bytes.size()), Md5Hex(bytes)});
    WriteFile(root_ / "win/experiments/e1/version.json", m.ToJson().dump());
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
  lab::Json index_ = lab::Json::object();
};

// Builds the experiment description that InitABAsync takes. "plugInsABs" is set to an array before
// the loop, so an empty plugin list gives [] and not a missing member.
lab::Json Script(std::vector<std::string> plugins) {
  lab::Json s = {{"name", "E1"}, {"ab", "e1"}, {"abPath", "experiments/e1"}};
  s["plugInsABs"] = lab::Json::array();
  for (const auto& p : plugins) s["plugInsABs"].push_back({{"name", p}, {"ab", p}, {"abPath", "exp_plugins/ui/" + p}});
  return s;
}

class ABManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's folders.
    base = fs::temp_directory_path() / ("abmanager-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(base);
    dataDir = base / "data";
    fs::create_directories(dataDir);
    Paths::SetPersistentDataPath(dataDir.string());
    Config::platform = ResourceType::localAB;
    // The downloads go through the real curl client, so time-outs and cut connections are met as
    // they occur on a socket.
    HttpClient::SetCurrent(MakeCurlHttpClient());
    content = std::make_unique<ContentFolder>(base / "server");
  }
  void TearDown() override {
    // The client, the platform mode and the time-out are shared by the whole process, and single
    // tests change the last two. Resetting them here, even after a failed ASSERT, keeps one test
    // from altering the next.
    HttpClient::SetCurrent(nullptr);
    Config::platform = ResourceType::localAB;
    ABManager::fileTimeoutSeconds = 30;
    fs::remove_all(base);
  }

  // One start of the update in a fresh engine, as start-up runs it; true
  // when the continuation was called.
  bool Start(const lab::Json& script, const std::string& url, int maxFrames = 600) {
    // The engine lives only for this call, so a second Start shares nothing with the first through
    // the scene. What the tests check afterwards is copied into the fixture before the engine
    // goes.
    Engine engine{{.deterministic = true}};
    Config::contentBaseUrl = url;
    // The object names and their nesting stand in for the loading screen that the update reports
    // to. Renaming one here would leave label or sliderValue at its initial value.
    SceneObject* exp = engine.GetScene().CreateObject("Exp");
    SceneObject* panel = exp->CreateChild("Loading(Clone)")->CreateChild("Panel");
    Text* info = panel->CreateChild("info")->AddComponent<Text>();
    Slider* slider = panel->CreateChild("Slider")->AddComponent<Slider>();
    slider->SetMaxValue(100);
    bool done = false;
    ABManager* manager = ABManager::Instance();
    // The continuation writes to a local by reference. The task is declared after done and the
    // engine, so it is destroyed before both of them.
    Task<void> task = manager->InitABAsync(script, [&] { done = true; });
    // Ends on the first of three events: the continuation ran, the manager gave up, or the frames
    // ran out. A false result therefore covers both failure and no answer in time; the failed
    // member tells them apart.
    for (int i = 0; i < maxFrames && !done && !manager->failed; ++i) engine.Step();
    label = info->text();
    sliderValue = slider->value();
    failed = manager->failed;
    return done;
  }

  // Searches everything logged since the test began or last cleared log.lines. A test with several
  // starts has to clear the lines where an earlier start could have logged the same text.
  bool Logged(const std::string& part) const {
    for (const auto& l : log.lines)
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }

  // Maps a bundle or manifest name to its place in the local cache, which has the same layout
  // under "win" as the server folder.
  fs::path Data(const std::string& rel) const { return dataDir / "win" / rel; }

  LogCapture log;
  fs::path base, dataDir;
  std::unique_ptr<ContentFolder> content;
  std::string label;
  float sliderValue = 0;
  bool failed = false;
};

TEST_F(ABManagerTest, FirstStartDownloadsEverythingAndASecondStartOnlyChecks) {
  content->Plugin("blackboard", "board bytes");
  content->Plugin("hint", "hint bytes");
  content->Experiment("experiment bytes");
  NginxServer server(content->Root());
  ASSERT_TRUE(server.Running());

  ASSERT_TRUE(Start(Script({"blackboard", "hint"}), server.Url()));
  EXPECT_EQ(Read(Data("exp_plugins/ui/blackboard/blackboard.ab")), "board bytes");
  EXPECT_EQ(Read(Data("experiments/e1/e1.ab")), "experiment bytes");
  EXPECT_EQ(label, "资源下载完成");
  EXPECT_EQ(sliderValue, 100);
  // The manifests as written: compact, members in order.
  EXPECT_EQ(Read(Data("exp_plugins/ui/hint/version.json")),
            ParseJsonOrThrow(Read(content->Root() / "win/exp_plugins/ui/plugins_version.json"))["hint.ab"].dump());
  // Both sides are parsed and dumped again, so this compares content and not layout. The
  // experiment's manifest below is compared byte for byte.
  EXPECT_EQ(ParseJsonOrThrow(Read(Data("exp_plugins/ui/plugins_version.json"))).dump(),
            ParseJsonOrThrow(Read(content->Root() / "win/exp_plugins/ui/plugins_version.json")).dump());
  EXPECT_EQ(Read(Data("experiments/e1/version.json")), Read(content->Root() / "win/experiments/e1/version.json"));
  EXPECT_TRUE(Logged("需要更新的数量：2"));
  const int firstRequests = server.RequestCount();
  // One request for the plugin index, one for each of the two plugin bundles, and two for the
  // experiment's manifest and bundle: 1 + 2 + 2 = 5. The plugins' own version.json files come out
  // of the index and cost no request.
  EXPECT_EQ(firstRequests, 5);

  log.lines.clear();
  // The struct is zeroed, so a missing file would give inode 0. The content check above has
  // already shown that the file is there.
  const auto indexFile = [&] {
    struct stat st {};
    ::stat(Data("exp_plugins/ui/plugins_version.json").c_str(), &st);
    return st.st_ino;
  };
  const auto indexBefore = indexFile();
  ASSERT_TRUE(Start(Script({"blackboard", "hint"}), server.Url()));
  EXPECT_EQ(label, "资源加载中");
  EXPECT_EQ(sliderValue, 100);
  EXPECT_TRUE(Logged("需要更新的数量：0"));
  EXPECT_TRUE(Logged("✅ 当前已是最新版本"));
  // Only the plugin index and the experiment's manifest.
  EXPECT_EQ(server.RequestCount() - firstRequests, 2);
  // The index already held what the start would write: left as it was
  // (a file rewritten through its temporary copy gets a new inode).
  EXPECT_EQ(indexFile(), indexBefore);
}

TEST_F(ABManagerTest, AChangedVersionClearsAndRefillsADeletedFolderIsFetchedWithoutClearing) {
  content->Plugin("blackboard", "board v1");
  content->Plugin("hint", "hint v1");
  content->Experiment("experiment v1");
  NginxServer server(content->Root());
  ASSERT_TRUE(Start(Script({"blackboard", "hint"}), server.Url()));

  // A lower version string is as much a change as a higher one.
  content->Plugin("blackboard", "board v0", "0");
  // No manifest names this file, so a download would not touch it. Its absence after the start
  // shows that the folder was emptied and not just written over.
  WriteFile(Data("exp_plugins/ui/blackboard/stale.txt"), "left over");
  // The local index still records hint at the version the server offers, so the missing folder is
  // the one thing that can cause this download.
  fs::remove_all(Data("exp_plugins/ui/hint"));
  content->Experiment("experiment v2");
  log.lines.clear();
  ASSERT_TRUE(Start(Script({"blackboard", "hint"}), server.Url()));
  EXPECT_TRUE(Logged("版本不一致：blackboard"));
  EXPECT_FALSE(fs::exists(Data("exp_plugins/ui/blackboard/stale.txt")));
  EXPECT_EQ(Read(Data("exp_plugins/ui/blackboard/blackboard.ab")), "board v0");
  EXPECT_TRUE(Logged("文件夹不存在"));
  EXPECT_FALSE(Logged("已清空文件夹: " + Data("exp_plugins/ui/hint").string()));
  EXPECT_EQ(Read(Data("exp_plugins/ui/hint/hint.ab")), "hint v1");
  EXPECT_TRUE(Logged("🔥 发现新版本，开始下载 AB 包..."));
  EXPECT_EQ(Read(Data("experiments/e1/e1.ab")), "experiment v2");
}

TEST_F(ABManagerTest, EmptyPluginListKeepsTheIndexAndModeTwoSkipsTheExperiment) {
  content->Plugin("hint", "hint bytes");
  content->Experiment("experiment bytes");
  NginxServer server(content->Root());
  ASSERT_TRUE(Start(Script({"hint"}), server.Url()));
  const std::string index = Read(Data("exp_plugins/ui/plugins_version.json"));

  ASSERT_TRUE(Start(Script({}), server.Url()));
  EXPECT_EQ(Read(Data("exp_plugins/ui/plugins_version.json")), index);

  Config::platform = ResourceType::editorAB;
  // With its folder gone the experiment would need fetching, so the unchanged request count below
  // shows that it was skipped and not merely found up to date.
  fs::remove_all(Data("experiments"));
  // The text "version.json" also occurs in "plugins_version.json", so this count takes in the
  // index as well as the experiment's manifest.
  const int before = server.RequestCount("version.json");
  const int experimentBefore = server.RequestCount("experiments/");
  ASSERT_TRUE(Start(Script({"hint"}), server.Url()));
  EXPECT_EQ(server.RequestCount("experiments/"), experimentBefore);
  EXPECT_EQ(server.RequestCount("version.json"), before + 1);  // the index only
}

TEST_F(ABManagerTest, PkModeWithPluginsToUpdateSetsLoadingStateTwo) {
  content->Plugin("hint", "hint bytes");
  content->Experiment("experiment bytes");
  NginxServer server(content->Root());
  // The test steps its own engine instead of calling Start, because the session data has to be set
  // between creating the engine and beginning the update. It builds no loading panel, so the
  // update must also complete without one.
  Engine holder{{.deterministic = true}};
  GameDataManager::Instance()->expType = "double";
  GameDataManager::Instance()->loadingState = 0;
  // -1 means that no download message has been seen yet, which keeps "never downloaded" apart from
  // a real state of 0.
  int stateWhenDownloading = -1;
  auto sub = Log::Subscribe([&](const LogMessage& m) {
    // rfind with position 0 matches only at the start of the text. The state is sampled at the
    // first such message, while the update is still running, since a check after the end could
    // miss a value that was set too late.
    if (m.text.rfind("📥 正在下载", 0) == 0 && stateWhenDownloading < 0)
      stateWhenDownloading = GameDataManager::Instance()->loadingState;
  });
  Config::contentBaseUrl = server.Url();
  bool done = false;
  ABManager::Instance()->InitABAsync(Script({"hint"}), [&] { done = true; });
  for (int i = 0; i < 600 && !done; ++i) holder.Step();
  // The subscriber refers to a local of this test, so it must be gone before the test returns.
  Log::Unsubscribe(sub);
  EXPECT_TRUE(done);
  EXPECT_EQ(stateWhenDownloading, 2);
}

// Faults on the server side: after each, nothing partial is kept, no
// manifest claims the file, the update stops on "资源下载失败", and the next
// start (with the server mended) completes.
// A manifest may give a file's MD5 in capitals: the digest is compared
// without regard to case.
TEST_F(ABManagerTest, ADigestInCapitalsIsAccepted) {
  std::string upper = Md5Hex("board bytes");
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // A digest made of digits alone would look the same in capitals, and the test would then prove
  // nothing.
  ASSERT_NE(upper, Md5Hex("board bytes"));
  content->Plugin("blackboard", "board bytes", "v1", upper);
  content->Experiment("experiment bytes");
  NginxServer server(content->Root());
  ASSERT_TRUE(server.Running());
  EXPECT_TRUE(Start(Script({"blackboard"}), server.Url()));
  EXPECT_FALSE(failed);
  EXPECT_EQ(Read(Data("exp_plugins/ui/blackboard/blackboard.ab")), "board bytes");
  EXPECT_FALSE(Logged("DigestMismatch"));

  // With the content server out of reach the cache, checked against the
  // same manifests, is whole: offline use is offered.
  Engine engine{{.deterministic = true}};
  Config::contentBaseUrl = "http://127.0.0.1:9";
  engine.GetScene().CreateObject("Exp");
  ABManager* manager = ABManager::Instance();
  // The continuation is empty because this start is expected to fail; the loop below waits for the
  // failed flag instead.
  Task<void> task = manager->InitABAsync(Script({"blackboard"}), [] {});
  for (int i = 0; i < 600 && !manager->failed; ++i) engine.Step();
  ASSERT_TRUE(manager->failed);
  for (int i = 0; i < 60; ++i) engine.Step();  // the cache is checked off the main thread
  EXPECT_TRUE(manager->cacheVerified) << manager->cacheProblem;
}

TEST_F(ABManagerTest, AWrongDigestOrAShortBodyKeepsNothingAndTheNextStartCompletes) {
  struct Case {
    const char* what;
    std::string md5;
    std::int64_t size;
  };
  // Each case breaks one claim and leaves the other true: the first has a wrong digest with the
  // real size (-1), the second the real digest (empty string) with a size of 999 for 11 bytes.
  for (const Case& c : {Case{"wrong md5", std::string(32, '0'), -1}, Case{"short body", std::string(), 999}}) {
    SCOPED_TRACE(c.what);
    // Removing the local data makes each case a first start, with no file or manifest left from
    // the case before.
    fs::remove_all(dataDir);
    content = std::make_unique<ContentFolder>(base / "server");
    content->Plugin("blackboard", "board bytes", "v1", c.md5, c.size);
    content->Experiment("experiment bytes");
    NginxServer server(content->Root());
    // The file is refused and logged; the update goes on to the experiment.
    EXPECT_TRUE(Start(Script({"blackboard"}), server.Url()));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(Logged("❌ 下载失败: exp_plugins/ui/blackboard/blackboard.ab"));
    EXPECT_EQ(Read(Data("experiments/e1/e1.ab")), "experiment bytes");
    EXPECT_FALSE(fs::exists(Data("exp_plugins/ui/blackboard/blackboard.ab")));
    EXPECT_FALSE(fs::exists(Data("exp_plugins/ui/blackboard/blackboard.ab.part")));
    EXPECT_FALSE(fs::exists(Data("exp_plugins/ui/blackboard/version.json")));
    // The local index may be absent or may merely lack the plugin; both mean that nothing claims
    // the refused file. The test for an empty result has to come before contains().
    auto index = ParseJson(Read(Data("exp_plugins/ui/plugins_version.json")));
    EXPECT_TRUE(!index || !index->contains("blackboard.ab"));

    // The version stays "v1" and only the claims are put right. Had the failed start recorded "v1"
    // locally, the next one would find the versions equal and leave the bundle missing.
    content->Plugin("blackboard", "board bytes", "v1");
    EXPECT_TRUE(Start(Script({"blackboard"}), server.Url()));
    EXPECT_EQ(Read(Data("exp_plugins/ui/blackboard/blackboard.ab")), "board bytes");
  }
}

// A server that serves the manifests (".json") of a content folder whole
// but answers every other request with a promised length it never delivers
// (the connection is cut in the middle of the body), or not at all (it
// stalls).
class CuttingServer {
 public:
  // Listens on loopback at a port the system picks, since sin_port stays 0, and reads the number
  // back with getsockname. The thread starts last, when the socket is already listening, so a
  // client may connect as soon as the constructor returns.
  CuttingServer(fs::path root, bool stall) : root_(std::move(root)), stall_(stall) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        char buf[4096];
        ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
        std::string request(buf, n > 0 ? static_cast<size_t>(n) : 0);
        // Cuts the target out of the request line: 4 skips "GET ", and the next space ends it. In
        // "GET /win/x.json HTTP/1.1" that space is at 15, so 15 - 4 = 11 characters are taken,
        // "/win/x.json".
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        if (path.size() > 5 && path.substr(path.size() - 5) == ".json") {
          // The leading slash must go, because joining an absolute path with operator/ would
          // discard root_. A file that can't be read is answered with 200 and an empty body.
          std::string body = ReadWholeFile(root_ / path.substr(1)).value_or("");
          std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
          (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          ::close(c);
        } else if (!stall_) {
          // Promises 1000 bytes, sends 100 and closes, so the client sees the connection end with
          // 900 bytes still owed.
          std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x');
          (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          ::close(c);
        } else {
          // The socket is kept open without an answer. Closing it would tell the client that the
          // transfer is over, while this case needs the client's own time-out to end it.
          held_.push_back(c);
        }
      }
    });
  }
  // The flag is set first and shutdown then wakes a thread blocked in accept, so the loop ends and
  // join can return. The held sockets are closed after the join, when the thread can no longer add
  // to them; that is why held_ needs no lock.
  ~CuttingServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  fs::path root_;
  bool stall_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

TEST_F(ABManagerTest, ACutConnectionAndAStallPastTheTimeOutFailTheFile) {
  content->Plugin("blackboard", "board bytes");
  content->Experiment("experiment bytes");
  NginxServer server(content->Root());
  // A good start fills the cache first, so that in the rounds below the plugin is up to date and
  // the experiment's bundle is the one file to fetch.
  ASSERT_TRUE(Start(Script({"blackboard"}), server.Url()));
  // The experiment changes; its files now come from a server that fails.
  content->Experiment("experiment v2");
  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stall" : "cut");
    // Serves the same folder as nginx does, so the new manifest arrives whole and announces a
    // version whose bundle can't be fetched.
    CuttingServer bad(content->Root(), stall);
    // With the usual 30 seconds the stalled round would wait that long; one second makes it fail
    // soon.
    ABManager::fileTimeoutSeconds = 1;
    // The file fails and is logged; the continuation runs (the loader then
    // finds the bundle missing), and no manifest claims the file.
    EXPECT_TRUE(Start(Script({"blackboard"}), bad.Url(), 3000));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(Logged("下载失败: experiments/e1/e1.ab"));
    // The first start did write this manifest, so its absence shows that the old claim was
    // withdrawn along with the old bundle.
    EXPECT_FALSE(fs::exists(Data("experiments/e1/version.json")));
    EXPECT_FALSE(fs::exists(Data("experiments/e1/e1.ab"))) << "nothing partial is kept";
    std::error_code ec;
    // With the error_code form a missing folder gives an empty loop and not an exception, so both
    // an empty folder and no folder pass.
    for (const auto& left : fs::directory_iterator(Data("experiments/e1"), ec))
      ADD_FAILURE() << "left in the experiment's folder: " << left.path();
  }
  ABManager::fileTimeoutSeconds = 30;
  EXPECT_TRUE(Start(Script({"blackboard"}), server.Url()));
  EXPECT_EQ(Read(Data("experiments/e1/e1.ab")), "experiment v2");
}

TEST_F(ABManagerTest, HostileNamesAndPathsAreRefusedAndNothingIsWrittenOutside) {
  content->Plugin("hint", "hint bytes");
  content->Experiment("experiment bytes");
  // The names try, in turn, climbing with "..", an absolute path, backslashes, a drive letter and
  // an empty name.
  for (const char* name : {"../../escape.ab", "/abs/escape.ab", "exp_plugins\\ui\\x.ab", "C:/x.ab", ""}) {
    SCOPED_TRACE(name);
    lab::Json evil = {{"name", "evil.ab"},
                      {"version", "1"},
                      {"bundles", lab::Json::array({{{"name", name}, {"size", 3}, {"md5", Md5Hex("bad")}}})}};
    content->PluginManifest("evil.ab", evil);
    NginxServer server(content->Root());
    lab::Json script = Script({"hint"});
    // The bad manifest sits in the index, but the script must also ask for the plugin before the
    // update has a reason to use it.
    script["plugInsABs"].push_back({{"name", "evil"}, {"ab", "evil"}, {"abPath", "exp_plugins/ui/evil"}});
    // A refused name stops the whole update and the continuation does not run, unlike a failed
    // download, after which the update goes on.
    EXPECT_FALSE(Start(script, server.Url()));
    EXPECT_TRUE(Logged("is not a relative path inside the platform folder"));
    // From data/win, "../../escape.ab" leads to the test's base folder. The next check covers a
    // climb of one level, into data itself.
    EXPECT_FALSE(fs::exists(base / "escape.ab"));
    EXPECT_FALSE(fs::exists(dataDir / "escape.ab"));
  }
  // An empty "abPath" never clears the platform folder.
  NginxServer server(content->Root());
  ASSERT_TRUE(Start(Script({"hint"}), server.Url()));
  {
    Engine engine{{.deterministic = true}};
    ABManager* manager = ABManager::Instance();
    // No update has run in this engine, so the platform is set by hand before ClearFolder is
    // called directly.
    manager->platform = "win";
    manager->ClearFolder(Data("").string());
    // This folder is shared by the plugins and holds the index; clearing it would take the hint
    // bundle checked below with it.
    manager->ClearFolder(Data("exp_plugins/ui").string());
  }
  EXPECT_TRUE(fs::exists(Data("exp_plugins/ui/hint/hint.ab")));
  EXPECT_TRUE(Logged("refused to clear"));
}

TEST_F(ABManagerTest, UnreachableIndexOrACorruptLocalFileNeverCrashes) {
  content->Plugin("hint", "hint bytes");
  content->Experiment("experiment bytes");
  // Nothing listens there.
  EXPECT_FALSE(Start(Script({"hint"}), "http://127.0.0.1:1"));
  EXPECT_EQ(label, "资源下载失败");
  EXPECT_TRUE(Logged("❌ 下载失败: "));

  NginxServer server(content->Root());
  // Both local manifests are cut-off JSON, each at the path where a start looks for its record.
  // The start has to report them and still reach its continuation.
  WriteFile(Data("exp_plugins/ui/plugins_version.json"), "{not json");
  WriteFile(Data("experiments/e1/version.json"), "[1,2");
  EXPECT_TRUE(Start(Script({"hint"}), server.Url()));
  EXPECT_TRUE(Logged("unreadable"));
}

}  // namespace
}  // namespace lab

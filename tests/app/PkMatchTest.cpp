// Two real labplayer processes (--headless --autoplay) in one match against
// one labserver: both meet in the lobby, bet, count down, play, see each
// other's progress live, and both end on the match results screen filled
// from the record the server stored. A second match ends by a surrender.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "support/LabServerProcess.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

// The built content that the fixture copies from and whose script the launch text names; SetUp
// stops the test when that script is not there.
const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
const fs::path kScript = kContentRoot / "scripts/simple_circuit.json";
// The launch text carries this as pkid and Record() looks the match up by it. The expected log
// lines below spell it out as 500 inside string literals, so a change here has to be made there as
// well.
constexpr int kMatch = 500;

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}
// The place of the first line that contains `part`, for comparing the order of two events. A
// missing text gives -1, which sorts before everything: an EXPECT_LT would pass when its left-hand
// text never came, so the tests also check that text with Has.
int IndexOf(const std::vector<std::string>& lines, const std::string& part) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// A window size, and the options that play in it and dump the scene at exit.
std::vector<std::string> SizedRun(const std::string& size, const fs::path& dump) {
  return {"--window-size", size, "--dump-scene", dump.string()};
}

// The match results screen at exit, in the dump of a run of SizedRun: the
// time label reads whole above both player cards, inside the screen's
// plate, and so do the cards' texts.
void ExpectResultsScreenLaidOut(const fs::path& dump, const std::string& size) {
  SCOPED_TRACE(size);
  const auto text = lab::ReadWholeFile(dump);
  // A failed ASSERT leaves this helper and not the test that called it, so a missing dump for one
  // player does not keep the other player's screen from being checked.
  ASSERT_TRUE(text) << dump;
  const lab::Json scene = lab::ParseJsonOrThrow(*text);
  const lab::Json* exp = Root(scene, "Exp");
  ASSERT_NE(exp, nullptr);
  const lab::Json* screen = Child(*exp, "GamePkOverView(Clone)");
  ASSERT_NE(screen, nullptr) << "no match results screen at exit";
  const lab::Json* panel = Child(*screen, "Panel");
  ASSERT_NE(panel, nullptr);
  const lab::Json* plate = Child(*panel, "bg");
  ASSERT_NE(plate, nullptr);
  struct Box {
    double x, y, w, h;
  };
  // screenRect holds x, y, width and height in this order, in window pixels from the top left, so
  // a greater y lies further down.
  auto box = [](const lab::Json& node) {
    const auto& r = node["screenRect"];
    return Box{r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
  };
  // Two boxes count as overlapping when they share more than half a pixel both across and down. A
  // box ending at x = 100 and one starting at 99.7 merely touch (100 is not above 100.2); one
  // starting at 99 overlaps, if their heights meet too.
  auto overlap = [](const Box& a, const Box& b) {
    return std::min(a.x + a.w, b.x + b.w) > std::max(a.x, b.x) + 0.5 &&
           std::min(a.y + a.h, b.y + b.h) > std::max(a.y, b.y) + 0.5;
  };
  const lab::Json* time = Child(*plate, "time");
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE((*time)["onScreen"].get<bool>());
  EXPECT_TRUE((*time)["fits"].get<bool>()) << (*time)["text"];
  const std::string shown = (*time)["text"];
  // Two fillings are accepted: "未完成" (not completed), or a duration that has both the minutes sign
  // 分 and the seconds sign 秒. Another text, such as a placeholder left in the prefab, fails.
  EXPECT_TRUE(shown == "未完成" || (shown.find("分") != std::string::npos && shown.find("秒") != std::string::npos))
      << "the time label was not filled from the record: " << shown;
  const Box timeBox = box(*time), plateBox = box(*plate);
  EXPECT_GE(timeBox.y, plateBox.y);
  // The window's size comes from the same string that was given to the player: "800x600" has its x
  // at index 3, which gives 800 and 600. The half pixel in the checks below leaves room for
  // rounding.
  const int width = std::stoi(size.substr(0, size.find('x'))), height = std::stoi(size.substr(size.find('x') + 1));
  EXPECT_LE(plateBox.x + plateBox.w, width + 0.5);
  EXPECT_LE(plateBox.y + plateBox.h, height + 0.5);
  // The footer's match strip under it: both sides in the window, clear of
  // the log console's button in the corner.
  const lab::Json* footer = Child(*exp, "GameFooter(Clone)");
  ASSERT_NE(footer, nullptr);
  const lab::Json* strip = Child(*footer, "doublePanel");
  ASSERT_NE(strip, nullptr);
  std::optional<Box> logButton;
  // A depth-first walk that keeps the first LogButton it meets. The lambda gets itself as an
  // argument because a lambda held in an auto variable cannot name itself in its own body.
  auto findButton = [&](const lab::Json& node, auto& self) -> void {
    if (node["name"] == "LogButton" && !logButton) logButton = box(node);
    for (const auto& c : node["children"]) self(c, self);
  };
  for (const auto& root : scene["roots"]) findButton(root, findButton);
  ASSERT_TRUE(logButton) << "no log console button";
  for (const char* side : {"self", "opponent"})
    for (const auto& c : (*Child(*strip, side))["children"]) {
      const Box b = box(c);
      EXPECT_GE(b.x, -0.5) << side << "/" << c["name"].get<std::string>();
      EXPECT_LE(b.x + b.w, width + 0.5) << side << "/" << c["name"].get<std::string>();
      EXPECT_FALSE(overlap(b, *logButton)) << side << "/" << c["name"].get<std::string>() << " under the log button";
    }
  for (const char* side : {"self", "opponent"}) {
    const lab::Json* card = Child(*plate, side);
    ASSERT_NE(card, nullptr) << side;
    const Box cardBox = box(*card);
    EXPECT_FALSE(overlap(timeBox, cardBox)) << "the time label sits under the card " << side;
    // Stricter than the overlap check before it: the label's bottom edge must be at or above the
    // card's top edge, so a label beside or below the card fails too.
    EXPECT_LE(timeBox.y + timeBox.h, cardBox.y) << side;
    // Children without a "fits" entry, and those not on screen, are passed over; a hidden text may
    // be too long for its box without failing the test.
    for (const auto& c : (*card)["children"])
      if (c.contains("fits") && c["onScreen"].get<bool>()) {
        EXPECT_TRUE(c["fits"].get<bool>()) << side << "/" << c["name"].get<std::string>();
      }
  }
}

// Runs one labserver for each test and lets two players meet on it. Match blocks until both
// processes have ended, so the logs, scene dumps, server requests and stored record are to be read
// after it returns.
class PkMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("lab_pk_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_regular_file(kScript)) << "the packed sample content is missing: build the lab_content target";
    // The ids and tokens are the ones the tests pass to Match and that go into the launch texts;
    // the two places have to agree.
    server = std::make_unique<LabServerProcess>(std::vector<std::string>{"--user", "7:tok-7:学生:sys/386.png:10",
                                                                         "--user", "8:tok-8:对手:sys/387.png:10",
                                                                         "--log", (dir / "server.log").string()});
    ASSERT_TRUE(server->Running());
  }
  void TearDown() override { fs::remove_all(dir); }

  // One side of the match. `opponent` is the other side's uid, `invite` is 1 for the inviter and 0
  // for the invitee, and `extra` holds options for this player alone.
  struct Player {
    int uid, opponent, invite;
    std::string token;
    std::vector<std::string> extra;
  };
  // Runs both players at once; returns each one's log lines.
  std::vector<std::vector<std::string>> Match(const std::vector<Player>& players) {
    std::vector<std::future<RunResult>> runs;
    for (const Player& p : players) {
      const fs::path data = dir / ("data" + std::to_string(p.uid));
      fs::create_directories(data);
      // A copy for each player, so that the two processes do not work in one data folder.
      fs::copy(kContentRoot / "win", data / "win", fs::copy_options::recursive);
      const lab::Json launch = {
          {"exePath", kScript.string()},
          {"userInfo",
           {{"id", p.uid},
            {"username", p.uid == 7 ? "学生" : "对手"},
            {"permission", 1},
            {"headportrait", "sys/386.png"}}},
          {"expInfo", {{"markname", "simple_circuit"}}},
          {"token", p.token},
          {"userAgent", "labplayer tests"},
          {"expType", "double"},
          {"pkUserInfo", {{"id", p.opponent}, {"username", "对方"}, {"headportrait", "sys/387.png"}}},
          {"pkid", kMatch},
          {"invite", p.invite}};
      std::vector<std::string> args = {"--headless",   "--autoplay",
                                       "--data-dir",   data.string(),
                                       "--resources",  (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                       "--log-file",   (dir / ("log" + std::to_string(p.uid) + ".txt")).string(),
                                       "--api-url",    server->ApiBase(),
                                       "--ws-url",     "ws://127.0.0.1:" + std::to_string(server->Port()),
                                       "--avatar-url", server->BaseUrl(),
                                       "--frames",     "60000"};
      // The extra options go in before the launch text, which stays the last argument.
      args.insert(args.end(), p.extra.begin(), p.extra.end());
      args.push_back("unity" + lab::Base64Encode(launch.dump()));
      // launch::async is needed: a deferred run would start at its get(), one after the other, and
      // the first player would wait in the lobby for an opponent not yet started. `args` is
      // captured by copy because it goes out of scope with this turn of the loop.
      runs.push_back(std::async(std::launch::async,
                                [args] { return RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"); }));
    }
    std::vector<std::vector<std::string>> logs;
    for (size_t i = 0; i < runs.size(); ++i) {
      const RunResult r = runs[i].get();
      // EXPECT and not ASSERT: the function returns a value, which ASSERT does not allow, and the
      // other player's result is still collected. The logs keep the order of `players`.
      EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
      logs.push_back(Lines(dir / ("log" + std::to_string(players[i].uid) + ".txt")));
    }
    return logs;
  }
  // The API requests the server recorded for `endpoint`, in arrival order,
  // with their JSON bodies parsed, and each one's place among all requests.
  struct Request {
    int at;
    lab::Json body;
  };
  std::vector<Request> Requests(const std::string& endpoint) const {
    std::vector<Request> out;
    const lab::Json all = server->Control("requests")["requests"];
    // `at` counts through the whole list, other endpoints included, so places taken from two calls
    // for different endpoints can be compared.
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i]["endpoint"] != endpoint || !all[i]["body"].is_string()) continue;
      // Parsed without exceptions: a malformed body becomes a discarded value, which is not an
      // object, so callers test is_object() before they read a field.
      out.push_back({static_cast<int>(i), lab::Json::parse(all[i]["body"].get<std::string>(), nullptr, false)});
    }
    return out;
  }
  lab::Json Record() const {
    // Held in a local because the loop walks a part of it; looping straight over a subscript of
    // the returned temporary could leave a dangling reference.
    const lab::Json all = server->Control("records");
    for (const auto& r : all["records"])
      if (r["id"] == kMatch) return r;
    // Becomes a JSON null, which the tests catch with is_object().
    return nullptr;
  }

  fs::path dir;
  std::unique_ptr<LabServerProcess> server;
};

TEST_F(PkMatch, BothMeetBetPlayAndSeeTheResultsOfTheOneWhoFinishedFirst) {
  // The invitee plays at a third of the pace: the inviter finishes first.
  // The two smallest and widest windows; the other test takes two more.
  std::vector<std::string> inviterArgs = SizedRun("800x600", dir / "scene7.json");
  std::vector<std::string> inviteeArgs = SizedRun("2560x1080", dir / "scene8.json");
  // The option's number is not the stake itself: 2 leads to a stake of 2, but 3 to a stake of 5,
  // as the messages and the record below show. Unequal stakes also reveal a mix-up of the two
  // sides.
  for (const char* a : {"--autoplay-bet", "2"}) inviterArgs.push_back(a);
  for (const char* a : {"--autoplay-bet", "3", "--autoplay-frame-ms", "8"}) inviteeArgs.push_back(a);
  const auto logs = Match({{7, 8, 1, "tok-7", inviterArgs}, {8, 7, 0, "tok-8", inviteeArgs}});
  ASSERT_EQ(logs.size(), 2u);
  const auto& inviter = logs[0];
  const auto& invitee = logs[1];
  for (const auto* log : {&inviter, &invitee}) {
    EXPECT_TRUE(Has(*log, "连接已打开"));
    EXPECT_TRUE(Has(*log, "接收到的消息: {\"type\":\"connectUnitySucceed\"}"));
    EXPECT_TRUE(Has(*log, "autoplay: click Exp/LoadingPK(Clone)/panel2/bet/Toggle"));
    EXPECT_TRUE(Has(*log, "autoplay: reached Exp/GamePkOverView(Clone)"));
    EXPECT_FALSE(Has(*log, "双方连接失败"));
    // The countdown starts the run: the start page comes after the lobby.
    EXPECT_LT(IndexOf(*log, "connectUnitySucceed"), IndexOf(*log, "StartExperiment"));
  }
  // Each saw the other's bet and live progress during its own run.
  EXPECT_TRUE(Has(inviter, "接收到的消息: {\"type\":\"sendUnityPkEgg\",\"egg\":5}"));
  EXPECT_TRUE(Has(invitee, "接收到的消息: {\"type\":\"sendUnityPkEgg\",\"egg\":2}"));
  // "d" is the uid of the player whose progress is told, so the inviter's log must hold 8 and the
  // invitee's 7.
  EXPECT_TRUE(Has(inviter, "{\"type\":\"unityPkStep\",\"d\":8,\"j\":20.0"));
  EXPECT_TRUE(Has(invitee, "{\"type\":\"unityPkStep\",\"d\":7,\"j\":20.0"));
  // The invitee was told of the inviter's completion and ended there.
  EXPECT_TRUE(Has(invitee, "接收到的消息: {\"type\":\"unityAccomplish\",\"pkId\":500}"));
  EXPECT_TRUE(Has(invitee, "autoplay: the match ended before the end page"));
  EXPECT_LT(IndexOf(invitee, "unityAccomplish"), IndexOf(invitee, "autoplay: reached Exp/GamePkOverView(Clone)"));
  // The step that ended the inviter's run was reported (100) before its
  // result, and nothing after it: the invitee saw the inviter at 100.
  EXPECT_TRUE(Has(invitee, "{\"type\":\"unityPkStep\",\"d\":7,\"j\":100.0"));
  std::vector<Request> steps;
  // Both players report to this endpoint; the uid keeps the inviter's reports, still in arrival
  // order, so back() is its last one.
  for (const Request& r : Requests("/unityPk/unityPkStep"))
    if (r.body.is_object() && r.body["uid"] == 7) steps.push_back(r);
  int result = -1;
  for (const Request& r : Requests("/experimentdetails/unityDoubleClearing"))
    if (r.body.is_object() && r.body["uid2"] == 7) result = r.at;
  ASSERT_FALSE(steps.empty());
  ASSERT_GE(result, 0) << "the inviter's result";
  EXPECT_EQ(steps.back().body["schedule"], "100");
  EXPECT_LT(steps.back().at, result) << "the last progress report goes before the result";

  const lab::Json rec = Record();
  ASSERT_TRUE(rec.is_object());
  EXPECT_EQ(rec["lodstate"], 1);
  EXPECT_EQ(rec["uid"], 7);
  EXPECT_EQ(rec["pkuid"], 8);
  EXPECT_EQ(rec["score"], 100);
  EXPECT_LT(rec["pkscore"].get<int>(), 100);
  EXPECT_EQ(rec["geteggs"], 2);
  EXPECT_EQ(rec["beteggs"], 5);
  // 2 + 5 = 7, the sum of the two stakes checked above.
  EXPECT_EQ(rec["pkgeteggs"], 7) << "the winner takes both stakes";
  // Both results screens showed that stored record.
  for (const auto* log : {&inviter, &invitee})
    EXPECT_TRUE(Has(*log, "experimentdetails/getExperimentDetailsById=====")) << "the screen fetched the record";
  ExpectResultsScreenLaidOut(dir / "scene7.json", "800x600");
  ExpectResultsScreenLaidOut(dir / "scene8.json", "2560x1080");
}

TEST_F(PkMatch, OneSurrendersAndBothSeeTheResults) {
  std::vector<std::string> inviterArgs = SizedRun("1280x720", dir / "scene7.json");
  std::vector<std::string> inviteeArgs = SizedRun("1920x1080", dir / "scene8.json");
  // The inviter must still be in its run when the surrender comes, since the checks below want
  // that message before its results screen.
  for (const char* a : {"--autoplay-frame-ms", "6"}) inviterArgs.push_back(a);
  for (const char* a : {"--autoplay-surrender-at", "40"}) inviteeArgs.push_back(a);
  const auto logs = Match({{7, 8, 1, "tok-7", inviterArgs}, {8, 7, 0, "tok-8", inviteeArgs}});
  ASSERT_EQ(logs.size(), 2u);
  // Giving up takes two clicks: the quit button in the title bar, then the dialog's confirmation.
  EXPECT_TRUE(Has(logs[1], "autoplay: click Exp/ExperimentTitle(Clone)/right/quit"));
  EXPECT_TRUE(Has(logs[1], "dialog/bnts/affirm"));
  EXPECT_TRUE(Has(logs[0], "接收到的消息: {\"type\":\"unitySurrender\",\"pkId\":500}"));
  EXPECT_LT(IndexOf(logs[0], "unitySurrender"), IndexOf(logs[0], "autoplay: reached Exp/GamePkOverView(Clone)"));
  for (const auto& log : logs) EXPECT_TRUE(Has(log, "autoplay: reached Exp/GamePkOverView(Clone)"));
  const lab::Json rec = Record();
  ASSERT_TRUE(rec.is_object());
  EXPECT_EQ(rec["lodstate"], 1);
  EXPECT_EQ(rec["pkuidexit"], 1) << "the invitee gave up";
  // The mark belongs to the side that gave up; the inviter's field stays null.
  EXPECT_TRUE(rec["uidexit"].is_null());
  ExpectResultsScreenLaidOut(dir / "scene7.json", "1280x720");
  ExpectResultsScreenLaidOut(dir / "scene8.json", "1920x1080");
}

}  // namespace
}  // namespace lab::test

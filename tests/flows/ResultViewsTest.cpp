// The results screens, the report view and the footer, instantiated from
// the shipped built-in templates with the session and run state a run
// leaves, and pressed as a user would press them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/ExperimentDataManager.h"
#include "flows/Boot.h"
#include "flows/ResultViews.h"
#include "flows/SessionServer.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"

namespace fs = std::filesystem;

namespace lab {
namespace {

// Opens the results screens, the report view and the footer from their prefabs under one "Exp"
// object and reads back what their labels, sliders, images and buttons hold. The tests write the
// session and run singletons first, then open or instantiate a view, find it again by its clone
// name or pointer, and look up its parts by path. Results screens go through OpenResultsScreen,
// while the footer and the avatar checks instantiate prefabs directly. Cases in one test share the
// same session, so each loop sets the fields it depends on again and destroys its view before the
// next case.
class ResultViewsTest : public ::testing::Test {
 protected:
  // The members below are built before this body runs, so the engine already exists when its scene
  // and the two Instance() calls are used. Registration and the resource root come here so that
  // both are in place before a test loads a prefab.
  ResultViewsTest() {
    Log::SetStderrEnabled(false);
    RegisterResultViews();
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    exp = engine.GetScene().CreateObject("Exp");
    session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->userName = "学生";
    data = ExperimentDataManager::Instance();
    // This name is what the title label of the single results screen is expected to show.
    data->Init(lab::Json::parse(R"({"experimentName": "串联电路"})"));
  }
  ~ResultViewsTest() override { Log::SetStderrEnabled(true); }

  // Looks at direct children only and returns the first living match, or nullptr. Dead objects are
  // skipped because one may still be in the child list under the same name. A null parent means
  // "Exp", so a screen pointer that is null searches there instead.
  SceneObject* ExpChild(const std::string& name, SceneObject* parent = nullptr) const {
    parent = parent ? parent : exp;
    for (size_t i = 0; i < parent->ChildCount(); ++i)
      if (parent->Child(i)->IsAlive() && parent->Child(i)->Name() == name) return parent->Child(i);
    return nullptr;
  }
  // A missing object, path or Text component gives "<no label>" instead of a crash, so a renamed
  // template node shows up as a readable mismatch in the failed comparison.
  static std::string TextAt(SceneObject* o, const std::string& path) {
    SceneObject* t = o ? o->Find(path) : nullptr;
    Text* label = t ? t->GetComponent<Text>() : nullptr;
    return label ? label->text() : "<no label>";
  }
  // Returns nullptr when the object, the path or the Button component is missing, so check the
  // result before pressing.
  static Button* ButtonAt(SceneObject* o, const std::string& path) {
    SceneObject* b = o ? o->Find(path) : nullptr;
    return b ? b->GetComponent<Button>() : nullptr;
  }

  SessionServer serverHalf;  // the session's server half, outliving the engine
  // Members are destroyed in reverse order of declaration, so the engine must stay declared after
  // serverHalf to be torn down first.
  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* exp = nullptr;
  GameDataManager* session = nullptr;
  ExperimentDataManager* data = nullptr;
};

TEST_F(ResultViewsTest, TheSingleResultsScreenShowsTimeOnlyForAFinishedRunAndTheScore) {
  struct Case {
    std::int32_t score;
    const char* clock;
    const char* time;
    const char* scoreText;
  };
  // Only a score of 100 counts as finished: 99 at 12:07 still reads 未完成, while 100 at 03:09 reads
  // 03分09秒.
  const Case cases[] = {
      {99, "12:07", "未完成", "分数：99"},
      {100, "03:09", "03分09秒", "分数：100"},
      {100, "05:23", "05分23秒", "分数：100"},
      {0, "00:00", "未完成", "分数：0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scoreText);
    session->score = c.score;
    // The session carries over from the previous case, and an end of the run that has already
    // shown its results is refused, so the flag is cleared before opening.
    session->resultsShown = false;
    data->timeText = c.clock;
    ASSERT_TRUE(session->OpenResultsScreen("Prefabs/GameOverView"));
    SceneObject* screen = ExpChild("GameOverView(Clone)");
    ASSERT_NE(screen, nullptr);
    // No frame is stepped between opening and reading, so the labels have to be filled by the time
    // OpenResultsScreen returns.
    EXPECT_EQ(TextAt(screen, "Panel/bg/time"), c.time);
    EXPECT_EQ(TextAt(screen, "Panel/bg/score"), c.scoreText);
    EXPECT_EQ(TextAt(screen, "Panel/bg/title"), "串联电路");
    EXPECT_EQ(TextAt(screen, "Panel/bg/name"), "学生");
    // A second end of the run opens nothing more.
    EXPECT_FALSE(session->OpenResultsScreen("Prefabs/GameOverView"));
    DestroyImmediate(screen);
    EXPECT_EQ(ExpChild("GameOverView(Clone)"), nullptr);
  }
}

TEST_F(ResultViewsTest, TheReportOpensOnceClosesItselfAndQuitEndsThePlayer) {
  ASSERT_TRUE(session->OpenResultsScreen("Prefabs/GameOverView"));
  SceneObject* screen = ExpChild("GameOverView(Clone)");
  Button* report = ButtonAt(screen, "Panel/bnts/report");
  ASSERT_NE(report, nullptr);
  report->Press();
  // The second press comes before any frame has run, which is the tightest case for opening a
  // duplicate.
  report->Press();
  engine.Step();
  SceneObject* view = ExpChild("ReportView(Clone)", screen);
  ASSERT_NE(view, nullptr);
  int views = 0;
  // Counts by name without asking IsAlive, unlike ExpChild, so a duplicate that was opened and
  // then destroyed but is still listed would count too.
  for (size_t i = 0; i < screen->ChildCount(); ++i) views += screen->Child(i)->Name() == "ReportView(Clone)";
  EXPECT_EQ(views, 1);
  Button* close = ButtonAt(view, "Panel/ScrollView/close");
  ASSERT_NE(close, nullptr);
  close->Press();
  // The view is looked for only after a frame, which leaves room for a close that takes effect at
  // the end of the frame.
  engine.Step();
  EXPECT_EQ(ExpChild("ReportView(Clone)", screen), nullptr);
  report->Press();
  EXPECT_NE(ExpChild("ReportView(Clone)", screen), nullptr) << "opens again once closed";

  // Shows that opening and closing the report did not ask for the quit, so the request checked
  // below comes from the quit button.
  EXPECT_FALSE(engine.QuitRequested());
  ButtonAt(screen, "Panel/bnts/quit")->Press();
  EXPECT_TRUE(engine.QuitRequested());
}

TEST_F(ResultViewsTest, TheMatchRecordFillsBothSidesByRole) {
  session->expType = "double";
  session->pkUserInfo = lab::Json::parse(R"({"id": 8, "username": "对手", "headportrait": "b.png"})");
  // The record is laid out by role, not by who is looking. The inviter's side is score 100, stake
  // geteggs 3, gain pkgeteggs 6 and surrender uidexit; the invitee's is pkscore 40, stake beteggs
  // 2, gain pkbeteggs 0 and surrender pkuidexit.
  const lab::Json record = lab::Json::parse(R"({"score": 100, "geteggs": 3, "pkgeteggs": 6, "uidexit": 1,
      "pkscore": 40, "beteggs": 2, "pkbeteggs": 0, "pkuidexit": null, "lodstate": 1, "time": "04:30"})");
  struct Case {
    const char* name;
    std::int32_t invite;
    lab::Json patch;
    const char* time;
    const char* own[3];       // score, egg, get
    const char* opponent[3];  // the same
    bool ownMark, opponentMark;
  };
  // With invite 1 the own column takes the inviter's members, with invite 0 the two columns and
  // the surrender marks swap. The last case nulls or garbles score, geteggs, uidexit and lodstate,
  // so those places keep the template's text, while the untouched pkgeteggs still gives 获得：6.
  const Case cases[] = {
      {"inviter",
       1,
       lab::Json::object(),
       "04分30秒",
       {"得分：100", "注金：3", "获得：6"},
       {"得分：40", "注金：2", "获得：0"},
       true,
       false},
      {"invitee",
       0,
       lab::Json::object(),
       "04分30秒",
       {"得分：40", "注金：2", "获得：0"},
       {"得分：100", "注金：3", "获得：6"},
       false,
       true},
      {"not complete",
       1,
       {{"lodstate", 0}},
       "未完成",
       {"得分：100", "注金：3", "获得：6"},
       {"得分：40", "注金：2", "获得：0"},
       true,
       false},
      {"complete, no time",
       1,
       {{"time", nullptr}},
       "用时：00:00",
       {"得分：100", "注金：3", "获得：6"},
       {"得分：40", "注金：2", "获得：0"},
       true,
       false},
      {"members missing or unreadable keep the template",
       1,
       {{"score", nullptr}, {"geteggs", "x"}, {"uidexit", nullptr}, {"lodstate", nullptr}},
       "用时：00:00",
       {"得分：0", "注金：0", "获得：6"},
       {"得分：40", "注金：2", "获得：0"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->invite = c.invite;
    session->resultsShown = false;
    ASSERT_TRUE(session->OpenResultsScreen("Prefabs/GamePkOverView"));
    SceneObject* screen = ExpChild("GamePkOverView(Clone)");
    auto* view = screen->GetComponent<GamePkOverView>();
    ASSERT_NE(view, nullptr);
    // Checked before ShowRecord runs: the opponent's name comes from pkUserInfo, not from the
    // match record.
    EXPECT_EQ(TextAt(screen, "Panel/bg/opponent/name"), "对手");
    lab::Json d = record;
    // A merge patch treats null as "delete this member", so {"time": null} would drop the time.
    // The loop below puts such members back as null, because a present null is the input under
    // test.
    d.merge_patch(c.patch);
    for (const auto& [key, value] : c.patch.items())
      if (value.is_null()) d[key] = nullptr;  // kept as a null member, not removed
    view->ShowRecord(d);
    EXPECT_EQ(TextAt(screen, "Panel/bg/time"), c.time);
    const char* keys[] = {"score", "egg", "get"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(TextAt(screen, std::string("Panel/bg/self/") + keys[i]), c.own[i]);
      EXPECT_EQ(TextAt(screen, std::string("Panel/bg/opponent/") + keys[i]), c.opponent[i]);
    }
    EXPECT_EQ(screen->Find("Panel/bg/self/surrender")->ActiveSelf(), c.ownMark);
    EXPECT_EQ(screen->Find("Panel/bg/opponent/surrender")->ActiveSelf(), c.opponentMark);
    DestroyImmediate(screen);
  }
}

TEST_F(ResultViewsTest, TheFooterFollowsProgressScoreAndStakes) {
  struct Case {
    const char* expType;
    const char* shown;
    const char* hidden;
  };
  for (const Case& c : {Case{"single", "singlePanel", "doublePanel"}, Case{"double", "doublePanel", "singlePanel"}}) {
    SCOPED_TRACE(c.expType);
    session->expType = c.expType;
    session->pkUserInfo = lab::Json::parse(R"({"id": 8, "username": "对手", "headportrait": "b.png"})");
    session->isPkEgg = false;
    // 57.9 must show as 57 on both the slider and the score label: the fraction is cut off, not
    // rounded.
    session->setSchedule(57.9, 3);
    session->betEgg = 2;
    SceneObject* footer = engine.GetScene().Instantiate(*Resources::Load<SceneObject>("Prefabs/GameFooter"), exp);
    ASSERT_NE(footer->GetComponent<GameFooter>(), nullptr);
    // The footer picks its panel and takes over the session's values as frames run, so a step is
    // needed after a change before reading it.
    engine.Step();
    EXPECT_TRUE(footer->Find(c.shown)->ActiveSelf());
    EXPECT_FALSE(footer->Find(c.hidden)->ActiveSelf());
    const std::string side = std::string(c.shown) + "/self/";
    EXPECT_EQ(footer->Find(side + "progress")->GetComponent<Slider>()->value(), 57);
    EXPECT_EQ(TextAt(footer, side + "score"), "57分");
    EXPECT_EQ(TextAt(footer, side + "name"), "学生");
    if (std::string(c.expType) == "double") {
      // The colon tells who wrote the text: the footer writes a half-width one (注金:2), the
      // template has a full-width one (注金：0). The opponent's label below is recognised as
      // untouched by that difference.
      EXPECT_EQ(TextAt(footer, "doublePanel/self/betEgg"), "注金:2");
      EXPECT_EQ(TextAt(footer, "doublePanel/opponent/name"), "对手");
      // The opponent's stake is not known yet: its texts stay.
      EXPECT_EQ(TextAt(footer, "doublePanel/opponent/betEgg"), "注金：0");
      session->isPkEgg = true;
      session->pkBetEgg = 5;
      session->pkScore = 33;
      session->pkUidSchedule = 33.33;
      engine.Step();
      EXPECT_EQ(TextAt(footer, "doublePanel/opponent/betEgg"), "注金:5");
      EXPECT_EQ(TextAt(footer, "doublePanel/opponent/score"), "33分");
      EXPECT_EQ(footer->Find("doublePanel/opponent/progress")->GetComponent<Slider>()->value(), 33);
    }
    // Zero steps: no percentage, never NaN.
    session->setSchedule(std::nan(""), 0);
    engine.Step();
    // NaN equals nothing, not even itself, so comparing with 0 also rules out a NaN that slipped
    // through.
    EXPECT_EQ(session->score, 0);
    EXPECT_EQ(footer->Find(side + "progress")->GetComponent<Slider>()->value(), 0);
    DestroyImmediate(footer);
  }
}

// Every avatar place of the footer and the results screens shows the
// default picture (round, from the built-in resources) until the user's own
// arrives, and keeps it when there is no avatar server, no file name or the
// server has no such picture; a picture that arrives takes its place and is
// drawn round too.
TEST_F(ResultViewsTest, EveryAvatarShowsTheDefaultPictureUntilTheUsersOwnArrives) {
  test::LabServerProcess server{{"--log", "/dev/null"}};
  // Config is global and outlives the fixture, so the old address is kept here and put back at the
  // end for later tests.
  const std::string savedAvatars = Config::avatarBaseUrl;
  HttpClient::SetCurrent(MakeCurlHttpClient());
  // The checks below compare pointers, so they rely on the views getting this very sprite object
  // from the resources, not an equal copy.
  const std::shared_ptr<Sprite> fallback = FindSprite(Resources::Source(), "Sprites/DefaultAvatar");
  ASSERT_TRUE(fallback);
  struct Case {
    const char* what;
    std::string server;
    const char* own;
    const char* opponent;
    bool arrives;
  };
  // The first three cases fail to get a picture for different reasons and must all end with the
  // default one; only the last replaces it.
  const Case cases[] = {
      {"no avatar server", "", "a.png", "b.png", false},
      {"no file name", server.BaseUrl(), "", "", false},
      {"the server has none", server.BaseUrl(), "a.txt", "b.txt", false},
      {"the server has them", server.BaseUrl(), "sys/386.png", "b.png", true},
  };
  struct Place {
    const char* file;
    const char* head;
  };
  const Place places[] = {
      {"Prefabs/GameFooter", "singlePanel/self/head"},     {"Prefabs/GameFooter", "doublePanel/self/head"},
      {"Prefabs/GameFooter", "doublePanel/opponent/head"}, {"Prefabs/GameOverView", "Panel/bg/head"},
      {"Prefabs/GamePkOverView", "Panel/bg/self/head"},    {"Prefabs/GamePkOverView", "Panel/bg/opponent/head"},
  };
  for (const Case& c : cases) {
    Config::avatarBaseUrl = c.server;
    session->headPortrait = c.own;
    session->pkUserInfo = {{"id", 8}, {"username", "对手"}, {"headportrait", c.opponent}};
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(c.what) + ": " + place.file + " " + place.head);
      // The footer shows the panel that matches expType, so the type has to fit the place being
      // checked. The match screen's paths start with "Panel", not "double", hence the extra test
      // on the file name.
      session->expType =
          std::string(place.head).starts_with("double") || std::string(place.file) == "Prefabs/GamePkOverView"
              ? "double"
              : "single";
      SceneObject* view = engine.GetScene().Instantiate(*Resources::Load<SceneObject>(place.file), exp);
      ASSERT_NE(view, nullptr);
      Image* head = view->Find(place.head) ? view->Find(place.head)->GetComponent<Image>() : nullptr;
      ASSERT_NE(head, nullptr);
      // Read before the first step, when no reply can have been handled yet.
      EXPECT_EQ(head->sprite, fallback) << "before anything arrives";
      ASSERT_TRUE(head->material);
      EXPECT_NE(head->material->name.find("Circular"), std::string::npos) << head->material->name;
      EXPECT_EQ(head->color, Color(1, 1, 1, 1)) << "the picture is not tinted";
      // Gives a reply time to arrive. The cases without a picture wait just as long, so a late
      // replacement of the default would be noticed.
      for (int i = 0; i < 30; ++i) engine.Step();
      if (c.arrives) {
        ASSERT_TRUE(head->sprite);
        EXPECT_NE(head->sprite, fallback);
        EXPECT_EQ(head->sprite->Width(), 96) << "labserver's drawn avatar";
        EXPECT_NE(head->material->name.find("Circular"), std::string::npos);
      } else {
        EXPECT_EQ(head->sprite, fallback);
      }
      DestroyImmediate(view);
    }
  }
  HttpClient::SetCurrent(nullptr);
  Config::avatarBaseUrl = savedAvatars;
}

// The match results screen asks the server for the match record; while the
// match is not complete there it asks once more, about two seconds later.
TEST_F(ResultViewsTest, TheMatchScreenFetchesTheRecordAndAsksAgainOnceWhileItIsIncomplete) {
  // Each user is given as id, token and name; uid 7 and "tok-7" set on the session below must
  // match the first one.
  test::LabServerProcess server{{"--user", "7:tok-7:学生", "--user", "8:tok-8:对手", "--log", "/dev/null"}};
  const std::string savedApi = Config::apiBaseUrl;
  Config::apiBaseUrl = server.ApiBase();
  HttpClient::SetCurrent(MakeCurlHttpClient());
  session->uid = 7;
  session->token = "tok-7";
  session->expType = "double";
  session->invite = 1;
  session->expId = 900;
  session->pkUserInfo = lab::Json::parse(R"({"id": 8, "username": "对手", "headportrait": "b.png"})");
  serverHalf.pkUnityOk();  // the server makes the match's record on first use
  for (int i = 0; i < 5; ++i) engine.Step();
  ASSERT_TRUE(session->OpenResultsScreen("Prefabs/GamePkOverView"));
  SceneObject* screen = ExpChild("GamePkOverView(Clone)");
  auto asked = [&] {
    int n = 0;
    // The reply is held in a local because the loop refers into it; looping over a member of the
    // temporary would leave a dangling reference.
    const lab::Json all = server.Control("requests");
    for (const lab::Json& r : all["requests"])
      n += r["path"].get<std::string>().ends_with("/experimentdetails/getExperimentDetailsById");
    return n;
  };
  // Ten frames are enough for the first reply but well short of the repeat. The next 90 cover the
  // wait for the second request, and the last 150, longer than that wait, would reveal a third.
  for (int i = 0; i < 10; ++i) engine.Step();
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(TextAt(screen, "Panel/bg/time"), "未完成") << "the match is not complete on the server";
  for (int i = 0; i < 90; ++i) engine.Step();
  EXPECT_EQ(asked(), 2);
  for (int i = 0; i < 150; ++i) engine.Step();
  EXPECT_EQ(asked(), 2) << "asked again once only";
  HttpClient::SetCurrent(nullptr);
  Config::apiBaseUrl = savedApi;
}

TEST(MinutesSeconds, SplitsTheClockAtItsColon) {
  // The split follows the colon, not fixed positions, so three-digit minutes such as 100:00 work,
  // and text without a colon gives an empty string.
  EXPECT_EQ(MinutesSecondsText("03:09"), "03分09秒");
  EXPECT_EQ(MinutesSecondsText("100:00"), "100分00秒");
  EXPECT_EQ(MinutesSecondsText("0309"), "");
}

}  // namespace
}  // namespace lab

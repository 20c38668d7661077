// ApiRequest against labserver, which records every request it received:
// body members and their order, the identification headers and their
// order, failures that never call back, empty replies that call back null.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ExperimentDataManager.h"
#include "net/ApiRequest.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/EngineFixture.h"
#include "support/LabServerProcess.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

using Names = std::vector<std::string>;

// Lists members in iteration order, which shows the order sent because lab::Json keeps members as
// they were inserted instead of sorting them.
Names Keys(const lab::Json& object) {
  Names out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

class ApiRequestServerTest : public test::EngineFixture {
 protected:
  // The first user matches the uid and token that SetUp puts into the session, and its final 30 is
  // what getEggNum returns. 2077 is the second player in the pk calls.
  test::LabServerProcess server{{"--log", "/dev/null", "--user", "1042:tok-a:小明:a.png:30", "--user", "2077:tok-b"}};
  test::LogCapture log;
  GameDataManager* session = nullptr;
  ApiRequest* api = nullptr;
  // Initialised while the fixture is constructed, before SetUp overwrites the global address, so
  // TearDown can put back the old one.
  std::string savedBase = Config::apiBaseUrl;

  void SetUp() override {
    // A fatal failure here skips the test body, so no request is sent towards a server that did
    // not start.
    ASSERT_TRUE(server.Running()) << server.FirstLine();
    HttpClient::SetCurrent(MakeCurlHttpClient());
    Config::apiBaseUrl = server.ApiBase();
    session = GameDataManager::Instance();
    session->uid = 1042;
    session->token = "tok-a";
    session->userAgent = "";
    session->markname = "7_Bio_21";
    ExperimentDataManager* run = ExperimentDataManager::Instance();
    // These two values come back joined as "33.33%||2" in the progress member of the requests that
    // report it.
    run->stepText = "33.33%";
    run->stepIndex = 2;
    api = ApiRequest::Instance();
  }
  void TearDown() override {
    // The token never reaches the player's log, whatever happened.
    for (const auto& line : log.lines) EXPECT_EQ(line.text.find("tok-a"), std::string::npos) << line.text;
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = savedBase;
  }
  // Frames until every request has come back (deterministic: one or two).
  void Pump() {
    // Needs an installed client, since Current() is used unchecked. The limit of 50 steps keeps a
    // lost reply from hanging the test, and the extra step gives work resumed by the last reply a
    // frame to run in.
    for (int i = 0; i < 50 && HttpClient::Current()->InFlight() > 0; ++i) engine.Step();
    engine.Step();
  }
  // Each entry holds what the server saw of one request: endpoint, body, headers as name and value
  // pairs, the status it answered, and the parts of a form.
  lab::Json Requests() { return server.Control("requests")["requests"]; }
  // The headers as received, without those of the transport.
  static Names HeaderNames(const lab::Json& request, bool form) {
    Names out;
    for (const auto& h : request["headers"]) {
      std::string n = h[0];
      // The comparison is case-sensitive on purpose: the JSON request's own header is the
      // lower-case content-type and stays in the list. For a form, Content-Type carries the
      // boundary and is checked separately.
      if (n == "Host" || n == "Accept" || n == "Content-Length" || (form && n == "Content-Type")) continue;
      out.push_back(n);
    }
    return out;
  }
  static std::string Header(const lab::Json& request, const std::string& name) {
    for (const auto& h : request["headers"])
      if (h[0] == name) return h[1];
    // A text that no header has, so a missing header cannot pass for an empty one.
    return "(absent)";
  }
};

TEST_F(ApiRequestServerTest, EveryEndpointSendsItsMembersInOrder) {
  int replies = 0;
  std::int32_t expId = 0;
  api->createUnitySingle([&](const lab::Json& r) {
    ++replies;
    if (r["status"] == 200) expId = r["data"]["id"];
  });
  Pump();
  ASSERT_GT(expId, 0);
  session->expId = expId;
  auto count = [&](const lab::Json& r) { replies += r.is_object(); };
  api->singleUnityClearing(expId, "01:05", 40, 0, count);
  api->exitUnityExpProgress(count);
  api->pkUnityOk(1042, 2077, 9001, "7_Bio_21", count);
  Pump();  // a lobby call makes the match; its result, sent below, never does
  api->pkUnityLoadingSchedule(1042, 2077, 9001, 1, count);
  api->sendPkUnityLoadingSchedule(1042, 2077, 9001, 2, count);
  api->sendUnityPkEgg(1042, 2077, 9001, 5, 1, count);
  api->unityPkStep(1042, 2077, 9001, 1, 3, 2, "33.33", 60, "7_Bio_21", std::nullopt, count);
  api->unityPkStep(1042, 2077, 9001, 1, 4, 2, "100", 60, "7_Bio_21", std::string("final"), count);
  api->pkUnityExit(1042, 2077, 9001, "7_Bio_21", count);
  api->unityDoubleClearing(9001, 1042, "02:30", 5, 3, 90, 70, 100.0, 1042, count);
  api->unityPkSurrenderAndScore(9001, 1042, 5, 3, 90, 70, 1042, 33.0, "02:31", count);
  api->unityExitPk(1042, 2077, 9001, "7_Bio_21", count);
  api->getEggNum(1042, count);
  api->getExperimentDetailsById(expId, 1042, count);
  api->singleUnityClearing(expId, "03:09", 100, 1, count);
  Pump();
  EXPECT_EQ(replies, 16);

  struct Expect {
    const char* endpoint;
    Names keys;
  } expected[] = {
      {"/experimentdetails/createUnitySingle", {"uid", "markname"}},
      {"/experimentdetails/singleUnityClearing", {"id", "time", "score", "lodstate", "progress"}},
      {"/experimentdetails/exitUnityExpProgress", {"id", "progress"}},
      {"/unityPk/pkUnityOk", {"uid", "pkUid", "pkId", "markname"}},
      {"/unityPk/pkUnityLoadingSchedule", {"uid", "pkUid", "pkId", "loadingState"}},
      {"/unityPk/sendPkUnityLoadingSchedule", {"uid", "pkUid", "pkId", "loadingState"}},
      {"/unityPk/sendUnityPkEgg", {"uid", "pkUid", "pkId", "egg", "invite"}},
      {"/unityPk/unityPkStep",
       {"uid", "pkuid", "pkid", "invite", "step", "pkStep", "schedule", "score", "markname", "type"}},
      {"/unityPk/unityPkStep",
       {"uid", "pkuid", "pkid", "invite", "step", "pkStep", "schedule", "score", "markname", "type"}},
      {"/unityPk/pkUnityExit", {"uid", "pkUid", "pkId", "markname"}},
      {"/experimentdetails/unityDoubleClearing",
       {"id", "uid", "time", "geteggs", "score", "beteggs", "pkscore", "uid2", "schedule"}},
      {"/experimentdetails/unityPkSurrenderAndScore",
       {"id", "uid", "geteggs", "score", "beteggs", "pkscore", "uid2", "schedule", "time"}},
      {"/unityPk/unityExitPk", {"uid", "pkuid", "pkid", "markname"}},
      {"/purchaserecord/getEggNum", {"id"}},
      {"/experimentdetails/getExperimentDetailsById", {"id", "userId"}},
      {"/experimentdetails/singleUnityClearing", {"id", "time", "score", "lodstate"}},
  };
  lab::Json requests = Requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  // Requests in flight together may arrive in any order: match by position
  // after the first, which was awaited alone, among those of the same path.
  std::vector<bool> used(requests.size(), false);
  std::vector<lab::Json> bodies;
  for (const auto& e : expected) {
    bool found = false;
    for (size_t i = 0; i < requests.size() && !found; ++i) {
      if (used[i] || requests[i]["endpoint"] != e.endpoint) continue;
      lab::Json body = lab::ParseJsonOrDiscarded(requests[i]["body"].get<std::string>());
      if (Keys(body) != e.keys) continue;
      used[i] = found = true;
      bodies.push_back(body);
      EXPECT_EQ(requests[i]["status"], 200) << e.endpoint;
      // Indented, one member per line.
      std::string text = requests[i]["body"];
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(e.keys.size()) + 1) << text;
    }
    EXPECT_TRUE(found) << e.endpoint << " with members in order";
  }
  ASSERT_EQ(bodies.size(), std::size(expected));
  EXPECT_EQ(bodies[1]["progress"], "33.33%||2");
  EXPECT_EQ(bodies[2]["id"], expId);
  EXPECT_TRUE(bodies[7]["schedule"].is_string());
  EXPECT_EQ(bodies[7]["schedule"], "33.33");
  EXPECT_TRUE(bodies[7]["type"].is_null());
  EXPECT_EQ(bodies[8]["type"], "final");
  EXPECT_TRUE(bodies[10]["schedule"].is_number_float());
  EXPECT_TRUE(bodies[11]["schedule"].is_number_float());
  for (const auto& r : requests) {
    if (r["endpoint"] == "/experimentdetails/unityDoubleClearing") {
      EXPECT_NE(r["body"].get<std::string>().find("\"schedule\": 100.0"), std::string::npos) << r["body"];
    }
  }
  // The stored record of the single run.
  lab::Json record = server.Control("records")["records"][0];
  EXPECT_EQ(record["id"], expId);
  EXPECT_EQ(record["lodstate"], 1);
  EXPECT_EQ(record["score"], 100);
  EXPECT_EQ(record["schedule"], 100.0);
  EXPECT_EQ(record["time"], "03:09");
}

TEST_F(ApiRequestServerTest, JsonHeadersInOrderWithAndWithoutUserAgent) {
  api->getEggNum(1042);
  // Waiting between the calls fixes the arrival order, so requests[0] is the one without a user
  // agent.
  Pump();
  session->userAgent = "HostApp/2.1 (Android 13)";
  api->getEggNum(1042);
  Pump();
  lab::Json requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderNames(requests[0], false),
            (Names{"content-type", "uid", "now", "s", "token", "unity", "X-Requested-With"}));
  EXPECT_EQ(HeaderNames(requests[1], false),
            (Names{"content-type", "uid", "now", "s", "token", "unity", "User-Agent", "X-Requested-With"}));
  for (const auto& r : requests) {
    EXPECT_EQ(r["status"], 200);
    // The time is not known in advance, so the test checks that the three headers agree: unity
    // repeats now, and s decodes to it. Text that cannot be decoded gives nullopt and fails the
    // comparison.
    std::string now = Header(r, "now");
    EXPECT_EQ(Header(r, "unity"), now);
    EXPECT_EQ(Base64Decode(Header(r, "s")), std::optional<std::string>(now));
    EXPECT_EQ(Base64Decode(Header(r, "uid")), std::optional<std::string>("1042"));
    EXPECT_EQ(Header(r, "content-type"), "application/json");
    EXPECT_EQ(Header(r, "X-Requested-With"), "XMLHttpRequest");
  }
  EXPECT_EQ(Header(requests[1], "User-Agent"), "HostApp/2.1 (Android 13)");
}

TEST_F(ApiRequestServerTest, FeedbackFormHeadersFieldsAndFile) {
  ImageData img;
  img.width = img.height = 8;
  img.rgba.assign(8 * 8 * 4, 200);
  std::string jpeg = EncodeJpeg(img);
  session->model = "Pixel 7";
  bool replied = false;
  api->unityUploadUserFeedbackImg("按钮太小", jpeg, [&](const lab::Json& r) { replied = r["status"] == 200; });
  Pump();
  EXPECT_TRUE(replied);
  lab::Json r = Requests()[0];
  EXPECT_EQ(HeaderNames(r, true), (Names{"now", "s", "uid", "token", "unity", "X-Requested-With"}));
  // HeaderNames drops this header for forms, so it is checked here, and by its beginning alone
  // because the boundary is not fixed.
  EXPECT_EQ(Header(r, "Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  lab::Json form = r["form"];
  ASSERT_EQ(form.size(), 6u);
  Names names;
  for (const auto& p : form) names.push_back(p["name"]);
  EXPECT_EQ(names, (Names{"id", "markname", "source", "model", "content", "files"}));
  EXPECT_EQ(form[0]["value"], "1042");
  EXPECT_EQ(form[1]["value"], "7_Bio_21");
  EXPECT_EQ(form[2]["value"], "实验");
  EXPECT_EQ(form[3]["value"], "Pixel 7");
  EXPECT_EQ(form[4]["value"], "按钮太小");
  EXPECT_EQ(form[5]["fileName"], "a.jpg");
  EXPECT_EQ(form[5]["contentType"], "image/jpeg");
  // The received size equals the encoded one, so zero bytes inside the JPEG did not cut the upload
  // short.
  EXPECT_EQ(form[5]["size"], jpeg.size());
  // The form's success line is the reply alone.
  bool bodyLine = false;
  // rfind with position 0 tests for a prefix. A JSON request would have its address and a marker
  // before the body.
  for (const auto& l : log.lines) bodyLine |= l.level == LogLevel::Log && l.text.rfind("{\"status\":200", 0) == 0;
  EXPECT_TRUE(bodyLine);
}

TEST_F(ApiRequestServerTest, ErrorStatusDropAndNonObjectNeverCallBack) {
  const std::string url = server.ApiBase() + "/purchaserecord/getEggNum";
  struct Case {
    const char* mode;
    const char* error;
    // The codes tell how far each call got: 500 from the server, 0 when the connection dropped
    // without a reply, 200 when the transfer worked and the content was wrong. A null error means
    // that the text is not checked.
    int code;
  } cases[] = {{"error500", "HTTP 500", 500}, {"drop", nullptr, 0}, {"notobject", nullptr, 200}};
  for (const auto& c : cases) {
    log.lines.clear();
    ASSERT_TRUE(server.Switch("/purchaserecord/getEggNum", c.mode, 1));
    int called = 0;
    api->getEggNum(1042, [&](const lab::Json&) { ++called; });
    Pump();
    EXPECT_EQ(called, 0) << c.mode;
    if (std::string(c.mode) == "notobject") {
      // This failure has a message of its own and no detailed line, so the checks after the
      // continue do not apply to it.
      EXPECT_TRUE(log.Has(LogLevel::Error, "The reply of " + url + " is not a JSON object")) << c.mode;
      continue;
    }
    EXPECT_TRUE(log.Has(LogLevel::Error, "请求失败:<color=cyan>" + url + "</color>")) << c.mode;
    int detailed = 0;
    for (const auto& l : log.lines) {
      // Lines of other kinds are passed over, the short failing message among them; what remains
      // is counted and has to be exactly one.
      if (l.level != LogLevel::Error || l.text.rfind("请求失败!\nURL: " + url + "\nError: ", 0) != 0) continue;
      ++detailed;
      if (c.error) {
        EXPECT_NE(l.text.find(std::string("\nError: ") + c.error + "\n"), std::string::npos) << l.text;
      }
      EXPECT_NE(l.text.find("\nResponseCode: " + std::to_string(c.code)), std::string::npos) << l.text;
    }
    EXPECT_EQ(detailed, 1) << c.mode;
  }
  // No retry: each failing call reached the server exactly once.
  EXPECT_EQ(Requests().size(), 3u);
}

// Each failure is logged once: the failing message (for a JSON request
// after its detailed line), never again where the request's task ends, also
// when the request fails before it has even been sent (no HTTP client).
TEST_F(ApiRequestServerTest, EachFailureIsLoggedOnce) {
  const std::string eggs = server.ApiBase() + "/purchaserecord/getEggNum";
  const std::string feedback = server.ApiBase() + "/feedback/unityUploadUserFeedbackImg";
  // A failed JSON request logs the detailed text and then this short one. A failed form logs the
  // short one alone, with the feedback address.
  const std::string failing = "请求失败:<color=cyan>" + eggs + "</color>";
  const std::string detailed = "请求失败!\nURL: " + eggs + "\nError: ";
  struct Case {
    const char* name;
    const char* mode;  // labserver's fault for the endpoint; null: none
    bool noClient;
    bool form;
    bool throwingCallback;
    std::vector<std::string> errorPrefixes;  // every error line, in order
    std::string exact;                       // the last line's whole text
  } cases[] = {
      {"error status", "error500", false, false, false, {detailed + "HTTP 500\nResponseCode: 500", failing}, failing},
      {"dropped connection", "drop", false, false, false, {detailed, failing}, failing},
      {"not an object",
       "notobject",
       false,
       false,
       false,
       {"The reply of "},
       "The reply of " + eggs + " is not a JSON object"},
      {"no HTTP client",
       nullptr,
       true,
       false,
       false,
       {detailed + "no HTTP client is installed\nResponseCode: 0", failing},
       failing},
      {"form, error status",
       "error500",
       false,
       true,
       false,
       {"请求失败:"},
       "请求失败:<color=cyan>" + feedback + "</color>"},
      {"form, no HTTP client",
       nullptr,
       true,
       true,
       false,
       {"请求失败:"},
       "请求失败:<color=cyan>" + feedback + "</color>"},
      {"failing callback",
       nullptr,
       false,
       false,
       true,
       {"The reply handler of "},
       "The reply handler of " + eggs + " failed: handler broke"},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    // Cases without a client set no fault, because their request never reaches the server and the
    // fault would be left over for a later case.
    if (c.mode) {
      // The fault covers one request: the last case uses the same endpoint without setting any,
      // and its reply arrives normally.
      ASSERT_TRUE(
          server.Switch(c.form ? "/feedback/unityUploadUserFeedbackImg" : "/purchaserecord/getEggNum", c.mode, 1));
    }
    if (c.noClient) HttpClient::SetCurrent(nullptr);
    int called = 0;
    auto callback = [&](const lab::Json&) {
      ++called;
      // Thrown after counting, so the case can show that the handler did run once and that its
      // exception ended up in the log.
      if (c.throwingCallback) throw std::runtime_error("handler broke");
    };
    if (c.form) {
      api->unityUploadUserFeedbackImg("x", "\xFF\xD8\xFF", callback);
    } else {
      api->getEggNum(1042, callback);
    }
    // Pump cannot be used here because it calls the current client, which is null in two of the
    // cases. The three further steps give a second, unwanted error line time to appear.
    for (int i = 0; i < 50 && HttpClient::Current() && HttpClient::Current()->InFlight() > 0; ++i) engine.Step();
    for (int i = 0; i < 3; ++i) engine.Step();
    // The next case needs a client again, and this one starts with nothing in flight.
    if (c.noClient) HttpClient::SetCurrent(MakeCurlHttpClient());
    EXPECT_EQ(called, c.throwingCallback ? 1 : 0) << c.name;
    std::vector<std::string> errors;
    for (const auto& l : log.lines)
      if (l.level == LogLevel::Error) errors.push_back(l.text);
    // Equal counts mean that neither a repeated nor a missing line goes unnoticed; the assertion
    // also protects the indexing and errors.back() below.
    ASSERT_EQ(errors.size(), c.errorPrefixes.size()) << c.name << ": " << ::testing::PrintToString(errors);
    for (size_t i = 0; i < errors.size(); ++i)
      EXPECT_EQ(errors[i].rfind(c.errorPrefixes[i], 0), 0u) << c.name << ": " << errors[i];
    EXPECT_EQ(errors.back(), c.exact) << c.name;
  }
}

TEST_F(ApiRequestServerTest, OversizedReplyIsAFailure) {
  // 17 << 20 is 17 * 1,048,576 = 17,825,792 bytes, more than a reply may have.
  const std::string url = server.BaseUrl() + "/_lab/bytes?n=" + std::to_string(17 << 20);
  // GetData is called directly, without a callback, so the failure can be seen on the task itself:
  // it has to finish, and finish as faulted.
  Task<lab::Json> task = api->GetData(url, lab::Json::object());
  Pump();
  ASSERT_TRUE(task.IsDone());
  EXPECT_TRUE(task.IsFaulted());
  EXPECT_EQ(log.CountStartingWith("请求失败!\nURL: " + url + "\nError: the reply is larger than"), 1);
}

TEST_F(ApiRequestServerTest, FormFailureLogsOnlyTheShortLine) {
  ASSERT_TRUE(server.Switch("/feedback/unityUploadUserFeedbackImg", "error500", 1));
  int called = 0;
  api->unityUploadUserFeedbackImg("x", "\xFF\xD8\xFF", [&](const lab::Json&) { ++called; });
  Pump();
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(log.Has(LogLevel::Error,
                      "请求失败:<color=cyan>" + server.ApiBase() + "/feedback/unityUploadUserFeedbackImg</color>"));
  // The JSON requests' detailed line begins with these words, so a count of zero shows that the
  // form leaves it out.
  EXPECT_EQ(log.CountStartingWith("请求失败!"), 0);
}

TEST_F(ApiRequestServerTest, EmptyBodyCallsBackWithNull) {
  ASSERT_TRUE(server.Switch("/purchaserecord/getEggNum", "empty", 1));
  int called = 0;
  // Kept apart from the count because two things are tested: an empty reply is a success that
  // calls back once, and what it passes is a JSON null.
  bool wasNull = false;
  api->getEggNum(1042, [&](const lab::Json& r) {
    ++called;
    wasNull = r.is_null();
  });
  Pump();
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(wasNull);
  // With an empty body nothing follows the marker.
  EXPECT_TRUE(log.Has(LogLevel::Log, server.ApiBase() + "/purchaserecord/getEggNum====="));
}

TEST_F(ApiRequestServerTest, SuccessLineIsUrlMarkerAndBody) {
  // No handler is passed, and the success line is still written.
  api->getEggNum(1042);
  Pump();
  EXPECT_TRUE(log.Has(LogLevel::Log, server.ApiBase() + "/purchaserecord/getEggNum=====" +
                                         "{\"status\":200,\"msg\":\"success\",\"data\":30}"));
}

TEST_F(ApiRequestServerTest, TokenWithANewlineIsRefusedBeforeSending) {
  // The line break inside the value would start a further header on the wire. The text still
  // begins with tok-a, so the check in TearDown also proves that the refusal line does not print
  // the token.
  session->token = "tok-a\r\nX-Evil: 1";
  int called = 0;
  api->getEggNum(1042, [&](const lab::Json&) { ++called; });
  Pump();
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(log.CountStartingWith("HTTP: request to " + server.ApiBase() + "/purchaserecord/getEggNum refused"), 1);
}

TEST_F(ApiRequestServerTest, UnknownTokenIsRefusedByTheServer) {
  session->token = "tok-unknown";
  int called = 0;
  api->getEggNum(1042, [&](const lab::Json&) { ++called; });
  Pump();
  EXPECT_EQ(called, 0);
  // Unlike the token with a line break, this one is sent: the server records the request and
  // answers 401, which the client then treats as an ordinary failure.
  EXPECT_EQ(Requests()[0]["status"], 401);
  EXPECT_EQ(log.CountStartingWith("请求失败!"), 1);
}

TEST_F(ApiRequestServerTest, CallbacksOfDeadOwnersAreDroppedAndFaultsAreCaught) {
  SceneObject* o = scene.CreateObject("view");
  SceneObject* holder = o;
  int calledDead = 0, calledAlive = 0;
  // WhileAlive ties the handler to the holder. The holder is destroyed before any engine step, so
  // the reply arrives after its death and has to be dropped, while the call next to it still gets
  // its answer.
  api->getEggNum(1042, ApiRequest::WhileAlive(*holder, [&](const lab::Json&) { ++calledDead; }));
  api->getEggNum(1042, [&](const lab::Json&) { ++calledAlive; });
  // The exception must stay within this one reply: it is logged with the address and its text, and
  // the other handlers are not disturbed.
  api->getEggNum(1042, [&](const lab::Json&) -> void { throw std::runtime_error("boom"); });
  scene.DestroyImmediate(o);
  Pump();
  EXPECT_EQ(calledDead, 0);
  EXPECT_EQ(calledAlive, 1);
  EXPECT_EQ(
      log.CountStartingWith("The reply handler of " + server.ApiBase() + "/purchaserecord/getEggNum failed: boom"), 1);

  // The manager's own death drops what it started.
  api->getEggNum(1042, [&](const lab::Json&) { ++calledAlive; });
  // The request is still in flight when its manager goes, so the count stays at 1 from the earlier
  // reply. api dangles from here on and must not be used again.
  scene.DestroyImmediate(api->Owner());
  Pump();
  EXPECT_EQ(calledAlive, 1);
}

}  // namespace
}  // namespace lab

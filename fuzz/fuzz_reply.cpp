// API replies: each input is one or more reply bodies separated by NUL
// bytes; the player's requests get them in turn, in the order sent (one
// body: every request gets it). An in-process transport answers each
// request (status 200) one frame after it was sent; everything from there
// on is the player's own reply handling: ApiRequest's checks and delivery,
// the session's egg balance (a launch with a match), the start page's
// record id (a new run's reply), the surrender from the top menu's exit
// (its reply's status decides the end), and the end of the match: the exit
// report and the match results screen (the built-in template), which reads
// the match record into its texts and asks again when it is incomplete.
// 90 frames: the record's second request included. A failure that escapes
// the reply handling as an unobserved task failure counts as a crash.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/ExperimentDataManager.h"
#include "flows/Boot.h"
#include "flows/ResultViews.h"
#include "flows/SessionServer.h"
#include "net/ApiRequest.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/net/Http.h"
#include "platform/ui/Controls.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "views/Toast.h"

namespace {

bool escaped = false;

// Answers the requests with the bodies in turn, a frame later.
class ReplyTransport : public lab::HttpClient {
 public:
  std::vector<std::string> bodies;
  std::size_t next = 0;
  std::vector<lab::TaskSource<lab::HttpResponse>> pending;

  lab::HttpTransfer Start(lab::HttpRequest) override {
    lab::TaskSource<lab::HttpResponse> source;
    pending.push_back(source);
    return lab::HttpTransfer(source.GetTask(), std::make_shared<lab::HttpProgress>());
  }
  int InFlight() const override { return static_cast<int>(pending.size()); }
  void Answer() {
    auto due = std::move(pending);
    pending.clear();
    for (auto& s : due)
      s.SetResult(lab::HttpResponse{.ok = true, .status = 200, .body = bodies[next++ % bodies.size()]});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<ReplyTransport> transport = [] {
    lab::fuzz::QuietLog();
    auto t = std::make_shared<ReplyTransport>();
    lab::HttpClient::SetCurrent(t);
    lab::Log::Subscribe([](const lab::LogMessage& m) {
      if (m.text.rfind("Unobserved task failure", 0) == 0) escaped = true;
    });
    lab::RegisterResultViews();
    lab::Resources::SetRoot(std::string(LAB_SOURCE_DIR) + "/content/resources");
    return t;
  }();
  transport->bodies.clear();
  transport->next = 0;
  std::string_view bytes = lab::fuzz::Bytes(data, size);
  for (;;) {
    const std::size_t end = bytes.find('\0');
    transport->bodies.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  transport->pending.clear();
  escaped = false;
  {
    lab::SessionServer server;  // the session's server half, outliving the engine
    lab::Engine engine({.deterministic = true});
    engine.GetScene().CreateObject("Exp");
    lab::GameDataManager* session = lab::GameDataManager::Instance();
    session->flows = &server;
    // A match launch: the session reads it, then asks for the egg balance.
    const lab::Json launch = {{"userInfo", {{"id", 7}, {"username", "a"}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "m"}}},
                              {"expType", "double"},
                              {"pkUserInfo", {{"id", 8}, {"username", "b"}, {"headportrait", "h2"}}},
                              {"pkid", 500},
                              {"invite", 1}};
    try {
      session->analysis(launch);
      server.BeginMatch();
    } catch (const std::exception&) {
      __builtin_trap();  // the launch above is valid
    }
    // The start page's record of a new run.
    lab::ApiRequest::Instance()->createUnitySingle([](const lab::Json& reply) { lab::StoreCreatedRecord(reply); });
    // The top menu's exit, confirmed: the surrender report.
    engine.Step();
    transport->Answer();
    session->expExit();
    if (lab::SceneObject* affirm = lab::Toast::Instance()->Owner()->FindDeep("affirm"))
      if (auto* button = affirm->GetComponent<lab::Button>()) button->Press();
    // The match ends (unless the surrender's reply ended it already): the
    // exit report, then the results screen and its record.
    engine.Step();
    transport->Answer();
    server.unityOverExp(true);
    for (int f = 0; f < 90 && !engine.QuitRequested(); ++f) {
      engine.Step();
      transport->Answer();
    }
    transport->pending.clear();
  }
  if (escaped) __builtin_trap();  // a failure escaped the reply handling unobserved
  return 0;
}

// API replies: each input is the body of every reply the API server sends
// while a match session starts and ends. An in-process transport answers
// each request the player makes (status 200, the input as the body) one
// frame after it was sent; everything from there on is the player's own
// reply handling: ApiRequest's checks and delivery, the session's egg
// balance (launch with a match), the start page's record id (the created
// run's reply), and the end of the match: the session reports the exit and
// opens the match results screen (the built-in template), which reads the
// match record into its texts and asks again when it is incomplete. 90
// frames: the record's second request included.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "boot/Boot.h"
#include "boot/Config.h"
#include "boot/GameDataManager.h"
#include "engine/ExperimentDataManager.h"
#include "net/ApiRequest.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/net/Http.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "views/ResultViews.h"

namespace {

// Answers every request with the same body, a frame later.
class ReplyTransport : public lab::HttpClient {
 public:
  std::string body;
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
    for (auto& s : due) s.SetResult(lab::HttpResponse{.ok = true, .status = 200, .body = body});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<ReplyTransport> transport = [] {
    lab::fuzz::QuietLog();
    auto t = std::make_shared<ReplyTransport>();
    lab::HttpClient::SetCurrent(t);
    lab::RegisterResultViews();
    lab::Resources::SetRoot(std::string(LAB_SOURCE_DIR) + "/content/resources");
    lab::BootLinks::loadBuiltinTemplate = [](const std::string& path) {
      return lab::Resources::Load<lab::SceneObject>(path);
    };
    return t;
  }();
  transport->body = std::string(lab::fuzz::Bytes(data, size));
  transport->pending.clear();
  {
    lab::Engine engine({.deterministic = true});
    engine.GetScene().CreateObject("Exp");
    lab::GameDataManager* session = lab::GameDataManager::Instance();
    // A match launch: the session asks for the egg balance.
    const lab::Json launch = {{"userInfo", {{"id", 7}, {"username", "a"}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "m"}}},
                              {"expType", "double"},
                              {"pkUserInfo", {{"id", 8}, {"username", "b"}, {"headportrait", "h2"}}},
                              {"pkid", 500},
                              {"invite", 1}};
    try {
      session->analysis(launch);
    } catch (const std::exception&) {
      __builtin_trap();  // the launch above is valid
    }
    // The start page's record of a new run.
    lab::ApiRequest::Instance()->createUnitySingle([](const lab::Json& reply) { lab::StoreCreatedRecord(reply); });
    // The match ends: the exit report, then the results screen and its record.
    engine.Step();
    session->unityOverExp(true);
    for (int f = 0; f < 90 && !engine.QuitRequested(); ++f) {
      engine.Step();
      transport->Answer();
    }
    transport->pending.clear();
  }
  return 0;
}

// Match messages: each input is split at newlines into the texts a match
// server could push, handed one by one to the session's message handler (as
// the connection's per-frame delivery does) in a match whose loading screen
// (LoadingPK, the lobby's listener) has started, then a few frames run. No
// API client is installed: the calls a message triggers fail as a dropped
// request would.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "flows/LoadingPK.h"
#include "flows/SessionServer.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "session/GameDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    lab::fuzz::QuietLog();
    return true;
  }();
  (void)ready;
  lab::SessionServer server;  // the session's server half, outliving the engine
  lab::Engine engine({.deterministic = true});
  engine.GetScene().CreateObject("Exp");
  lab::GameDataManager* session = lab::GameDataManager::Instance();
  session->flows = &server;
  session->uid = 7;
  session->expType = "double";
  session->pkUserInfo = {{"id", 8}};
  session->expId = 500;
  int offered = 0;
  server.AddWebSocketListener([&offered](const lab::Json& m) { offered += m.is_object() ? 1 : 0; });
  engine.GetScene().CreateObject("LoadingPK")->AddComponent<lab::LoadingPK>(&server);
  engine.Step();  // the screen starts and subscribes
  std::string_view bytes = lab::fuzz::Bytes(data, size);
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    server.HandleWebSocketMessage(std::string(bytes.substr(0, end)));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  for (int f = 0; f < 3; ++f) engine.Step();
  return 0;
}

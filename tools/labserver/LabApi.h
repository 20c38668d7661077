#pragma once
// The development server's behaviour, apart from the network: the API
// endpoints over SQLite records, the identification-header checks, the
// static content folder, avatars, the test switches and the control
// endpoints under "/_lab/". One log line per request, never a header value.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Db.h"
#include "HttpServer.h"

namespace labserver {

struct LabUser {
  std::int64_t uid = 0;
  std::string token;
  std::string name;
  std::string headportrait;
  std::int64_t eggs = 100;
};

// A test switch: requests whose path ends with `path` get `mode` instead of
// their normal reply, `times` times (-1: until switched off).
struct LabSwitch {
  std::string path;
  // "error500", "answer500", "empty", "notobject", "slow", "drop"; match
  // connections ("/connectUnity/UID"): "slow" (handshake), "drop",
  // "error500", "nopong" (pings unanswered), "garbage" (malformed messages
  // after open)
  std::string mode;
  double seconds = 3;  // slow
  int times = -1;
};

struct LabOptions {
  std::string apiPrefix = "/api8101/brel";
  std::string contentDir;  // served under /content/; empty: none
  std::string avatarsDir;  // served under /images/HeadPic/; missing files get a drawn one
  std::string dataDir;     // feedback pictures; empty: a folder beside the database, or none in memory
  std::string database = ":memory:";
  std::vector<LabUser> users;
  std::vector<LabSwitch> switches;
  std::function<void(const std::string&)> log;  // one line per request
};

class LabApi {
 public:
  explicit LabApi(LabOptions options);
  ServerResponse Handle(const ServerRequest& request);

  // The match server (MatchServer.cpp): WebSocket "/connectUnity/{uid}"
  // with the "token" header checked; "pong" for "ping"; the pushes that the
  // players' API calls drive go to the other player's latest connection.
  ServerResponse CheckSocket(const ServerRequest& request);
  void SocketOpened(const ServerRequest& request, const std::shared_ptr<SocketPeer>& peer);
  void SocketMessage(const std::shared_ptr<SocketPeer>& peer, const std::string& text);
  void SocketClosed(const std::shared_ptr<SocketPeer>& peer);

  // A balance, a bet and a stake lie in [0, kMaxEggs] (the player keeps
  // eggs in 32-bit integers); balances saturate there.
  static constexpr std::int64_t kMaxEggs = 2147483647;
  // A test switch is used up after at most this many requests ("*TIMES").
  static constexpr std::int64_t kMaxSwitchTimes = 1000000;

  // Parses "UID:TOKEN[:NAME[:HEADPORTRAIT[:EGGS]]]"; false when malformed
  // or when EGGS is out of range.
  static bool ParseUser(const std::string& text, LabUser& user);
  // Parses "PATH=MODE[:SECONDS][*TIMES]"; false when malformed or out of
  // range (SECONDS in [0, 3600], TIMES in [1, kMaxSwitchTimes]).
  static bool ParseSwitch(const std::string& text, LabSwitch& sw);

 private:
  struct Caller {
    std::int64_t uid = 0;
  };
  ServerResponse Api(const ServerRequest& request, const std::string& endpoint);
  ServerResponse Control(const ServerRequest& request, const std::string& what);
  ServerResponse Static(const std::string& root, const std::string& relative);
  ServerResponse Avatar(const std::string& relative);
  // Empty when the identification headers are sound; else the refusal.
  std::string CheckIdentity(const ServerRequest& request, Caller& caller, int& status);
  void Record(const ServerRequest& request, const std::string& endpoint, const lab::Json& form, int status);
  ServerResponse Endpoint(const std::string& endpoint, const lab::Json& body, const Caller& caller,
                          const ServerRequest& request);
  const LabSwitch* TakeSwitch(const std::string& path);
  // Sends `message` to the latest connection of `uid`, if any (under mutex_).
  void Push(std::int64_t uid, const lab::Json& message);
  // The match's pushes after an API call succeeded (under mutex_).
  void MatchPushes(const std::string& endpoint, const lab::Json& body, std::int64_t caller);

  struct SocketInfo {
    std::int64_t uid = 0;
    bool noPong = false;
  };
  std::map<std::int64_t, std::shared_ptr<SocketPeer>> sockets_;  // uid: latest connection
  std::map<std::uint64_t, SocketInfo> socketInfo_;               // by peer id
  std::map<std::int64_t, std::set<std::int64_t>> lobbyOk_;       // pkid: players in the lobby
  std::vector<lab::Json> handshakes_;                            // header names in order, per open
  std::map<std::int64_t, std::string> pendingMode_;              // uid: switch of the next open

  LabOptions options_;
  std::unique_ptr<Db> db_;
  std::mutex mutex_;
};

}  // namespace labserver

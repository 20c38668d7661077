// The match server: one WebSocket per player at "/connectUnity/{uid}".
// The player sends only "ping" (answered "pong"); everything else is pushed
// by the server when the players' API calls arrive: both in the lobby ->
// "connectUnitySucceed" to both; a loading query -> "pkUnityLoadingSchedule"
// to the other, whose answer goes back as "sendPkUnityLoadingSchedule"; a
// bet -> "sendUnityPkEgg"; each step -> "unityPkStep" to both, and at 100
// (or a completed run's result) "unityAccomplish" to the other; a surrender -> "unitySurrender"; leaving
// -> "pkUnityExit"; every open -> "unitySyncPk" with the other's latest
// progress when there is some (so a reconnect or a restart loses nothing).

#include <iostream>

#include "LabApi.h"

namespace labserver {

using lab::Json;

namespace {

bool UidOfPath(const std::string& path, std::int64_t& uid) {
  static const std::string marker = "/connectUnity/";
  auto at = path.rfind(marker);
  if (at == std::string::npos) return false;
  std::string digits = path.substr(at + marker.size());
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  uid = std::stoll(digits);
  return true;
}

ServerResponse Plain(int status, const std::string& msg) {
  ServerResponse r;
  r.status = status;
  Json body = Json::object();
  body["status"] = status;
  body["msg"] = msg;
  r.body = body.dump();
  return r;
}

}  // namespace

ServerResponse LabApi::CheckSocket(const ServerRequest& request) {
  std::lock_guard lock(mutex_);
  std::int64_t uid = 0;
  auto log = [&](const std::string& what) {
    if (options_.log) options_.log("socket " + request.path + " " + what);
  };
  if (!UidOfPath(request.path, uid)) {
    log("404");
    return Plain(404, "not a match connection");
  }
  const std::string* token = request.Header("token");
  auto rows = db_->Query("SELECT token FROM users WHERE uid = ?", {uid});
  if (!token || rows.empty() || rows[0]["token"] != *token) {
    log("401");
    return Plain(401, "unknown user or wrong token");
  }
  ServerResponse r;
  r.status = 101;
  if (const LabSwitch* sw = TakeSwitch(request.path)) {
    if (sw->mode == "slow") r.delaySeconds = sw->seconds;
    if (sw->mode == "drop") r.drop = true;
    if (sw->mode == "error500") r = Plain(500, "test switch: server error");
    if (sw->mode == "nopong" || sw->mode == "garbage") pendingMode_[uid] = sw->mode;
  }
  log(r.drop ? "dropped" : std::to_string(r.status));
  return r;
}

void LabApi::SocketOpened(const ServerRequest& request, const std::shared_ptr<SocketPeer>& peer) {
  std::lock_guard lock(mutex_);
  std::int64_t uid = 0;
  UidOfPath(request.path, uid);
  SocketInfo info;
  info.uid = uid;
  // The connection's switches: taken once per open.
  bool garbage = false;
  if (auto mode = pendingMode_.find(uid); mode != pendingMode_.end()) {
    info.noPong = mode->second == "nopong";
    garbage = mode->second == "garbage";
    pendingMode_.erase(mode);
  }
  socketInfo_[peer->Id()] = info;
  sockets_[uid] = peer;
  Json names = Json::array();
  for (const auto& [name, value] : request.headers) names.push_back(name);
  Json shake = Json::object();
  shake["uid"] = uid;
  shake["headers"] = names;
  handshakes_.push_back(shake);
  if (options_.log) options_.log("socket " + request.path + " open");
  if (garbage) {
    // Text that is not JSON, JSON that is no object, and rows with members
    // missing or of the wrong type: a sound player ignores each.
    for (const char* text :
         {"not json {", "[1,2,3]", "42", "{\"type\":7}", "{\"type\":\"unityPkStep\",\"d\":\"x\"}",
          "{\"type\":\"sendUnityPkEgg\"}", "{\"type\":\"unitySurrender\",\"pkId\":[1]}", "{\"noType\":1}",
          "{\"type\":\"unityAccomplish\",\"pkId\":-1}", "{\"type\":\"pkUnityExit\",\"pkId\":-1}"})
      peer->Send(text);
  }
  // The other player's latest progress, if any: after a reconnect (or a
  // restart of this server) the player has it again.
  {
    auto mine = db_->Query("SELECT pkid FROM players WHERE uid=? ORDER BY pkid DESC LIMIT 1", {uid});
    if (!mine.empty()) {
      std::int64_t pkid = mine[0]["pkid"].get<std::int64_t>();
      auto other = db_->Query(
          "SELECT uid, step, schedule, score FROM players WHERE pkid=? AND uid<>? AND step IS NOT NULL", {pkid, uid});
      if (!other.empty()) {
        Json sync = Json::object();
        sync["type"] = "unitySyncPk";
        sync["d"] = other[0]["uid"];
        sync["j"] = other[0]["schedule"];
        sync["s"] = other[0]["score"];
        sync["p"] = other[0]["step"];
        peer->Send(sync.dump());
      }
    }
  }
}

void LabApi::SocketMessage(const std::shared_ptr<SocketPeer>& peer, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto it = socketInfo_.find(peer->Id());
  if (it == socketInfo_.end()) return;
  if (text == "ping") {
    if (!it->second.noPong) peer->Send("pong");
    return;
  }
  if (options_.log) options_.log("socket uid " + std::to_string(it->second.uid) + ": unexpected text ignored");
}

void LabApi::SocketClosed(const std::shared_ptr<SocketPeer>& peer) {
  std::lock_guard lock(mutex_);
  auto it = socketInfo_.find(peer->Id());
  if (it == socketInfo_.end()) return;
  auto latest = sockets_.find(it->second.uid);
  if (latest != sockets_.end() && latest->second == peer) sockets_.erase(latest);
  if (options_.log) options_.log("socket uid " + std::to_string(it->second.uid) + " closed");
  socketInfo_.erase(it);
}

void LabApi::Push(std::int64_t uid, const Json& message) {
  auto it = sockets_.find(uid);
  if (it == sockets_.end()) return;
  it->second->Send(message.dump());
}

void LabApi::MatchPushes(const std::string& endpoint, const Json& body, std::int64_t caller) {
  auto num = [&](const char* key) -> std::int64_t {
    return body.contains(key) && body[key].is_number_integer() ? body[key].get<std::int64_t>() : 0;
  };
  auto typed = [](const char* type) {
    Json j = Json::object();
    j["type"] = type;
    return j;
  };
  if (endpoint == "/unityPk/pkUnityOk") {
    std::int64_t pkId = num("pkId"), other = num("pkUid");
    auto& ok = lobbyOk_[pkId];
    ok.insert(caller);
    if (ok.count(other)) {
      Push(caller, typed("connectUnitySucceed"));
      Push(other, typed("connectUnitySucceed"));
    }
  } else if (endpoint == "/unityPk/pkUnityLoadingSchedule") {
    std::int64_t pkId = num("pkId"), other = num("pkUid"), state = num("loadingState");
    if (state == 5) {
      // The lobby gave up waiting: both are told the loading failed.
      Json failed = typed("sendPkUnityLoadingSchedule");
      failed["loadingState"] = 5;
      Push(caller, failed);
      Push(other, failed);
      return;
    }
    Json ask = typed("pkUnityLoadingSchedule");
    ask["pkId"] = pkId;
    Push(other, ask);
  } else if (endpoint == "/unityPk/sendPkUnityLoadingSchedule") {
    Json answer = typed("sendPkUnityLoadingSchedule");
    answer["loadingState"] = num("loadingState");
    Push(num("pkUid"), answer);
  } else if (endpoint == "/unityPk/sendUnityPkEgg") {
    Json egg = typed("sendUnityPkEgg");
    egg["egg"] = num("egg");
    Push(num("pkUid"), egg);
  } else if (endpoint == "/unityPk/pkUnityExit") {
    Json exit = typed("pkUnityExit");
    exit["pkId"] = num("pkId");
    Push(num("pkUid"), exit);
  } else if (endpoint == "/unityPk/unityPkStep") {
    std::int64_t other = num("pkuid");
    double schedule = 0;
    try {
      schedule = std::stod(body.value("schedule", std::string("0")));
    } catch (...) {
    }
    Json step = typed("unityPkStep");
    step["d"] = caller;
    step["j"] = schedule;
    step["s"] = num("score");
    step["p"] = num("step");
    Push(caller, step);
    Push(other, step);
    if (schedule >= 100) {
      Json done = typed("unityAccomplish");
      done["pkId"] = num("pkid");
      Push(other, done);
    }
  } else if (endpoint == "/experimentdetails/unityDoubleClearing") {
    // A completed run's report (own score 100) tells the other player.
    if (!body.contains("schedule") || !body["schedule"].is_number() || body["schedule"].get<double>() < 100) return;
    std::int64_t id = num("id");
    auto others = db_->Query("SELECT uid FROM players WHERE pkid=? AND uid<>?", {id, caller});
    Json done = typed("unityAccomplish");
    done["pkId"] = id;
    for (auto& o : others) Push(o["uid"].get<std::int64_t>(), done);
  } else if (endpoint == "/experimentdetails/unityPkSurrenderAndScore") {
    std::int64_t id = num("id");
    auto others = db_->Query("SELECT uid FROM players WHERE pkid=? AND uid<>?", {id, caller});
    Json gave = typed("unitySurrender");
    gave["pkId"] = id;
    for (auto& o : others) Push(o["uid"].get<std::int64_t>(), gave);
  }
}

}  // namespace labserver

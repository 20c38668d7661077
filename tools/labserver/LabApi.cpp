/*
 * Answers the requests of a test backend and keeps its users, egg balances, records, two-player
 * matches and feedback in SQLite. Handle takes the lock and routes by path: test controls go to
 * Control, a matching switch replaces or delays the reply, API paths go to Api, and the rest is
 * static content, an avatar or a 404. Api checks the identity headers, lets Endpoint do the work,
 * passes successful JSON calls to MatchPushes and stores the request. The lock is held for the
 * whole of Handle, so the methods it calls use the database, switches and sockets without locking
 * again.
 */
#include "LabApi.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "Multipart.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace labserver {

namespace fs = std::filesystem;
using lab::Json;

namespace {

// Run at every start. Tables that exist are left as they are, so a new column also needs an ALTER,
// as the constructor does for `joined`. records holds both kinds, 'single' and 'double'; players
// has one row per user of a match, its pkid being the id of the 'double' record.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uid INTEGER PRIMARY KEY, token TEXT NOT NULL UNIQUE, name TEXT, headportrait TEXT, eggs INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS records(
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, uid INTEGER, markname TEXT, createTime INTEGER,
  time TEXT, score INTEGER, lodstate INTEGER NOT NULL DEFAULT 0, progress TEXT, schedule REAL,
  pkuid INTEGER, pkscore INTEGER, geteggs INTEGER, beteggs INTEGER, pkgeteggs INTEGER, pkbeteggs INTEGER,
  uidexit INTEGER, pkuidexit INTEGER);
CREATE TABLE IF NOT EXISTS players(
  pkid INTEGER NOT NULL, uid INTEGER NOT NULL, loadingState INTEGER, egg INTEGER, invite INTEGER, step INTEGER,
  schedule TEXT, score INTEGER, exited INTEGER NOT NULL DEFAULT 0, joined INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(pkid, uid));
CREATE TABLE IF NOT EXISTS reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT, recordId INTEGER, uid INTEGER, endpoint TEXT, body TEXT, at INTEGER);
CREATE TABLE IF NOT EXISTS feedback(
  id INTEGER PRIMARY KEY AUTOINCREMENT, uid INTEGER, markname TEXT, source TEXT, model TEXT, content TEXT,
  image TEXT, imageBytes INTEGER, at INTEGER);
CREATE TABLE IF NOT EXISTS requests(
  id INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT, path TEXT, endpoint TEXT, headers TEXT, body TEXT,
  form TEXT, status INTEGER, at INTEGER);
)sql";

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Compact output. Bytes that are not valid UTF-8 are replaced; the default handler would throw on
// them.
ServerResponse JsonReply(int httpStatus, const Json& body) {
  ServerResponse r;
  r.status = httpStatus;
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

// Gives the number both as the HTTP status and in the body. Answer differs: its refusal travels in
// an HTTP 200.
ServerResponse Refuse(int httpStatus, const std::string& msg) {
  Json body = Json::object();
  body["status"] = httpStatus;
  body["msg"] = msg;
  return JsonReply(httpStatus, body);
}

// {"status": 200, "msg": "success", "data": data}
ServerResponse Success(const Json& data = nullptr) {
  Json body = Json::object();
  body["status"] = 200;
  body["msg"] = "success";
  body["data"] = data;
  return JsonReply(200, body);
}

// An application-level answer carried in a 200 reply.
ServerResponse Answer(int status, const std::string& msg) {
  Json body = Json::object();
  body["status"] = status;
  body["msg"] = msg;
  body["data"] = nullptr;
  return JsonReply(200, body);
}

// The largest signed 64-bit number, 9223372036854775807, has 19 digits. Some 19-digit texts are
// still too large, which ParseInt catches.
bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The whole text must be a number: std::stoll alone would take " 5" and "5x". "-5" gives -5; "",
// "-" and "+5" fail. 9999999999999999999 passes the digit test, but stoll throws and the result is
// false. `out` is unchanged on failure.
bool ParseInt(const std::string& s, std::int64_t& out) {
  std::string digits = s;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (!AllDigits(digits)) return false;
  try {
    out = std::stoll(s);
  } catch (...) {
    return false;
  }
  return true;
}

// The percentage of a progress text "33.33%||2"; nothing when malformed.
std::optional<double> PercentOf(const std::string& progress) {
  auto pct = progress.find('%');
  if (pct == std::string::npos || pct == 0) return std::nullopt;
  try {
    size_t used = 0;
    // `used` must reach the percent sign: "33.33%||2" uses 5 characters and the sign is at 5,
    // while "12a%" uses 2 of 3 and gives nothing. std::stod also reads "inf" and "nan", hence the
    // finite test.
    double v = std::stod(progress.substr(0, pct), &used);
    if (used != pct || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// A test switch's delay: a number of seconds the timers can hold.
bool SaneDelay(double seconds) { return std::isfinite(seconds) && seconds >= 0 && seconds <= 3600; }

// Reads typed members of a request body, remembering the first fault.
class Members {
 public:
  // Keeps a reference, so the body must outlive this object. A getter that meets a fault returns 0
  // or an empty value, which looks like a real one: callers read what they need, then test Error()
  // before using anything.
  explicit Members(const Json& body) : body_(body) {}
  std::int64_t Int(const char* key) {
    return IntIn(key, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  }
  // An integer in [low, high]; the fault names the range.
  std::int64_t IntIn(const char* key, std::int64_t low, std::int64_t high) {
    const Json* v = Find(key);
    if (v && v->is_number_integer()) {
      // Integers beyond the 64-bit signed range arrive as unsigned ones.
      if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        Range(key, low, high);
        return 0;
      }
      // An unsigned value above `high` has already left. Converted here, 9223372036854775808 would
      // turn negative and pass the full range that Int() allows.
      std::int64_t n = v->get<std::int64_t>();
      if (n >= low && n <= high) return n;
      Range(key, low, high);
      return 0;
    }
    Fault(key, "an integer");
    return 0;
  }
  std::string Text(const char* key) {
    const Json* v = Find(key);
    if (v && v->is_string()) return v->get<std::string>();
    Fault(key, "a string");
    return {};
  }
  double Float(const char* key) {
    const Json* v = Find(key);
    if (v && v->is_number()) return v->get<double>();
    Fault(key, "a number");
    return 0;
  }
  // A null member is valid and a missing one is a fault. Both return nothing, so Error() tells
  // them apart.
  std::optional<std::string> TextOrNull(const char* key) {
    const Json* v = Find(key);
    if (v && v->is_null()) return std::nullopt;
    if (v && v->is_string()) return v->get<std::string>();
    Fault(key, "a string or null");
    return std::nullopt;
  }
  bool Has(const char* key) const { return body_.is_object() && body_.contains(key); }
  const std::string& Error() const { return error_; }

 private:
  const Json* Find(const char* key) const {
    if (!body_.is_object()) return nullptr;
    auto it = body_.find(key);
    return it == body_.end() ? nullptr : &*it;
  }
  // Later faults are ignored, so the reply names the first member that failed in reading order.
  void Fault(const char* key, const char* what) {
    if (error_.empty()) error_ = std::string("member \"") + key + "\" is missing or not " + what;
  }
  void Range(const char* key, std::int64_t low, std::int64_t high) {
    if (error_.empty())
      error_ = std::string("member \"") + key + "\" is out of range [" + std::to_string(low) + ", " +
               std::to_string(high) + "]";
  }
  const Json& body_;
  std::string error_;
};

// Splits a relative path into safe segments; false on "..", "." or a NUL.
bool SafeRelative(const std::string& relative, fs::path& out) {
  out.clear();
  size_t start = 0;
  // `<=` lets the loop see the empty segment after a trailing slash and stop there. Empty segments
  // are skipped: "a//b/" gives a/b, and "/etc" gives etc, so the result stays relative.
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    std::string seg = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == ".." || seg == "." || seg.find('\\') != std::string::npos) return false;
    if (!seg.empty()) out /= seg;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A path without a single named segment, such as "" or "//", is refused.
  return !out.empty();
}

// The extension is compared with its case: ".PNG" falls through to the last line.
std::string ContentTypeOf(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".html") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// A round avatar in a colour taken from the name, on a transparent ground.
std::string DrawAvatar(const std::string& name) {
  // A 32-bit FNV-1a hash, so the same name gets the same colour each time.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  lab::ImageData img;
  img.width = img.height = 96;
  img.rgba.assign(96 * 96 * 4, 0);
  // Each channel is 60 plus 0 to 127, so 60 to 187, which stays darker than the 250 of the figure
  // drawn on it.
  std::uint8_t r = 60 + (h & 0x7f), g = 60 + ((h >> 8) & 0x7f), b = 60 + ((h >> 16) & 0x7f);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      // 47.5 is the middle of pixels 0 to 95. Pixels further than 47 from it keep alpha 0.
      double dx = x - 47.5, dy = y - 47.5, d = std::sqrt(dx * dx + dy * dy);
      if (d > 47) continue;
      // The head is a circle of radius 17 centred 12 above the middle. The body is the part below
      // dy 14 of a circle of radius 34 centred 44 below it.
      bool head = std::hypot(dx, dy + 12) < 17;
      bool body = dy > 14 && std::hypot(dx, dy - 44) < 34;
      std::uint8_t* p = &img.rgba[(y * 96 + x) * 4];
      p[0] = head || body ? 250 : r;
      p[1] = head || body ? 250 : g;
      p[2] = head || body ? 250 : b;
      p[3] = 255;
    }
  return lab::EncodePng(img);
}

}  // namespace

// Reads uid:token[:name[:headportrait[:eggs]]]. "7:abc" gives the name "用户7", the picture "7.png"
// and leaves eggs as it was. No field can hold a colon, since a sixth field is refused. On false,
// `user` may be partly filled.
bool LabApi::ParseUser(const std::string& text, LabUser& user) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t c = text.find(':', start);
    f.push_back(text.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  if (f.size() < 2 || f.size() > 5 || !ParseInt(f[0], user.uid) || f[1].empty()) return false;
  // Control characters, spaces and DEL are refused, as the token is compared with a header's
  // value.
  for (unsigned char ch : f[1])
    if (ch <= 0x20 || ch == 0x7f) return false;
  user.token = f[1];
  user.name = f.size() > 2 ? f[2] : "用户" + f[0];
  user.headportrait = f.size() > 3 ? f[3] : f[0] + ".png";
  if (f.size() > 4 && (!ParseInt(f[4], user.eggs) || user.eggs < 0 || user.eggs > kMaxEggs)) return false;
  return true;
}

bool LabApi::ParseSwitch(const std::string& text, LabSwitch& sw) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  sw.path = text.substr(0, eq);
  std::string mode = text.substr(eq + 1);
  auto star = mode.find('*');
  if (star != std::string::npos) {
    std::int64_t t;
    if (!ParseInt(mode.substr(star + 1), t) || t < 1 || t > kMaxSwitchTimes) return false;
    sw.times = static_cast<int>(t);
    mode.erase(star);
  }
  auto colon = mode.find(':');
  if (colon != std::string::npos) {
    try {
      sw.seconds = std::stod(mode.substr(colon + 1));
    } catch (...) {
      return false;
    }
    if (!SaneDelay(sw.seconds)) return false;
    mode.erase(colon);
  }
  sw.mode = mode;
  return mode == "error500" || mode == "answer500" || mode == "empty" || mode == "notobject" || mode == "slow" ||
         mode == "drop" || mode == "nopong" || mode == "garbage";
}

LabApi::LabApi(LabOptions options) : options_(std::move(options)) {
  db_ = std::make_unique<Db>(options_.database);
  db_->Script(kSchema);
  // A database of an older server has no "joined" column yet.
  bool hasJoined = false;
  for (const auto& column : db_->Query("PRAGMA table_info(players)")) hasJoined |= column["name"] == "joined";
  if (!hasJoined) db_->Script("ALTER TABLE players ADD COLUMN joined INTEGER NOT NULL DEFAULT 0");
  // For a user already in the database, the token, name and picture follow the options, but the
  // eggs do not: a balance changed by matches survives a restart.
  for (const auto& u : options_.users)
    db_->Run(
        "INSERT INTO users(uid, token, name, headportrait, eggs) VALUES(?,?,?,?,?) "
        "ON CONFLICT(uid) DO UPDATE SET token=excluded.token, name=excluded.name, "
        "headportrait=excluded.headportrait",
        {u.uid, u.token, u.name, u.headportrait, u.eggs});
  // Without a data directory, files go beside the database, or to a temporary directory named
  // after the process when the database is in memory. A bare "lab.db" has an empty parent path,
  // which becomes ".".
  if (options_.dataDir.empty()) {
    options_.dataDir = options_.database == ":memory:"
                           ? (fs::temp_directory_path() / ("labserver-" + std::to_string(::getpid()))).string()
                           : fs::path(options_.database).parent_path().string();
    if (options_.dataDir.empty()) options_.dataDir = ".";
  }
}

// Matches the end of the path, so "/getEggNum" applies to "/api/purchaserecord/getEggNum"; the
// first match in the list wins. Each call uses up one of `times`, and the switch is erased when
// the count reaches 0. A count that starts at 0 or below does not run out.
const LabSwitch* LabApi::TakeSwitch(const std::string& path) {
  for (auto it = options_.switches.begin(); it != options_.switches.end(); ++it) {
    const std::string& p = it->path;
    if (path.size() < p.size() || path.compare(path.size() - p.size(), p.size(), p) != 0) continue;
    // A copy, because the erase below destroys the list's element. The returned pointer is valid
    // until the next call on this thread.
    static thread_local LabSwitch taken;
    taken = *it;
    if (it->times > 0 && --it->times == 0) options_.switches.erase(it);
    return &taken;
  }
  return nullptr;
}

ServerResponse LabApi::Handle(const ServerRequest& request) {
  // Nothing waits under this lock: a delay is only noted in the response, and the server's timer
  // carries it out after the return.
  std::lock_guard lock(mutex_);
  auto started = std::chrono::steady_clock::now();
  ServerResponse response;
  const std::string& path = request.path;
  const std::string api = options_.apiPrefix + "/";
  // Tested before the switches, so no switch can block the call that turns it off.
  if (path.rfind("/_lab/", 0) == 0) {
    // Records and switches are for tests on this machine only.
    response = request.fromLoopback ? Control(request, path.substr(6)) : Refuse(403, "loopback only");
  } else if (const LabSwitch* sw = TakeSwitch(path); sw && sw->mode != "slow") {
    // Api does not run for these requests, so they are stored here, with status 0. The offset
    // keeps the slash: with the prefix "/api", "/api/unityPk/pkUnityOk" becomes
    // "/unityPk/pkUnityOk".
    if (path.rfind(api, 0) == 0) Record(request, path.substr(api.size() - 1), nullptr, 0);
    if (sw->mode == "error500") {
      response = Refuse(500, "test switch: server error");
    } else if (sw->mode == "answer500") {
      response = Answer(500, "test switch: refused");
    } else if (sw->mode == "empty") {
      response.body.clear();
      response.contentType.clear();
    } else if (sw->mode == "notobject") {
      // Valid JSON, but not the object a client expects.
      response.body = "[1,2,3]";
    } else {
      response.drop = true;
    }
  } else {
    // A switch that gets here has the mode "slow": the request is handled as usual and its reply
    // held back.
    double delay = sw ? sw->seconds : 0;
    if (path.rfind(api, 0) == 0) {
      response = Api(request, path.substr(api.size() - 1));
    } else if (path.rfind("/content/", 0) == 0 && !options_.contentDir.empty()) {
      response = Static(options_.contentDir, path.substr(9));
    } else if (path.rfind("/images/HeadPic/", 0) == 0) {
      response = Avatar(path.substr(16));
    } else {
      response = Refuse(404, "not found");
    }
    response.delaySeconds = delay;
  }
  if (options_.log) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::string what = response.drop ? "dropped" : std::to_string(response.status);
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f ms", ms);
    std::string line = request.method + " " + path + " " + what + " " + timing;
    if (response.delaySeconds > 0) line += " (delayed " + std::to_string(response.delaySeconds) + " s)";
    options_.log(line);
  }
  return response;
}

// Returns an empty text when the caller is accepted, else the reason, with `status` 400 for
// malformed headers and 401 for the token. `s` must be the Base64 form of `now`, and `unity` a
// copy of it. `uid` is a decimal id in Base64: "Nw==" stands for 7. caller.uid is set before the
// token is checked, so it counts only when the result is empty.
std::string LabApi::CheckIdentity(const ServerRequest& request, Caller& caller, int& status) {
  status = 400;
  const std::string* now = request.Header("now");
  const std::string* s = request.Header("s");
  const std::string* unity = request.Header("unity");
  const std::string* uid = request.Header("uid");
  const std::string* token = request.Header("token");
  const std::string* xrw = request.Header("X-Requested-With");
  if (!now || !AllDigits(*now)) return "header \"now\" is missing or not a decimal time";
  if (!s || lab::Base64Decode(*s) != std::optional<std::string>(*now)) return "header \"s\" does not encode \"now\"";
  if (!unity || *unity != *now) return "header \"unity\" differs from \"now\"";
  if (!xrw || *xrw != "XMLHttpRequest") return "header \"X-Requested-With\" is missing";
  std::optional<std::string> uidText = uid ? lab::Base64Decode(*uid) : std::nullopt;
  if (!uidText || !ParseInt(*uidText, caller.uid)) return "header \"uid\" is missing or not an encoded user id";
  status = 401;
  if (!token || token->empty()) return "no token";
  auto rows = db_->Query("SELECT uid FROM users WHERE token = ?", {*token});
  if (rows.empty()) return "unknown token";
  // A known token is not enough: it must belong to the user the uid header names.
  if (rows[0]["uid"].get<std::int64_t>() != caller.uid) return "the token belongs to another user";
  return {};
}

void LabApi::Record(const ServerRequest& request, const std::string& endpoint, const Json& form, int status) {
  Json headers = Json::array();
  for (const auto& [name, value] : request.headers) {
    bool secret = name.size() == 5 && (name == "token" || name == "Token" || name == "TOKEN");
    headers.push_back(Json::array({name, secret ? std::string("(hidden)") : value}));
  }
  // A parsed form is stored as its list of parts, where a file appears with its size instead of
  // its bytes. The raw body is then left NULL.
  DbValue body = nullptr;
  if (form.is_null()) body = request.body;
  auto text = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  db_->Run("INSERT INTO requests(method, path, endpoint, headers, body, form, status, at) VALUES(?,?,?,?,?,?,?,?)",
           {request.method, request.path, endpoint, text(headers), body, form.is_null() ? DbValue(nullptr) : text(form),
            std::int64_t{status}, NowMs()});
}

ServerResponse LabApi::Api(const ServerRequest& request, const std::string& endpoint) {
  Json form = nullptr;
  std::vector<FormPart> parts;
  bool isForm = endpoint == "/feedback/unityUploadUserFeedbackImg";
  const std::string* contentType = request.Header("Content-Type");
  std::string formError;
  // Done before the identity and method checks, so that the stored request shows its form even
  // when it is refused.
  if (isForm && contentType && ParseMultipart(*contentType, request.body, parts, formError)) {
    form = Json::array();
    for (const auto& p : parts) {
      Json j = Json::object();
      j["name"] = p.name;
      if (p.isFile) {
        j["fileName"] = p.fileName;
        j["contentType"] = p.contentType;
        j["size"] = p.value.size();
      } else {
        j["value"] = p.value;
      }
      form.push_back(j);
    }
  }
  ServerResponse response;
  Caller caller;
  int status = 0;
  // Computed first but reported second: a wrong method gets 405 whatever the headers hold.
  std::string refusal = CheckIdentity(request, caller, status);
  if (request.method != "POST") {
    response = Refuse(405, "POST only");
  } else if (!refusal.empty()) {
    response = Refuse(status, refusal);
  } else if (isForm) {
    if (form.is_null()) {
      response = Refuse(400, "bad form: " + (contentType ? formError : std::string("no content type")));
    } else {
      // Endpoint gets the text parts as one object. When a name comes twice, the first value
      // counts.
      Json fields = Json::object();
      for (const auto& p : parts)
        if (!p.isFile && !fields.contains(p.name)) fields[p.name] = p.value;
      Json body = Json::object();
      body["fields"] = fields;
      response = Endpoint(endpoint, body, caller, request);
    }
  } else {
    const std::string* ct = request.Header("content-type");
    std::string error;
    std::optional<Json> body = lab::ParseJson(request.body, &error);
    if (!ct || ct->rfind("application/json", 0) != 0)
      response = Refuse(400, "content-type is not application/json");
    else if (!body || !body->is_object())
      response = Refuse(400, "the body is not a JSON object" + (error.empty() ? "" : ": " + error));
    else
      response = Endpoint(endpoint, *body, caller, request);
    // The HTTP status alone does not show success: Answer sends its refusals in a 200, for example
    // for a finished record. The status inside the reply must be 200 too before anything is
    // pushed.
    if (response.status == 200 && body && body->is_object()) {
      auto reply = lab::ParseJson(response.body);
      if (reply && reply->is_object() && reply->value("status", 0) == 200) MatchPushes(endpoint, *body, caller.uid);
    }
  }
  Record(request, endpoint, form, response.status);
  return response;
}

ServerResponse LabApi::Endpoint(const std::string& endpoint, const Json& body, const Caller& caller,
                                const ServerRequest& request) {
  // The branches below keep one order: read the members, return bad() on a fault, compare the user
  // id with the caller, and then change the database. Until bad() is ruled out, a 0 or an empty
  // text may stand for a missing member.
  Members m(body);
  auto bad = [&]() { return Refuse(400, m.Error()); };
  auto report = [&](std::int64_t recordId) {
    db_->Run("INSERT INTO reports(recordId, uid, endpoint, body, at) VALUES(?,?,?,?,?)",
             {recordId, caller.uid, endpoint, body.dump(), NowMs()});
  };
  auto record = [&](std::int64_t id) -> std::optional<Json> {
    auto rows = db_->Query("SELECT * FROM records WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return rows[0];
  };
  // A NULL column or a missing one reads as 0.
  auto member = [](const Json& row, const char* key) -> std::int64_t {
    return row.contains(key) && row[key].is_number_integer() ? row[key].get<std::int64_t>() : 0;
  };
  // A match: its record and its two players, the users its first lobby
  // call named (the caller and the opponent). Lobby calls make it on first
  // use (`lobby`); a result never does. Only its players act on it, and
  // the user a call names beside the caller must be the other player.
  // Nothing when refused (`status`, `error`).
  auto match = [&](std::int64_t pkid, std::int64_t uid, std::optional<std::int64_t> other, bool lobby, int& status,
                   std::string& error) -> std::optional<Json> {
    const std::string name = "match " + std::to_string(pkid);
    auto rec = record(pkid);
    if (rec && (*rec)["kind"] != "double") {
      status = 409;
      error = "record " + std::to_string(pkid) + " is not a match";
      return std::nullopt;
    }
    if (!rec) {
      // Without a named opponent there is no second player to store, so such a call cannot make a
      // match either.
      if (!lobby || !other) {
        status = 404;
        error = "no " + name + " (a match is made by its players' lobby calls, never by a result)";
        return std::nullopt;
      }
      if (*other == uid) {
        status = 409;
        error = "a match needs two users";
        return std::nullopt;
      }
      if (db_->Query("SELECT 1 FROM users WHERE uid = ?", {*other}).empty()) {
        status = 404;
        error = "no user " + std::to_string(*other);
        return std::nullopt;
      }
      // The id comes from the call, not from the table. AUTOINCREMENT then continues above the
      // largest id used, so a later single record does not take this one.
      db_->Run("INSERT INTO records(id, kind, createTime) VALUES(?, 'double', ?)", {pkid, NowMs()});
      // Both rows start with joined = 0. The caller's is set at the end of this function; the
      // opponent's waits for a lobby call of its own.
      db_->Run("INSERT INTO players(pkid, uid) VALUES(?, ?), (?, ?)", {pkid, uid, pkid, *other});
      // Read back, so that `rec` also holds the column defaults, such as lodstate 0.
      rec = record(pkid);
    }
    std::vector<std::int64_t> ids;
    for (auto& p : db_->Query("SELECT uid FROM players WHERE pkid = ?", {pkid}))
      ids.push_back(p["uid"].get<std::int64_t>());
    auto isPlayer = [&](std::int64_t who) { return std::find(ids.begin(), ids.end(), who) != ids.end(); };
    if (!isPlayer(uid)) {
      status = 403;
      error = "the caller is not a player of " + name;
      return std::nullopt;
    }
    if (other && !isPlayer(*other)) {
      status = 409;
      error = "user " + std::to_string(*other) + " is not a player of " + name;
      return std::nullopt;
    }
    if (lobby) db_->Run("UPDATE players SET joined=1 WHERE pkid=? AND uid=?", {pkid, uid});
    return rec;
  };
  auto sameCaller = [&](std::int64_t uid) { return uid == caller.uid; };

  if (endpoint == "/experimentdetails/createUnitySingle") {
    std::int64_t uid = m.Int("uid");
    std::string markname = m.Text("markname");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(uid)) return Refuse(403, "uid is not the caller");
    db_->Run("INSERT INTO records(kind, uid, markname, createTime) VALUES('single', ?, ?, ?)",
             {uid, markname, NowMs()});
    // Must come before report(), whose own insert changes the last row id.
    std::int64_t id = db_->LastId();
    report(id);
    Json data = Json::object();
    data["id"] = id;
    return Success(data);
  }
  if (endpoint == "/experimentdetails/singleUnityClearing" || endpoint == "/experimentdetails/exitUnityExpProgress") {
    // One branch serves two calls: the clearing brings time, score and lodstate, while the exit
    // stores progress alone.
    bool clearing = endpoint == "/experimentdetails/singleUnityClearing";
    std::int64_t id = m.Int("id");
    std::string time = clearing ? m.Text("time") : std::string();
    std::int64_t score = clearing ? m.Int("score") : 0;
    std::int64_t lodstate = clearing ? m.Int("lodstate") : 0;
    std::optional<std::string> progress;
    // A finished run (lodstate 1) needs no progress text; the other cases must send one. A
    // lodstate such as 2 is not asked for it and is refused just below.
    if (!clearing || lodstate == 0) progress = m.Text("progress");
    if (!m.Error().empty()) return bad();
    if (lodstate != 0 && lodstate != 1) return Refuse(400, "lodstate is neither 0 nor 1");
    auto rec = record(id);
    if (!rec || (*rec)["kind"] != "single") return Refuse(404, "no such record");
    if (member(*rec, "uid") != caller.uid) return Refuse(403, "the record belongs to another user");
    // Stored before the finished test, so a report that comes too late is still kept, though it
    // changes nothing in the record.
    report(id);
    if (member(*rec, "lodstate") == 1) return Answer(400, "the record is finished");
    // A finished run counts as 100. Otherwise "33.33%||2" gives 33.33, and a malformed text gives
    // 0.
    double schedule = lodstate == 1 ? 100.0 : PercentOf(progress.value_or("")).value_or(0.0);
    if (clearing)
      db_->Run("UPDATE records SET time=?, score=?, lodstate=?, progress=?, schedule=? WHERE id=?",
               {time, score, lodstate, progress ? DbValue(*progress) : DbValue(nullptr), schedule, id});
    else
      db_->Run("UPDATE records SET progress=?, schedule=? WHERE id=?", {*progress, schedule, id});
    return Success();
  }
  if (endpoint == "/unityPk/pkUnityOk" || endpoint == "/unityPk/pkUnityExit" ||
      endpoint == "/unityPk/pkUnityLoadingSchedule" || endpoint == "/unityPk/sendPkUnityLoadingSchedule" ||
      endpoint == "/unityPk/sendUnityPkEgg") {
    std::int64_t uid = m.Int("uid"), pkUid = m.Int("pkUid"), pkId = m.Int("pkId");
    bool loading = endpoint.find("LoadingSchedule") != std::string::npos;
    bool egg = endpoint == "/unityPk/sendUnityPkEgg";
    std::int64_t state = loading ? m.Int("loadingState") : 0;
    std::int64_t eggs = egg ? m.IntIn("egg", 0, kMaxEggs) : 0, invite = egg ? m.Int("invite") : 0;
    // Read for its fault alone: the member must be a string, but its value is not used.
    if (!loading && !egg) m.Text("markname");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(uid)) return Refuse(403, "uid is not the caller");
    if (egg) {
      // A bet is at most the caller's balance.
      auto rows = db_->Query("SELECT eggs FROM users WHERE uid = ?", {uid});
      // The bet is checked before match() runs, so a refused bet neither makes a match nor marks
      // the caller as joined.
      const std::int64_t balance = rows.empty() ? 0 : member(rows[0], "eggs");
      if (eggs > balance)
        return Refuse(400, "member \"egg\" is more than the caller's " + std::to_string(balance) + " eggs");
    }
    std::string error;
    int status = 0;
    if (!match(pkId, uid, pkUid, true, status, error)) return Refuse(status, error);
    report(pkId);
    Json data = nullptr;
    if (loading) {
      db_->Run("UPDATE players SET loadingState=? WHERE pkid=? AND uid=?", {state, pkId, uid});
      // The reply tells the caller the other player's loading state, as last stored by that
      // player's own call.
      auto other = db_->Query("SELECT loadingState FROM players WHERE pkid=? AND uid=?", {pkId, pkUid});
      data = Json::object();
      data["loadingState"] = other.empty() ? Json(nullptr) : other[0]["loadingState"];
    } else if (egg) {
      db_->Run("UPDATE players SET egg=?, invite=? WHERE pkid=? AND uid=?", {eggs, invite, pkId, uid});
    } else if (endpoint == "/unityPk/pkUnityExit") {
      // Sets a flag and no more: the match stays open until a result arrives.
      db_->Run("UPDATE players SET exited=1 WHERE pkid=? AND uid=?", {pkId, uid});
    }
    return Success(data);
  }
  // These calls spell the members pkuid and pkid, where the lobby calls above have pkUid and pkId.
  if (endpoint == "/unityPk/unityPkStep" || endpoint == "/unityPk/unityExitPk") {
    bool step = endpoint == "/unityPk/unityPkStep";
    std::int64_t uid = m.Int("uid"), pkuid = m.Int("pkuid"), pkid = m.Int("pkid");
    std::int64_t invite = 0, stepIndex = 0, score = 0;
    std::string schedule;
    if (step) {
      invite = m.Int("invite");
      stepIndex = m.Int("step");
      // pkStep, markname and type are required but not stored in the players table. `type` may be
      // null, though it must be present.
      m.Int("pkStep");
      schedule = m.Text("schedule");
      score = m.Int("score");
    }
    m.Text("markname");
    if (step) m.TextOrNull("type");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(uid)) return Refuse(403, "uid is not the caller");
    std::string error;
    int status = 0;
    if (!match(pkid, uid, pkuid, true, status, error)) return Refuse(status, error);
    report(pkid);
    if (step)
      db_->Run("UPDATE players SET invite=?, step=?, schedule=?, score=? WHERE pkid=? AND uid=?",
               {invite, stepIndex, schedule, score, pkid, uid});
    else
      db_->Run("UPDATE players SET exited=1 WHERE pkid=? AND uid=?", {pkid, uid});
    return Success();
  }
  if (endpoint == "/experimentdetails/unityDoubleClearing" ||
      endpoint == "/experimentdetails/unityPkSurrenderAndScore") {
    bool surrender = endpoint == "/experimentdetails/unityPkSurrenderAndScore";
    // `uid` is the inviter and `uid2` the player who sends the result, who must be the caller.
    // Either player may send it, so the two can be the same user.
    std::int64_t id = m.Int("id"), inviter = m.Int("uid");
    std::string time = m.Text("time");
    std::int64_t geteggs = m.IntIn("geteggs", 0, kMaxEggs), score = m.Int("score");
    std::int64_t beteggs = m.IntIn("beteggs", 0, kMaxEggs);
    std::int64_t pkscore = m.Int("pkscore"), sender = m.Int("uid2");
    double schedule = m.Float("schedule");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(sender)) return Refuse(403, "uid2 is not the caller");
    std::string error;
    int status = 0;
    // When the inviter sends the result, there is no second user to test. Otherwise the inviter
    // must be a player of the match as well.
    auto rec = match(id, sender, inviter == sender ? std::nullopt : std::optional<std::int64_t>(inviter), false, status,
                     error);
    if (!rec) return Refuse(status, error);
    // The first result stands. A later clearing is reported as a success, so the second player's
    // call does not fail, while a late surrender is told that the match has ended. Neither changes
    // the record or the eggs.
    if (member(*rec, "lodstate") == 1) {
      report(id);
      return surrender ? Answer(400, "the match has ended") : Success();
    }
    auto others = db_->Query("SELECT uid FROM players WHERE pkid=? AND uid<>?", {id, inviter});
    const std::optional<std::int64_t> invitee =
        others.empty() ? std::nullopt : std::optional<std::int64_t>(others[0]["uid"].get<std::int64_t>());
    // Each stake is its staker's: at most its balance, and the bet it made
    // in the lobby when it made one.
    auto stakeFault = [&](std::optional<std::int64_t> who, std::int64_t stake, const char* key, int& code) {
      // Returns an empty text when the stake is accepted. 400 means more than the balance, or a
      // stake without a player; 409 means that it differs from the lobby bet. A player without a
      // stored bet may stake up to the balance.
      code = 400;
      if (!who) return stake == 0 ? std::string() : std::string("member \"") + key + "\": the match has no such player";
      auto rows = db_->Query(
          "SELECT u.eggs, p.egg FROM users u LEFT JOIN players p ON p.uid = u.uid AND p.pkid = ? "
          "WHERE u.uid = ?",
          {id, *who});
      const std::int64_t balance = rows.empty() ? 0 : member(rows[0], "eggs");
      if (stake > balance)
        return std::string("member \"") + key + "\" is more than the " + std::to_string(balance) + " eggs of user " +
               std::to_string(*who);
      code = 409;
      if (!rows.empty() && rows[0]["egg"].is_number_integer() && rows[0]["egg"].get<std::int64_t>() != stake)
        return std::string("member \"") + key + "\" is not the bet of user " + std::to_string(*who) + " (" +
               std::to_string(rows[0]["egg"].get<std::int64_t>()) + ")";
      return std::string();
    };
    // Both stakes are checked before the first write, so a refusal leaves nothing half done.
    for (const auto& [who, stake, key] : {std::tuple{std::optional<std::int64_t>(inviter), geteggs, "geteggs"},
                                          std::tuple{invitee, beteggs, "beteggs"}}) {
      int code = 0;
      if (std::string fault = stakeFault(who, stake, key, code); !fault.empty()) return Refuse(code, fault);
    }
    report(id);
    // Winnings: the winner takes both stakes; a draw gives each its own
    // back. Stakes are at most kMaxEggs each: no sum overflows.
    bool inviterWins = surrender ? sender != inviter : score > pkscore;
    bool draw = !surrender && score == pkscore;
    // With stakes of 10 (inviter) and 20 (invitee), a score of 5 to 3 gives the inviter 30 and the
    // invitee 0. In a draw they get 10 and 20. If the inviter surrenders, the invitee gets 30,
    // whatever the scores say.
    std::int64_t inviterGain = draw ? geteggs : inviterWins ? geteggs + beteggs : 0;
    std::int64_t inviteeGain = draw ? beteggs : inviterWins ? 0 : geteggs + beteggs;
    // Marks who surrendered: uidexit for the inviter, pkuidexit for the other player. Both are
    // NULL after a normal result.
    DbValue uidexit = surrender && sender == inviter ? DbValue(std::int64_t{1}) : DbValue(nullptr);
    DbValue pkuidexit = surrender && sender != inviter ? DbValue(std::int64_t{1}) : DbValue(nullptr);
    // lodstate=1 closes the match. A second result returns early above, so the eggs move once at
    // most.
    db_->Run(
        "UPDATE records SET uid=?, pkuid=?, time=?, score=?, pkscore=?, geteggs=?, beteggs=?, pkgeteggs=?, "
        "pkbeteggs=?, schedule=?, lodstate=1, uidexit=?, pkuidexit=? WHERE id=?",
        {inviter, invitee ? DbValue(*invitee) : DbValue(nullptr), time, score, pkscore, geteggs, beteggs, inviterGain,
         inviteeGain, schedule, uidexit, pkuidexit, id});
    // Eggs move between the two players only when both joined the match
    // themselves (a lobby call of their own): naming a user is not enough.
    auto joined = db_->Query("SELECT uid FROM players WHERE pkid=? AND joined=1", {id});
    if (invitee && joined.size() == 2) {
      // Lobby bets take no eggs from the balance, so what moves is the gain minus the stake: with
      // stakes of 10 and 20 and the inviter winning, +20 and -20. The SQL keeps each balance
      // between 0 and kMaxEggs.
      const char* move = "UPDATE users SET eggs = MAX(0, MIN(?, eggs + ?)) WHERE uid = ?";
      db_->Run(move, {kMaxEggs, inviterGain - geteggs, inviter});
      db_->Run(move, {kMaxEggs, inviteeGain - beteggs, *invitee});
    } else if (options_.log) {
      options_.log("match " + std::to_string(id) + ": result stored; no eggs move, a player never joined");
    }
    return Success();
  }
  if (endpoint == "/purchaserecord/getEggNum") {
    std::int64_t id = m.Int("id");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(id)) return Refuse(403, "id is not the caller");
    auto rows = db_->Query("SELECT eggs FROM users WHERE uid = ?", {id});
    return Success(rows.empty() ? Json(0) : rows[0]["eggs"]);
  }
  if (endpoint == "/experimentdetails/getExperimentDetailsById") {
    std::int64_t id = m.Int("id"), userId = m.Int("userId");
    if (!m.Error().empty()) return bad();
    if (!sameCaller(userId)) return Refuse(403, "userId is not the caller");
    auto rec = record(id);
    if (!rec) return Refuse(404, "no such record");
    // The record's own uid covers single runs. In a match it is NULL until the result and then
    // names the inviter, so players are recognised by their row here.
    auto mine = db_->Query("SELECT 1 FROM players WHERE pkid=? AND uid=?", {id, userId});
    if (member(*rec, "uid") != userId && mine.empty()) return Refuse(403, "the record belongs to another user");
    Json data = Json::object();
    for (const char* key :
         {"id", "kind", "uid", "markname", "score", "geteggs", "pkgeteggs", "uidexit", "pkscore", "beteggs",
          "pkbeteggs", "pkuidexit", "lodstate", "time", "progress", "schedule", "pkuid", "createTime"})
      data[key] = (*rec)[key];
    return Success(data);
  }
  if (endpoint == "/feedback/unityUploadUserFeedbackImg") {
    // Built by Api from the text parts of the form, so each value is a string and the
    // get<std::string>() calls below cannot throw.
    const Json& fields = body["fields"];
    for (const char* key : {"id", "markname", "source", "model", "content"})
      if (!fields.contains(key)) return Refuse(400, std::string("field \"") + key + "\" is missing");
    std::int64_t id = 0;
    if (!ParseInt(fields["id"].get<std::string>(), id) || !sameCaller(id)) return Refuse(403, "id is not the caller");
    std::vector<FormPart> parts;
    std::string error;
    // Parsed a second time because `body` carries the text fields but no files. Api has parsed the
    // same form already, so the header is there and the result is not tested.
    ParseMultipart(*request.Header("Content-Type"), request.body, parts, error);
    const FormPart* file = nullptr;
    for (const auto& p : parts)
      if (p.isFile && p.name == "files") file = &p;
    if (!file) return Refuse(400, "no file part \"files\"");
    if (lab::SniffImageFormat(file->value) != lab::ImageFormat::Jpeg) return Refuse(400, "the file is not a JPEG");
    // The row comes first because its id names the picture's file. The image column is filled in
    // only after the file is written, so a failed write leaves a row without a path.
    db_->Run("INSERT INTO feedback(uid, markname, source, model, content, imageBytes, at) VALUES(?,?,?,?,?,?,?)",
             {id, fields["markname"].get<std::string>(), fields["source"].get<std::string>(),
              fields["model"].get<std::string>(), fields["content"].get<std::string>(),
              static_cast<std::int64_t>(file->value.size()), NowMs()});
    std::int64_t fid = db_->LastId();
    fs::path dir = fs::path(options_.dataDir) / "feedback";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path image = dir / (std::to_string(fid) + ".jpg");
    std::ofstream out(image, std::ios::binary);
    out.write(file->value.data(), static_cast<std::streamsize>(file->value.size()));
    // Closing flushes what is buffered, so the test below also sees an error in the last bytes.
    out.close();
    if (!out) return Refuse(500, "cannot store the picture");
    db_->Run("UPDATE feedback SET image=? WHERE id=?", {image.string(), fid});
    Json data = Json::object();
    data["id"] = fid;
    return Success(data);
  }
  return Refuse(404, "no such endpoint " + endpoint);
}

ServerResponse LabApi::Static(const std::string& root, const std::string& relative) {
  fs::path rel;
  if (!SafeRelative(relative, rel)) return Refuse(404, "not found");
  std::error_code ec;
  // Both paths are resolved through symbolic links, so a link that leads out of the root fails the
  // prefix test. The added "/" matters too: without it, "/srv/content2/a" would pass for the root
  // "/srv/content".
  fs::path base = fs::weakly_canonical(root, ec);
  fs::path full = fs::weakly_canonical(fs::path(root) / rel, ec);
  if (ec || full.string().rfind(base.string() + "/", 0) != 0 || !fs::is_regular_file(full, ec))
    return Refuse(404, "not found");
  ServerResponse r;
  // Names the file without reading it; the server opens it when it writes the reply, and sends a
  // 404 if it cannot.
  r.filePath = full.string();
  r.contentType = ContentTypeOf(full);
  return r;
}

ServerResponse LabApi::Avatar(const std::string& relative) {
  // A picture in the directory wins. Without one, the code below draws an avatar.
  if (!options_.avatarsDir.empty()) {
    ServerResponse r = Static(options_.avatarsDir, relative);
    if (r.status == 200) return r;
  }
  fs::path rel;
  std::string ext = fs::path(relative).extension().string();
  if (!SafeRelative(relative, rel) || (ext != ".png" && ext != ".jpg" && ext != ".jpeg"))
    return Refuse(404, "not found");
  ServerResponse r;
  // The drawing is a PNG even when the path asks for .jpg. The whole relative path chooses the
  // colour, so a path gets the same picture each time.
  r.contentType = "image/png";
  r.body = DrawAvatar(relative);
  return r;
}

ServerResponse LabApi::Control(const ServerRequest& request, const std::string& what) {
  // Columns that hold JSON as text are parsed, so that the reply nests them as values and the
  // reader need not decode twice.
  auto rowsReply = [&](const char* key, std::vector<Json> rows, const std::vector<const char*>& jsonColumns) {
    Json list = Json::array();
    for (auto& row : rows) {
      for (const char* c : jsonColumns)
        if (row.contains(c) && row[c].is_string()) row[c] = lab::ParseJsonOrDiscarded(row[c].get<std::string>());
      list.push_back(std::move(row));
    }
    Json body = Json::object();
    body[key] = list;
    return JsonReply(200, body);
  };
  if (what == "health") return Success();
  if (what == "requests")
    return rowsReply("requests", db_->Query("SELECT * FROM requests ORDER BY id"), {"headers", "form"});
  if (what == "records") return rowsReply("records", db_->Query("SELECT * FROM records ORDER BY id"), {});
  if (what == "reports") return rowsReply("reports", db_->Query("SELECT * FROM reports ORDER BY id"), {"body"});
  if (what == "feedback") return rowsReply("feedback", db_->Query("SELECT * FROM feedback ORDER BY id"), {});
  if (what == "players") return rowsReply("players", db_->Query("SELECT * FROM players ORDER BY pkid, uid"), {});
  if (what == "handshakes") {
    Json data = Json::array();
    for (const auto& h : handshakes_) data.push_back(h);
    return Success(data);
  }
  if (what == "sockets") {
    Json data = Json::object();
    data["open"] = static_cast<std::int64_t>(socketInfo_.size());
    return Success(data);
  }
  if (what == "push") {
    // A test's own message to a player's connection, sent as given.
    std::int64_t uid = 0;
    if (!ParseInt(request.QueryValue("uid"), uid)) return Refuse(400, "no uid");
    auto it = sockets_.find(uid);
    if (it == sockets_.end()) return Refuse(404, "no connection of that uid");
    // Queues the text; the success below does not mean that it has arrived.
    it->second->Send(request.body);
    return Success();
  }
  if (what == "dropSockets") {
    // The server's Drop posts the closing and returns, so no closed handler runs while this loop
    // walks the map.
    for (auto& [uid, peer] : sockets_) peer->Drop();
    return Success();
  }
  if (what == "users")
    return rowsReply("users", db_->Query("SELECT uid, name, headportrait, eggs FROM users ORDER BY uid"), {});
  if (what == "switch") {
    auto body = lab::ParseJson(request.body);
    // Indexing a missing member of this non-const object adds a null, which then fails the string
    // test.
    if (!body || !body->is_object() || !(*body)["path"].is_string() || !(*body)["mode"].is_string())
      return Refuse(400, "expected {\"path\": ..., \"mode\": ...}");
    std::string path = (*body)["path"], mode = (*body)["mode"];
    // Any earlier switch for the path goes first, so the new one replaces it. "off" stops there.
    // The old switch is also gone when the new one is refused below.
    std::erase_if(options_.switches, [&](const LabSwitch& s) { return s.path == path; });
    if (mode == "off") return Success();
    LabSwitch sw;
    // Joined into one text so that ParseSwitch checks it, which also allows a mode such as
    // "slow:2*3". The members `seconds` and `times` override those parts.
    std::string text = path + "=" + mode;
    if (!ParseSwitch(text, sw)) return Refuse(400, "unknown mode " + mode);
    if (body->contains("seconds") && (*body)["seconds"].is_number()) sw.seconds = (*body)["seconds"];
    if (!SaneDelay(sw.seconds)) return Refuse(400, "seconds out of range [0, 3600]");
    if (body->contains("times") && (*body)["times"].is_number_integer()) {
      const lab::Json& times = (*body)["times"];
      // As in Members::IntIn, a large value arrives as unsigned and must be compared before it is
      // converted. 0 and -1 are accepted and mean no limit, as TakeSwitch counts down only from
      // above 0.
      if (times.is_number_unsigned() ? times.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxSwitchTimes)
                                     : (times.get<std::int64_t>() < -1 || times.get<std::int64_t>() > kMaxSwitchTimes))
        return Refuse(400, "times out of range [-1, " + std::to_string(kMaxSwitchTimes) + "]");
      sw.times = times.get<int>();
    }
    options_.switches.push_back(sw);
    return Success();
  }
  if (what == "status500") return Refuse(500, "test: server error");
  if (what == "empty") {
    ServerResponse r;
    r.contentType.clear();
    return r;
  }
  if (what == "notobject") {
    ServerResponse r;
    r.body = "[1,2,3]";
    return r;
  }
  if (what == "drop") {
    ServerResponse r;
    r.drop = true;
    return r;
  }
  // A missing or unreadable `seconds` gives 3. The reply is ready at once, and the server's timer
  // holds it back.
  if (what == "slow") {
    ServerResponse r = Success();
    try {
      r.delaySeconds = std::stod(request.QueryValue("seconds"));
    } catch (...) {
      r.delaySeconds = 3;
    }
    if (!SaneDelay(r.delaySeconds)) return Refuse(400, "seconds out of range [0, 3600]");
    return r;
  }
  if (what == "bytes") {
    std::int64_t n = 0;
    // At most 268435456 bytes (256 << 20), as the body is built in memory.
    if (!ParseInt(request.QueryValue("n"), n) || n < 0 || n > (256 << 20)) return Refuse(400, "n out of range");
    ServerResponse r;
    r.contentType = "application/octet-stream";
    r.body.resize(static_cast<size_t>(n));
    // The letters repeat every 26 bytes, so a reader can check each position: byte 27 is 'b'.
    for (std::int64_t i = 0; i < n; ++i) r.body[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
    return r;
  }
  if (what == "echo") {
    Json body = Json::object();
    body["method"] = request.method;
    body["path"] = request.path;
    Json headers = Json::array();
    for (const auto& [n, v] : request.headers) headers.push_back(Json::array({n, v}));
    body["headers"] = headers;
    std::vector<FormPart> parts;
    std::string error;
    const std::string* ct = request.Header("Content-Type");
    if (ct && ParseMultipart(*ct, request.body, parts, error)) {
      Json form = Json::array();
      for (const auto& p : parts) {
        Json j = Json::object();
        j["name"] = p.name;
        j["fileName"] = p.fileName;
        j["contentType"] = p.contentType;
        // File bytes may not be valid UTF-8, so they go into the JSON as Base64. Text parts go in
        // unchanged.
        j["value"] = p.isFile ? lab::Base64Encode(p.value) : p.value;
        j["isFile"] = p.isFile;
        form.push_back(j);
      }
      body["form"] = form;
    } else {
      // Without a form that can be parsed, the reply carries the raw body.
      body["body"] = request.body;
    }
    return JsonReply(200, body);
  }
  return Refuse(404, "no such control " + what);
}

}  // namespace labserver

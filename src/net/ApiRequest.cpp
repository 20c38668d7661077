/*
 * Turns session values into POST requests to the API server and hands the JSON replies to
 * callbacks. An operation builds a body; PostJson, or Post for a form, gets the request from
 * GetData, Request sends it and parses the reply, and Deliver awaits the result and calls back.
 * Failures travel as exceptions from Request to Deliver, which logs them and does not call back.
 * Identity, token and user agent are read from the shared GameDataManager when a request is built,
 * so the session must be filled in before a call.
 */
#include "net/ApiRequest.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/io/Codec.h"
#include "session/GameDataManager.h"

namespace lab {

namespace {

// Wall-clock milliseconds since the Unix epoch. The value can jump when the system clock is set,
// so it suits a time stamp and not the measuring of durations.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

GameDataManager& Session() { return *GameDataManager::Instance(); }

// The path must begin with a slash, as nothing is inserted between the two parts. Without a base
// address the result is just the path, which Request then declines to send.
std::string Url(std::string_view path) { return HttpCode::HttpBaseUrl() + std::string(path); }

std::string FailureText(const std::string& url) { return fmt::format("请求失败:<color=cyan>{0}</color>", url); }

// A local run (no API server address, as the start screen plays one):
// nothing is sent, and the callback is not called, as for a failed call.
struct NotSent : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Awaits the request and hands the result on. A failure is logged here, and
// only here: awaiting the request observes its failure (also one that
// happened before the request was sent), and nothing escapes this task.
Task<void> Deliver(Task<lab::Json> request, std::weak_ptr<LifeToken> owner, ApiCallback callback, std::string url) {
  // Declared outside the try block so that the callback runs under its own handlers: an exception
  // from a reply handler is logged as such and not as a failed request.
  lab::Json reply;
  try {
    reply = co_await request;
  } catch (const NotSent& e) {
    // NotSent must be caught before std::exception, its base, or a local run would log an error
    // for each call.
    Log::Info(e.what());
    co_return;
  } catch (const std::exception& e) {
    Log::Error(e.what());
    co_return;
  } catch (...) {
    Log::Error(FailureText(url));
    co_return;
  }
  // The owner may have been destroyed while the request was under way, so this is tested after the
  // await and right before the call.
  if (owner.expired() || !callback) co_return;
  try {
    callback(reply);
  } catch (const std::exception& e) {
    Log::Error("The reply handler of " + url + " failed: " + e.what());
  } catch (...) {
    Log::Error("The reply handler of " + url + " failed");
  }
}

}  // namespace

// Despite the name this is plain Base64 for strings and numbers, with no key involved: the number
// 42 is encoded from its text "42" and gives "NDI=". Booleans become "True" or "False" without
// encoding, arrays and objects their JSON text, and null an empty string.
std::string ApiRequest::Encrypt(const lab::Json& value) {
  if (value.is_null()) return {};
  // Takes the string itself; dump() would put JSON quotes around it and change the encoded value.
  if (value.is_string()) return Base64Encode(value.get<std::string>());
  if (value.is_number()) return Base64Encode(value.dump());
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.dump();
}

// The one time stamp goes out three times, as plain text in "now" and "unity" and encoded in "s".
// Taking it as a parameter keeps the three equal; reading the clock for each could make them
// differ by a millisecond.
std::vector<HttpHeader> ApiRequest::JsonHeaders(std::int64_t now) {
  GameDataManager& s = Session();
  std::string nowText = std::to_string(now);
  std::vector<HttpHeader> h{
      {"content-type", "application/json"},
      {"uid", Encrypt(s.uid)},
      {"now", nowText},
      {"s", Encrypt(now)},
      {"token", s.token},
      {"unity", nowText},
  };
  // Without a user agent in the session the header is left out rather than sent empty.
  if (!s.userAgent.empty()) h.push_back({"User-Agent", s.userAgent});
  h.push_back({"X-Requested-With", "XMLHttpRequest"});
  return h;
}

// The same values as JsonHeaders but without a content-type, because "application/json" would be
// wrong for a form body.
std::vector<HttpHeader> ApiRequest::FormHeaders(std::int64_t now) {
  GameDataManager& s = Session();
  std::string nowText = std::to_string(now);
  std::vector<HttpHeader> h{
      {"now", nowText}, {"s", Encrypt(now)}, {"uid", Encrypt(s.uid)}, {"token", s.token}, {"unity", nowText},
  };
  if (!s.userAgent.empty()) h.push_back({"User-Agent", s.userAgent});
  h.push_back({"X-Requested-With", "XMLHttpRequest"});
  return h;
}

// Joins text and index with two bars: "Heat" at index 3 gives "Heat||3".
std::string ApiRequest::ProgressText() {
  ExperimentDataManager& run = *ExperimentDataManager::Instance();
  return run.stepText + "||" + std::to_string(run.stepIndex);
}

// Ties a callback to an owner other than this object, whose own lifetime Deliver already checks.
// The token is held weakly, so a pending request does not keep the owner alive.
ApiCallback ApiRequest::WhileAlive(const Lifetime& owner, ApiCallback callback) {
  // An empty callback stays empty; wrapped, it would pass Deliver's test for one and then fail
  // when called.
  if (!callback) return {};
  return [token = owner.Token(), callback = std::move(callback)](const lab::Json& reply) {
    if (!token.expired()) callback(reply);
  };
}

// A coroutine, so its exceptions are kept in the task and surface where that is awaited. It owns
// its url and request because it can outlive the caller's variables. detailedFailure adds the
// status and error text to the log, and also puts the address before the logged reply.
Task<lab::Json> ApiRequest::Request(std::string url, HttpRequest request, bool detailedFailure) {
  // Tested before the client, so that a local run ends with an information line even when no HTTP
  // client is installed.
  if (HttpCode::HttpBaseUrl().empty()) throw NotSent("本地运行，没有 API 服务器，不发送: " + url);
  std::shared_ptr<HttpClient> client = HttpClient::Current();
  if (!client) {
    if (detailedFailure)
      Log::Error(
          fmt::format("请求失败!\nURL: {0}\nError: {1}\nResponseCode: {2}", url, "no HTTP client is installed", 0));
    throw std::runtime_error(FailureText(url));
  }
  HttpResponse resp = co_await client->Send(std::move(request));
  if (!resp.ok) {
    if (detailedFailure)
      Log::Error(fmt::format("请求失败!\nURL: {0}\nError: {1}\nResponseCode: {2}", url, resp.error, resp.status));
    // The short text is logged by Deliver, so a detailed failure yields two error lines, the
    // details first.
    throw std::runtime_error(FailureText(url));
  }
  Log::Info(detailedFailure ? url + "=====" + resp.body : resp.body);
  // An empty body counts as success and reaches the callback as null, so a handler must test for
  // an object before it reads keys.
  if (resp.body.empty()) co_return lab::Json(nullptr);
  std::string error;
  std::optional<lab::Json> parsed = ParseJson(resp.body, &error);
  if (!parsed) throw std::runtime_error("The reply of " + url + " is not JSON: " + error);
  // An array or a bare value is refused although it is valid JSON; apart from the null above,
  // callbacks can rely on getting an object.
  if (!parsed->is_object()) throw std::runtime_error("The reply of " + url + " is not a JSON object");
  co_return std::move(*parsed);
}

// Replies are JSON objects of a few kilobytes; anything past the JSON
// reader's own limit is refused while it arrives, not after.
constexpr std::size_t kMaxReplyBytes = JsonLimits{}.maxBytes;

// Not a coroutine itself: the body and headers are complete before Request is called, so the task
// keeps no reference to the caller's JSON. The 2 is the indentation of the body text.
Task<lab::Json> ApiRequest::GetData(const std::string& url, const lab::Json& json) {
  HttpRequest r = HttpRequest::PostRaw(url, json.dump(2), JsonHeaders(NowMs()));
  r.timeoutSeconds = kTimeoutSeconds;
  r.maxBodyBytes = kMaxReplyBytes;
  return Request(url, std::move(r), true);
}

// The form variant logs briefly: Request gets false, so neither the status nor the address of a
// successful call appears in the log.
Task<lab::Json> ApiRequest::GetData(const std::string& url, const WWWForm& wwwform) {
  HttpRequest r = HttpRequest::PostForm(url, wwwform.parts, FormHeaders(NowMs()));
  r.timeoutSeconds = kTimeoutSeconds;
  r.maxBodyBytes = kMaxReplyBytes;
  return Request(url, std::move(r), false);
}

// Returns without waiting for the reply; Deliver carries on by itself. The callback is not called
// on failure or once this object is gone, so a caller that must go on regardless needs a time
// limit of its own.
void ApiRequest::PostJson(const std::string& url, const lab::Json& keys, ApiCallback callback) {
  Deliver(GetData(url, keys), Token(), std::move(callback), url);
}

void ApiRequest::Post(const std::string& url, WWWForm wwwform, ApiCallback callback) {
  Deliver(GetData(url, wwwform), Token(), std::move(callback), url);
}

// --- endpoint operations ---

void ApiRequest::createUnitySingle(ApiCallback callback) {
  // The user and the experiment come from the session, not from the caller.
  GameDataManager& s = Session();
  lab::Json body = lab::Json::object();
  body["uid"] = s.uid;
  body["markname"] = s.markname;
  PostJson(Url("/experimentdetails/createUnitySingle"), body, std::move(callback));
}

void ApiRequest::singleUnityClearing(std::int32_t expId, const std::string& time, std::int32_t score,
                                     std::int32_t lodstate, ApiCallback callback) {
  lab::Json body = lab::Json::object();
  body["id"] = expId;
  body["time"] = time;
  body["score"] = score;
  body["lodstate"] = lodstate;
  // The progress text goes along only for lodstate 0; with any other value the key is absent and
  // the run's step data is not read.
  if (lodstate == 0) body["progress"] = ProgressText();
  PostJson(Url("/experimentdetails/singleUnityClearing"), body, std::move(callback));
}

void ApiRequest::exitUnityExpProgress(ApiCallback callback) {
  lab::Json body = lab::Json::object();
  // The id is the session's current expId, whereas singleUnityClearing has it passed in.
  body["id"] = Session().expId;
  body["progress"] = ProgressText();
  PostJson(Url("/experimentdetails/exitUnityExpProgress"), body, std::move(callback));
}

namespace {
// JSON keys are case-sensitive and the endpoints differ in spelling: lowerCase gives "pkuid" and
// "pkid", otherwise "pkUid" and "pkId". unityPkStep and unityExitPk use the lower-case form; a
// wrong flag would send the values under keys the endpoint does not expect.
lab::Json PkBody(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, bool lowerCase) {
  lab::Json body = lab::Json::object();
  body["uid"] = uid;
  body[lowerCase ? "pkuid" : "pkUid"] = pkuid;
  body[lowerCase ? "pkid" : "pkId"] = pkId;
  return body;
}
}  // namespace

void ApiRequest::pkUnityOk(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                           ApiCallback callback) {
  lab::Json body = PkBody(uid, pkuid, pkId, false);
  body["markname"] = markname;
  PostJson(Url("/unityPk/pkUnityOk"), body, std::move(callback));
}

void ApiRequest::pkUnityLoadingSchedule(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t state,
                                        ApiCallback callback) {
  lab::Json body = PkBody(uid, pkuid, pkId, false);
  // The parameter is called state here, but the key is "loadingState", the same as in
  // sendPkUnityLoadingSchedule; the two bodies differ in nothing but their endpoint.
  body["loadingState"] = state;
  PostJson(Url("/unityPk/pkUnityLoadingSchedule"), body, std::move(callback));
}

void ApiRequest::sendPkUnityLoadingSchedule(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId,
                                            std::int32_t loadingState, ApiCallback callback) {
  lab::Json body = PkBody(uid, pkuid, pkId, false);
  body["loadingState"] = loadingState;
  PostJson(Url("/unityPk/sendPkUnityLoadingSchedule"), body, std::move(callback));
}

void ApiRequest::pkUnityExit(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                             ApiCallback callback) {
  // Carries the same four values as unityExitPk, but with the mixed-case keys and to another
  // endpoint, so the two are not interchangeable.
  lab::Json body = PkBody(uid, pkuid, pkId, false);
  body["markname"] = markname;
  PostJson(Url("/unityPk/pkUnityExit"), body, std::move(callback));
}

void ApiRequest::sendUnityPkEgg(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t egg,
                                std::int32_t invite, ApiCallback callback) {
  lab::Json body = PkBody(uid, pkuid, pkId, false);
  body["egg"] = egg;
  body["invite"] = invite;
  PostJson(Url("/unityPk/sendUnityPkEgg"), body, std::move(callback));
}

void ApiRequest::unityPkStep(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t invite,
                             std::int32_t step, std::int32_t pkStep, const std::string& schedule, std::int32_t score,
                             const std::string& markname, const std::optional<std::string>& type,
                             ApiCallback callback) {
  // Several neighbouring parameters are 32-bit integers, so the compiler will not notice swapped
  // arguments; check a call against the order in the signature.
  lab::Json body = PkBody(uid, pkuid, pkId, true);
  body["invite"] = invite;
  body["step"] = step;
  body["pkStep"] = pkStep;
  body["schedule"] = schedule;
  body["score"] = score;
  body["markname"] = markname;
  // Without a type the key is still sent, with null as its value.
  body["type"] = type ? lab::Json(*type) : lab::Json(nullptr);
  PostJson(Url("/unityPk/unityPkStep"), body, std::move(callback));
}

void ApiRequest::unityDoubleClearing(std::int32_t id, std::int32_t uid, const std::string& time, std::int32_t geteggs,
                                     std::int32_t beteggs, std::int32_t score, std::int32_t pkscore, double schedule,
                                     std::int32_t uid2, ApiCallback callback) {
  // Sends the same nine keys as unityPkSurrenderAndScore, but the parameter order differs: here
  // time is third and schedule comes before uid2. As int and double convert silently, a call
  // copied from one to the other can compile with uid2 and schedule exchanged.
  lab::Json body = lab::Json::object();
  body["id"] = id;
  body["uid"] = uid;
  body["time"] = time;
  body["geteggs"] = geteggs;
  body["score"] = score;
  body["beteggs"] = beteggs;
  body["pkscore"] = pkscore;
  body["uid2"] = uid2;
  body["schedule"] = schedule;
  PostJson(Url("/experimentdetails/unityDoubleClearing"), body, std::move(callback));
}

void ApiRequest::unityPkSurrenderAndScore(std::int32_t id, std::int32_t uid, std::int32_t geteggs, std::int32_t beteggs,
                                          std::int32_t score, std::int32_t pkscore, std::int32_t uid2, double schedule,
                                          const std::string& time, ApiCallback callback) {
  // Here uid2 comes before schedule and time is last. The order in which the body is filled does
  // not matter, since values are matched by key.
  lab::Json body = lab::Json::object();
  body["id"] = id;
  body["uid"] = uid;
  body["geteggs"] = geteggs;
  body["score"] = score;
  body["beteggs"] = beteggs;
  body["pkscore"] = pkscore;
  body["uid2"] = uid2;
  body["schedule"] = schedule;
  body["time"] = time;
  PostJson(Url("/experimentdetails/unityPkSurrenderAndScore"), body, std::move(callback));
}

void ApiRequest::unityExitPk(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                             ApiCallback callback) {
  // true selects the lower-case keys, unlike in pkUnityExit.
  lab::Json body = PkBody(uid, pkuid, pkId, true);
  body["markname"] = markname;
  PostJson(Url("/unityPk/unityExitPk"), body, std::move(callback));
}

void ApiRequest::getEggNum(std::int32_t id, ApiCallback callback) {
  lab::Json body = lab::Json::object();
  body["id"] = id;
  PostJson(Url("/purchaserecord/getEggNum"), body, std::move(callback));
}

void ApiRequest::getExperimentDetailsById(std::int32_t id, std::int32_t userId, ApiCallback callback) {
  lab::Json body = lab::Json::object();
  body["id"] = id;
  // This endpoint takes the user under "userId", not under "uid" as the other bodies do.
  body["userId"] = userId;
  PostJson(Url("/experimentdetails/getExperimentDetailsById"), body, std::move(callback));
}

// The one operation that sends a form instead of JSON, because it carries a file. The image is
// taken by value and moved on, so a caller that moves it in avoids copying the bytes.
void ApiRequest::unityUploadUserFeedbackImg(const std::string& content, std::string imageBytes, ApiCallback callback) {
  GameDataManager& s = Session();
  WWWForm form;
  // The form's "id" is the user's id, not an experiment's.
  form.AddField("id", std::to_string(s.uid));
  form.AddField("markname", s.markname);
  form.AddField("source", "实验");
  form.AddField("model", s.model);
  form.AddField("content", content);
  // Name and type are fixed and the bytes are not examined, so the caller has to pass an image
  // already encoded as JPEG.
  form.AddBinaryData("files", std::move(imageBytes), "a.jpg", "image/jpeg");
  Post(Url("/feedback/unityUploadUserFeedbackImg"), std::move(form), std::move(callback));
}

}  // namespace lab

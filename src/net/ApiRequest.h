#pragma once
// The player's only client of the API server. Every call is a POST to a
// fixed path under the API base address with the identification headers
// (user id, time stamp, token, user agent) and a JSON or multipart body;
// the completion callback gets the reply as a JSON object, or null when the
// reply body was empty. A failed call (transport, time-out, HTTP error
// status, a reply that is not a JSON object) is logged and never calls back;
// nothing is retried. User, token and experiment values are read from the
// session context and the run state when the request is built.
//
// Callbacks run on the main thread. They are dropped when the ApiRequest
// manager is destroyed before the reply; a caller whose own object may die
// first wraps its callback with WhileAlive.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"
#include "platform/net/Http.h"
#include "session/Config.h"

namespace lab {

// The base addresses of the server communication (build settings).
struct HttpCode {
  static const std::string& HttpBaseUrl() { return Config::apiBaseUrl; }
  static const std::string& WsBaseUrl() { return Config::webSocketBaseUrl; }
};

// The reply object; null when the reply body was empty.
using ApiCallback = std::function<void(const lab::Json& reply)>;

// A multipart form: fields and files in the order added.
struct WWWForm {
  std::vector<HttpFormPart> parts;
  void AddField(std::string name, std::string value) { parts.push_back({std::move(name), std::move(value), {}, {}}); }
  void AddBinaryData(std::string name, std::string bytes, std::string fileName, std::string contentType) {
    parts.push_back({std::move(name), std::move(bytes), std::move(fileName), std::move(contentType)});
  }
};

class ApiRequest : public SceneSingleton<ApiRequest> {
  LAB_COMPONENT(ApiRequest)
 public:
  // The whole request, connection to last byte.
  static constexpr double kTimeoutSeconds = 200;

  // --- general operations ---
  // Start the request and return at once; `callback` (may be empty) gets
  // the result unless the request fails.
  void PostJson(const std::string& url, const lab::Json& keys, ApiCallback callback = {});
  void Post(const std::string& url, WWWForm wwwform, ApiCallback callback = {});
  // The JSON request: `json` is written indented, one member per line.
  // Completes with the reply object or null; fails with the message
  // "请求失败:<color=cyan>URL</color>" (or why the reply was refused).
  Task<lab::Json> GetData(const std::string& url, const lab::Json& json);
  Task<lab::Json> GetData(const std::string& url, const WWWForm& wwwform);
  // One header value: "" for null; Base64 of the text of a string or a
  // number; the text of anything else.
  static std::string Encrypt(const lab::Json& value);
  // The headers of a JSON request and of a form request, in sending order,
  // for the session's current values and the time stamp `now` (ms).
  static std::vector<HttpHeader> JsonHeaders(std::int64_t now);
  static std::vector<HttpHeader> FormHeaders(std::int64_t now);
  // "stepText||stepIndex" of the run state (33.33%||2).
  static std::string ProgressText();

  // Drops `callback` when `owner` was destroyed before the reply.
  static ApiCallback WhileAlive(const Lifetime& owner, ApiCallback callback);

  // --- endpoint operations (bodies in the order the server expects) ---
  void createUnitySingle(ApiCallback callback = {});
  void singleUnityClearing(std::int32_t expId, const std::string& time, std::int32_t score, std::int32_t lodstate,
                           ApiCallback callback = {});
  void exitUnityExpProgress(ApiCallback callback = {});
  void pkUnityOk(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                 ApiCallback callback = {});
  void pkUnityLoadingSchedule(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t state,
                              ApiCallback callback = {});
  void sendPkUnityLoadingSchedule(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t loadingState,
                                  ApiCallback callback = {});
  void pkUnityExit(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                   ApiCallback callback = {});
  void sendUnityPkEgg(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t egg, std::int32_t invite,
                      ApiCallback callback = {});
  // `schedule` is the progress percentage text (33.33, 100); no `type`
  // writes "type": null.
  void unityPkStep(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, std::int32_t invite, std::int32_t step,
                   std::int32_t pkStep, const std::string& schedule, std::int32_t score, const std::string& markname,
                   const std::optional<std::string>& type, ApiCallback callback = {});
  void unityDoubleClearing(std::int32_t id, std::int32_t uid, const std::string& time, std::int32_t geteggs,
                           std::int32_t beteggs, std::int32_t score, std::int32_t pkscore, double schedule,
                           std::int32_t uid2, ApiCallback callback = {});
  void unityPkSurrenderAndScore(std::int32_t id, std::int32_t uid, std::int32_t geteggs, std::int32_t beteggs,
                                std::int32_t score, std::int32_t pkscore, std::int32_t uid2, double schedule,
                                const std::string& time, ApiCallback callback = {});
  void unityExitPk(std::int32_t uid, std::int32_t pkuid, std::int32_t pkId, const std::string& markname,
                   ApiCallback callback = {});
  void getEggNum(std::int32_t id, ApiCallback callback = {});
  void getExperimentDetailsById(std::int32_t id, std::int32_t userId, ApiCallback callback = {});
  // `imageBytes`: a JPEG, sent as the file "a.jpg".
  void unityUploadUserFeedbackImg(const std::string& content, std::string imageBytes, ApiCallback callback = {});

 private:
  static Task<lab::Json> Request(std::string url, HttpRequest request, bool detailedFailure);
};

}  // namespace lab

// The HTTP client's cost to the main loop and its round trip, against a
// labserver process started here, beside the curl tool and a blocking
// libcurl loop against the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "support/LabServerProcess.h"

extern char** environ;

namespace lab {
namespace {

test::LabServerProcess& Server() {
  static test::LabServerProcess server{{"--log", "/dev/null"}};
  return server;
}

// A frame of an empty scene, idle and with 20 transfers in flight.
void FrameLoop(benchmark::State& state, int inFlight) {
  Engine engine{EngineSettings{false, 30}};
  auto client = MakeCurlHttpClient();
  std::vector<HttpTransfer> transfers;
  for (int i = 0; i < inFlight; ++i)
    transfers.push_back(client->Start(HttpRequest::Get(Server().BaseUrl() + "/_lab/slow?seconds=120")));
  for (int i = 0; i < 10; ++i) engine.Step();
  for (auto _ : state) engine.Step();
  if (client->InFlight() != inFlight) state.SkipWithError("transfers ended early");
  for (auto& t : transfers) t.Cancel();
}
void BM_FrameIdle(benchmark::State& state) { FrameLoop(state, 0); }
void BM_FrameWith20RequestsInFlight(benchmark::State& state) { FrameLoop(state, 20); }
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWith20RequestsInFlight)->Unit(benchmark::kMicrosecond);

// The frame in which twenty replies are handed to their tasks (the replies
// are already waiting when the timed frame starts).
void BM_FrameDelivering20Replies(benchmark::State& state) {
  Engine engine{EngineSettings{true, 30}};
  auto client = MakeCurlHttpClient();
  std::string url = Server().BaseUrl() + "/_lab/health";
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Task<HttpResponse>> tasks;
    for (int i = 0; i < 20; ++i) tasks.push_back(client->Send(HttpRequest::Get(url)));
    while (engine.MainQueue()->TrackedCount() > 0) std::this_thread::yield();
    state.ResumeTiming();
    engine.Step();
    state.PauseTiming();
    for (auto& t : tasks)
      if (!t.IsDone() || !t.Result().ok) state.SkipWithError("a reply is missing");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameDelivering20Replies)->Unit(benchmark::kMicrosecond);

// Start to completion on the main loop, stepping frames as fast as it can.
void BM_ClientRoundTrip(benchmark::State& state, HttpMethod method) {
  Engine engine{EngineSettings{false, 30}};
  auto client = MakeCurlHttpClient();
  std::string url = Server().BaseUrl() + "/_lab/health";
  for (auto _ : state) {
    HttpRequest r = method == HttpMethod::Get ? HttpRequest::Get(url)
                                              : HttpRequest::PostRaw(url, "{}", {{"content-type", "application/json"}});
    Task<HttpResponse> t = client->Send(std::move(r));
    while (!t.IsDone()) engine.Step();
    if (!t.Result().ok) state.SkipWithError("request failed");
  }
}
void BM_ClientRoundTripGet(benchmark::State& state) { BM_ClientRoundTrip(state, HttpMethod::Get); }
void BM_ClientRoundTripPost(benchmark::State& state) { BM_ClientRoundTrip(state, HttpMethod::Post); }
BENCHMARK(BM_ClientRoundTripGet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ClientRoundTripPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same request with one blocking libcurl handle (connection kept).
void BM_LibcurlBlockingGet(benchmark::State& state) {
  CURL* e = curl_easy_init();
  std::string url = Server().BaseUrl() + "/_lab/health";
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  for (auto _ : state)
    if (curl_easy_perform(e) != CURLE_OK) state.SkipWithError("request failed");
  curl_easy_cleanup(e);
}
BENCHMARK(BM_LibcurlBlockingGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The curl tool: a process per request.
void BM_CurlToolGet(benchmark::State& state) {
  std::string url = Server().BaseUrl() + "/_lab/health";
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("no curl tool");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlToolGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace lab

// The curl client against a real server process (labserver): methods,
// header order, forms, progress, time-outs, error statuses, dropped
// connections, size limits, cancelling, owners that die, many in flight.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "support/LabServerProcess.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

}  // namespace
// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup,
// which searches lab, the namespace of HttpHeader. It makes a failed comparison of header lists
// readable.
void PrintTo(const HttpHeader& h, std::ostream* os) { *os << h.name << ": " << h.value; }
namespace {

// Has no behaviour of its own; it only supplies the owner token that callbacks are tied to.
class Probe : public Component {
  LAB_COMPONENT(Probe)
};

// Each test gets a fresh engine, client, server process and log capture. Members are destroyed in
// reverse order, so the engine, declared first, is still there when the client goes.
class HttpClientServerTest : public ::testing::Test {
 protected:
  // Real time: the time-out and slow-reply cases need the clock to run.
  Engine engine{{.deterministic = false}};
  std::shared_ptr<HttpClient> client = MakeCurlHttpClient();
  test::LabServerProcess server{{"--log", "/dev/null"}};
  test::LogCapture log;

  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_TRUE(server.Running()) << server.FirstLine();
    // Where the downloads are saved (a fresh build has no such folder yet).
    fs::create_directories(fs::path(LAB_BINARY_DIR) / "test_output");
  }

  // Steps the engine until the task is done or the real-time limit has passed; without the steps
  // the reply would not be delivered. The result is a reference into the task, so a caller that
  // keeps it must also keep the task in a variable.
  template <typename T>
  const T& Await(const Task<T>& task, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!task.IsDone() && std::chrono::steady_clock::now() < end) engine.Step();
    EXPECT_TRUE(task.IsDone());
    return task.Result();
  }
  static lab::Json Body(const HttpResponse& r) { return lab::ParseJsonOrDiscarded(r.body); }
  // The request headers as the server saw them, without the transport's own.
  static std::vector<HttpHeader> Sent(const lab::Json& echo) {
    // Each echoed header is a pair of name and value. Names are compared in lower case but
    // returned as they were spelled, so a test can still see a change of case. The content type is
    // left out even when the test gave it.
    std::vector<HttpHeader> out;
    for (const auto& h : echo["headers"]) {
      std::string name = h[0];
      std::string lower = name;
      // The cast is needed because tolower is undefined for negative values other than EOF.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "host" || lower == "accept" || lower == "content-length" || lower == "content-type") continue;
      out.push_back({name, h[1]});
    }
    return out;
  }
};

TEST_F(HttpClientServerTest, PostSendsTheRawBodyAndHeadersInTheGivenOrder) {
  // The names are neither sorted nor of one case, and one value is empty, so sorting, case folding
  // or dropping empty headers would show.
  std::vector<HttpHeader> headers{
      {"content-type", "application/json"},  {"zeta", "1"}, {"Alpha", "two words"}, {"empty", ""}, {"token", "t0k"},
      {"X-Requested-With", "XMLHttpRequest"}};
  auto task = client->Send(HttpRequest::PostRaw(server.BaseUrl() + "/_lab/echo", "{\n  \"a\": 1\n}", headers));
  const HttpResponse& r = Await(task);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  lab::Json echo = Body(r);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "{\n  \"a\": 1\n}");
  // Starts at the second header, since Sent leaves out the content type, which is the first one
  // given.
  std::vector<HttpHeader> expected(headers.begin() + 1, headers.end());
  EXPECT_EQ(Sent(echo), expected);
  bool userAgent = false, contentType = 0;
  for (const auto& h : echo["headers"]) {
    userAgent |= h[0] == "User-Agent";
    contentType += h[0] == "content-type" || h[0] == "Content-Type";
  }
  EXPECT_FALSE(userAgent) << "no User-Agent unless one is given";
  EXPECT_EQ(contentType, 1) << "the given content type replaces the transport's";
  // The client never logs request headers.
  for (const auto& line : log.lines) EXPECT_EQ(line.text.find("t0k"), std::string::npos) << line.text;
}

TEST_F(HttpClientServerTest, MultipartFormKeepsItsPartsInOrder) {
  // Comes to 4 + 1000 + 3 = 1007 bytes, mostly NULs; the "end" after them proves that the part is
  // sent by its length and not up to a terminator.
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, '\0') + "end";
  std::vector<HttpFormPart> form{
      {"id", "1042", "", ""}, {"source", "实验", "", ""}, {"files", jpeg, "a.jpg", "image/jpeg"}};
  auto task = client->Send(HttpRequest::PostForm(server.BaseUrl() + "/_lab/echo", form, {{"now", "1"}}));
  const HttpResponse& r = Await(task);
  ASSERT_TRUE(r.ok) << r.error;
  // Copied into a variable, since the parsed body is a temporary that ends with this statement.
  lab::Json parts = Body(r)["form"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["name"], "id");
  EXPECT_EQ(parts[0]["value"], "1042");
  EXPECT_EQ(parts[1]["value"], "实验");
  EXPECT_EQ(parts[2]["name"], "files");
  EXPECT_EQ(parts[2]["fileName"], "a.jpg");
  EXPECT_EQ(parts[2]["contentType"], "image/jpeg");
  // The file part is echoed as Base64, because a JSON string cannot carry arbitrary bytes; the
  // plain fields come back as text.
  EXPECT_EQ(parts[2]["value"], Base64Encode(jpeg));
}

TEST_F(HttpClientServerTest, GetReportsProgressAndCanSaveToAFile) {
  const int size = 8 << 20;
  // Start returns a handle that can be asked for progress, where Send gives just the task. The 30
  // is the time limit in seconds, and it is also what ends the loop below if the reply stalls.
  HttpTransfer transfer =
      client->Start(HttpRequest::Get(server.BaseUrl() + "/_lab/bytes?n=" + std::to_string(size), 30));
  double last = 0;
  std::string backwards;
  while (!transfer.IsDone()) {
    engine.Step();
    double p = transfer.Progress();
    // Drops are collected as text and checked once after the loop, so a failure shows every step
    // where progress went back.
    if (p < last) backwards += std::to_string(last) + " -> " + std::to_string(p) + "; ";
    last = p;
  }
  EXPECT_EQ(backwards, "");
  EXPECT_EQ(transfer.Progress(), 1.0);
  EXPECT_EQ(transfer.BytesReceived(), static_cast<std::uint64_t>(size));
  const HttpResponse& r = transfer.Done().Result();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body.size(), static_cast<size_t>(size));
  EXPECT_EQ(r.body.substr(0, 3), "abc");

  fs::path file =
      fs::path(LAB_BINARY_DIR) / "test_output" / ("http_server_save_" + std::to_string(::getpid()) + ".bin");
  // Clears what an earlier run with the same process id may have left.
  fs::remove(file);
  HttpRequest save = HttpRequest::Get(server.BaseUrl() + "/_lab/bytes?n=1000");
  save.saveToFile = file.string();
  auto saved = client->Send(save);
  ASSERT_TRUE(Await(saved).ok) << saved.Result().error;
  EXPECT_EQ(fs::file_size(file), 1000u);
  // A failed download leaves the earlier file whole.
  HttpRequest failing = HttpRequest::Get(server.BaseUrl() + "/_lab/status500");
  failing.saveToFile = file.string();
  // The task is a temporary here, which is fine because `ok` is read before the full expression
  // ends.
  EXPECT_FALSE(Await(client->Send(failing)).ok);
  EXPECT_EQ(fs::file_size(file), 1000u);
  fs::remove(file);
}

// A body of many chunks is digested and written on threads of its own:
// the file and the digest must still be those of the bytes in their order.
TEST_F(HttpClientServerTest, ALargeBodyIsSavedAndDigestedWhole) {
  // Equals 5255225, an odd number, so the body cannot split evenly into blocks of a power of two
  // and the last one must be handled short.
  const int size = (5 << 20) + 12345;
  const std::string url = server.BaseUrl() + "/_lab/bytes?n=" + std::to_string(size);
  auto inMemory = client->Send(HttpRequest::Get(url, 30));
  ASSERT_TRUE(Await(inMemory).ok) << inMemory.Result().error;
  // This copy, received without a file or a digest, is the reference that both other transfers are
  // compared with.
  const std::string expected = inMemory.Result().body;
  ASSERT_EQ(expected.size(), static_cast<size_t>(size));

  fs::path file = fs::path(LAB_BINARY_DIR) / "test_output" / ("http_large_" + std::to_string(::getpid()) + ".bin");
  fs::remove(file);
  HttpRequest save = HttpRequest::Get(url, 30);
  save.saveToFile = file.string();
  save.md5 = true;
  HttpRequest digestOnly = HttpRequest::Get(url, 30);
  digestOnly.md5 = true;
  // Both are sent before either is awaited, so their digests can be under way at the same time and
  // must not mix.
  auto saved = client->Send(save);
  auto digested = client->Send(digestOnly);
  const HttpResponse& s = Await(saved);
  const HttpResponse& d = Await(digested);
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(s.md5, Md5Hex(expected));
  EXPECT_EQ(d.md5, Md5Hex(expected));
  // A body saved to a file is not kept in memory as well; bodyBytes still tells its size.
  EXPECT_TRUE(s.body.empty());
  EXPECT_EQ(d.body, expected);
  EXPECT_EQ(s.bodyBytes, static_cast<std::uint64_t>(size));
  EXPECT_EQ(ReadWholeFile(file), std::optional<std::string>(expected));
  // The partial copy has the target's name plus ".download" and must be gone once the transfer is
  // complete.
  EXPECT_FALSE(fs::exists(file.string() + ".download"));
  fs::remove(file);
}

// The disk refuses the body half way (a file size limit): the transfer
// fails, its digest is not given, and neither the file nor its partial
// copy is left.
TEST_F(HttpClientServerTest, AFailedWriteKeepsNoFile) {
  fs::path file = fs::path(LAB_BINARY_DIR) / "test_output" / ("http_full_" + std::to_string(::getpid()) + ".bin");
  fs::remove(file);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error the client can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Lowers only the soft limit, to 1 MiB, so that it can be raised again afterwards; the body is 4
  // MiB. The limit holds for this whole process, but not for the server, which was already
  // running.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  HttpRequest save = HttpRequest::Get(server.BaseUrl() + "/_lab/bytes?n=" + std::to_string(4 << 20), 30);
  save.saveToFile = file.string();
  save.md5 = true;
  auto task = client->Send(save);
  const HttpResponse& r = Await(task);
  ::setrlimit(RLIMIT_FSIZE, &before);
  // The limit and the handler are put back before the checks, so nothing that follows runs under
  // them.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot write"), std::string::npos) << r.error;
  EXPECT_TRUE(r.md5.empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".download"));
}

// The client goes while saved downloads are still being received, digested
// and written: each completes, and no partial file is left behind.
TEST_F(HttpClientServerTest, DestroyingTheClientFinishesTheDownloadsItIsSaving) {
  const fs::path dir = fs::path(LAB_BINARY_DIR) / "test_output" / ("http_going_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // All four tasks are kept, because their results are read after the client is gone.
  std::vector<Task<HttpResponse>> tasks;
  for (int i = 0; i < 4; ++i) {
    HttpRequest save = HttpRequest::Get(server.BaseUrl() + "/_lab/bytes?n=" + std::to_string(6 << 20), 30);
    save.saveToFile = (dir / ("file" + std::to_string(i))).string();
    save.md5 = true;
    tasks.push_back(client->Send(save));
  }
  // Until the first has bytes on their way to the digest and the file.
  for (int i = 0; i < 2000 && client->InFlight() == 4 && fs::is_empty(dir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  client.reset();
  // One step must be enough to deliver every result, since no client is left to make further
  // progress.
  engine.Step();
  for (const auto& t : tasks) {
    ASSERT_TRUE(t.IsDone());
    const HttpResponse& r = t.Result();
    // Which transfers had got far enough depends on timing, so either ending is accepted, but no
    // other error.
    EXPECT_TRUE(r.ok || r.error == "cancelled") << r.error;
  }
  // The targets are named "file0" to "file3", without a dot, so any extension marks a leftover
  // such as ".download".
  for (const auto& left : fs::directory_iterator(dir))
    EXPECT_EQ(left.path().extension(), "") << "partial file left: " << left.path();
  fs::remove_all(dir);
}

TEST_F(HttpClientServerTest, FailuresCarryStatusAndText) {
  // Status 0 means that no HTTP reply arrived. An empty errorPart is found in any text, so for the
  // dropped connection the check that counts is that the error is not empty.
  struct Case {
    std::string path;
    long status;
    const char* errorPart;
  } cases[] = {
      {"/_lab/status500", 500, "HTTP 500"},
      {"/_lab/drop", 0, ""},
      {"/no/such/path", 404, "HTTP 404"},
  };
  for (const auto& c : cases) {
    auto task = client->Send(HttpRequest::PostRaw(server.BaseUrl() + c.path, "{}"));
    const HttpResponse& r = Await(task);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_FALSE(r.error.empty()) << c.path;
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << c.path << ": " << r.error;
  }
  // The body of an error status is kept for whoever wants to read it.
  auto task = client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/status500"));
  EXPECT_EQ(Body(Await(task))["status"], 500);
  // Nothing listens on the port of a stopped server.
  int port = server.Port();
  server.Stop();
  auto refused = client->Send(HttpRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(Await(refused).ok);
  // A refused connection reports status 0, just as a dropped one does.
  EXPECT_EQ(refused.Result().status, 0);
}

TEST_F(HttpClientServerTest, TimeOutEndsASlowReply) {
  HttpRequest r = HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=5", 0.3);
  auto t0 = std::chrono::steady_clock::now();
  auto task = client->Send(r);
  const HttpResponse& resp = Await(task);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(resp.ok);
  // The first letter is left out so that "Timed out" and "timed out" both match.
  EXPECT_NE(resp.error.find("imed out"), std::string::npos) << resp.error;
  // The limit is 0.3 seconds and the reply takes 5, so anything under 3 shows the limit ended it,
  // with room for a slow machine.
  EXPECT_LT(took, 3.0);
}

TEST_F(HttpClientServerTest, OversizedReplyIsRefused) {
  // One byte over the limit; the second request below asks for exactly 100000 bytes and must
  // succeed, so the limit itself is still allowed.
  HttpRequest r = HttpRequest::Get(server.BaseUrl() + "/_lab/bytes?n=100001");
  r.maxBodyBytes = 100000;
  auto big = client->Send(r);
  const HttpResponse& resp = Await(big);
  EXPECT_FALSE(resp.ok);
  EXPECT_NE(resp.error.find("larger than 100000 bytes"), std::string::npos) << "[" << resp.error << "] " << resp.status;
  EXPECT_TRUE(resp.body.size() <= 100000u);
  // The same request object is used again, so maxBodyBytes still applies.
  r.url = server.BaseUrl() + "/_lab/bytes?n=100000";
  auto fitting = client->Send(r);
  const HttpResponse& fits = Await(fitting);
  EXPECT_TRUE(fits.ok) << fits.error;
}

TEST_F(HttpClientServerTest, CancelEndsATransferSoon) {
  HttpTransfer t = client->Start(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=10"));
  // A few steps first, so that the cancel does not come straight after the start.
  for (int i = 0; i < 3; ++i) engine.Step();
  auto t0 = std::chrono::steady_clock::now();
  t.Cancel();
  const HttpResponse& r = Await(t.Done());
  EXPECT_EQ(r.error, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(HttpClientServerTest, CallbackOfADeadOwnerIsDropped) {
  SceneObject* o = engine.GetScene().CreateObject("owner");
  Probe* alive = o->AddComponent<Probe>();
  SceneObject* o2 = engine.GetScene().CreateObject("dies");
  Probe* dies = o2->AddComponent<Probe>();
  int calledAlive = 0, calledDead = 0;
  client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=0.2"), alive->Token(),
               [&](const HttpResponse& r) { calledAlive += r.ok; });
  client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=0.2"), dies->Token(),
               [&](const HttpResponse&) { ++calledDead; });
  // Destroyed before any engine step, so the callback cannot have run yet; the reply arrives when
  // its owner is already gone.
  engine.GetScene().DestroyImmediate(o2);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->InFlight() > 0 && std::chrono::steady_clock::now() < end) engine.Step();
  // One step more after the last transfer has ended, so that a callback still waiting would run
  // and be counted.
  engine.Step();
  EXPECT_EQ(calledAlive, 1);
  EXPECT_EQ(calledDead, 0);
}

TEST_F(HttpClientServerTest, TwentyInFlightAllComplete) {
  std::vector<Task<HttpResponse>> tasks;
  for (int i = 0; i < 20; ++i)
    tasks.push_back(client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=0.3")));
  // Checked right after sending, well within the 0.3 seconds each reply takes.
  EXPECT_EQ(client->InFlight(), 20);
  // In turn the replies would need 20 x 0.3 = 6 seconds, so the bound of 4 below tells the two
  // apart.
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& t : tasks) EXPECT_TRUE(Await(t).ok);
  // Concurrent, not one after another.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(client->InFlight(), 0);
}

TEST_F(HttpClientServerTest, DeterministicEngineSeesTheReplyInTheNextRoutinePhase) {
  // A second engine beside the fixture's; only this one is stepped here.
  Engine det{{.deterministic = true}};
  auto task = client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=0.3"));
  det.Step();  // the routine phase waits for the tracked transfer
  // Checked after a single step and without Await: the step itself must have blocked for the 0.3
  // seconds of the reply.
  EXPECT_TRUE(task.IsDone());
  EXPECT_TRUE(task.Result().ok);
}

TEST_F(HttpClientServerTest, DestroyingTheClientEndsWhatIsInFlight) {
  auto task = client->Send(HttpRequest::Get(server.BaseUrl() + "/_lab/slow?seconds=10"));
  auto t0 = std::chrono::steady_clock::now();
  // Must cut the transfer short instead of waiting for the 10-second reply, hence the bound of 2
  // seconds.
  client.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  engine.Step();
  ASSERT_TRUE(task.IsDone());
  // Nothing was being saved here, so cancelled is the only ending accepted.
  EXPECT_EQ(task.Result().error, "cancelled");
}

}  // namespace
}  // namespace lab

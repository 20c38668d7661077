// https:// through the same client, against openssl's own test server with
// a certificate made here: verification of the peer and of its name is on.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Binding to port 0, left by the zeroed address, makes the kernel choose a free port, and
// getsockname reads back which one. The socket is closed so that the server can bind the port
// itself.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Tells whether something listens on the port by connecting and closing at once, without a TLS
// handshake.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class HttpTlsTest : public ::testing::Test {
 protected:
  fs::path dir = fs::path(LAB_BINARY_DIR) / "test_output" / "http_tls" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
  int port = FreePort();
  // Stays at -1 until a server is forked; TearDown relies on this.
  pid_t server = -1;
  Engine engine{{.deterministic = false}};
  test::LogCapture log;

  // A certificate for `name` (an IP address), and openssl s_server with it.
  bool StartServer(const std::string& name) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The address goes into subjectAltName as an IP entry, because that is what a client compares
    // when the URL holds an IP address. -nodes leaves the key unencrypted, so s_server doesn't
    // stop to ask for a pass phrase.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + (dir / "k.pem").string() + "' -out '" +
                      (dir / "c.pem").string() + "' -days 2 -subj /CN=" + name + " -addext subjectAltName=IP:" + name +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    // The strings are built before the fork, which leaves the child nothing to do but exec.
    std::string accept = "127.0.0.1:" + std::to_string(port), cert = (dir / "c.pem").string(),
                key = (dir / "k.pem").string();
    // In the child, execlp returns only if it fails. _exit then ends the copy at once, so it
    // neither runs on into the tests nor runs the parent's exit handlers.
    server = ::fork();
    if (server == 0) {
      ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
               "-www", "-quiet", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits for the server to listen, with up to 300 pauses of 10 ms, about 3 seconds. The last
    // call decides the result.
    for (int i = 0; i < 300 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Accepts(port);
  }
  void TearDown() override {
    // The guard matters: kill with -1 would signal every process this user may signal. waitpid
    // then reaps the child, so no zombie stays behind.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
  }
  HttpResponse Get(HttpClient& client) {
    // The request's 10 second limit is what ends the loop below. The response is returned by
    // value, since the task ends with this call.
    auto t = client.Send(HttpRequest::Get("https://127.0.0.1:" + std::to_string(port) + "/", 10));
    while (!t.IsDone()) engine.Step();
    return t.Result();
  }
};

TEST_F(HttpTlsTest, UnknownAuthorityFailsTrustedOneWorks) {
  ASSERT_TRUE(StartServer("127.0.0.1"));
  auto system = MakeCurlHttpClient();
  HttpResponse refused = Get(*system);
  EXPECT_FALSE(refused.ok);
  // Asking for "certificate" in the error tells a failed verification from a server that could not
  // be reached.
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;

  // The certificate is self-signed, so it serves as its own authority when given as the CA file.
  auto trusting = MakeCurlHttpClient({.caFile = (dir / "c.pem").string()});
  HttpResponse ok = Get(*trusting);
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  // With -www, s_server answers a GET with an HTML status page.
  EXPECT_NE(ok.body.find("<HTML>"), std::string::npos);
}

TEST_F(HttpTlsTest, CertificateForAnotherNameFails) {
  ASSERT_TRUE(StartServer("127.0.0.2"));
  auto trusting = MakeCurlHttpClient({.caFile = (dir / "c.pem").string()});
  HttpResponse r = Get(*trusting);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace lab

/*
 * Drives the curl-backed HttpClient inside an engine that is stepped by hand, with no server
 * needed. A request becomes a task, Await steps the engine until that task is done, and the test
 * then compares the response, the captured log and the files in its own folder with what it
 * expects. File addresses stand in for downloads. The header check is also tested alone, without
 * an engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "support/EngineFixture.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Runs frames until the task is done (a bounded number of them).
template <typename T>
const T& Await(Engine& engine, const Task<T>& task) {
  for (int i = 0; i < 600 && !task.IsDone(); ++i) engine.Step();
  EXPECT_TRUE(task.IsDone());
  return task.Result();
}

class HttpClientTest : public test::EngineFixture {
 protected:
  std::shared_ptr<HttpClient> client = MakeCurlHttpClient();
  test::LogCapture log;
  // One folder per test: ctest runs the tests of this file in parallel.
  fs::path dir = fs::path(LAB_BINARY_DIR) / "test_output" / "http_client" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override {
    // Files left by an earlier run would break the checks that a file is absent, or let an old
    // copy pass as a new one.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
};

// An empty string from CheckHeader means the header is acceptable. The NUL case gives its length,
// 3, because a plain literal would end at the NUL and become "a".
TEST(HttpHeaderCheck, ControlCharactersAndBadNamesAreFound) {
  struct Case {
    HttpHeader header;
    bool ok;
  } cases[] = {
      {{"token", "abc.DEF-123"}, true},
      {{"User-Agent", "Mozilla/5.0 (X11; Linux) 中文"}, true},
      {{"token", ""}, true},
      {{"token", "abc\r\nX-Evil: 1"}, false},
      {{"token", "abc\n"}, false},
      {{"token", std::string("a\0b", 3)}, false},
      {{"token", "a\tb"}, false},
      {{"token", "a\x7f"}, false},
      {{"bad name", "v"}, false},
      {{"bad:name", "v"}, false},
      {{"", "v"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckHeader(c.header).empty(), c.ok) << c.header.name << "=" << c.header.value;
}

TEST_F(HttpClientTest, HeaderWithNewlineIsRefusedWithALogLineThatHidesTheValue) {
  HttpRequest r = HttpRequest::PostRaw("http://127.0.0.1:9/x", "{}", {{"token", "secret-token\r\nX-Injected: 1"}});
  auto task = client->Send(std::move(r));
  const HttpResponse& resp = Await(engine, task);
  EXPECT_FALSE(resp.ok);
  EXPECT_EQ(resp.status, 0);
  EXPECT_NE(resp.error.find("refused"), std::string::npos);
  ASSERT_EQ(log.CountStartingWith("HTTP: request to http://127.0.0.1:9/x refused"), 1);
  for (const auto& line : log.lines) EXPECT_EQ(line.text.find("secret-token"), std::string::npos) << line.text;
}

TEST_F(HttpClientTest, FileAddressIsReadAndSavedToAFile) {
  fs::path src = dir / "source.bin";
  std::string bytes(100000, 'x');
  // 7 is odd, so i * 7 runs through all 256 byte values, among them NUL, CR and LF: a read that
  // stops at NUL or converts line ends would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(src, std::ios::binary) << bytes;

  auto read = client->Send(HttpRequest::Get("file://" + src.string(), 30));
  const HttpResponse& resp = Await(engine, read);
  ASSERT_TRUE(resp.ok) << resp.error;
  EXPECT_EQ(resp.body, bytes);

  HttpRequest save = HttpRequest::Get("file://" + src.string());
  save.saveToFile = (dir / "copy.bin").string();
  save.md5 = true;
  auto saved = client->Send(save);
  ASSERT_TRUE(Await(engine, saved).ok);
  // With saveToFile set the bytes go to the file only, so bodyBytes is what still tells the size.
  EXPECT_TRUE(saved.Result().body.empty());
  // Digested on the way in.
  EXPECT_EQ(saved.Result().md5, Md5Hex(bytes));
  EXPECT_EQ(saved.Result().bodyBytes, bytes.size());
  EXPECT_TRUE(resp.md5.empty());  // not asked for
  std::ifstream in(dir / "copy.bin", std::ios::binary);
  std::string copy((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(copy, bytes);
  EXPECT_FALSE(fs::exists(dir / "copy.bin.download"));
}

TEST_F(HttpClientTest, MissingFileFailsAndLeavesNoFileBehind) {
  HttpRequest r = HttpRequest::Get("file://" + (dir / "none.bin").string());
  r.saveToFile = (dir / "out.bin").string();
  auto task = client->Send(r);
  const HttpResponse& resp = Await(engine, task);
  EXPECT_FALSE(resp.ok);
  EXPECT_FALSE(resp.error.empty());
  // Neither the target nor its .download companion may exist after a failure, so a later run
  // cannot take a partial file for a finished one.
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
  EXPECT_FALSE(fs::exists(dir / "out.bin.download"));
}

TEST_F(HttpClientTest, OtherSchemesAreRefused) {
  auto task = client->Send(HttpRequest::Get("gopher://127.0.0.1/"));
  EXPECT_FALSE(Await(engine, task).ok);
  EXPECT_EQ(log.CountStartingWith("HTTP: request to gopher://127.0.0.1/ refused"), 1);
}

}  // namespace
}  // namespace lab

// labserver as a process: its start line, header checks, records, static
// folder, avatars, switches, log and clean stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "LabApi.h"
#include "platform/core/Json.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"
#include "support/LabServerProcess.h"

namespace lab {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Gives each test an empty folder named after it, so files left by an earlier run cannot change
// counts such as the expected log lines. It asks gtest for the current test, so it works only
// while one is running; the fixture calls it during its own construction, when that holds.
fs::path TestDir() {
  fs::path d = fs::path(LAB_BINARY_DIR) / "test_output" / "labserver" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The identification headers of a JSON call for user `uid` with `token`.
Headers Identity(const std::string& uid, const std::string& token, const std::string& now = "1766534400123") {
  // The order is relied on: tests alter entries by position, such as h[0] for the content type,
  // h[1] for uid, h[3] for s and h[5] for unity, and pop_back() drops X-Requested-With. The time
  // appears three times, plain in now and unity and encoded in s, and the three must agree.
  return {{"content-type", "application/json"},
          {"uid", Base64Encode(uid)},
          {"now", now},
          {"s", Base64Encode(now)},
          {"token", token},
          {"unity", now},
          {"X-Requested-With", "XMLHttpRequest"}};
}

// A file that cannot be opened gives an empty list, so callers assert that it is not empty before
// they use back().
std::vector<std::string> LogLines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test runs a server process of its own. Starting it is left to the test body rather than to
// SetUp(), because some tests must first create folders and pass them as options.
class LabServerTest : public ::testing::Test {
 protected:
  // Declared before logFile, which is built from it: members are initialised in declaration order.
  fs::path dir = TestDir();
  fs::path logFile = dir / "server.log";
  std::unique_ptr<test::LabServerProcess> server;
  // Returns void because ASSERT_TRUE can only be used in a function that does. The extra options
  // go after the common ones.
  void Start(std::vector<std::string> extra = {}) {
    // User 1042 has all five fields, and the last, 30, is the number getEggNum must return. User
    // 2077 has only a uid and token and serves as the other user in the refusal checks.
    std::vector<std::string> args{"--log",  logFile.string(),           "--data", (dir / "data").string(),
                                  "--user", "1042:tok-a:小明:a.png:30", "--user", "2077:tok-b"};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<test::LabServerProcess>(args);
    ASSERT_TRUE(server->Running()) << server->FirstLine();
  }
  // Adds the API prefix and serialises the body. Tests that need a body that is not valid JSON, or
  // a multipart form, call server->Request themselves.
  test::RawReply Call(const std::string& endpoint, const lab::Json& body, const Headers& headers) {
    return server->Request("POST", "/api8101/brel" + endpoint, headers, body.dump());
  }
};

TEST_F(LabServerTest, PrintsItsPortAndStopsCleanlyOnSigterm) {
  Start();
  EXPECT_EQ(server->FirstLine(), "listening on http://127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_EQ(server->Request("GET", "/_lab/health").status, 200);
  EXPECT_EQ(server->Stop(), 0);
  // Read after Stop(), because the line looked for is the last one written as the server ends.
  auto lines = LogLines(logFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "labserver: stopped");
}

// A player still connected to the match server when the server stops: the
// server ends with status 0 (a session outliving the server's event loop
// would fault under AddressSanitizer).
TEST_F(LabServerTest, StopsCleanlyWithAMatchConnectionOpen) {
  Start();
  // A plain socket is used because the connection has to stay open in this process while the
  // server is being stopped.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server->Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The uid in the path and the token header belong to the same user given in Start().
  const std::string upgrade =
      "GET /connectUnity/1042 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\ntoken: tok-a\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // would end the whole test program.
  ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
  // Reads until `what` arrived (or 15 s passed).
  std::string reply;
  // Bytes gather in reply across calls, so text that came with an earlier read is found at once.
  // It returns silently on timeout, error or a closed connection, so the caller must check reply
  // afterwards. The 15 s limit applies to each wait for data, not to the whole loop.
  auto readUntil = [&](const std::string& what) {
    while (reply.find(what) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) return;
      char buf[1024];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      reply.append(buf, static_cast<size_t>(n));
    }
  };
  readUntil("\r\n\r\n");
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  ASSERT_EQ(reply.rfind("HTTP/1.1 101", 0), 0u) << reply;
  // "ping" in a masked text frame (mask 0): its "pong" shows the connection
  // is open on both sides.
  const char ping[] = {'\x81', '\x84', 0, 0, 0, 0, 'p', 'i', 'n', 'g'};
  // 0x81 is a final text frame and 0x84 is the mask bit plus length 4. The four zero mask bytes
  // leave the payload unchanged under XOR. sizeof counts all 10 bytes, where a C string function
  // would stop at the first zero.
  ASSERT_EQ(::send(fd, ping, sizeof ping, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof ping));
  readUntil("pong");
  ASSERT_NE(reply.find("pong"), std::string::npos);
  // Stop() comes before close(), so the session is still live when the server shuts down.
  EXPECT_EQ(server->Stop(), 0);
  ::close(fd);
  auto lines = LogLines(logFile);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "socket /connectUnity/1042 open"), lines.end());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "labserver: stopped");
}

TEST_F(LabServerTest, IdentificationHeadersAreChecked) {
  Start();
  // The same valid body goes with every case, so only the headers can decide the status: 401 where
  // the token does not fit the user, 400 where a header is malformed or inconsistent.
  lab::Json body = {{"uid", 1042}, {"markname", "m"}};
  struct Case {
    const char* what;
    Headers headers;
    int status;
  } cases[] = {
      {"sound", Identity("1042", "tok-a"), 200},
      {"unknown token", Identity("1042", "tok-x"), 401},
      {"another user's token", Identity("1042", "tok-b"), 401},
      {"no token", Identity("1042", ""), 401},
      {"s of another time",
       [] {
         auto h = Identity("1042", "tok-a");
         // Valid Base64, but of "1" rather than of the value in now.
         h[3].second = Base64Encode("1");
         return h;
       }(),
       400},
      {"s not Base64",
       [] {
         auto h = Identity("1042", "tok-a");
         // The bare 13 digits are not a multiple of four characters, as padded Base64 would be.
         h[3].second = "1766534400123";
         return h;
       }(),
       400},
      {"unity differs",
       [] {
         auto h = Identity("1042", "tok-a");
         // Differs from now in the last digit only, so a comparison of a prefix would not notice.
         h[5].second = "1766534400124";
         return h;
       }(),
       400},
      {"uid not encoded",
       [] {
         auto h = Identity("1042", "tok-a");
         // These four characters are all in the Base64 alphabet, so they do decode, but to bytes
         // that are not the text "1042".
         h[1].second = "1042";
         return h;
       }(),
       400},
      {"no X-Requested-With",
       [] {
         auto h = Identity("1042", "tok-a");
         h.pop_back();
         return h;
       }(),
       400},
      {"not JSON",
       [] {
         auto h = Identity("1042", "tok-a");
         h[0].second = "text/plain";
         return h;
       }(),
       400},
  };
  for (const auto& c : cases) {
    test::RawReply r = Call("/experimentdetails/createUnitySingle", body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // Only the sound request made a record.
  EXPECT_EQ(server->Control("records")["records"].size(), 1u);
  // A body that names another user than the caller is refused.
  EXPECT_EQ(Call("/experimentdetails/createUnitySingle", {{"uid", 2077}, {"markname", "m"}}, Identity("1042", "tok-a"))
                .status,
            403);
}

TEST_F(LabServerTest, SingleRunRecordIsCreatedClearedAndReadBack) {
  Start();
  auto h = Identity("1042", "tok-a");
  auto created = lab::ParseJsonOrDiscarded(
      Call("/experimentdetails/createUnitySingle", {{"uid", 1042}, {"markname", "7_Bio_21"}}, h).body);
  // An ASSERT, because everything below depends on the id taken from this reply.
  ASSERT_EQ(created["status"], 200);
  int id = created["data"]["id"];
  // A report with lodstate 0 leaves the record open, so the second report below can still replace
  // its values.
  EXPECT_EQ(Call("/experimentdetails/singleUnityClearing",
                 {{"id", id}, {"time", "01:10"}, {"score", 50}, {"lodstate", 0}, {"progress", "50%||1"}}, h)
                .status,
            200);
  auto record = lab::ParseJsonOrDiscarded(
      Call("/experimentdetails/getExperimentDetailsById", {{"id", id}, {"userId", 1042}}, h).body)["data"];
  EXPECT_EQ(record["schedule"], 50.0);
  EXPECT_EQ(record["progress"], "50%||1");
  EXPECT_EQ(record["lodstate"], 0);
  // This report carries no progress member and is still accepted. Its lodstate of 1 finishes the
  // record, which is what makes the later report fail.
  Call("/experimentdetails/singleUnityClearing", {{"id", id}, {"time", "03:09"}, {"score", 100}, {"lodstate", 1}}, h);
  record = lab::ParseJsonOrDiscarded(
      Call("/experimentdetails/getExperimentDetailsById", {{"id", id}, {"userId", 1042}}, h).body)["data"];
  EXPECT_EQ(record["schedule"], 100.0);
  EXPECT_EQ(record["time"], "03:09");
  EXPECT_EQ(record["score"], 100);
  EXPECT_EQ(record["lodstate"], 1);
  // A finished record is not overwritten by a later report.
  auto late = lab::ParseJsonOrDiscarded(
      Call("/experimentdetails/singleUnityClearing",
           {{"id", id}, {"time", "04:00"}, {"score", 10}, {"lodstate", 0}, {"progress", "10%||0"}}, h)
          .body);
  // This is the status member inside the JSON reply, whereas the 403 checks below look at the HTTP
  // status. The control read that follows shows that the score of 100 was kept.
  EXPECT_EQ(late["status"], 400);
  EXPECT_EQ(server->Control("records")["records"][0]["score"], 100);
  // Another user can neither read nor clear it.
  auto other = Identity("2077", "tok-b");
  // userId matches the caller here, so the refusal comes from the record belonging to 1042 and not
  // from a mismatch between body and headers.
  EXPECT_EQ(Call("/experimentdetails/getExperimentDetailsById", {{"id", id}, {"userId", 2077}}, other).status, 403);
  EXPECT_EQ(Call("/experimentdetails/singleUnityClearing",
                 {{"id", id}, {"time", "00:01"}, {"score", 0}, {"lodstate", 1}}, other)
                .status,
            403);
  // Eggs of the caller only.
  EXPECT_EQ(lab::ParseJsonOrDiscarded(Call("/purchaserecord/getEggNum", {{"id", 1042}}, h).body)["data"], 30);
  EXPECT_EQ(Call("/purchaserecord/getEggNum", {{"id", 2077}}, h).status, 403);
}

TEST_F(LabServerTest, MalformedBodiesNameTheMember) {
  Start();
  auto h = Identity("1042", "tok-a");
  // The uid has the right digits but is a JSON string instead of a number.
  test::RawReply r = Call("/experimentdetails/createUnitySingle", {{"uid", "1042"}, {"markname", "m"}}, h);
  EXPECT_EQ(r.status, 400);
  // The pattern is \"uid\" with its backslashes: the message is itself a JSON string, so the
  // quotes around the member name arrive escaped.
  EXPECT_NE(r.body.find("\\\"uid\\\""), std::string::npos) << r.body;
  // Valid JSON, but an array instead of an object. The next body is cut off in the middle, which
  // Call could not send because it serialises a complete Json value.
  EXPECT_EQ(server->Request("POST", "/api8101/brel/experimentdetails/createUnitySingle", h, "[1]").status, 400);
  EXPECT_EQ(server->Request("POST", "/api8101/brel/experimentdetails/createUnitySingle", h, "{\"uid\":").status, 400);
}

TEST_F(LabServerTest, StaticFolderWithLengthAndNoWayOut) {
  fs::path content = dir / "content";
  fs::create_directories(content / "win" / "exp");
  std::string bytes(300000, '\x01');
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server starts. The space in the name makes the request below depend on %20 being decoded.
  std::ofstream(content / "win" / "exp" / "a b.ab", std::ios::binary) << bytes;
  // Lies one level above the content folder, exactly where the ".." paths lead, so a 404 cannot be
  // explained by the file not existing.
  std::ofstream(dir / "secret.txt") << "secret";
  Start({"--content", content.string()});
  test::RawReply r = server->Request("GET", "/content/win/exp/a%20b.ab");
  EXPECT_EQ(r.status, 200);
  ASSERT_NE(r.Header("Content-Length"), nullptr);
  EXPECT_EQ(*r.Header("Content-Length"), "300000");
  EXPECT_EQ(r.body, bytes);
  // %2e%2e decodes to "..", and folders are answered like missing files, with 404. Only the
  // encoded zero byte gives 400; the std::string in the comparison makes it compare text instead
  // of pointers.
  for (const char* bad : {"/content/../secret.txt", "/content/%2e%2e/secret.txt", "/content/win/../../secret.txt",
                          "/content/", "/content/win", "/content/missing.ab", "/content/a%00b"})
    EXPECT_EQ(server->Request("GET", bad).status, bad == std::string("/content/a%00b") ? 400 : 404) << bad;
}

TEST_F(LabServerTest, AvatarsFromTheFolderOrDrawn) {
  fs::path avatars = dir / "avatars";
  fs::create_directories(avatars);
  // The \xE0 escape ends at "j" because that is not a hex digit; a letter from a to f there would
  // be taken into the escape.
  std::ofstream(avatars / "me.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0jpeg";
  Start({"--avatars", avatars.string()});
  test::RawReply own = server->Request("GET", "/images/HeadPic/me.jpg");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.body, "\xFF\xD8\xFF\xE0jpeg");
  // The encoded folder is the UTF-8 form of 小明, the name Start() gives to user 1042. The avatars
  // folder holds no such file, so the picture is drawn and must decode as an image 96 pixels wide.
  test::RawReply drawn = server->Request("GET", "/images/HeadPic/%E5%B0%8F%E6%98%8E/1042.png");
  EXPECT_EQ(drawn.status, 200);
  auto image = DecodeImage(drawn.body, "avatar");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 96);
  EXPECT_EQ(server->Request("GET", "/images/HeadPic/x.exe").status, 404);
}

TEST_F(LabServerTest, SwitchesAndOneLogLinePerRequestWithoutHeaderValues) {
  // "*1" limits the switch to one request: the first call gets 500 and the second is answered
  // normally.
  Start({"--switch", "/purchaserecord/getEggNum=error500*1"});
  auto h = Identity("1042", "tok-a");
  test::RawReply failed = Call("/purchaserecord/getEggNum", {{"id", 1042}}, h);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(lab::ParseJsonOrDiscarded(failed.body)["status"], 500);
  EXPECT_EQ(Call("/purchaserecord/getEggNum", {{"id", 1042}}, h).status, 200);  // used up

  ASSERT_TRUE(server->Switch("/purchaserecord/getEggNum", "empty"));
  test::RawReply empty = Call("/purchaserecord/getEggNum", {{"id", 1042}}, h);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  ASSERT_TRUE(server->Switch("/purchaserecord/getEggNum", "drop"));
  // Status 0 stands for no HTTP reply at all.
  EXPECT_EQ(Call("/purchaserecord/getEggNum", {{"id", 1042}}, h).status, 0);
  ASSERT_TRUE(server->Switch("/purchaserecord/getEggNum", "slow", -1, 0.4));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("/purchaserecord/getEggNum", {{"id", 1042}}, h).status, 200);
  // The delay is 0.4 s; the bound is 10 ms lower to leave room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(390));
  ASSERT_TRUE(server->Switch("/purchaserecord/getEggNum", "off"));
  EXPECT_EQ(lab::ParseJsonOrDiscarded(Call("/purchaserecord/getEggNum", {{"id", 1042}}, h).body)["data"], 30);

  // The recorded requests keep header order and hide the token.
  auto requests = server->Control("requests")["requests"];
  ASSERT_GE(requests.size(), 1u);
  // Starts as false, so the check also fails if the token header was not recorded at all.
  bool hidden = false;
  for (const auto& pair : requests[0]["headers"])
    if (pair[0] == "token") hidden = pair[1] == "(hidden)";
  EXPECT_TRUE(hidden);
  EXPECT_EQ(server->Stop(), 0);
  // The count below is exact, and the dropped call has its line too. Adding a request or a switch
  // to this test means raising the number.
  auto lines = LogLines(logFile);
  // 6 API calls, 4 switches, 1 read of the requests, and the stop line.
  EXPECT_EQ(lines.size(), 12u);
  for (const auto& line : lines) EXPECT_EQ(line.find("tok-a"), std::string::npos) << line;
  EXPECT_EQ(lines[0].rfind("POST /api8101/brel/purchaserecord/getEggNum 500", 0), 0u) << lines[0];
}

TEST_F(LabServerTest, FeedbackIsStoredWithItsPicture) {
  Start();
  const std::string boundary = "XyZ123";
  // Builds one text part: delimiter line, header, blank line, value and the line break that
  // belongs to the next delimiter.
  auto field = [&](const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  std::string jpeg = "\xFF\xD8\xFF\xE0 picture bytes";
  auto form = [&](const std::string& file) {
    return field("id", "1042") + field("markname", "7_Bio_21") + field("source", "实验") + field("model", "未知") +
           field("content", "按钮太小") + "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\nContent-Type: "
           "image/jpeg\r\n\r\n" +
           file + "\r\n--" + boundary + "--\r\n";
  };
  Headers h = Identity("1042", "tok-a");
  // Replaces the JSON content type and keeps the other identification headers. The boundary must
  // be the one the body uses.
  h[0] = {"Content-Type", "multipart/form-data; boundary=" + boundary};
  test::RawReply ok = server->Request("POST", "/api8101/brel/feedback/unityUploadUserFeedbackImg", h, form(jpeg));
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto stored = server->Control("feedback")["feedback"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["content"], "按钮太小");
  EXPECT_EQ(stored[0]["source"], "实验");
  // The image member is a path on disk, which the test can open because the server runs on the
  // same machine.
  std::ifstream in(stored[0]["image"].get<std::string>(), std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(onDisk, jpeg);
  // The part still claims the name a.jpg and the type image/jpeg, so the refusal has to come from
  // the bytes themselves.
  EXPECT_EQ(server->Request("POST", "/api8101/brel/feedback/unityUploadUserFeedbackImg", h, form("GIF89a")).status,
            400);
}

}  // namespace
}  // namespace lab

namespace lab {
namespace {

TEST(LabApiTest, ControlEndpointsAnswerLoopbackPeersOnly) {
  // Calls the API object directly, without a process or socket, so that fromLoopback can be set by
  // hand; the requests are otherwise identical.
  labserver::LabApi api(labserver::LabOptions{});
  labserver::ServerRequest r;
  r.method = "GET";
  r.path = r.target = "/_lab/requests";
  r.fromLoopback = false;
  EXPECT_EQ(api.Handle(r).status, 403);
  r.fromLoopback = true;
  EXPECT_EQ(api.Handle(r).status, 200);
}

TEST(LabApiTest, UserAndSwitchOptions) {
  labserver::LabUser u;
  EXPECT_TRUE(labserver::LabApi::ParseUser("1042:tok:小明:a.png:30", u));
  EXPECT_EQ(u.uid, 1042);
  EXPECT_EQ(u.token, "tok");
  EXPECT_EQ(u.eggs, 30);
  // The same object is parsed into again, so the default name 用户7 must also replace the 小明 left by
  // the first call.
  EXPECT_TRUE(labserver::LabApi::ParseUser("7:t", u));
  EXPECT_EQ(u.name, "用户7");
  // In order: empty text, a uid that is not a number, an empty token, no token, an egg count that
  // is not a number, and a space in the token.
  for (const char* bad : {"", "x:tok", "7:", "7", "7:t:n:h:many", "7:a b"})
    EXPECT_FALSE(labserver::LabApi::ParseUser(bad, u)) << bad;
  labserver::LabSwitch s;
  // The form is path=mode:seconds*times, so this gives "/a/b", "slow", 1.5 seconds and 2 times.
  EXPECT_TRUE(labserver::LabApi::ParseSwitch("/a/b=slow:1.5*2", s));
  EXPECT_EQ(s.path, "/a/b");
  EXPECT_EQ(s.mode, "slow");
  EXPECT_EQ(s.seconds, 1.5);
  EXPECT_EQ(s.times, 2);
  // In order: no mode, an empty path, an unknown mode, and a count of zero.
  for (const char* bad : {"/a", "=drop", "/a=fly", "/a=drop*0"})
    EXPECT_FALSE(labserver::LabApi::ParseSwitch(bad, s)) << bad;
}

}  // namespace
}  // namespace lab

#include "Multipart.h"

namespace lab {
namespace {

TEST(MultipartTest, WellFormedPartsInOrderAndMalformedBodiesRefused) {
  // The boundary is quoted here, so the quotes must be removed before "--b1" can match in the
  // body.
  const std::string ct = "multipart/form-data; boundary=\"b1\"";
  std::string good =
      "--b1\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n1042\r\n"
      "--b1\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
      "\xFF\xD8\r\n--b\r\n\r\n--b1--\r\n";
  std::vector<labserver::FormPart> parts;
  std::string error;
  ASSERT_TRUE(labserver::ParseMultipart(ct, good, parts, error)) << error;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "id");
  EXPECT_EQ(parts[0].value, "1042");
  EXPECT_FALSE(parts[0].isFile);
  EXPECT_EQ(parts[1].fileName, "a.jpg");
  EXPECT_EQ(parts[1].contentType, "image/jpeg");
  EXPECT_EQ(parts[1].value, "\xFF\xD8\r\n--b\r\n");  // a near-boundary inside the data stays data
  // Each case breaks one thing: the media type, the boundary parameter, an empty body, the closing
  // delimiter, the blank line after the headers, the form-data disposition, the name, its closing
  // quote, and the start of the body.
  struct Case {
    std::string contentType, body;
  } bad[] = {
      {"application/json", good},
      {"multipart/form-data", good},
      {ct, ""},
      {ct, "--b1\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n1042"},
      {ct, "--b1\r\nContent-Disposition: form-data; name=\"id\"\r\n1042\r\n--b1--"},
      {ct, "--b1\r\nContent-Disposition: attachment; name=\"id\"\r\n\r\n1\r\n--b1--"},
      {ct, "--b1\r\nContent-Disposition: form-data\r\n\r\n1\r\n--b1--"},
      {ct, "--b1\r\nContent-Disposition: form-data; name=\"id\r\n\r\n1\r\n--b1--"},
      {ct, "junk--b1\r\n"},
  };
  for (const auto& c : bad) EXPECT_FALSE(labserver::ParseMultipart(c.contentType, c.body, parts, error)) << c.body;
}

TEST(LabServerLimits, OversizedRequestBodyGets413) {
  test::LabServerProcess server{{"--log", "/dev/null"}};
  ASSERT_TRUE(server.Running());
  // The announced length alone is refused (no unread bytes that would reset the connection).
  test::RawReply r = server.Request("PUT", "/_lab/echo", {{"Content-Length", std::to_string((64 << 20) + 1)}});
  EXPECT_EQ(r.status, 413);
  // The refusal must not take the server down: it still answers the next request.
  EXPECT_EQ(server.Request("GET", "/_lab/health").status, 200);
}

}  // namespace
}  // namespace lab

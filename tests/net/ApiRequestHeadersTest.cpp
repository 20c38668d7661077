#include <gtest/gtest.h>

#include "net/ApiRequest.h"
#include "platform/io/Codec.h"
#include "session/GameDataManager.h"
#include "support/EngineFixture.h"

namespace lab {
namespace {

std::vector<std::string> Names(const std::vector<HttpHeader>& headers) {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.name);
  return names;
}

class ApiRequestHeaders : public test::EngineFixture {};

TEST_F(ApiRequestHeaders, JsonAndFormOrderWithAndWithoutUserAgent) {
  GameDataManager& s = *GameDataManager::Instance();
  s.uid = 1042;
  s.token = "tok-1";
  s.userAgent = "";
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(ApiRequest::JsonHeaders(1)),
            (V{"content-type", "uid", "now", "s", "token", "unity", "X-Requested-With"}));
  EXPECT_EQ(Names(ApiRequest::FormHeaders(1)), (V{"now", "s", "uid", "token", "unity", "X-Requested-With"}));
  // A non-empty value adds User-Agent just before X-Requested-With; the other names keep their
  // places.
  s.userAgent = "HostApp/2.1";
  EXPECT_EQ(Names(ApiRequest::JsonHeaders(1)),
            (V{"content-type", "uid", "now", "s", "token", "unity", "User-Agent", "X-Requested-With"}));
  EXPECT_EQ(Names(ApiRequest::FormHeaders(1)),
            (V{"now", "s", "uid", "token", "unity", "User-Agent", "X-Requested-With"}));

  // One time goes out three times: plain as now and unity, in Base64 as s.
  auto h = ApiRequest::JsonHeaders(1766534400123);
  EXPECT_EQ(h[1].value, Base64Encode("1042"));
  EXPECT_EQ(h[2].value, "1766534400123");
  EXPECT_EQ(h[3].value, Base64Encode("1766534400123"));
  EXPECT_EQ(h[4].value, "tok-1");
  EXPECT_EQ(h[5].value, "1766534400123");
}

TEST(ApiRequestEncrypt, NullStringsNumbersAndOthers) {
  // Null gives an empty string, an array its plain JSON text; strings and numbers are encoded as
  // Base64 of their text.
  EXPECT_EQ(ApiRequest::Encrypt(nullptr), "");
  EXPECT_EQ(ApiRequest::Encrypt("中"), Base64Encode("中"));
  EXPECT_EQ(ApiRequest::Encrypt(-7), Base64Encode("-7"));
  EXPECT_EQ(ApiRequest::Encrypt(lab::Json::array({1})), "[1]");
}

}  // namespace
}  // namespace lab

#include "platform/net/Http.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

TEST_F(ApiRequestHeaders, WithoutAnHttpClientTheCallFailsAndIsLogged) {
  HttpClient::SetCurrent(nullptr);
  test::LogCapture log;
  int called = 0;
  ApiRequest::Instance()->getEggNum(1, [&](const lab::Json&) { ++called; });
  for (int i = 0; i < 3; ++i) engine.Step();
  EXPECT_EQ(called, 0);
  // The two prefixes differ in the mark after the same words, so neither count includes the other
  // line.
  EXPECT_EQ(log.CountStartingWith("请求失败!"), 1);
  EXPECT_EQ(log.CountStartingWith("请求失败:<color=cyan>"), 1);
}

}  // namespace
}  // namespace lab

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Json.h"

namespace {

TEST(JsonReader, MembersKeepTheirDocumentOrderThroughParseAndDump) {
  auto value = lab::ParseJson(R"({"yellowBoard":1,"blackBoard":2,"hint":{"z":1,"a":2}})");
  ASSERT_TRUE(value);
  std::string order;
  for (auto& [key, v] : value->items()) order += key + ",";
  EXPECT_EQ(order, "yellowBoard,blackBoard,hint,");
  EXPECT_EQ(value->dump(), R"({"yellowBoard":1,"blackBoard":2,"hint":{"z":1,"a":2}})");
}

TEST(JsonReader, NestingPastTheLimitIsRefusedBeforeAnyValueIsBuilt) {
  struct Case {
    std::string open, close;
  };
  for (const Case& c : {Case{"[", "]"}, Case{R"({"a":)", "}"}}) {
    std::string deep;
    // Deep enough to overflow the stack in a recursive copy or destruction.
    for (int i = 0; i < 100000; ++i) deep += c.open;
    deep += "1";
    for (int i = 0; i < 100000; ++i) deep += c.close;
    std::string error;
    EXPECT_FALSE(lab::ParseJson(deep, &error));
    EXPECT_NE(error.find("deeper than 256"), std::string::npos) << error;
  }
  std::string ok;
  for (int i = 0; i < 256; ++i) ok += "[";
  for (int i = 0; i < 256; ++i) ok += "]";
  EXPECT_TRUE(lab::ParseJson(ok));
  EXPECT_FALSE(lab::ParseJson("[" + ok + "]"));
}

TEST(JsonReader, DepthCheckNamesTheByteAndSkipsStrings) {
  // Brackets inside strings (escaped quotes too) are text, not nesting.
  const std::string text = R"({"a": "[[[[\"[[[[", "b": [[1]]})";
  EXPECT_FALSE(lab::JsonDepthProblem(text, 3));
  auto problem = lab::JsonDepthProblem(text, 2);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("deeper than 2 levels (at byte 26)"), std::string::npos) << *problem;
  std::string error;
  EXPECT_FALSE(lab::ParseJson(text, &error, {.maxDepth = 2}));
  EXPECT_EQ(error, *problem);
}

// The reader builds the same values as the library's own parser: order,
// every type, and a repeated key keeping its first place with the later
// value, in small objects and in ones large enough to be indexed.
TEST(JsonReader, BuildsWhatTheLibraryBuilds) {
  std::string many = "{";
  for (int i = 0; i < 300; ++i) many += "\"k" + std::to_string(i % 200) + "\": " + std::to_string(i) + ",";
  many += "\"last\": [1, {\"x\": null}]}";
  const std::string texts[] = {
      R"({"z": 1, "a": [true, false, null, -5, 18446744073709551615, 2.5, "s\u00e9"], "m": {"b": {}, "a": []}})",
      R"({"a": 1, "b": 2, "a": 3})",
      R"([[], {}, [[{"k": [1]}]], "x"])",
      "42",
      "\"text\"",
      many,
  };
  for (const std::string& text : texts) {
    auto value = lab::ParseJson(text);
    ASSERT_TRUE(value) << text;
    const lab::Json expected = lab::Json::parse(text);
    EXPECT_EQ(*value, expected) << text;
    EXPECT_EQ(value->dump(), expected.dump()) << "member order: " << text;
  }
}

TEST(JsonReader, SizeLimitAndSyntaxErrorsAreReported) {
  std::string error;
  EXPECT_FALSE(lab::ParseJson(std::string(100, ' '), &error, {.maxDepth = 8, .maxBytes = 10}));
  EXPECT_NE(error.find("over the limit of 10 bytes"), std::string::npos) << error;
  EXPECT_FALSE(lab::ParseJson(R"({"a": })", &error));
  EXPECT_NE(error.find("parse error"), std::string::npos) << error;
  EXPECT_TRUE(lab::ParseJsonOrDiscarded("{").is_discarded());
  EXPECT_THROW(lab::ParseJsonOrThrow("nope"), std::runtime_error);
}

}  // namespace

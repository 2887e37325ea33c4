#include "common/json/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace recordtest {

struct Inner {
  std::string Name;
  int32_t Count = 0;
};
// The pointer is unnamed and never read: its type alone picks the overload, so no Inner has to
// exist to ask for its fields.
inline auto JsonFields(const Inner*) {
  using common::json::Field;
  return std::tuple{Field{"name", &Inner::Name}, Field{"count", &Inner::Count}};
}

// Reads any value as its raw JSON kind name and never fails, like the logger's level.
struct Level {
  std::string Seen;
};
inline common::Status ReadJson(const common::json::Value& v, Level& out) {
  out.Seen = v.kind == common::json::Kind::String ? v.text : std::string(common::json::KindName(v.kind));
  return common::Ok();
}
inline void WriteJson(std::string& out, const Level& level) { out += "\"" + level.Seen + "\""; }

struct Task {
  std::string RequestID;
  std::string Protocol;
  std::vector<std::string> SrcPath;
  Inner Nested;
  std::vector<Inner> Items;
  int64_t Big = 0;
  uint8_t Small = 0;
  bool Flag = false;
  double Ratio = 0;
  std::optional<std::string> Maybe;
  std::map<std::string, int> Counts;
  recordtest::Level Level;  // qualified: a member may not reuse an unqualified type name
};
inline auto JsonFields(const Task*) {
  using common::json::Field;
  // The order here is the order of members in the output, which the Marshal test compares as one
  // exact string.
  return std::tuple{
      Field{"requestID", &Task::RequestID}, Field{"protocol", &Task::Protocol}, Field{"srcPath", &Task::SrcPath},
      Field{"nested", &Task::Nested},       Field{"items", &Task::Items},       Field{"big", &Task::Big},
      Field{"small", &Task::Small},         Field{"flag", &Task::Flag},         Field{"ratio", &Task::Ratio},
      Field{"maybe", &Task::Maybe},         Field{"counts", &Task::Counts},     Field{"level", &Task::Level}};
}

// Two fields whose keys differ only in letter case: the exact one is preferred.
struct TwoCases {
  std::string Lower;
  std::string Upper;
};
inline auto JsonFields(const TwoCases*) {
  using common::json::Field;
  return std::tuple{Field{"key", &TwoCases::Lower}, Field{"KEY", &TwoCases::Upper}};
}

}  // namespace recordtest

namespace common::json {
namespace {

using recordtest::Task;

TEST(JsonRecord, FillsNestedRecordsListsAndScalars) {
  Task t;
  const auto err = Unmarshal(R"({
    "requestID": "r-1", "protocol": "HTTPS", "srcPath": ["a", "b\\c"],
    "nested": {"name": "n", "count": -7, "extra": [1, {"x": 2}]},
    "items": [{"name": "i1"}, {"count": 3}],
    "big": 9223372036854775807, "small": 255, "flag": true, "ratio": 0.25,
    "maybe": "m", "counts": {"a": 1, "b": 2}, "level": "debug", "unknown": {"deep": [null]}
  })",
                             t);
  ASSERT_TRUE(err.ok()) << err.error().Text();
  EXPECT_EQ(t.RequestID, "r-1");
  EXPECT_EQ(t.Protocol, "HTTPS");
  EXPECT_EQ(t.SrcPath, (std::vector<std::string>{"a", "b\\c"}));
  EXPECT_EQ(t.Nested.Name, "n");
  EXPECT_EQ(t.Nested.Count, -7);
  ASSERT_EQ(t.Items.size(), 2u);
  EXPECT_EQ(t.Items[0].Name, "i1");
  EXPECT_EQ(t.Items[1].Count, 3);
  EXPECT_EQ(t.Big, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(t.Small, 255);
  EXPECT_TRUE(t.Flag);
  EXPECT_EQ(t.Ratio, 0.25);
  EXPECT_EQ(t.Maybe, "m");
  EXPECT_EQ(t.Counts, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(t.Level.Seen, "debug");
}

TEST(JsonRecord, KeysMatchExactlyFirstThenWithoutCaseAndTheLastWins) {
  struct Case {
    std::string doc;
    std::string requestID;
  };
  const Case cases[] = {
      {R"({"requestid":"a"})", "a"},
      {R"({"REQUESTID":"a"})", "a"},
      {R"({"requestID":"a","REQUESTID":"b"})", "b"},
      {R"({"REQUESTID":"b","requestID":"a"})", "a"},
      {R"({"requestID":"a","requestID":"c"})", "c"},
      {R"({"request_id":"a"})", ""},
  };
  for (const Case& c : cases) {
    Task t;
    ASSERT_TRUE(Unmarshal(c.doc, t).ok()) << c.doc;
    EXPECT_EQ(t.RequestID, c.requestID) << c.doc;
  }
  recordtest::TwoCases two;
  ASSERT_TRUE(Unmarshal(R"({"KEY":"u","key":"l","Key":"x"})", two).ok());
  EXPECT_EQ(two.Lower, "x");  // "Key" matches no field exactly, so the first field that folds
  EXPECT_EQ(two.Upper, "u");
}

TEST(JsonRecord, NullLeavesScalarsAndRecordsButEmptiesListsAndOptionals) {
  Task t;
  t.RequestID = "keep";
  t.Big = 5;
  t.Flag = true;
  t.Nested.Name = "keep";
  t.SrcPath = {"x"};
  t.Maybe = "m";
  t.Counts = {{"a", 1}};
  ASSERT_TRUE(
      Unmarshal(
          R"({"requestID":null,"big":null,"flag":null,"nested":null,"srcPath":null,"maybe":null,"counts":null,"level":null})",
          t)
          .ok());
  EXPECT_EQ(t.RequestID, "keep");
  EXPECT_EQ(t.Big, 5);
  EXPECT_TRUE(t.Flag);
  EXPECT_EQ(t.Nested.Name, "keep");
  EXPECT_TRUE(t.SrcPath.empty());
  EXPECT_FALSE(t.Maybe.has_value());
  EXPECT_TRUE(t.Counts.empty());
  EXPECT_EQ(t.Level.Seen, "null");  // a type with its own reader sees the null

  Task top;
  top.RequestID = "keep";
  ASSERT_TRUE(Unmarshal(" null ", top).ok());
  EXPECT_EQ(top.RequestID, "keep");
}

TEST(JsonRecord, WrongKindFailsAfterTheOtherMembersAreFilled) {
  struct Case {
    std::string doc;
    std::string error;
  };
  const Case cases[] = {
      {R"({"protocol":5,"requestID":"r"})", "cannot unmarshal number into field protocol of type string"},
      {R"({"srcPath":"a","requestID":"r"})", "cannot unmarshal string into field srcPath of type []string"},
      {R"({"srcPath":["a",1],"requestID":"r"})", "cannot unmarshal number into field srcPath of type string"},
      {R"({"nested":[],"requestID":"r"})", "cannot unmarshal array into field nested of type object"},
      {R"({"nested":{"count":"1"},"requestID":"r"})", "cannot unmarshal string into field nested.count of type int32"},
      {R"({"flag":"true","requestID":"r"})", "cannot unmarshal string into field flag of type bool"},
      {R"({"counts":{"a":true},"requestID":"r"})", "cannot unmarshal bool into field counts.a of type int32"},
      {R"({"protocol":1,"flag":"x","requestID":"r"})", "cannot unmarshal number into field protocol of type string"},
  };
  for (const Case& c : cases) {
    Task t;
    const auto err = Unmarshal(c.doc, t);
    ASSERT_FALSE(err.ok()) << c.doc;
    EXPECT_EQ(err.error().Text(), c.error) << c.doc;
    EXPECT_EQ(t.RequestID, "r") << c.doc;
  }
  Task top;
  const auto err = Unmarshal("[1]", top);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "cannot unmarshal array into value of type object");
}

TEST(JsonRecord, IntegersMustFitTheirType) {
  struct Case {
    std::string doc;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"big":-9223372036854775808})", ""},
      {R"({"big":9223372036854775808})", "cannot unmarshal number 9223372036854775808 into field big of type int64"},
      {R"({"big":1.5})", "cannot unmarshal number 1.5 into field big of type int64"},
      {R"({"big":1.0})", "cannot unmarshal number 1.0 into field big of type int64"},
      {R"({"big":1e2})", "cannot unmarshal number 1e2 into field big of type int64"},
      {R"({"big":-0})", ""},
      {R"({"small":256})", "cannot unmarshal number 256 into field small of type uint8"},
      {R"({"small":-1})", "cannot unmarshal number -1 into field small of type uint8"},
      {R"({"nested":{"count":2147483648}})",
       "cannot unmarshal number 2147483648 into field nested.count of type int32"},
      {R"({"nested":{"count":-2147483648}})", ""},
      {R"({"ratio":1e400})", "number 1e400 is out of range"},
      {R"({"ratio":-3})", ""},
  };
  for (const Case& c : cases) {
    Task t;
    const auto err = Unmarshal(c.doc, t);
    if (c.error.empty()) {
      EXPECT_TRUE(err.ok()) << c.doc << ": " << err.error().Text();
    } else {
      ASSERT_FALSE(err.ok()) << c.doc;
      EXPECT_EQ(err.error().Text(), c.error);
    }
  }
}

TEST(JsonRecord, ListsTakeTheArrayLength) {
  Task t;
  t.SrcPath = {"old1", "old2", "old3"};
  ASSERT_TRUE(Unmarshal(R"({"srcPath":["new"]})", t).ok());
  EXPECT_EQ(t.SrcPath, std::vector<std::string>{"new"});
  ASSERT_TRUE(Unmarshal(R"({"srcPath":[]})", t).ok());
  EXPECT_TRUE(t.SrcPath.empty());
}

TEST(JsonRecord, SyntaxErrorLeavesTheTargetUntouched) {
  for (const std::string doc : {R"({"requestID":"r","protocol":})", R"({"requestID":"r"} x)", R"({"requestID":"r")"}) {
    Task t;
    t.Protocol = "keep";
    EXPECT_FALSE(Unmarshal(doc, t).ok()) << doc;
    EXPECT_EQ(t.RequestID, "") << doc;
    EXPECT_EQ(t.Protocol, "keep") << doc;
  }
}

TEST(JsonRecord, TheFirstValueAloneIsParsedAndDecoded) {
  Task t;
  const auto value = Parse(R"({"requestID":"a"} {"requestID":"b"} garbage)", ParseMode::FirstValue);
  ASSERT_TRUE(value.ok()) << value.error().Text();
  ASSERT_TRUE(DecodeValue(*value, t).ok());
  EXPECT_EQ(t.RequestID, "a");
  const auto empty = Parse("", ParseMode::FirstValue);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Text(), "unexpected end of JSON input");
}

TEST(JsonRecord, MarshalWritesFieldsInDeclarationOrder) {
  Task t;
  t.RequestID = "r<1>";
  t.SrcPath = {"C:\\x", "y"};
  t.Nested = {"n", -2};
  t.Items = {{"i", 1}};
  t.Big = -9;
  t.Small = 200;
  t.Ratio = 1.5;
  t.Counts = {{"b", 2}, {"a", 1}};
  t.Level.Seen = "INFO";
  const auto out = Marshal(t);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            R"({"requestID":"r\u003c1\u003e","protocol":"","srcPath":["C:\\x","y"],"nested":{"name":"n","count":-2},)"
            R"("items":[{"name":"i","count":1}],"big":-9,"small":200,"flag":false,"ratio":1.5,"maybe":null,)"
            R"("counts":{"a":1,"b":2},"level":"INFO"})");
  Task back;
  ASSERT_TRUE(Unmarshal(*out, back).ok());
  EXPECT_EQ(back.RequestID, t.RequestID);
  EXPECT_EQ(back.SrcPath, t.SrcPath);
  EXPECT_EQ(back.Items[0].Count, 1);

  t.Ratio = std::numeric_limits<double>::infinity();
  const auto bad = Marshal(t);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "unsupported value: inf");
}

}  // namespace
}  // namespace common::json

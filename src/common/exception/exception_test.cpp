/*
 * Checks coded exceptions from creation to printed text: the query methods, the short and detailed
 * forms, the frame limit and addresses that resolve to nothing. Small helpers that are kept out of
 * line put known function names on the stack, and the tests look for those names at fixed line
 * positions. Expectations about files and inlined functions depend on whether frames come from
 * debug data, so those tests ask the platform first.
 */
#include "common/exception/exception.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format/format.h"
#include "platform/stack.h"

namespace common::exception {
namespace {

// Kept out of line so that its frame is the one New records first.
[[gnu::noinline]] Error MakeInnerForTest() {
  Error err = New("JSONInvalidStream", std::nullopt);
  asm volatile("");  // no tail call: this frame stays on the stack
  return err;
}

[[gnu::noinline]] Error MakeOuterForTest(Error inner) {
  Error err = New("JSONFailedToDeserialize", std::move(inner));
  // As in the inner helper, this keeps the call to New from becoming a tail call, which would
  // remove this frame.
  asm volatile("");
  return err;
}

// Adds a second known frame above MakeInnerForTest, so the detailed form can be checked beyond its
// first frame.
[[gnu::noinline]] Error CallerOfMakeInner() {
  Error err = MakeInnerForTest();
  asm volatile("");
  return err;
}

// Always inlined: the frame must still name it, not the function it was inlined into.
[[gnu::always_inline]] inline Error MakeInlinedForTest() { return New("Inlined", std::nullopt); }

// Splits a printed exception into its lines.
std::vector<std::string> Lines(const std::string& text) {
  // A line feed ends a line and does not open another, so "a\n\n" gives "a" and one empty line.
  // Text after the last line feed is kept as a line of its own.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(Exception, QueriesReturnWhatWasGiven) {
  const Error plain = MakeInnerForTest();
  EXPECT_EQ(plain.Text(), "JSONInvalidStream");
  const Exception* ex = AsException(plain);
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->Error(), "JSONInvalidStream");
  EXPECT_EQ(ex->GetErrorCode(), "JSONInvalidStream");
  EXPECT_FALSE(ex->GetInnerError().has_value());
  EXPECT_FALSE(ex->GetData().has_value());

  // The wrapped error does not show in Text(), which stays the bare code; it is reached through
  // GetInnerError().
  const Error wrapped = New("JSONFailedToDeserialize", Error("unexpected end of JSON input"));
  EXPECT_EQ(wrapped.Text(), "JSONFailedToDeserialize");
  ASSERT_NE(AsException(wrapped), nullptr);
  ASSERT_TRUE(AsException(wrapped)->GetInnerError().has_value());
  EXPECT_EQ(AsException(wrapped)->GetInnerError()->Text(), "unexpected end of JSON input");

  EXPECT_EQ(AsException(Error("plain")), nullptr);
  const Error empty = New("", std::nullopt);
  EXPECT_EQ(empty.Text(), "");
}

TEST(Exception, ShortFormsPrintTheCodeAndTheCallersFrame) {
  const Error err = MakeOuterForTest(Error("unexpected end of JSON input"));
  EXPECT_EQ(format::Format("%s", err), "JSONFailedToDeserialize\n");
  // Verbs other than "s" and "v" write nothing, which leaves just the two separators.
  EXPECT_EQ(format::Format("%d|%q|%x", err, err, err), "||");

  const auto v = Lines(format::Format("%v", err));
  // The four lines are the code, the function, its file and line, and the inner error's text.
  ASSERT_EQ(v.size(), 4u) << format::Format("%v", err);
  EXPECT_EQ(v[0], "JSONFailedToDeserialize");
  EXPECT_TRUE(v[1].starts_with("\t\t")) << v[1];
  EXPECT_NE(v[1].find("MakeOuterForTest"), std::string::npos) << v[1];
  if (platform::FramesFromDebugData()) {
    EXPECT_TRUE(v[2].starts_with("\t")) << v[2];
    EXPECT_NE(v[2].find("exception_test.cpp:"), std::string::npos) << v[2];
  } else {
    EXPECT_EQ(v[2], "\tunknown:0") << "a named frame without a line table";
  }
  EXPECT_EQ(v[3], "unexpected end of JSON input");
  EXPECT_TRUE(format::Format("%v", err).ends_with("unexpected end of JSON input\n"));
}

TEST(Exception, DetailedFormPrintsEveryFrameAndTheInnerChain) {
  const Error err = MakeOuterForTest(CallerOfMakeInner());
  const std::string text = format::Format("%+v", err);
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 5u) << text;
  EXPECT_EQ(lines[0], "JSONFailedToDeserialize");
  EXPECT_NE(lines[1].find("MakeOuterForTest"), std::string::npos) << text;
  EXPECT_NE(lines[3].find("DetailedFormPrintsEveryFrameAndTheInnerChain"), std::string::npos) << text;

  // The outer block, its frames two lines each, then the inner block and its frames.
  size_t at = 1;
  while (at < lines.size() && lines[at].starts_with("\t")) at += 2;
  ASSERT_LT(at, lines.size()) << text;
  const size_t outer_frames = (at - 1) / 2;
  EXPECT_GE(outer_frames, 2u);
  EXPECT_LE(outer_frames, kMaxFrames);
  EXPECT_EQ(lines[at], "JSONInvalidStream") << text;
  EXPECT_NE(lines[at + 1].find("MakeInnerForTest"), std::string::npos) << text;
  EXPECT_NE(lines[at + 3].find("CallerOfMakeInner"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\n")) << "the inner block ends with its own line feed and the outer one's";

  for (size_t i = 1; i < lines.size(); ++i) {
    // Skips the inner code and the empty line that the doubled line feed leaves at the end; the
    // remaining lines must belong to frames.
    if (lines[i].empty() || lines[i] == "JSONInvalidStream") continue;
    const bool name_line = lines[i].starts_with("\t\t");
    const bool file_line = !name_line && lines[i].starts_with("\t") && lines[i].rfind(':') != std::string::npos;
    EXPECT_TRUE(name_line || file_line) << lines[i];
  }
}

TEST(Exception, InlinedCallerIsNamed) {
  const Error err = MakeInlinedForTest();
  const auto lines = Lines(format::Format("%v", err));
  // Code, function and file line; there is no inner error to add a fourth.
  ASSERT_EQ(lines.size(), 3u);
  // Only the debug data knows what was inlined; a symbol table names the function the
  // code was compiled into.
  const char* want = platform::FramesFromDebugData() ? "MakeInlinedForTest" : "InlinedCallerIsNamed";
  EXPECT_NE(lines[1].find(want), std::string::npos) << lines[1];
  // The two searches agree when neither finds anything, or when the first parenthesis is the one
  // that opens the namespace name.
  EXPECT_EQ(lines[1].find('('), lines[1].find("(anonymous namespace)")) << "no parameter list: " << lines[1];
}

[[gnu::noinline]] Error Recurse(int depth) {
  if (depth == 0) return New("Deep", std::nullopt);
  // The result is held in a local and returned after the barrier, so each level keeps its own
  // frame instead of being turned into a loop or tail call.
  Error err = Recurse(depth - 1);
  asm volatile("");
  return err;
}

TEST(Exception, StackKeepsAtMostThirtyTwoFrames) {
  // Depths 60 down to 0 make 61 nested calls, well past the limit of 32.
  const Error err = Recurse(60);
  // Callers() belongs to the concrete class and not to the Exception interface, hence the cast.
  const auto* impl = dynamic_cast<const exceptionImpl*>(AsException(err));
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->Callers().Addresses().size(), kMaxFrames);
  const auto lines = Lines(format::Format("%+v", err));
  // One code line and two lines for each of 32 frames make 65.
  EXPECT_EQ(lines.size(), 1 + 2 * kMaxFrames);
  EXPECT_NE(lines[1].find("Recurse"), std::string::npos) << lines[1];
}

TEST(Exception, StackFormsAndUnknownFrames) {
  struct Case {
    std::vector<uintptr_t> pcs;
    Spec spec;
    std::string out;
  };
  // Address 1 lies in no module: it resolves to nothing.
  const Case cases[] = {
      {{}, {'v', true}, ""},
      {{}, {'v', false}, ""},
      {{1}, {'s', true}, ""},
      {{1}, {'v', false}, "\t\tunknown\n\tunknown:0\n"},
      {{1, 1}, {'v', false}, "\t\tunknown\n\tunknown:0\n"},
      {{1, 1}, {'v', true}, "\t\tunknown\n\tunknown:0\n\t\tunknown\n\tunknown:0\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    stack(c.pcs).Format(out, c.spec);
    EXPECT_EQ(out, c.out);
  }
  // Built directly because New passes no data. The expected text shows the order: code, data
  // block, then the stack.
  const exceptionImpl withData("Code", std::nullopt, stack({1}), Data{{"k", "v"}});
  std::string out;
  withData.Format(out, {'v', false});
  EXPECT_EQ(out, "Code\n\tdata-map[k:v]\n\t\tunknown\n\tunknown:0\n");
}

TEST(Exception, CallersStartsAtTheAskingFunction) {
  // callers() must leave itself out, so the first address has to resolve to this test's body.
  const stack s = callers();
  ASSERT_FALSE(s.Addresses().empty());
  std::string out;
  s.Format(out, {'v', false});
  EXPECT_NE(out.find("CallersStartsAtTheAskingFunction"), std::string::npos) << out;
}

}  // namespace
}  // namespace common::exception

#include "web/task_input.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/base64/base64.h"

namespace web {
namespace {

namespace protocol = common::plugin::protocol;

class FailingBody : public protocol::BodyReader {
 public:
  common::Result<size_t> Read(char*, size_t) override { return common::Fail("read failed"); }
};

// Absent and empty are different inputs: nullopt leaves the header or the body out, an empty
// vector sets a header without values, and "" gives a body of no bytes.
protocol::Request MakeRequest(std::optional<std::vector<std::string>> header, std::optional<std::string> body) {
  protocol::Request req;
  if (header) req.Headers.SetKeyValues(protocol::kHeaderTaskInput, *header);
  if (body) req.Body = std::make_shared<protocol::StringBody>(*body);
  return req;
}

std::string B64(const std::string& s) { return common::base64::Encode(s); }

TEST(TaskInput, FindsAndDecodesTask) {
  const std::string task = R"({"requestID":"r1","fileServerURL":"https://h/","protocol":"HTTPS",)"
                           R"("srcPath":["a","b*"],"destPath":"d"})";
  struct Case {
    std::string name;
    protocol::Request req;
    std::optional<std::string> error;
    model::TaskInput want;
  };
  const model::TaskInput full{"r1", "https://h/", "HTTPS", {"a", "b*"}, "d"};
  std::string wrapped = B64(task);
  for (size_t at = 76; at < wrapped.size(); at += 78) wrapped.insert(at, "\r\n");
  Case cases[] = {
      {"header", MakeRequest(std::vector<std::string>{B64(task)}, std::nullopt), std::nullopt, full},
      {"header wins over body", MakeRequest(std::vector<std::string>{B64(task)}, "%%"), std::nullopt, full},
      {"first header value", MakeRequest(std::vector<std::string>{B64(task), "x"}, std::nullopt), std::nullopt, full},
      {"body", MakeRequest(std::nullopt, B64(task)), std::nullopt, full},
      {"body in CR LF lines ending with a line feed", MakeRequest(std::nullopt, wrapped + "\n"), std::nullopt, full},
      {"empty header value", MakeRequest(std::vector<std::string>{""}, B64(task)), "TaskInputEmpty", {}},
      {"header without values", MakeRequest(std::vector<std::string>{}, B64(task)), "TaskInputEmpty", {}},
      {"no header, no body", MakeRequest(std::nullopt, std::nullopt), "TaskInputEmpty", {}},
      {"empty body", MakeRequest(std::nullopt, ""), "TaskInputEmpty", {}},
      {"body ending with a space", MakeRequest(std::nullopt, "eyJ9 "), "illegal base64 data at input byte 4", {}},
      {"missing padding", MakeRequest(std::nullopt, "eyJ"), "illegal base64 data at input byte 0", {}},
      {"line breaks only", MakeRequest(std::nullopt, "\r\n"), "unexpected end of JSON input", {}},
      {"null document", MakeRequest(std::nullopt, B64("null")), std::nullopt, {}},
      {"unknown keys only", MakeRequest(std::nullopt, B64(R"({"x":1})")), std::nullopt, {}},
      {"other letter case", MakeRequest(std::nullopt, B64(R"({"requestid":"r","SRCPATH":["s"]})")), std::nullopt,
       model::TaskInput{"r", "", "", {"s"}, ""}},
      {"white space around", MakeRequest(std::nullopt, B64(" {\"requestID\":\"r\"}\n\t")), std::nullopt,
       model::TaskInput{"r", "", "", {}, ""}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::TaskInput got;
    const common::Status err = getTaskInput(got, c.req);
    EXPECT_EQ(!err.ok() ? std::optional(err.error().Text()) : std::nullopt, c.error);
    EXPECT_EQ(got.RequestID, c.want.RequestID);
    EXPECT_EQ(got.FileServerURL, c.want.FileServerURL);
    EXPECT_EQ(got.Protocol, c.want.Protocol);
    EXPECT_EQ(got.SrcPath, c.want.SrcPath);
    EXPECT_EQ(got.DestPath, c.want.DestPath);
  }
}

TEST(TaskInput, PartialDecodeOnlyForWrongTypes) {
  struct Case {
    std::string name;
    std::string json;
    std::string requestID;  // what the record holds after the failure
  };
  const Case cases[] = {
      {"protocol a number", R"({"requestID":"r","protocol":5})", "r"},
      {"srcPath a single text", R"({"srcPath":"a","requestID":"r"})", "r"},
      {"trailing garbage", R"({"requestID":"r"} x)", ""},
      {"syntax error after a field", R"({"requestID":"r",})", ""},
      {"second value", R"({"requestID":"r"}{})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::TaskInput got;
    protocol::Request req = MakeRequest(std::nullopt, B64(c.json));
    const common::Status err = getTaskInput(got, req);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(got.RequestID, c.requestID);
  }
}

TEST(TaskInput, BodyReadError) {
  protocol::Request req;
  req.Body = std::make_shared<FailingBody>();
  const common::Result<std::string> text = extractTaskInput(req);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().Text(), "read failed");
  model::TaskInput got;
  const common::Status err = getTaskInput(got, req);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "read failed");
}

}  // namespace
}  // namespace web

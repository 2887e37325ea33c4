#include "common/plugin/protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format/format.h"

namespace common::plugin::protocol {
namespace {

TEST(CanonicalHeaderKey, UpperCasesWordStarts) {
  struct Case {
    std::string key;
    std::string want;
  };
  // A word starts at the beginning and after a hyphen, and the rest of it is lowered, so
  // "RequestID" loses its inner capitals. In "1a-b2" the digit takes the first place, so the "a"
  // stays small.
  const Case cases[] = {
      {"x-request-id", "X-Request-Id"},
      {"TORVANE-PLUGIN-TASK-INPUT", "Torvane-Plugin-Task-Input"},
      {"RequestID", "Requestid"},
      {"content--type", "Content--Type"},
      {"-x", "-X"},
      {"1a-b2", "1a-B2"},
      {"", ""},
      // Not a header name: left as it is.
      {"bad key", "bad key"},
      {"ke\xc3\xa9", "ke\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalHeaderKey(c.key), c.want) << c.key;
  }
}

TEST(Headers, Operations) {
  Headers h{{"Empty", {}}, {"Three", {"a", "b", "c"}}, {"X-Request-Id", {"t1", "t2"}}};
  EXPECT_EQ(h.GetKeyValue("Empty"), "");
  EXPECT_EQ(h.GetKeyValue("Absent"), "");
  EXPECT_EQ(h.GetKeyValue("X-Request-Id"), "t1");
  // Lookup compares keys exactly and does not bring the asked name into canonical form first.
  EXPECT_EQ(h.GetKeyValue("x-request-id"), "");
  EXPECT_EQ(h.GetKeyValues("Absent"), std::nullopt);
  EXPECT_EQ(h.GetKeyValues("Empty"), std::vector<std::string>{});
  EXPECT_EQ(h.GetKeyValues("Three"), (std::vector<std::string>{"a", "b", "c"}));

  h.SetKeyValue("Three", "only");
  EXPECT_EQ(h.GetKeyValues("Three"), std::vector<std::string>{"only"});
  h.SetKeyValues("New", {"x", "y"});
  EXPECT_EQ(h.GetKeyValues("New"), (std::vector<std::string>{"x", "y"}));
  // An empty list keeps the key present, so GetKeyValues gives an empty vector here and not the
  // nullopt of an absent key.
  h.SetKeyValues("New", {});
  EXPECT_EQ(h.GetKeyValues("New"), std::vector<std::string>{});
}

// A body that yields its bytes and then fails.
class FailingBody : public BodyReader {
 public:
  explicit FailingBody(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buffer, size_t size) override {
    // The failure comes on the read after the last byte, so a reader already holds the whole of
    // data_ when it sees the error.
    if (data_.empty()) return Fail("disk gone");
    const size_t n = std::min(size, data_.size());
    std::copy_n(data_.data(), n, buffer);
    data_.erase(0, n);
    return n;
  }

 private:
  std::string data_;
};

// An error whose detailed form differs from its text.
class Detailed : public ErrorDetail {
 public:
  void Format(std::string& out, Spec spec) const override { out += spec.plus ? "detailed" : "short"; }
};

std::string Body(Response& r) {
  std::string out;
  if (r.Body) {
    EXPECT_TRUE(ReadAll(*r.Body, out).ok());
  }
  return out;
}

TEST(ResponseSetError, BuildsAPlainTextAnswer) {
  const Error plain("boom");
  const Error detailed("text", std::make_shared<Detailed>());
  struct Case {
    std::shared_ptr<BodyReader> body;
    Error err;
    std::string want;
  };
  // A null body leaves out the content section, while an empty one still gets its heading. The
  // failing body shows that the bytes read before the error are kept: "abc" becomes "YWJj".
  const Case cases[] = {
      {nullptr, plain, "boom"},
      {std::make_shared<StringBody>(""), plain, "boom\nContent (Base64 Encoded):\n"},
      {std::make_shared<StringBody>("hi"), plain, "boom\nContent (Base64 Encoded):\naGk="},
      {std::make_shared<StringBody>("hi"), detailed, "detailed\nContent (Base64 Encoded):\naGk="},
      {std::make_shared<FailingBody>("abc"), plain, "boom\nContent (Base64 Encoded):\nYWJj"},
  };
  for (const auto& c : cases) {
    Response r;
    r.Headers.SetKeyValue("Keep", "k");
    r.Body = c.body;
    r.SetError(500, c.err);
    EXPECT_EQ(r.Status, 500);
    // The code header carries the error's Text(), whereas the body uses the detailed form where
    // there is one.
    EXPECT_EQ(
        r.Headers,
        (Headers{{"Keep", {"k"}}, {"Torvane-Plugin-Error-Code", {c.err.Text()}}, {"Content-Type", {"text/plain"}}}));
    EXPECT_EQ(Body(r), c.want);
  }
}

TEST(ResponseSetError, WithoutAnErrorSetsOnlyStatusAndCode) {
  Response r;
  r.Body = std::make_shared<StringBody>("kept");
  r.SetError(404, common::Ok());
  EXPECT_EQ(r.Status, 404);
  EXPECT_EQ(r.Headers, (Headers{{"Torvane-Plugin-Error-Code", {""}}}));
  EXPECT_EQ(Body(r), "kept");
}

}  // namespace
}  // namespace common::plugin::protocol

#include "common/json/json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/exception/exception.h"
#include "common/test_support/test_dir.h"
#include "platform/file_errors.h"
#include "platform/path_rules.h"

namespace jsontest {
struct UploadDetails {
  std::string Location;
};
// Found by argument-dependent lookup, so it must stay in the namespace of UploadDetails. The
// pointer only selects the overload: the decoder passes null, so it must not be dereferenced.
inline auto JsonFields(const UploadDetails*) {
  return std::tuple{common::json::Field{"Location", &UploadDetails::Location}};
}
}  // namespace jsontest

namespace common::json {
namespace {

using jsontest::UploadDetails;

std::string CodeOf(const Status& err) { return !err.ok() ? err.error().Text() : "<none>"; }

std::string InnerOf(const Status& err) {
  if (err.ok()) return "<none>";
  const auto* ex = exception::AsException(err.error());
  if (ex == nullptr) return "<not coded>";
  return ex->GetInnerError() ? ex->GetInnerError()->Text() : "<none>";
}

TEST(JsonReadString, CodesForEachKindOfInput) {
  struct Case {
    std::string text;
    std::string code;
    std::string inner;
    std::string location;  // what the target holds afterwards
  };
  // A byte order mark is not a blank, so it reaches the parser and fails there. With two objects
  // in a row the first one decides, which leaves "x" in the target.
  const Case cases[] = {
      {"", "JSONBlankString", "<none>", "before"},
      {"   ", "JSONInvalidStream", "<none>", "before"},
      {" \r\n\t", "JSONInvalidStream", "<none>", "before"},
      {"}", "JSONInvalidStream", "<none>", "before"},
      {"  ]", "JSONInvalidStream", "<none>", "before"},
      {"x", "JSONFailedToDeserialize", "invalid character 'x' looking for beginning of value", "before"},
      {"{", "JSONFailedToDeserialize", "unexpected end of JSON input", "before"},
      {"\xEF\xBB\xBF{}", "JSONFailedToDeserialize", "invalid character '\\xef' looking for beginning of value",
       "before"},
      {R"({"Location":1})", "JSONFailedToDeserialize", "cannot unmarshal number into field Location of type string",
       "before"},
      {"[]", "JSONFailedToDeserialize", "cannot unmarshal array into value of type object", "before"},
      {"{}", "<none>", "<none>", "before"},
      {"null", "<none>", "<none>", "before"},
      {R"({"location":"/files/a.tar.gz"})", "<none>", "<none>", "/files/a.tar.gz"},
      {R"( {"Location":"x"} trailing garbage {)", "<none>", "<none>", "x"},
      {R"({"Location":"x"}{"Location":"y"})", "<none>", "<none>", "x"},
  };
  for (const Case& c : cases) {
    // A fresh target with a known text shows whether the read changed it: {} and null succeed and
    // still leave "before".
    UploadDetails details{"before"};
    const Status err = ReadString(&details, c.text);
    EXPECT_EQ(CodeOf(err), c.code) << c.text;
    EXPECT_EQ(InnerOf(err), c.inner) << c.text;
    EXPECT_EQ(details.Location, c.location) << c.text;
  }
}

TEST(JsonReadString, NullTargetIsReportedAfterTheBlankCheck) {
  const Target none = nullptr;
  EXPECT_EQ(CodeOf(ReadString(none, R"({"Location":"x"})")), "JSONNotAPointerOrNil");
  EXPECT_EQ(CodeOf(ReadString(static_cast<UploadDetails*>(nullptr), "{}")), "JSONNotAPointerOrNil");
  EXPECT_EQ(CodeOf(ReadString(none, "")), "JSONBlankString");
  EXPECT_EQ(CodeOf(ReadString(none, "]")), "JSONNotAPointerOrNil");
  EXPECT_EQ(CodeOf(isValidObject(none)), "JSONNotAPointerOrNil");
  UploadDetails details;
  EXPECT_TRUE(isValidObject(&details).ok());
  const deserializerJSONImpl reader;
  const DeserializerJSON& api = reader;
  EXPECT_EQ(CodeOf(api.ReadString(none, "{}")), "JSONNotAPointerOrNil");
  EXPECT_TRUE(api.ReadString(&details, R"({"LOCATION":"z"})").ok());
  EXPECT_EQ(details.Location, "z");
}

TEST(JsonDeserialize, ReadsFromAStream) {
  UploadDetails details;
  std::istringstream in(R"({"location":"s"} rest)");
  EXPECT_TRUE(Deserialize(&details, in).ok());
  EXPECT_EQ(details.Location, "s");
  std::istringstream blank("  ");
  EXPECT_EQ(CodeOf(Deserialize(&details, blank)), "JSONInvalidStream");
}

class JsonReadFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return common::test_support::ScratchDir::Write(platform::Utf8(dir_ / name), content);
  }
  // Must stay declared above dir_, which refers into it: members are initialised in the order of
  // their declaration.
  common::test_support::ScratchDir scratch_{"json-read"};
  const std::filesystem::path& dir_ = scratch_.Root();
};

TEST_F(JsonReadFileTest, CodesForEachKindOfFile) {
  const std::string good = Write("good.json", R"({"location":"/a"} trailing)");
  const std::string bad = Write("bad.json", R"({"location":)");
  const std::string empty = Write("empty.json", "");
  struct Case {
    std::string path;
    std::string code;
    std::string inner;  // for a system error, the call that failed on the path
    int posixCode = 0;  // for a system error, its errno on POSIX
  };
  const Case cases[] = {
      {"", "JSONEmptyFilePath", "<none>"},
      {(dir_ / "missing.json").string(), "JSONFileNotFound", "open", ENOENT},
      {(dir_ / "no" / "such" / "dir.json").string(), "JSONFileNotFound", "open", ENOENT},
      {good + "/below-a-file.json", "JSONFileNotFound", "open", ENOTDIR},
      {dir_.string(), "JSONInvalidFilePathOrUnableToRead", "read", EISDIR},
      {empty, "JSONInvalidStream", "<none>"},
      {bad, "JSONFailedToDeserialize", "unexpected end of JSON input"},
      {good, "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    UploadDetails details;
    const Status err = ReadFile(&details, c.path);
    EXPECT_EQ(CodeOf(err), c.code) << c.path;
    if (c.posixCode == 0) {
      EXPECT_EQ(InnerOf(err), c.inner) << c.path;
      continue;
    }
    // The system's own text for its code, passed up unchanged.
    const auto* ex = !err.ok() ? exception::AsException(err.error()) : nullptr;
    ASSERT_TRUE(ex != nullptr && ex->GetInnerError().has_value()) << c.path;
    const std::optional<int> code = platform::SystemCode(*ex->GetInnerError());
    ASSERT_TRUE(code.has_value()) << InnerOf(err);
    EXPECT_EQ(InnerOf(err), c.inner + " " + c.path + ": " + platform::SystemMessage(*code));
    if (platform::path::kHostStyle == platform::path::Style::kPosix) {
      EXPECT_EQ(*code, c.posixCode) << InnerOf(err);
    }
  }
  UploadDetails details;
  ASSERT_TRUE(deserializerJSONImpl().ReadFile(&details, good).ok());
  EXPECT_EQ(details.Location, "/a");
  // The file is read before the target is looked at.
  EXPECT_EQ(CodeOf(ReadFile(nullptr, (dir_ / "missing.json").string())), "JSONFileNotFound");
  EXPECT_EQ(CodeOf(ReadFile(nullptr, good)), "JSONNotAPointerOrNil");
}

TEST_F(JsonReadFileTest, UnreadableFileIsPermissionDenied) {
  if (platform::path::kHostStyle == platform::path::Style::kWindows) GTEST_SKIP() << "POSIX permission bits";
  const std::string locked = Write("locked.json", "{}");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Root can open the file in spite of its empty permission bits, and the read would then succeed,
  // so the test has nothing to check.
  if (std::ifstream(locked).is_open()) GTEST_SKIP() << "access checks do not apply to this user (root)";
  UploadDetails details;
  const Status err = ReadFile(&details, locked);
  EXPECT_EQ(CodeOf(err), "JSONFilePermissionDenied");
  EXPECT_EQ(InnerOf(err), "open " + locked + ": permission denied");
}

TEST(JsonGetOsErrorMessage, ClassifiesPosixSystemErrors) {
  if (platform::path::kHostStyle == platform::path::Style::kWindows) GTEST_SKIP() << "POSIX error numbers";
  struct Case {
    Error err;
    bool classified;
    std::string code;
  };
  // ENOTDIR must count as missing and EPERM as denied, whatever operation the error names. The
  // last two rows must stay unclassified, so that ReadFile falls back to its general code.
  const Case cases[] = {
      {platform::NewPathError("open", "/x", ENOENT), true, "JSONFileNotFound"},
      {platform::NewPathError("stat", "/x/y", ENOTDIR), true, "JSONFileNotFound"},
      {platform::NewPathError("open", "/x", EACCES), true, "JSONFilePermissionDenied"},
      {platform::NewPathError("rename", "/x", EPERM), true, "JSONFilePermissionDenied"},
      {platform::NewPathError("read", "/x", EISDIR), false, ""},
      {platform::NewPathError("read", "/x", EIO), false, ""},
  };
  for (const Case& c : cases) {
    const auto [classified, code] = GetOsErrorMessage(c.err);
    EXPECT_EQ(classified, c.classified) << c.err.Text();
    EXPECT_EQ(code, c.code) << c.err.Text();
  }
}

TEST(JsonGetOsErrorMessage, ClassifiesWindowsSystemErrors) {
  if (platform::path::kHostStyle == platform::path::Style::kPosix) GTEST_SKIP() << "Windows system errors";
  struct Case {
    Error err;
    bool classified;
    std::string code;
  };
  // The last two rows are neither missing nor denied and must come back with false and an empty
  // code.
  const Case cases[] = {
      {platform::NewPathError("open", "C:\\x", 2), true, "JSONFileNotFound"},
      {platform::NewPathError("open", "C:\\x\\y", 3), true, "JSONFileNotFound"},
      {platform::NewPathError("open", "\\\\host\\share\\x", 53), true, "JSONFileNotFound"},
      {platform::NewPathError("open", "C:\\x", 5), true, "JSONFilePermissionDenied"},
      {platform::NewPathError("read", "C:\\x", 1), false, ""},
      {platform::NewPathError("open", "C:\\x", 32), false, ""},
  };
  for (const Case& c : cases) {
    const auto [classified, code] = GetOsErrorMessage(c.err);
    EXPECT_EQ(classified, c.classified) << c.err.Text();
    EXPECT_EQ(code, c.code) << c.err.Text();
  }
}

TEST(JsonGetOsErrorMessage, OnlyErrorsWithASystemCodeAreClassified) {
  // One error has only the wording of a missing file, the other only the reader's code as its
  // text. Neither carries a system code, so matching on text would wrongly classify them.
  const Error plain("no such file or directory");
  const Error coded = exception::New("JSONFileNotFound", std::nullopt);
  for (const Error& err : {plain, coded}) {
    const auto [classified, code] = GetOsErrorMessage(err);
    EXPECT_FALSE(classified) << err.Text();
    EXPECT_EQ(code, "") << err.Text();
  }
}

// Any byte string ends in no error or one of the reader's codes, never in a crash.
TEST(JsonReadString, ArbitraryBytesEndInAKnownCode) {
  const std::set<std::string> codes = {"<none>", "JSONBlankString", "JSONInvalidStream", "JSONFailedToDeserialize"};
  const std::string seeds[] = {
      R"({"location":"/files/a.tar.gz","other":[1,2.5e3,-0,true,false,null,{"x":"\u00e9\ud83d\ude00"}]})",
      R"([{"Location":"a"},{"location":null}])",
      R"("just a string \" \\ \/ \b \f \n \r \t")",
      R"({"LOCATION":{"nested":{"deeper":[[[[]]]]}}})",
  };
  // The fixed seed repeats the same inputs on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(20240521);
  // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap around to the largest
  // size_t.
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  using std::string_literals::operator""s;
  // The s suffix keeps the whole literal; built from a plain char pointer, the string would end at
  // \x00.
  const std::string alphabet = "{}[]\":,\\ \t\r\n0123456789.eE+-truefalsenull\x00\x01\x7f\x80\xbf\xc3\xe2\xef\xf0\xff"s;
  for (int i = 0; i < 4000; ++i) {
    std::string input;
    // Even rounds build up to 47 characters: raw bytes when i is a multiple of 4, else picks from
    // the alphabet. Odd rounds damage a valid seed, which gets deeper into the parser.
    if (i % 2 == 0) {
      const size_t len = pick(48);
      for (size_t k = 0; k < len; ++k) {
        input += (i % 4 == 0) ? static_cast<char>(pick(256)) : alphabet[pick(alphabet.size())];
      }
    } else {
      input = seeds[pick(std::size(seeds))];
      const size_t edits = 1 + pick(4);
      // An erase or a cut at position 0 can empty the input, and pick must not be called with 0.
      for (size_t e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = pick(input.size());
        switch (pick(4)) {
          case 0: input[at] = static_cast<char>(pick(256)); break;
          case 1: input.erase(at, 1 + pick(8)); break;
          case 2: input.insert(at, 1, alphabet[pick(alphabet.size())]); break;
          default: input.resize(at); break;
        }
      }
    }
    UploadDetails details;
    const Status err = ReadString(&details, input);
    EXPECT_TRUE(codes.contains(CodeOf(err))) << CodeOf(err);
    // A list target takes the same input down the array path: the second seed fits it, but is a
    // mismatch for the single record.
    std::vector<UploadDetails> list;
    EXPECT_TRUE(codes.contains(CodeOf(ReadString(&list, input))));
  }
}

}  // namespace
}  // namespace common::json

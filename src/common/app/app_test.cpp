#include "common/app/app.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/path_rules.h"

namespace common::app {
namespace {

TEST(VersionReport, TimeEncoding) {
  const int64_t y2006 = 1136214245;  // 2006-01-02T15:04:05Z
  struct Case {
    Time time;
    std::string text;
  };
  const Case cases[] = {
      {ZeroTime(), "0001-01-01T00:00:00Z"},
      {Time{y2006, 0, 0}, "2006-01-02T15:04:05Z"},
      {Time{y2006, 500000000, 0}, "2006-01-02T15:04:05.5Z"},
      {Time{y2006, 123456789, 0}, "2006-01-02T15:04:05.123456789Z"},
      {Time{y2006, 1000, 0}, "2006-01-02T15:04:05.000001Z"},
      {Time{y2006, 0, -7 * 3600}, "2006-01-02T08:04:05-07:00"},
      {Time{y2006, 0, 5 * 3600 + 30 * 60}, "2006-01-02T20:34:05+05:30"},
      {Time{-1, 999999999, 0}, "1969-12-31T23:59:59.999999999Z"},
      {Time{253402300799, 0, 0}, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    const Result<std::string> text = FormatRFC3339Nano(c.time);
    ASSERT_TRUE(text.ok()) << c.text;
    EXPECT_EQ(*text, c.text);
  }
  EXPECT_FALSE(FormatRFC3339Nano(Time{253402300800, 0, 0}).ok());
  EXPECT_FALSE(FormatRFC3339Nano(Time{ZeroTime().unixSeconds - 366 * 86400 - 1, 0, 0}));
}

TEST(VersionReport, CompileTimeParsing) {
  struct Case {
    std::string text;
    std::optional<std::string> encoded;  // absent: the text does not parse
  };
  const Case cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 +0000", "2006-01-02T15:04:05Z"},
      {"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T15:04:05-07:00"},
      {"Thu, 29 Feb 2024 23:59:59 +0130", "2024-02-29T23:59:59+01:30"},
      {"Mon, 02 Jan 2006 15:04:05 GMT", std::nullopt},
      {"Mon, 2 Jan 2006 15:04:05 +0000", std::nullopt},
      {"Mon, 30 Feb 2006 15:04:05 +0000", std::nullopt},
      {"Mon, 02 Jan 2006 15:04:05 +0000 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Time> t = ParseRFC1123Z(c.text);
    ASSERT_EQ(t.ok(), c.encoded.has_value());
    if (t) {
      EXPECT_EQ(FormatRFC3339Nano(*t).value(), *c.encoded);
    }
  }
  const Result<Time> bad = ParseRFC1123Z("Mon, 02 Jan 2006 xx");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().Text().find("Mon, 02 Jan 2006 xx"), std::string::npos);
  // The offset is kept: the same instant written in two zones encodes differently.
  EXPECT_EQ(ParseRFC1123Z("Mon, 02 Jan 2006 15:04:05 -0700")->unixSeconds,
            ParseRFC1123Z("Mon, 02 Jan 2006 22:04:05 +0000")->unixSeconds);
}

TEST(VersionReport, CompiledInValues) {
  const std::string sha(BuildSHA());
  ASSERT_EQ(sha.size(), 40u);
  EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(ParseRFC1123Z(CompileTime()).ok()) << CompileTime();
}

TEST(VersionReport, MetadataDecoding) {
  Metadata m;
  ASSERT_TRUE(DecodeMetadata(MetadataText(), m).ok());
  EXPECT_EQ(m.FixedFileInfo.FileVersion.String(), "1.0.665.0");
  EXPECT_EQ(m.FixedFileInfo.ProductVersion.String(), "1.0.665.0");
  EXPECT_EQ(m.FixedFileInfo.FileType, "01");
  EXPECT_EQ(m.StringFileInfo.ProductVersion, "1.0.665");
  EXPECT_EQ(m.StringFileInfo.ProductName, "Orvandelium");
  EXPECT_EQ(m.StringFileInfo.Filename, "velo-dray-plugin.exe");

  struct Case {
    std::string text;
    std::string fileVersion;
    std::string productName;
    bool fails;
  };
  const Case cases[] = {
      {R"({"fixedfileinfo":{"FILEVERSION":{"MAJOR":2,"minor":3}}})", "2.3.0.0", "", false},
      // Keys that match, exactly or by letter case, apply in document order: the last wins.
      {R"({"StringFileInfo":{"productname":"a","ProductName":"b","PRODUCTNAME":"c"}})", "0.0.0.0", "c", false},
      {R"({"StringFileInfo":{"productname":"a","PRODUCTNAME":"c"}})", "0.0.0.0", "c", false},
      {R"({"Other":1,"StringFileInfo":{"ProductName":null}})", "0.0.0.0", "", false},
      {R"({"FixedFileInfo":{"FileVersion":{"Major":1.5}},"StringFileInfo":{"ProductName":"x"}})", "0.0.0.0", "x", true},
      {R"({"FixedFileInfo":[]})", "0.0.0.0", "", true},
      {"{", "0.0.0.0", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Metadata d;
    EXPECT_EQ(!DecodeMetadata(c.text, d).ok(), c.fails);
    EXPECT_EQ(d.FixedFileInfo.FileVersion.String(), c.fileVersion);
    EXPECT_EQ(d.StringFileInfo.ProductName, c.productName);
  }
}

// The help name is argument 0's last element exactly as passed, whatever its script.
TEST(VersionReport, HelpNameIsTheFileNameOfArgumentZero) {
  // A backslash separates path elements only in the Windows style; elsewhere the last case is a
  // single element and comes back whole.
  const bool windows = platform::path::kHostStyle == platform::path::Style::kWindows;
  struct Case {
    std::string arg0;
    std::string helpName;
  };
  const Case cases[] = {
      {"velo-dray-plugin.exe", "velo-dray-plugin.exe"},
      {"plugins/\xE8\xA8\xAD\xE5\xAE\x9A/pl\xC3\xBCgin", "pl\xC3\xBCgin"},
      {"C:\\Orvandelium\\\xE8\xA8\xAD\xE5\xAE\x9A.exe",
       windows ? "\xE8\xA8\xAD\xE5\xAE\x9A.exe" : "C:\\Orvandelium\\\xE8\xA8\xAD\xE5\xAE\x9A.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NewApp(
                  Metadata{}, [](const std::vector<std::string>&) { return Status(); }, c.arg0)
                  .helpName,
              c.helpName)
        << c.arg0;
  }
}

TEST(VersionReport, ReportLayout) {
  const Result<Version> first = CreateVersion();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(CreateVersion()->RunningSince, first->RunningSince);

  Version v = *first;
  v.BuildSHA = std::string(40, 'a');
  v.CompiledOn = *ParseRFC1123Z("Mon, 02 Jan 2006 15:04:05 +0000");
  v.RunningSince = Time{1136214245, 120000000, 3600};
  EXPECT_EQ(EncodeVersion(v).value(), R"({"name":"velo-dray-plugin.exe","file_version":"1.0.665.0",)"
                                      R"("product_version":"1.0.665","lastModifiedOn":"0001-01-01T00:00:00Z",)"
                                      R"("build_sha":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
                                      R"("compiled_on":"2006-01-02T15:04:05Z",)"
                                      R"("running_since":"2006-01-02T16:04:05.12+01:00"})");

  v.CompiledOn = Time{253402300800, 0, 0};
  EXPECT_FALSE(EncodeVersion(v).ok());

  std::ostringstream out;
  ASSERT_TRUE(WriteVersion(out).ok());
  EXPECT_EQ(out.str(), EncodeVersion(*first).value());

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(WriteVersion(broken).ok());
}

}  // namespace
}  // namespace common::app

// How the WinHTTP client hands header bytes to the system: what the system's
// WinHttpAddRequestHeadersEx receives is seen through a stand-in, and what goes the
// older way is read back from the request itself.
#ifdef _WIN32

#include "platform/https_client_winhttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide.h"

namespace platform {
namespace {

// What the stand-in for WinHttpAddRequestHeadersEx was given, call by call.
struct ExCall {
  DWORD modifiers;
  ULONGLONG flags;
  std::string name;
  std::string value;
};
std::vector<ExCall> exCalls;
DWORD exAnswer = ERROR_SUCCESS;

DWORD WINAPI recordingAddEx(HINTERNET, DWORD modifiers, ULONGLONG flags, ULONGLONG, DWORD count,
                            ExtendedHeader* headers) {
  for (DWORD i = 0; i < count; ++i) exCalls.push_back({modifiers, flags, headers[i].name, headers[i].value});
  return exAnswer;
}

// A request that is never sent: WinHTTP connects only when it is.
class WinHttpHeaders : public ::testing::Test {
 protected:
  void SetUp() override {
    exCalls.clear();
    exAnswer = ERROR_SUCCESS;
    session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session_, nullptr);
    connection_ = WinHttpConnect(session_, L"localhost", 443, 0);
    ASSERT_NE(connection_, nullptr);
    request_ = WinHttpOpenRequest(connection_, L"POST", L"/upload", nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    ASSERT_NE(request_, nullptr);
  }
  void TearDown() override {
    if (request_) WinHttpCloseHandle(request_);
    if (connection_) WinHttpCloseHandle(connection_);
    if (session_) WinHttpCloseHandle(session_);
  }
  // The request's own header lines as WinHTTP holds them, in UTF-8.
  std::string requestHead() const {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS,
                        WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS,
                             WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      return "";
    }
    raw.resize(bytes / sizeof(wchar_t));
    return Narrow(raw);
  }

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
};

TEST_F(WinHttpHeaders, BytesBeyondAsciiGoAsTheyAreThroughTheExtendedCall) {
  // Two-, three- and four-byte UTF-8 sequences, and bytes that are no UTF-8 at all.
  const std::vector<std::string> values = {"/dest/caf\xc3\xa9", "/dest/\xe6\x97\xa5\xe6\x9c\xac",
                                           "/dest/\xf0\x9f\x93\x81", "/dest/\xe9\xff"};
  for (const std::string& value : values) {
    exCalls.clear();
    ASSERT_TRUE(AddRequestHeader(request_, {"Torvane-Agent-File-Path", value}, &recordingAddEx));
    ASSERT_EQ(exCalls.size(), 1u) << value;
    EXPECT_EQ(exCalls[0].modifiers, static_cast<DWORD>(WINHTTP_ADDREQ_FLAG_ADD));
    EXPECT_EQ(exCalls[0].flags, 0u) << "narrow strings, not WINHTTP_EXTENDED_HEADER_FLAG_UNICODE";
    EXPECT_EQ(exCalls[0].name, "Torvane-Agent-File-Path");
    EXPECT_EQ(exCalls[0].value, value);
  }
  EXPECT_EQ(requestHead().find("Torvane-Agent-File-Path"), std::string::npos) << requestHead();
}

TEST_F(WinHttpHeaders, AsciiHeadersKeepTheLineCallEvenWhereTheExtendedOneExists) {
  ASSERT_TRUE(AddRequestHeader(request_, {"Requestid", "req-1"}, &recordingAddEx));
  ASSERT_TRUE(AddRequestHeader(request_, {"Torvane-Agent-File-Path", ""}, &recordingAddEx));
  EXPECT_TRUE(exCalls.empty());
  const std::string head = requestHead();
  EXPECT_NE(head.find("\r\nRequestid: req-1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nTorvane-Agent-File-Path:"), std::string::npos) << head;
}

TEST_F(WinHttpHeaders, WithoutTheExtendedCallBytesBeyondAsciiGoAsUtf16Lines) {
  ASSERT_TRUE(AddRequestHeader(request_, {"Torvane-Agent-File-Path", "/dest/caf\xc3\xa9"}, nullptr));
  const std::string head = requestHead();
  EXPECT_NE(head.find("\r\nTorvane-Agent-File-Path: /dest/caf\xc3\xa9\r\n"), std::string::npos) << head;
}

TEST_F(WinHttpHeaders, ARefusalOfTheExtendedCallFailsWithItsError) {
  exAnswer = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
  EXPECT_FALSE(AddRequestHeader(request_, {"Torvane-Agent-File-Path", "/dest/caf\xc3\xa9"}, &recordingAddEx));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));
}

}  // namespace
}  // namespace platform

#endif  // _WIN32

// The HTTPS exchange on Windows: WinHTTP in synchronous mode, one session per call.
//
// WinHTTP's own redirects, keep-alive, cookies and authentication are turned off and
// the client's headers are added here, so the request goes out with the same headers in
// the same order as on other systems. Redirects are followed here because WinHTTP
// cannot send a streamed body a second time, and a gzip answer is decoded with zlib
// (GunzipAnswer) because WinHTTP's decompression is not available everywhere.
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/text/text.h"
#include "platform/file_errors.h"
#include "platform/https_client.h"
#include "platform/https_client_system.h"
#include "platform/https_client_winhttp.h"
#include "platform/scoped_handle.h"
#include "platform/url.h"
#include "platform/wide.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Larger writes mean fewer, fuller TLS records for a big archive.
constexpr std::size_t kUploadChunk = 512 * 1024;
// How far past the exchange's deadline the per-wait timeouts in force may reach before
// they are set again (the watchdog ends any wait at the deadline itself).
constexpr auto kWaitSlack = std::chrono::seconds(1);
constexpr std::size_t kAnswerChunk = 64 * 1024;
// How long a call is given to return once its request was closed under it at the time
// limit.
constexpr auto kAbandonGrace = std::chrono::seconds(1);
// How often the process's memory is read while an answer's head is awaited, and how
// far it may grow meanwhile: a head within kMaxAnswerHead needs a small part of it.
// Past it the call is not waited for at all: a client that ignores the head cap grows
// by tens of MiB a second against a fast server. The process makes one exchange at a
// time, so its growth while a head is awaited is that exchange's.
constexpr auto kHeadLookInterval = std::chrono::milliseconds(20);
constexpr std::size_t kHeadGrowthLimit = std::size_t{4} << 20;

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle h) { return WinHttpCloseHandle(h) ? 0 : static_cast<int>(GetLastError()); }
};
// A session or connection handle; the request in progress is a GuardedRequest, since
// the watcher may close it first.
using Handle = ScopedHandle<InternetHandleTraits>;

// Windows' texts for the errors an exchange meets, for a winhttp.dll that carries no
// message table of its own (wine's).
struct KnownText {
  DWORD code;
  const char* text;
};
constexpr KnownText kKnownTexts[] = {
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "The connection with the server was terminated abnormally"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_WINHTTP_INVALID_URL, "The URL is invalid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_WINHTTP_SECURE_FAILURE, "A security error occurred"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "The certificate authority is invalid or incorrect"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "The date in the certificate is invalid or has expired"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "The certificate is invalid"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "The certificate has been revoked"},
};

// WinHTTP's text for its error (12xxx) or the system's for any other: in English
// where the system has it, as on other systems.
std::string errorText(DWORD code) {
  if (auto text = WindowsMessage(code, GetModuleHandleW(L"winhttp.dll"))) return *text;
  for (const KnownText& known : kKnownTexts) {
    if (known.code == code) return known.text;
  }
  return "WinHTTP error " + std::to_string(code);
}

// What the secure-failure notification says about the certificate; WinHTTP's error
// for a refused certificate ("A security error occurred") does not say it.
std::string certificateProblems(DWORD flags) {
  struct Flag {
    DWORD bit;
    const char* text;
  };
  static constexpr Flag kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "certificate signed by an untrusted authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "certificate not valid for the host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "certificate invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "certificate revocation not checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "certificate not meant for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "secure channel error"},
  };
  std::string out;
  for (const Flag& f : kFlags) {
    if ((flags & f.bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += f.text;
  }
  return out;
}

// How the process's memory is read while an answer's head is awaited: the larger of its
// private bytes and its working set.
std::size_t processMemory() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    return 0;
  }
  return std::max<std::size_t>(counters.PrivateUsage, counters.WorkingSetSize);
}

// Why the request in progress was closed under the call that waits on it.
enum class Cancel { kNone, kTime, kHead };

std::chrono::milliseconds graceFor(Cancel why) {
  return why == Cancel::kTime ? kAbandonGrace : std::chrono::milliseconds(0);
}

// What the caller's thread and the exchange's worker share. The worker makes the
// exchange; the caller's thread watches it. WinHTTP's timeouts bound each wait on its
// own, so every wait is given what is left, and the watcher closes the request in
// progress when the time is up, which also ends a wait that several small timeouts
// would stretch; should the call under way not return within kAbandonGrace after that
// (wine keeps waiting on a closed request), the watcher stops waiting for it. It also
// closes the request, and stops waiting at once, when the process grows by
// kHeadGrowthLimit while an answer's head is awaited: WinHTTP on Windows stops a head
// at WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, wine reads on without end. A watcher that
// stops waiting fails the exchange with the cause of the cancellation: the worker is
// left behind, and the caller's body is no longer read.
class Watch {
 public:
  explicit Watch(BodySource* body) : end_(Clock::now() + std::chrono::milliseconds(kExchangeTimeoutMs)), body_(body) {}

  bool Passed() const { return Clock::now() >= end_; }
  // What is left in whole milliseconds, rounded up; 0 once the time is up.
  DWORD RemainingMs() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
  }
  // Closes `request` on a cancellation before Release takes it back.
  void Guard(HINTERNET request) {
    std::lock_guard lock(mutex_);
    guarded_ = request;
  }
  // True when the request is still open and now the caller's to close.
  bool Release(HINTERNET request) {
    std::lock_guard lock(mutex_);
    if (guarded_ != request) return false;
    guarded_ = nullptr;
    return true;
  }
  Cancel Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancel_;
  }
  // Marks the wait for an answer's head, during which the process's growth is watched.
  void AwaitingHead(bool on) {
    const std::size_t memory = on ? processMemory() : 0;
    std::lock_guard lock(mutex_);
    awaitingHead_ = on;
    headBaseline_ = memory;
    changed_.notify_all();
  }
  // The caller's body, read only while the caller still waits.
  common::Result<std::size_t> ReadBody(char* out, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return common::Fail("the exchange was abandoned");
    return body_->Read(out, size);
  }
  common::Status RewindBody() {
    std::lock_guard lock(mutex_);
    if (abandoned_) return common::Error("the exchange was abandoned");
    return body_->Rewind();
  }
  // The worker's last step.
  void Finish(common::Result<HttpsResponse> result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    changed_.notify_all();
  }
  // Waits for the worker's result, cancelling and at last abandoning as above; then
  // the cause of the cancellation.
  std::variant<common::Result<HttpsResponse>, Cancel> Await();

 private:
  void cancel(Cancel why) {
    cancel_ = why;
    cancelledAt_ = Clock::now();
    if (guarded_ != nullptr) WinHttpCloseHandle(guarded_);
    guarded_ = nullptr;
  }
  Clock::time_point nextLook() const;

  const Clock::time_point end_;
  BodySource* const body_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  HINTERNET guarded_ = nullptr;
  Cancel cancel_ = Cancel::kNone;
  Clock::time_point cancelledAt_{};
  bool awaitingHead_ = false;
  std::size_t headBaseline_ = 0;
  bool abandoned_ = false;
  std::optional<common::Result<HttpsResponse>> result_;
};

Clock::time_point Watch::nextLook() const {
  if (cancel_ != Cancel::kNone) return cancelledAt_ + graceFor(cancel_);
  return awaitingHead_ ? std::min(end_, Clock::now() + kHeadLookInterval) : end_;
}

std::variant<common::Result<HttpsResponse>, Cancel> Watch::Await() {
  std::unique_lock lock(mutex_);
  while (!result_) {
    changed_.wait_until(lock, nextLook());
    if (result_) break;
    const auto now = Clock::now();
    if (cancel_ != Cancel::kNone) {
      if (now < cancelledAt_ + graceFor(cancel_)) continue;
      abandoned_ = true;
      return cancel_;
    }
    if (now >= end_) {
      cancel(Cancel::kTime);
    } else if (awaitingHead_) {
      lock.unlock();
      const std::size_t memory = processMemory();
      lock.lock();
      if (awaitingHead_ && memory > headBaseline_ + kHeadGrowthLimit) {
        cancel(Cancel::kHead);
        abandoned_ = true;
        return cancel_;
      }
    }
  }
  return std::move(*result_);
}

// The worker's view of the caller's body.
class WatchedBody final : public BodySource {
 public:
  WatchedBody(Watch& watch, std::uint64_t size) : watch_(watch), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  common::Result<std::size_t> Read(char* out, std::size_t size) override { return watch_.ReadBody(out, size); }
  common::Status Rewind() override { return watch_.RewindBody(); }

 private:
  Watch& watch_;
  const std::uint64_t size_;
};

// A request handle that the watcher may close first.
class GuardedRequest {
 public:
  GuardedRequest(Watch& watch, HINTERNET request) : watch_(watch), request_(request) { watch_.Guard(request_); }
  ~GuardedRequest() {
    if (watch_.Release(request_)) WinHttpCloseHandle(request_);
  }
  GuardedRequest(const GuardedRequest&) = delete;
  GuardedRequest& operator=(const GuardedRequest&) = delete;
  HINTERNET get() const { return request_; }

 private:
  Watch& watch_;
  HINTERNET request_;
};

// What the worker's exchange needs, owned with the watch by the worker and the caller's
// thread together, so that a worker left behind still has all of it.
struct Exchange {
  explicit Exchange(const HttpsRequest& r)
      : watch(r.body), body(watch, r.body ? r.body->Size() : 0), req{r.url, r.headers, r.body ? &body : nullptr, {}} {}
  Watch watch;
  WatchedBody body;
  HttpsRequest req;
  // Set by the secure-failure notification of the request in progress.
  DWORD certificateFlags = 0;
  // The request whose per-wait timeouts were last set, and when.
  HINTERNET limitsOn = nullptr;
  Clock::time_point limitsSetAt{};
  // Set when a write of the request's body failed once the request had gone out: a
  // server that answers before it has read the whole body (a size limit passed, a
  // redirect) and then closes fails that write, not the answer it sent.
  bool answerMayFollow = false;
};

void CALLBACK noteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || info == nullptr || length < sizeof(DWORD)) {
    return;
  }
  *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
}

// What a failed TLS set-up adds to WinHTTP's text, which never names the certificate.
// Windows reports a refused certificate as a security error after a notification that
// says why; wine ends the handshake with the secure channel's error and no notification.
std::string secureCause(DWORD code, DWORD certificateFlags) {
  if (certificateFlags != 0) return ": " + certificateProblems(certificateFlags);
  if (code == ERROR_WINHTTP_SECURE_FAILURE) return ": the server's certificate was refused";
  if (code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
    return ": the TLS handshake failed or the server's certificate was refused";
  }
  return "";
}

// The failure of an exchange whose request the watcher closed.
common::Error cancelled(const std::string& url, Cancel why) {
  if (why == Cancel::kHead) return common::Error(ExchangeFailure(url, AnswerHeadTooLargeText()));
  return common::Error(ExchangeFailure(url, errorText(ERROR_WINHTTP_TIMEOUT)));
}

// The error of a failed WinHTTP call. Once the watcher has closed the request or the
// time is up, whatever failed failed because of that.
common::Error failure(const Exchange& ex, DWORD code) {
  const Cancel why = ex.watch.Cancelled();
  if (why != Cancel::kNone) return cancelled(ex.req.url, why);
  if (ex.watch.Passed()) return cancelled(ex.req.url, Cancel::kTime);
  if (code == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW) return cancelled(ex.req.url, Cancel::kHead);
  return common::Error(ExchangeFailure(ex.req.url, errorText(code) + secureCause(code, ex.certificateFlags)));
}

// Gives the next wait on the request what is left of the exchange's time (WinHTTP
// reads a timeout of 0 as none, so a passed deadline fails here instead). Each setting
// is a call into the system, and one before every chunk of a large body adds up, so the
// timeouts are set again only once those in force could let a wait end more than
// kWaitSlack past the deadline.
bool limitNextWait(HINTERNET request, Exchange& ex) {
  DWORD ms = ex.watch.RemainingMs();
  if (ms == 0) return false;
  const auto now = Clock::now();
  if (ex.limitsOn == request && now - ex.limitsSetAt < kWaitSlack) return true;
  const int timeout = static_cast<int>(ms);
  if (!WinHttpSetTimeouts(request, timeout, timeout, timeout, timeout) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms)) {
    return false;
  }
  ex.limitsOn = request;
  ex.limitsSetAt = now;
  return true;
}

bool hasHeader(const HttpsRequest& req, std::string_view name) {
  return std::ranges::any_of(req.headers,
                             [name](const HeaderField& h) { return common::text::EqualFold(h.first, name); });
}

// The request's headers in wire order, as libcurl writes them on other systems: the
// client's own (each left out when the caller sets that header), the caller's, then
// for a POST the body's length and, unless the caller gives one, a form type.
std::vector<HeaderField> requestHeaders(const HttpsRequest& req, const std::string& host, bool post) {
  std::vector<HeaderField> fields;
  auto own = [&](std::string_view name, const std::string& value) {
    if (!hasHeader(req, name)) fields.emplace_back(std::string(name), value);
  };
  own("Host", host);
  own("User-Agent", std::string(kUserAgent));
  own("Accept-Encoding", "gzip");
  fields.insert(fields.end(), req.headers.begin(), req.headers.end());
  if (post) {
    own("Content-Length", std::to_string(req.body ? req.body->Size() : 0));
    own("Content-Type", "application/x-www-form-urlencoded");
  }
  return fields;
}

bool isAscii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

AddRequestHeadersEx LookUpAddRequestHeadersEx() {
  // Looked up, since systems before Windows 10 build 20348 lack it.
  static const auto add = reinterpret_cast<AddRequestHeadersEx>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"winhttp.dll"), "WinHttpAddRequestHeadersEx")));
  return add;
}

bool AddRequestHeader(HINTERNET request, const HeaderField& field, AddRequestHeadersEx add) {
  const auto& [name, value] = field;
  if (!isAscii(name) || !isAscii(value)) {
    if (add != nullptr) {
      ExtendedHeader header{};
      header.name = name.c_str();
      header.value = value.c_str();
      const DWORD error = add(request, WINHTTP_ADDREQ_FLAG_ADD, 0, 0, 1, &header);
      SetLastError(error);
      return error == ERROR_SUCCESS;
    }
  }
  const std::wstring line = Widen(value.empty() ? name + ":" : name + ": " + value);
  return WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD);
}

namespace {

common::Status sendBody(Exchange& ex, HINTERNET request) {
  BodySource* body = ex.req.body;
  const std::uint64_t size = body ? body->Size() : 0;
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kUploadChunk)));
  for (std::uint64_t sent = 0; sent < size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, buffer.size()));
    auto n = body->Read(buffer.data(), want);
    if (!n) return n.error();
    if (*n == 0) {
      return common::Error(ExchangeFailure(
          ex.req.url, "the body ended after " + std::to_string(sent) + " of " + std::to_string(size) + " bytes"));
    }
    for (std::size_t done = 0; done < *n;) {
      if (!limitNextWait(request, ex)) return failure(ex, GetLastError());
      DWORD written = 0;
      if (!WinHttpWriteData(request, buffer.data() + done, static_cast<DWORD>(*n - done), &written)) {
        ex.answerMayFollow = true;
        return failure(ex, GetLastError());
      }
      done += written;
    }
    sent += *n;
  }
  return common::Ok();
}

common::Result<std::wstring> rawHeaders(const Exchange& ex, HINTERNET request) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return common::Fail(failure(ex, GetLastError()));
  std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return common::Fail(failure(ex, GetLastError()));
  }
  raw.resize(bytes / sizeof(wchar_t));
  return raw;
}

// The status line and header lines of an answer, read as on other systems.
void readHead(std::string_view head, HttpsResponse& res) {
  while (!head.empty()) {
    const auto eol = head.find("\r\n");
    ReadAnswerHeadLine(head.substr(0, eol), res);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  }
}

const std::string* findHeader(const HttpsResponse& res, std::string_view name) {
  for (const auto& [n, value] : res.headers) {
    if (common::text::EqualFold(n, name)) return &value;
  }
  return nullptr;
}

// Where a redirect answer points; empty for any other answer, which is the final one.
std::string redirectLocation(const HttpsResponse& res) {
  if (res.statusCode < 300 || res.statusCode > 399) return "";
  const std::string* location = findHeader(res, "Location");
  return location ? *location : "";
}

// The answer body, read within the exchange's time and decoded when it is gzip.
common::Status readBody(Exchange& ex, HINTERNET request, HttpsResponse& res) {
  std::vector<char> buf(kAnswerChunk);
  for (;;) {
    DWORD n = 0;
    if (!limitNextWait(request, ex) || !WinHttpReadData(request, buf.data(), static_cast<DWORD>(buf.size()), &n)) {
      return failure(ex, GetLastError());
    }
    if (n == 0) break;
    // Past the limit the request is closed unread: an endless body is never waited for.
    if (!AppendAnswerBody(res, std::string_view(buf.data(), n))) {
      return common::Error(ExchangeFailure(ex.req.url, AnswerTooLargeText()));
    }
  }
  const std::string* encoding = findHeader(res, "Content-Encoding");
  const bool gzip =
      encoding && (common::text::EqualFold(*encoding, "gzip") || common::text::EqualFold(*encoding, "x-gzip"));
  if (!gzip || res.body.empty()) return common::Ok();
  auto decoded = GunzipAnswer(res.body);
  if (!decoded) return common::Error(ExchangeFailure(ex.req.url, decoded.error().Text()));
  res.body = std::move(*decoded);
  return common::Ok();
}

// Turns off what WinHTTP would do on its own, caps the answer's head and adds the
// request's header lines.
bool prepareRequest(const Exchange& ex, HINTERNET request, const std::string& hostHeader, bool secure, bool post) {
  DWORD off =
      WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  // A server that asks for a client certificate gets none and decides, as elsewhere;
  // without this WinHTTP fails the request instead.
  if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off) ||
      (secure && !WinHttpSetOption(request, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0)) ||
      WinHttpSetStatusCallback(request, &noteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
    return false;
  }
  // Windows fails a longer head with ERROR_WINHTTP_HEADER_SIZE_OVERFLOW; a system that
  // ignores the option (wine) is held to it by receiveAnswer and the watcher instead.
  DWORD headLimit = kMaxAnswerHead;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headLimit, sizeof headLimit);
  return std::ranges::all_of(requestHeaders(ex.req, hostHeader, post), [request](const HeaderField& field) {
    return AddRequestHeader(request, field, LookUpAddRequestHeadersEx());
  });
}

// Sends the request line, the headers and, for a POST, the whole body.
common::Status sendRequest(Exchange& ex, HINTERNET request, bool post) {
  ex.answerMayFollow = false;
  // A body that fails to read or rewind was never fully sent; a fresh one seeks to 0.
  if (post && ex.req.body) {
    if (auto err = ex.req.body->Rewind(); !err.ok()) return err;
  }
  const std::uint64_t size = post && ex.req.body ? ex.req.body->Size() : 0;
  // Beyond 4 GiB only the Content-Length header added above can say the length.
  const DWORD total = size <= MAXDWORD ? static_cast<DWORD>(size) : WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH;
  ex.certificateFlags = 0;
  if (!limitNextWait(request, ex) ||
      !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, total,
                          reinterpret_cast<DWORD_PTR>(&ex.certificateFlags))) {
    return failure(ex, GetLastError());
  }
  return post ? sendBody(ex, request) : common::Ok();
}

// Waits for an answer's head; the exchange's failure when none came.
common::Status awaitHead(Exchange& ex, HINTERNET request) {
  ex.watch.AwaitingHead(true);
  const bool received = limitNextWait(request, ex) && WinHttpReceiveResponse(request, nullptr);
  const DWORD error = GetLastError();
  ex.watch.AwaitingHead(false);
  if (!received) return failure(ex, error);
  return common::Ok();
}

// The head that awaitHead received, held to kMaxAnswerHead, and unless it redirects,
// the answer's body.
common::Result<HttpsResponse> readAnswer(Exchange& ex, HINTERNET request) {
  HttpsResponse res;
  DWORD code = 0;
  DWORD codeSize = sizeof code;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &code, &codeSize, WINHTTP_NO_HEADER_INDEX)) {
    return common::Fail(failure(ex, GetLastError()));
  }
  res.statusCode = static_cast<int>(code);
  auto head = rawHeaders(ex, request);
  if (!head) return common::Fail(head.error());
  const std::string text = Narrow(*head);
  if (text.size() > kMaxAnswerHead) return common::Fail(cancelled(ex.req.url, Cancel::kHead));
  readHead(text, res);
  if (redirectLocation(res).empty()) {
    if (auto err = readBody(ex, request, res); !err.ok()) return common::Fail(err.error());
  }
  return res;
}

common::Result<HttpsResponse> receiveAnswer(Exchange& ex, HINTERNET request) {
  if (auto head = awaitHead(ex, request); !head.ok()) return common::Fail(head.error());
  return readAnswer(ex, request);
}

// The answer a server sent before a write failed, as libcurl reads it on other systems:
// taken when one arrives within the exchange's time. When none came, the write's own
// error stands, unless the time ran out or a head passed its cap meanwhile.
common::Result<HttpsResponse> answerAfter(Exchange& ex, HINTERNET request, const common::Error& failed) {
  const auto stopped = [&ex] { return ex.watch.Cancelled() != Cancel::kNone || ex.watch.Passed(); };
  if (!ex.answerMayFollow || stopped()) return common::Fail(failed);
  if (auto head = awaitHead(ex, request); !head.ok()) {
    const bool answerFault = stopped() || head.error() == cancelled(ex.req.url, Cancel::kHead);
    return common::Fail(answerFault ? head.error() : failed);
  }
  return readAnswer(ex, request);
}

// One request on a connection of its own and its answer; the body of an answer that
// redirects is not read.
common::Result<HttpsResponse> exchangeOnce(Exchange& ex, HINTERNET session, const std::string& url, bool post) {
  const std::string scheme = UrlScheme(url);
  if (scheme != "https" && scheme != "http") {
    return common::Fail(UnsupportedScheme(ex.req.url, scheme));
  }
  if (ex.watch.Passed()) return common::Fail(failure(ex, ERROR_WINHTTP_TIMEOUT));
  const std::optional<Endpoint> endpoint = UrlEndpoint(url);
  if (!endpoint) return common::Fail(failure(ex, ERROR_WINHTTP_INVALID_URL));
  std::string_view host = endpoint->host;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);

  Handle connection(WinHttpConnect(session, Widen(host).c_str(), static_cast<INTERNET_PORT>(endpoint->port), 0));
  if (!connection.Valid()) return common::Fail(failure(ex, GetLastError()));
  const std::wstring target = Widen(RequestTarget(url));
  const bool secure = scheme == "https";
  HINTERNET opened =
      WinHttpOpenRequest(connection.Get(), post ? L"POST" : L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (opened == nullptr) return common::Fail(failure(ex, GetLastError()));
  GuardedRequest request(ex.watch, opened);
  ex.limitsOn = nullptr;  // a new request may get a closed one's handle value

  if (!prepareRequest(ex, request.get(), endpoint->hostHeader, secure, post)) {
    return common::Fail(failure(ex, GetLastError()));
  }
  if (auto sent = sendRequest(ex, request.get(), post); !sent.ok()) return answerAfter(ex, request.get(), sent.error());
  return receiveAnswer(ex, request.get());
}

// Asks the session for TLS 1.2 and 1.3. WinHTTP's own choice on Windows 7 and 8 is
// SSL 3 and TLS 1.0, which file servers today refuse, and which the POSIX client
// refuses too. A system that does not know TLS 1.3 refuses the whole set
// (ERROR_INVALID_PARAMETER), so TLS 1.2 alone is asked for then. False, with the
// system's error, when the system cannot be held to TLS 1.2 or later at all.
bool requireTls12OrLater(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return true;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

// The whole exchange, redirects included, on the worker's thread.
common::Result<HttpsResponse> exchange(Exchange& ex) {
  // No user agent here: WinHTTP would add its header after the caller's.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.Valid()) return common::Fail(failure(ex, GetLastError()));
  // HTTP/1.1 only. Systems that do not know the option never speak anything newer.
  DWORD protocols = 0;
  WinHttpSetOption(session.Get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
  if (!requireTls12OrLater(session.Get())) return common::Fail(failure(ex, GetLastError()));

  std::string url = ex.req.url;
  bool post = true;
  for (long redirects = 0;; ++redirects) {
    auto res = exchangeOnce(ex, session.Get(), url, post);
    if (!res) return res;
    const std::string location = redirectLocation(*res);
    if (location.empty()) return res;
    if (redirects == kMaxRedirects) {
      // Appended, not "text" + string: GCC 12 at -O3 takes that for an overlapping copy.
      std::string cause = "Maximum (";
      cause += std::to_string(kMaxRedirects);
      cause += ") redirects followed";
      return common::Fail(ExchangeFailure(ex.req.url, cause));
    }
    url = ResolveReference(url, location);
    // As browsers do: these three repeat a POST as a GET without body; the others
    // repeat the request as it was.
    if (res->statusCode == 301 || res->statusCode == 302 || res->statusCode == 303) post = false;
  }
}

}  // namespace

std::string ClientUrlScheme(const std::string& url) { return UrlScheme(url); }

common::Result<HttpsResponse> SendChecked(HttpsRequest& req) {
  // The worker and this thread own the exchange together: a worker left behind in a
  // call that never returns keeps what it uses.
  auto ex = std::make_shared<Exchange>(req);
  std::thread worker([ex] { ex->watch.Finish(exchange(*ex)); });
  auto outcome = ex->watch.Await();
  if (auto* result = std::get_if<common::Result<HttpsResponse>>(&outcome)) {
    worker.join();
    return std::move(*result);
  }
  worker.detach();
  const Cancel why = std::get<Cancel>(outcome);
  if (req.onAbandoned) {
    req.onAbandoned("the system's HTTPS client did not return within " + std::to_string(graceFor(why).count()) +
                    " ms of the exchange's cancellation and was left behind");
  }
  return common::Fail(cancelled(req.url, why));
}

}  // namespace platform

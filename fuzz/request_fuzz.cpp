// The HTTP request reader on arbitrary standard input: the head, the route match, and
// the body read to its end (chunked or by length).
#include <sstream>
#include <string>

#include "common/plugin/protocol/http/server_http.h"
#include "fuzz/fuzz_support.h"

namespace protocol = common::plugin::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const protocol::Route kUpload{"/commandUpload", {}};
  static const protocol::Route kNamed{"/p/{x:[a-z]+}/{y}", {}};
  std::istringstream in{std::string(fuzz::Text(data, size))};
  std::ostringstream out;
  protocol::http::serverHTTP server(in, out);
  server.RegisterRoutes({&kUpload, &kNamed});
  auto req = server.ReceiveRequest();
  if (!req) return 0;
  fuzz::Require(req->Body != nullptr);
  fuzz::Require(!req->Headers.contains("Host") && !req->Headers.contains("Transfer-Encoding"));
  std::string body;
  protocol::ReadAll(*req->Body, body).IgnoreError("the fuzzer looks for crashes, not for the outcome");
  // A body holds at most the bytes that followed its head.
  fuzz::Require(body.size() <= size);
  return 0;
}

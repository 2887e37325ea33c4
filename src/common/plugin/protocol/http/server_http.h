// The stdio transport: one HTTP/1.x request read from a stream, one HTTP/1.1 answer
// written to another.
//
//   std::ios::sync_with_stdio(true);  // (the default) stdin is then read unbuffered
//   auto server = http::NewServerHTTP(std::cin, std::cout);
//   server->RegisterRoutes({&uploadRoute});
//   auto req = server->ReceiveRequest();   // error text: the answer's detail
//   ... req->Route ? req->Route->Handle(*req) : a 404 ...
//   server->SendResponse(response);
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "common/plugin/protocol/http/router.h"
#include "common/plugin/protocol/protocol.h"

namespace common::plugin::protocol::http {

class serverHTTP : public Server {
 public:
  serverHTTP(std::istream& in, std::ostream& out) : reqStream_(&in), resStream_(&out) {}

  // Reads one request through a 4096-byte buffer of its own: bytes read ahead past
  // the request are not kept for a later call. The body is read from that buffer
  // when the handler asks for it.
  Result<Request> ReceiveRequest() override;
  void RegisterRoutes(const std::vector<const Route*>& routes) override;
  Status SendResponse(Response& response) override;
  void SetReqRespStream(std::istream& in, std::ostream& out) override;

 private:
  std::istream* reqStream_;
  std::ostream* resStream_;
  std::map<size_t, const Route*> routeMap_;
  std::optional<PathRouter> pathRouter_;
};

// A transport over the two streams, which must outlive it and its requests.
std::unique_ptr<Server> NewServerHTTP(std::istream& in, std::ostream& out);

}  // namespace common::plugin::protocol::http

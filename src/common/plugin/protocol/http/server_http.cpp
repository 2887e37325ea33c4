/*
 * Joins the request reader, the path router and the response writer behind the Server interface. A
 * received head is parsed, its decoded path is looked up, and the route and its values are
 * attached to the request. Routes have to be registered before ReceiveRequest to take part in that
 * lookup.
 */
#include "common/plugin/protocol/http/server_http.h"

#include "common/plugin/protocol/http/buffered_reader.h"
#include "common/plugin/protocol/http/request_reader.h"
#include "common/plugin/protocol/http/response_writer.h"

namespace common::plugin::protocol::http {

namespace {

Request newRequestFrom(ParsedRequest&& parsed) {
  Request req;
  req.Path = std::move(parsed.Url.Rendered);
  req.Headers = std::move(parsed.Headers);
  req.Body = std::move(parsed.Body);
  return req;
}

}  // namespace

Result<Request> serverHTTP::ReceiveRequest() {
  auto in = std::make_shared<BufferedReader>(*reqStream_, kReadBufferSize);
  auto parsed = ReadRequest(in);
  if (!parsed) return Fail(parsed.error());
  // Copied before parsed is moved from, because the request keeps the rendered target and not the
  // decoded path.
  const std::string path = parsed->Url.Path;
  Request req = newRequestFrom(std::move(*parsed));
  if (pathRouter_) {
    if (auto match = pathRouter_->Find(path)) {
      // The lookup finds an entry because RegisterRoutes stores a route under each number that Add
      // returns.
      req.Route = routeMap_.at(match->entry);
      req.PathParams = std::move(match->values);
    }
  }
  return req;
}

void serverHTTP::RegisterRoutes(const std::vector<const Route*>& routes) {
  if (!pathRouter_) pathRouter_.emplace();
  for (const Route* route : routes) {
    routeMap_[pathRouter_->Add(route->Path)] = route;
  }
}

Status serverHTTP::SendResponse(Response& response) { return responseSerializeRaw(response, *resStream_); }

void serverHTTP::SetReqRespStream(std::istream& in, std::ostream& out) {
  reqStream_ = &in;
  resStream_ = &out;
}

std::unique_ptr<Server> NewServerHTTP(std::istream& in, std::ostream& out) {
  return std::make_unique<serverHTTP>(in, out);
}

}  // namespace common::plugin::protocol::http

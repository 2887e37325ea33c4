// The HTTP/1.1 response writer: the answer as the agent reads it, ended by the end
// of the stream.
#pragma once

#include <ostream>
#include <string>

#include "base/error.h"
#include "common/plugin/protocol/protocol.h"

namespace common::plugin::protocol::http {

// The standard reason phrase of a status, or "status code N" for an unknown one.
std::string ReasonPhrase(ResponseStatus status);

// Writes the response: status line, "Connection: close", the headers sorted by key
// (one line per value, CR and LF turned into spaces, value trimmed; no
// "Content-Length", "Transfer-Encoding" or "Trailer"), an empty line and the body as
// it is. "X-Request-Id" carries the response's TransactionID. A 200 answer with a
// body and no "Content-Type" gets the sniffed type of its first block. The body is
// read whole before anything is written: a read error is returned with nothing
// written; otherwise the first write error is returned.
Status responseSerializeRaw(Response& response, std::ostream& out);

}  // namespace common::plugin::protocol::http

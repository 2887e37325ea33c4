// The process-wide logging transaction ID.
#pragma once

#include <string>

namespace web {

// Passed as the transaction argument of every log call. Starts as "velo-dray-plugin";
// the dispatcher sets it once, to the request's first "X-Request-Id" value (empty when
// there is none), as soon as the request has been read.
extern std::string currentTransactionID;

}  // namespace web

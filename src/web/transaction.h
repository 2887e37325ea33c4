// The process-wide transaction ID that every log call passes.
#pragma once

#include <string>

namespace web {

// "velo-dray-plugin" until the dispatcher sets it from the request's "X-Request-Id".
extern std::string currentTransactionID;

}  // namespace web

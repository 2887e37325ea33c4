// The task as the agent sends it: Base64 text in the task header or as the body,
// decoded into a TaskInput; and the Base64 decoder on its own.
#include <memory>
#include <string>

#include "common/base64/base64.h"
#include "fuzz/fuzz_support.h"
#include "model/task_input.h"
#include "web/task_input.h"

namespace protocol = common::plugin::protocol;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Text(data, size));

  // Whatever decodes encodes back to text that decodes to the same bytes.
  if (const auto bytes = common::base64::Decode(text)) {
    const auto again = common::base64::Decode(common::base64::Encode(*bytes));
    fuzz::Require(again.ok() && *again == *bytes);
  }

  for (const bool inHeader : {true, false}) {
    protocol::Request req;
    if (inHeader) {
      req.Headers[std::string(protocol::kHeaderTaskInput)].push_back(text);
    } else {
      req.Body = std::make_shared<protocol::StringBody>(text);
    }
    model::TaskInput task;
    web::getTaskInput(task, req).IgnoreError("the fuzzer looks for crashes, not for the outcome");
  }
  return 0;
}

#include "web/task_input.h"

#include "common/base64/base64.h"
#include "common/json/record.h"
#include "common/runtime/logger/logger.h"
#include "web/server.h"

namespace web {

namespace protocol = common::plugin::protocol;

common::Result<std::string> extractTaskInput(protocol::Request& req) {
  if (const auto values = req.Headers.GetKeyValues(protocol::kHeaderTaskInput)) {
    return values->empty() ? std::string() : values->front();
  }
  if (!req.Body) return std::string();
  std::string text;
  if (common::Status err = protocol::ReadAll(*req.Body, text); !err.ok()) {
    common::runtime::logger::Get().Error(currentTransactionID, common::runtime::logger::kFileError,
                                         "error reading task input %s", err.error());
    return common::Fail(err.error());
  }
  return text;
}

common::Status getTaskInput(model::TaskInput& task, protocol::Request& req) {
  const common::Result<std::string> text = extractTaskInput(req);
  if (!text) return text.error();
  if (text->empty()) return common::Error(std::string(kErrTaskInputEmpty));
  auto& log = common::runtime::logger::Get();
  const common::Result<std::string> bytes = common::base64::Decode(*text);
  if (!bytes) {
    log.Error(currentTransactionID, common::runtime::logger::kFileError, "error decoding task input: %s",
              bytes.error());
    return bytes.error();
  }
  if (common::Status err = common::json::Unmarshal(*bytes, task); !err.ok()) {
    log.Error(currentTransactionID, common::runtime::logger::kFileError, "error in json unmarshal of task input: %s",
              err.error());
    return err;
  }
  return common::Ok();
}

}  // namespace web

// The upload command's route. This handler checks the task and answers that uploading
// is not available yet.
#include "common/plugin/protocol/protocol.h"
#include "model/task_input.h"
#include "web/server.h"
#include "web/task_input.h"

namespace web {

namespace {

namespace protocol = common::plugin::protocol;

protocol::RouteResult cmdHandle(protocol::Request& req) {
  std::string transactionID = req.Headers.GetKeyValue(protocol::kHeaderRequestID);
  if (transactionID.empty()) transactionID = req.TransactionID;
  model::TaskInput task;
  const auto answer = [&](const std::string& detail, int status) {
    return protocol::RouteResult{newStatusResponse(transactionID, task.RequestID, detail, status),
                                 common::Error(detail)};
  };
  if (const common::Status err = getTaskInput(task, req)) return answer(err->Text(), 400);
  if (task.Protocol.empty()) return answer("Protocol is empty in input", 400);
  if (task.SrcPath.empty()) return answer("No source files received in input", 400);
  return answer("UploadServiceNotImplemented", 501);
}

void registerUploadRouteImpl() {
  static protocol::Route route;
  route = protocol::Route{dispatchConfig ? dispatchConfig->PluginPath.CommandUpload : "",
                          cmdHandle};
  dispatchServer->RegisterRoutes({&route});
}

}  // namespace

std::function<void()> registerUploadRoute = registerUploadRouteImpl;

}  // namespace web

#include "web/server.h"

#include <iostream>

#include "common/json/record.h"
#include "common/plugin/protocol/http/server_http.h"
#include "config/config.h"
#include "model/task_input.h"
#include "model/upload_status.h"
#include "web/task_input.h"

namespace web {

namespace protocol = common::plugin::protocol;

common::runtime::logger::Log* dispatchLogger = nullptr;
std::shared_ptr<const model::PluginConfig> dispatchConfig;
std::unique_ptr<protocol::Server> dispatchServer;

common::runtime::logger::Log& dispatchLog() {
  return dispatchLogger != nullptr ? *dispatchLogger : common::runtime::logger::Get();
}

protocol::Response newStatusResponse(const std::string& transactionID, const std::string& requestID,
                                     const std::string& detail, int status) {
  protocol::Response res;
  res.Status = status;
  res.TransactionID = transactionID;
  res.Headers.SetKeyValue(protocol::kHeaderRequestID, transactionID);
  res.Headers.SetKeyValue(kBrokerPathHeader, std::string(kBrokerPath));
  res.Headers.SetKeyValue(kPersistDataHeader, "false");
  res.Body = std::make_shared<protocol::StringBody>(EncodeUploadStatus(requestID, status, detail));
  // Logged under the process-wide ID, which can differ from the transactionID given to the answer.
  dispatchLog().Debug(currentTransactionID, "Response details %+v", res);
  return res;
}

namespace {

void initServerImpl() { dispatchServer = protocol::http::NewServerHTTP(std::cin, std::cout); }

}  // namespace

common::Status processRequest() {
  common::Result<protocol::Request> req = dispatchServer->ReceiveRequest();
  if (!req) {
    protocol::Response res = newStatusResponse("", "", req.error().Text(), 500);
    return dispatchServer->SendResponse(res);
  }
  const std::string requestHeaderID = req->Headers.GetKeyValue(protocol::kHeaderRequestID);
  currentTransactionID = requestHeaderID;
  const std::string transactionID = requestHeaderID.empty() ? req->TransactionID : requestHeaderID;
  auto& log = dispatchLog();
  log.Debug(currentTransactionID, "ReceiveRequest: Status %+v", *req);

  if (req->Route != nullptr) {
    protocol::RouteResult result = req->Route->Handle(*req);
    if (!result.Err.ok())
      log.Error(currentTransactionID, common::runtime::logger::kRequestError, "Route handle error %+v",
                result.Err.error());
    return dispatchServer->SendResponse(result.Response);
  }

  model::TaskInput task;
  if (!getTaskInput(task, *req).ok()) task.RequestID = transactionID;
  protocol::Response res = newStatusResponse(transactionID, task.RequestID, std::string(kErrInvalidPluginPath), 404);
  return dispatchServer->SendResponse(res);
}

std::function<void()> initServer = initServerImpl;

std::string EncodeUploadStatus(const std::string& requestID, int status, const std::string& detail) {
  const model::UploadStatus body{.RequestID = requestID, .Status = status, .Detail = detail};
  return common::json::Marshal(body).ValueOr(std::string(),
                                             "the record holds only texts and an integer, which always encode");
}

common::Status StartProcess(common::runtime::logger::Log& log) {
  dispatchLogger = &log;
  dispatchConfig = config::LoadedConfig();
  initServer();
  registerUploadRoute();
  return processRequest();
}

}  // namespace web

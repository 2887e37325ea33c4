// Dispatch of the one request and the status answers.
//
// StartProcess runs once the configuration is loaded and the logger configured: it
// connects the stdio transport, has the upload route registered, receives the request,
// hands it to the matched route or answers 404 itself, and sends the answer. Every
// answer is built by newStatusResponse. The transport's creation and the route
// registration are replaceable values: tests swap them and restore them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "common/plugin/protocol/protocol.h"
#include "common/runtime/logger/logger.h"
#include "model/plugin_config.h"

namespace web {

// Dispatch sets the logger's process-wide transaction ID; the module's code names it
// as the system does.
using common::runtime::logger::currentTransactionID;

inline constexpr std::string_view kErrInvalidPluginPath = "ErrInvalidPluginPath";
inline constexpr std::string_view kBrokerPathHeader = "Torvane-Plugin-Broker-Path";
inline constexpr std::string_view kBrokerPath = "/fileUploadStatus";
inline constexpr std::string_view kPersistDataHeader = "Torvane-Plugin-Persist-Data";

// The dispatch state, set by StartProcess (logger, configuration) and initServer.
extern common::runtime::logger::Log* dispatchLogger;
extern std::shared_ptr<const model::PluginConfig> dispatchConfig;
extern std::unique_ptr<common::plugin::protocol::Server> dispatchServer;

// The logger the dispatch and the upload command write to: dispatchLogger, or the
// process logger (the same one in the running plugin) before StartProcess has set it.
common::runtime::logger::Log& dispatchLog();

// Builds a status answer: the three fixed headers and the JSON UploadStatus body.
common::plugin::protocol::Response newStatusResponse(const std::string& transactionID, const std::string& requestID,
                                                     const std::string& detail, int status);
// Creates the stdio transport over standard input and output in dispatchServer.
// Replaceable; tests swap it and restore it.
extern std::function<void()> initServer;
// Registers the command routes with dispatchServer. Replaceable; tests swap it and restore it.
extern std::function<void()> registerUploadRoute;
// Receives, dispatches and answers the request; returns the error of sending.
common::Status processRequest();

// Runs the dispatcher once with the loaded configuration; returns the error of sending
// the answer.
common::Status StartProcess(common::runtime::logger::Log& log);

// The JSON form of a status body.
std::string EncodeUploadStatus(const std::string& requestID, int status, const std::string& detail);

}  // namespace web

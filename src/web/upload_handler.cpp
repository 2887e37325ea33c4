// The upload command: the route handler that turns one task into an uploaded archive
// and a status answer.
#include "web/upload_handler.h"

#include <memory>
#include <string>
#include <string_view>

#include "base/format/format.h"
#include "compress/gzip/gzip.h"
#include "model/header_info.h"
#include "upload/https/upload.h"
#include "model/task_input.h"
#include "web/archive.h"
#include "platform/discard.h"
#include "platform/pattern.h"
#include "web/paths.h"
#include "web/server.h"
#include "web/task_input.h"

namespace web {

namespace protocol = common::plugin::protocol;

namespace {

constexpr std::string_view kErrProtocolEmpty = "Protocol is empty in input";
constexpr std::string_view kErrNoSourceFiles = "No source files received in input";
constexpr std::string_view kErrUploadServiceNotImplemented = "UploadServiceNotImplemented";
constexpr std::string_view kProtocolHTTPS = "HTTPS";

// The answer's transaction ID: the first "X-Request-Id" value when it is not empty,
// else the request's own.
std::string handlerTransactionID(const protocol::Request& req) {
  const auto values = req.Headers.GetKeyValues(protocol::kHeaderRequestID);
  if (values && !values->empty() && !values->front().empty()) return values->front();
  return req.TransactionID;
}

// The archive writer checks each source again on the handle it reads, against the
// same scope the resolution used. What lies outside is left out without a word, as
// resolution skips it: the archive step is the first to see where a host link leads
// under wine, whose listings show it as a plain file.
std::unique_ptr<model::Compressor> gzipCompressor(SourceScope scope) {
  return std::make_unique<compress::gzip::Impl>(
      [scope = std::move(scope)](const std::string& path,
                                 const std::string& finalPath) -> std::optional<compress::gzip::SourceRefusal> {
        const common::Status refusal = scope.Refusal(path, finalPath);
        if (refusal.ok()) return std::nullopt;
        return compress::gzip::SourceRefusal{.reason = refusal.error().Text(), .quiet = true};
      });
}

// Only the exact upper-case name selects the HTTPS uploader.
std::unique_ptr<model::Fileuploader> uploaderFor(std::string_view name) {
  if (name == kProtocolHTTPS) return std::make_unique<upload::https::Impl>();
  return nullptr;
}

}  // namespace

protocol::RouteResult cmdHandle(protocol::Request& req) {
  const std::string txnID = handlerTransactionID(req);
  model::TaskInput task;
  // Every answer carries the task's request ID as it stands at that moment.
  const auto answer = [&](std::string detail, int status, common::Status err) {
    return protocol::RouteResult{newStatusResponse(txnID, task.RequestID, std::move(detail), status), std::move(err)};
  };
  const auto fail = [&](const common::Error& err, int status) { return answer(err.Text(), status, err); };

  if (auto err = getTaskInput(task, req); !err.ok()) return fail(err.error(), 400);
  if (task.Protocol.empty()) return fail(common::Error(std::string(kErrProtocolEmpty)), 400);
  if (task.SrcPath.empty()) return fail(common::Error(std::string(kErrNoSourceFiles)), 400);

  // One look at the working directory serves the resolution of every entry and the
  // archive step's checks of each source (createOutputZip takes its own for the archive's
  // path), and a file that a listing showed to be plain is not looked at again.
  const platform::pattern::HostListing folders;
  auto scope = sourceScope(task.SrcPath, platform::path::kHostStyle, folders);
  if (!scope) return fail(scope.error(), 500);
  const auto files = getAbsFilePaths(*scope, task.SrcPath, folders);
  if (!files) return fail(files.error(), 500);
  auto& log = dispatchLog();
  log.Info(currentTransactionID, "Source Files : %+v", *files);

  // gzip over tar is the one compression type there is.
  const auto compressor = gzipCompressor(std::move(*scope));
  const auto archive = createOutputZip();
  if (!archive) {
    log.Error(currentTransactionID, common::runtime::logger::kFileError, "Error in createOutputZip: %s",
              archive.error());
    return answer("OutputZipfileCreateError : " + archive.error().Text(), 500, archive.error());
  }
  // Held until the handler returns, after the uploader has deleted the archive: another
  // run in this working directory writes the same file.
  const auto lock = lockArchive(
      *archive, [&] { log.Info(currentTransactionID, "Waiting for another run to finish with %s", *archive); });
  if (!lock) return fail(lock.error(), 500);
  // Archives of earlier runs that stayed under a moved-aside name while a holder kept them.
  for (const std::string& left : platform::ClearDiscarded(*archive)) {
    log.Info(currentTransactionID, "Deleted %s, left by an earlier run", left);
  }
  if (auto err = compressor->ZipFiles(*archive, *files); !err.ok()) return fail(err.error(), 500);

  // The protocol is looked at only now, so an unsupported one still leaves the archive.
  const auto uploader = uploaderFor(task.Protocol);
  if (!uploader) return fail(common::Error(std::string(kErrUploadServiceNotImplemented)), 501);

  const model::HeaderInfo info{.TransactionKey = std::string(protocol::kHeaderRequestID),
                               .TransactionID = txnID,
                               .RequestID = task.RequestID,
                               .DestPath = task.DestPath};
  const common::Result<std::string> location = uploader->Upload(*archive, task.FileServerURL, info);
  if (!location) return fail(location.error(), 500);
  return answer(common::format::Format("FileUploaded: %s", *location), 200, common::Ok());
}

namespace {

void registerUploadRouteImpl() {
  // The server keeps a pointer to the route for the rest of the process.
  static protocol::Route route;
  route = protocol::Route{dispatchConfig ? dispatchConfig->PluginPath.CommandUpload : "", cmdHandle};
  dispatchServer->RegisterRoutes({&route});
}

}  // namespace

std::function<void()> registerUploadRoute = registerUploadRouteImpl;

}  // namespace web

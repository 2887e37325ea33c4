// Uploads one archive through the uploader, exactly as the upload command does, and
// prints the outcome. The archive is deleted afterwards, so callers pass a copy or a
// hard link. Usage: upload_bench <archive> <url>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/runtime/logger/logger.h"
#include "model/header_info.h"
#include "platform/process_args.h"
#include "platform/stdio.h"
#include "upload/https/upload.h"

int main(int argc, char** argv) {
  // UTF-8 on every system: on Windows read from the wide command line.
  const std::vector<std::string> args = platform::ProcessArgs(argc, argv);
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: %s <archive> <url>\n", argv[0]);
    return 2;
  }
  // Line ends as the plugin writes them: "\n" alone, on Windows too.
  platform::SetBinaryStdio();
  // The process logger writes to standard error, as the plugin's does.
  namespace logger = common::runtime::logger;
  logger::Config config;
  config.LogLevel = logger::LevelInfo;
  config.Destination = logger::DestinationStderr;
  logger::Create(config);

  const model::HeaderInfo info{
      .TransactionKey = "X-Request-Id", .TransactionID = "bench", .RequestID = "bench-request", .DestPath = "/bench"};
  upload::https::Impl uploader;
  const common::Result<std::string> location = uploader.Upload(args[1], args[2], info);
  if (!location) {
    std::fprintf(stderr, "upload failed: %s\n", location.error().Text().c_str());
    return 1;
  }
  std::printf("%s\n", location->c_str());
  // The process's peak resident set, as the kernel counts it for this program alone.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::printf("%s\n", line.c_str());
  }
  return 0;
}

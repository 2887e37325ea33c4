#include "platform/https_client.h"

#include <string>

#include "common/format/format.h"

namespace platform {

std::string AnswerTooLarge() {
  return "the answer body is longer than " + std::to_string(kMaxAnswerBytes) + " bytes";
}

void FormatValue(std::string& out, const HttpsResponse& response, common::Spec spec) {
  std::string headers;
  for (const auto& [name, value] : response.headers) {
    if (!headers.empty()) headers += ' ';
    headers += name + ":" + value;
  }
  common::format::RecordWriter w(out, spec);
  w.Field("Status", response.status)
      .Field("StatusCode", response.statusCode)
      .Field("Header", "[" + headers + "]")
      .Field("ContentLength", response.body.size());
}

}  // namespace platform

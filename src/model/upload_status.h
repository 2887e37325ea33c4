// The JSON body of every answer the plugin sends.
#pragma once

#include <string>
#include <tuple>

#include "base/format/format.h"
#include "common/json/record.h"

namespace model {

struct UploadStatus {
  // The task's request ID as the caller gives it.
  std::string RequestID;
  // The answer's HTTP status, repeated in the body.
  int Status = 0;
  // An error's text, a fixed error name or the success text.
  std::string Detail;
};

inline auto JsonFields(const UploadStatus*) {
  using common::json::Field;
  return std::tuple{Field{"requestID", &UploadStatus::RequestID}, Field{"status", &UploadStatus::Status},
                    Field{"detail", &UploadStatus::Detail}};
}

inline void FormatValue(std::string& out, const UploadStatus& s, common::Spec spec) {
  common::format::RecordWriter(out, spec)
      .Field("RequestID", s.RequestID)
      .Field("Status", s.Status)
      .Field("Detail", s.Detail);
}

}  // namespace model

// What the uploader sends to the file server beside the archive.
#pragma once

#include <string>

#include "base/format/format.h"

namespace model {

struct HeaderInfo {
  std::string TransactionKey;  // name of the header that carries TransactionID
  std::string TransactionID;
  std::string RequestID;  // sent as the header "RequestID" in canonical form: "Requestid"
  std::string DestPath;   // sent as the header "Torvane-Agent-File-Path"
};

inline void FormatValue(std::string& out, const HeaderInfo& h, common::Spec spec) {
  common::format::RecordWriter(out, spec)
      .Field("TransactionKey", h.TransactionKey)
      .Field("TransactionID", h.TransactionID)
      .Field("RequestID", h.RequestID)
      .Field("DestPath", h.DestPath);
}

}  // namespace model

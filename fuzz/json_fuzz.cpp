// The strict JSON reader and the parser under it: one value read into the records the
// plugin reads (the file server's answer, the task), both parse modes, and the
// compact form of what parsed, which must parse back to itself.
#include <string>

#include "common/json/json.h"
#include "common/json/write.h"
#include "fuzz/fuzz_support.h"
#include "model/task_input.h"
#include "upload/https/upload.h"

namespace json = common::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  upload::https::UploadDetails details;
  json::ReadString(&details, text).IgnoreError("the fuzzer looks for crashes, not for the outcome");
  model::TaskInput task;
  json::Unmarshal(text, task).IgnoreError("the fuzzer looks for crashes, not for the outcome");

  const auto first = json::Parse(text, json::ParseMode::FirstValue);
  const auto whole = json::Parse(text, json::ParseMode::WholeDocument);
  // A whole document is also a first value.
  fuzz::Require(!whole || first);
  if (!whole) return 0;
  std::string compact;
  json::AppendValue(compact, *whole);
  const auto again = json::Parse(compact, json::ParseMode::WholeDocument);
  fuzz::Require(again.ok());
  std::string twice;
  json::AppendValue(twice, *again);
  fuzz::Require(twice == compact);
  return 0;
}

// Finding and decoding the upload task of a request.
#pragma once

#include <string>

#include "base/error.h"
#include "common/plugin/protocol/protocol.h"
#include "model/task_input.h"

namespace web {

inline constexpr std::string_view kErrTaskInputEmpty = "TaskInputEmpty";

// The encoded task: the first value of the "Torvane-Plugin-Task-Input" header when the
// header is there (the body is then not read, even when the value is empty), else the
// whole body unchanged. Fails only when reading the body fails.
common::Result<std::string> extractTaskInput(common::plugin::protocol::Request& req);

// Fills the task from the request: Base64, then one JSON document. Fails with
// "TaskInputEmpty" for no task text, the decoder's error for bad Base64, the JSON
// reader's error for a bad document (the fields that decoded stay filled when only a
// value's type was wrong), or the body's read error.
common::Status getTaskInput(model::TaskInput& task, common::plugin::protocol::Request& req);

}  // namespace web

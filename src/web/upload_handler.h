// The upload command: the one route the plugin serves.
#pragma once

#include "common/plugin/protocol/protocol.h"

namespace web {

// Runs one upload task: reads and checks the task, resolves its files, writes the
// archive, posts it and answers with a status response. The response is always set;
// the error is empty only after a successful upload.
common::plugin::protocol::RouteResult cmdHandle(common::plugin::protocol::Request& req);

}  // namespace web

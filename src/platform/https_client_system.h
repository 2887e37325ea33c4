// What each system's HTTPS client gives the shared front (SendHttps in
// https_client.cpp), which checks the URL's scheme and the headers once for both.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/https_client.h"

namespace platform {

// The URL's scheme in lower case, as the system's client reads the URL; empty when it
// has none or the client cannot read the URL.
std::string ClientUrlScheme(const std::string& url);

// The exchange, for a request whose scheme and headers passed the front's checks;
// the rest of SendHttps' contract holds.
common::Result<HttpsResponse> SendChecked(HttpsRequest& req);

}  // namespace platform

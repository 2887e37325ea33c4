// The process's standard streams.
#pragma once

namespace platform {

// Puts standard input and output in binary mode, so that the answer's CR LF line ends
// and the request's bytes pass unchanged (Windows translates line ends otherwise).
void SetBinaryStdio();

// Flushes standard output and closes the stream the process was given, so its reader
// sees the end; later writes go nowhere.
void CloseStdout();

}  // namespace platform

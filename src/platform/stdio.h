// The process's standard streams.
#pragma once

namespace platform {

// Puts standard input, output and error in binary mode, so that the request's bytes,
// the answer's CR LF line ends and the log records' "\n" pass unchanged (Windows
// translates line ends otherwise).
void SetBinaryStdio();

// Makes a write to a pipe whose reader has gone fail (POSIX: EPIPE) instead of ending the
// process by a signal, so that an answer or a record the agent no longer reads is a
// failed write that the program handles. Windows has no such signal: nothing to do.
void IgnoreBrokenPipes();

// Flushes standard output and closes the stream the process was given, so its reader
// sees the end; later writes go nowhere.
void CloseStdout();

}  // namespace platform

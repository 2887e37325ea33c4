// The one door between the program's texts and the file system's names. The program
// keeps every text in UTF-8; each path handed to the system is made here, and each
// name the system hands back is turned into UTF-8 here. On Windows that means UTF-16
// and the wide (W) calls, so names outside the ANSI code page survive.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The file system's path for a UTF-8 text. Never throws: bytes that are not UTF-8
// become U+FFFD on Windows and pass unchanged on POSIX.
std::filesystem::path FsPath(std::string_view utf8);

// The UTF-8 text of a path. Never throws: a lone UTF-16 surrogate in a Windows name
// becomes U+FFFD.
std::string Utf8(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-16 for the wide system calls; bytes that are not UTF-8 become U+FFFD. For a text
// that is not a path (a host name, a request line); a path goes through WidenPath.
std::wstring Widen(std::string_view utf8);

// UTF-16 of a path for the wide file calls, in the form path::SystemForm gives: a path
// too long for the plain form goes out in the extended-length form ("\\?\C:\...",
// "\\?\UNC\host\share\..."), a relative one taken against the working directory first.
std::wstring WidenPath(std::string_view utf8);

// UTF-8 for a text the system returned; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);
#endif

}  // namespace platform

// How the WinHTTP client puts a request header on the request, apart so that its
// tests can stand in for the system's WinHttpAddRequestHeadersEx.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "platform/https_client.h"

namespace platform {

// WinHTTP's record of one header as separate name and value (WINHTTP_EXTENDED_HEADER),
// which mingw-w64's winhttp.h does not have.
struct ExtendedHeader {
  union {
    const wchar_t* wideName;
    const char* name;
  };
  union {
    const wchar_t* wideValue;
    const char* value;
  };
};
using AddRequestHeadersEx = DWORD(WINAPI*)(HINTERNET, DWORD, ULONGLONG, ULONGLONG, DWORD, ExtendedHeader*);

// The system's WinHttpAddRequestHeadersEx (Windows 10 build 20348 and later); null
// where it has none.
AddRequestHeadersEx LookUpAddRequestHeadersEx();

// Adds one header to the request; false, with the system's error, when it refuses it.
// WinHttpAddRequestHeaders takes UTF-16 and narrows it in a way Windows does not
// document, which only ASCII survives for certain. A header with other bytes (the
// task's destination path) therefore goes through `add` with narrow strings, which
// WinHTTP sends as they are (what its query counterpart calls the wire encoding), so
// the server gets the task's bytes as libcurl sends them. Without `add` (older
// systems) it goes as the UTF-16 of its UTF-8 text, their only way; wine sends that
// as UTF-8.
bool AddRequestHeader(HINTERNET request, const HeaderField& field, AddRequestHeadersEx add);

}  // namespace platform

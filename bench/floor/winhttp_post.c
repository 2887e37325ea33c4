/* The least WinHTTP upload of one file: one multipart/form-data POST over HTTPS with
   the system's certificate check (no option turns any of it off), the file in the
   plugin's form field "uploadfile", the body handed to WinHttpWriteData in the plugin's
   pieces of 512 KiB. TLS 1.2 or later is asked for as the plugin asks for it, so that
   both speak the same version. Prints the answer's status; exits 0 on 200.

     winhttp_post URL FILE

   Built by bench/upload_bench.py --floor with the Windows program's own mingw-w64
   toolchain (-municode: the arguments come in as UTF-16). */
#define __USE_MINGW_ANSI_STDIO 1 /* C99 printf: %llu */
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define PIECE (512 * 1024) /* kUploadChunk of the plugin's WinHTTP client */

static char body[PIECE];

static void die(const char* what, DWORD code) {
  fprintf(stderr, "winhttp_post: %s: error %lu\n", what, (unsigned long)code);
  exit(1);
}

static void writeAll(HINTERNET request, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WinHttpWriteData(request, data, size, &written)) die("WinHttpWriteData", GetLastError());
    data += written;
    size -= written;
  }
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t host[256], target[4096], headers[256];
  static char answer[65536], name[1024], quoted[2048], head[4096], narrowHeaders[256];
  const wchar_t* base;
  URL_COMPONENTS url;
  HINTERNET session, connection, request;
  HANDLE file;
  LARGE_INTEGER fileSize;
  unsigned char random[30];
  char boundary[61], tail[80];
  unsigned long long total, left;
  DWORD status = 0, statusSize = sizeof status, n, protocols;
  int headSize, tailSize, i, j;

  if (argc != 3) {
    fputs("usage: winhttp_post URL FILE\n", stderr);
    return 2;
  }
  memset(&url, 0, sizeof url);
  url.dwStructSize = sizeof url;
  url.lpszHostName = host;
  url.dwHostNameLength = sizeof host / sizeof *host;
  url.lpszUrlPath = target;
  url.dwUrlPathLength = sizeof target / sizeof *target;
  if (!WinHttpCrackUrl(argv[1], 0, 0, &url)) die("WinHttpCrackUrl", GetLastError());
  if (url.nScheme != INTERNET_SCHEME_HTTPS) die("not an https URL", ERROR_WINHTTP_UNRECOGNIZED_SCHEME);

  file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) die("CreateFileW", GetLastError());
  if (!GetFileSizeEx(file, &fileSize)) die("GetFileSizeEx", GetLastError());

  /* A boundary of 30 random bytes in hex, as the plugin makes it; the part is named by
     the file's base name. */
  if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    die("BCryptGenRandom", 0);
  }
  for (i = 0; i < (int)sizeof random; ++i) sprintf(boundary + 2 * i, "%02x", random[i]);
  base = argv[2] + wcslen(argv[2]);
  while (base > argv[2] && base[-1] != L'\\' && base[-1] != L'/') --base;
  if (!WideCharToMultiByte(CP_UTF8, 0, base, -1, name, sizeof name, NULL, NULL)) die("file name", GetLastError());
  for (i = j = 0; name[i] != '\0'; ++i) { /* quotes escaped as the plugin escapes them */
    if (name[i] == '"' || name[i] == '\\') quoted[j++] = '\\';
    quoted[j++] = name[i];
  }
  quoted[j] = '\0';
  headSize = snprintf(head, sizeof head,
                      "--%s\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"%s\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n",
                      boundary, quoted);
  tailSize = snprintf(tail, sizeof tail, "\r\n--%s--\r\n", boundary);
  if (headSize < 0 || headSize >= (int)sizeof head || tailSize < 0 || tailSize >= (int)sizeof tail) die("part head", 0);
  total = (unsigned long long)headSize + (unsigned long long)fileSize.QuadPart + (unsigned long long)tailSize;
  snprintf(narrowHeaders, sizeof narrowHeaders, "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %llu",
           boundary, total);
  if (!MultiByteToWideChar(CP_UTF8, 0, narrowHeaders, -1, headers, sizeof headers / sizeof *headers)) {
    die("headers", GetLastError());
  }

  session = WinHttpOpen(L"winhttp_post", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == NULL) die("WinHttpOpen", GetLastError());
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      die("WinHttpSetOption (TLS 1.2)", GetLastError());
    }
  }
  connection = WinHttpConnect(session, host, url.nPort, 0);
  if (connection == NULL) die("WinHttpConnect", GetLastError());
  request = WinHttpOpenRequest(connection, L"POST", target, NULL, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               WINHTTP_FLAG_SECURE);
  if (request == NULL) die("WinHttpOpenRequest", GetLastError());
  if (!WinHttpSendRequest(request, headers, (DWORD)-1L, WINHTTP_NO_REQUEST_DATA, 0,
                          total <= MAXDWORD ? (DWORD)total : WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH, 0)) {
    die("WinHttpSendRequest", GetLastError());
  }

  /* The body in full pieces: the part's head, the file, the closing delimiter. */
  memcpy(body, head, (size_t)headSize);
  n = (DWORD)headSize;
  left = (unsigned long long)fileSize.QuadPart;
  while (left > 0) {
    DWORD want = PIECE - n < left ? PIECE - n : (DWORD)left, got;
    if (!ReadFile(file, body + n, want, &got, NULL)) die("ReadFile", GetLastError());
    if (got == 0) die("the file shrank while it was sent", ERROR_HANDLE_EOF);
    n += got;
    left -= got;
    if (n == PIECE) {
      writeAll(request, body, n);
      n = 0;
    }
  }
  if (n + (DWORD)tailSize > PIECE) {
    writeAll(request, body, n);
    n = 0;
  }
  memcpy(body + n, tail, (size_t)tailSize);
  writeAll(request, body, n + (DWORD)tailSize);
  if (!CloseHandle(file)) die("CloseHandle", GetLastError());

  if (!WinHttpReceiveResponse(request, NULL)) die("WinHttpReceiveResponse", GetLastError());
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
    die("WinHttpQueryHeaders", GetLastError());
  }
  do { /* the answer's body, read and dropped */
    if (!WinHttpReadData(request, answer, sizeof answer, &n)) die("WinHttpReadData", GetLastError());
  } while (n > 0);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  printf("status %lu\n", (unsigned long)status);
  return status == 200 ? 0 : 1;
}

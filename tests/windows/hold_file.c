/* Holds a file open as a virus scanner, the search indexer or a backup agent does the
 * moment a new file is closed: for reading, sharing it as asked.
 *
 *   hold_file PATH SHARE MILLISECONDS
 *
 * SHARE is the sharing allowed to others: "r" (read), "rw" (read and write) or "rwd"
 * (read, write and delete). The file is held for MILLISECONDS, or with -1 until standard
 * input ends. Once it is open, "held" and a line end go to standard output; a failed open
 * prints "open failed <code>" and exits with 1. Exits with 0 after letting go. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DWORD share_mode(const char* text) {
  DWORD mode = 0;
  for (; *text; ++text) {
    if (*text == 'r') mode |= FILE_SHARE_READ;
    else if (*text == 'w') mode |= FILE_SHARE_WRITE;
    else if (*text == 'd') mode |= FILE_SHARE_DELETE;
  }
  return mode;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hold_file PATH r|rw|rwd MILLISECONDS|-1\n");
    return 2;
  }
  wchar_t path[32768];
  if (!MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, 32768)) return 2;
  HANDLE h = CreateFileW(path, GENERIC_READ, share_mode(argv[2]), NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    printf("open failed %lu\n", (unsigned long)GetLastError());
    fflush(stdout);
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  const long ms = strtol(argv[3], NULL, 10);
  if (ms >= 0) {
    Sleep((DWORD)ms);
  } else {
    char buf[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, NULL) && got > 0) {
    }
  }
  CloseHandle(h);
  return 0;
}

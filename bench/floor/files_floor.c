/* The least the archive step asks of Windows, as bare system calls: lists one folder
   (FindFirstFileExW / FindNextFileW) and, for each regular file in it, opens it once
   (CreateFileW), asks for its kind, size and time (GetFileInformationByHandleEx, basic and
   standard information: no look at the volume) and for
   its final path (GetFinalPathNameByHandleW), reads it to the end in 64 KiB pieces
   (ReadFile) and closes it. With --deflate OUT the files also go into OUT as a tar.gz
   as the plugin's writer makes it: a 512-byte ustar header per file, its bytes padded
   to the block, two zero blocks at the end, all in one gzip member at level 6. Nothing
   else: no threads, no checks beyond each call's result. Prints what it did.

     files_floor [--deflate OUT] FOLDER

   Built by bench/windows_floor_bench.sh with the Windows program's own mingw-w64
   toolchain and static zlib (-municode: the arguments come in as UTF-16). */
#define __USE_MINGW_ANSI_STDIO 1 /* C99 printf: %llu */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <zlib.h>

#define PIECE 65536          /* the plugin's copy buffer */
#define LONGEST 32768        /* the longest path the system takes, in UTF-16 units */
#define UNIX_EPOCH_TICKS 116444736000000000ULL

static unsigned char piece[PIECE];
static unsigned char stage[PIECE], packed[PIECE];
static size_t staged;
static z_stream z;
static HANDLE out = INVALID_HANDLE_VALUE;
static unsigned long long bytesRead, bytesWritten;

static void die(const char* what, DWORD code) {
  fprintf(stderr, "files_floor: %s: error %lu\n", what, (unsigned long)code);
  exit(1);
}

/* Deflates what is staged and writes what comes out. */
static void deflateStage(int flush) {
  int rc;
  z.next_in = stage;
  z.avail_in = (uInt)staged;
  do {
    DWORD n, done;
    z.next_out = packed;
    z.avail_out = sizeof packed;
    rc = deflate(&z, flush);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) die("deflate", (DWORD)rc);
    n = (DWORD)(sizeof packed - z.avail_out);
    if (n > 0 && (!WriteFile(out, packed, n, &done, NULL) || done != n)) die("WriteFile", GetLastError());
    bytesWritten += n;
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  staged = 0;
}

/* Appends to the tar stream, deflating it a full stage at a time. */
static void put(const void* data, size_t size) {
  const unsigned char* p = data;
  while (size > 0) {
    size_t take = PIECE - staged < size ? PIECE - staged : size;
    memcpy(stage + staged, p, take);
    staged += take;
    p += take;
    size -= take;
    if (staged == PIECE) deflateStage(Z_NO_FLUSH);
  }
}

/* Zero-padded octal in width - 1 digits and a NUL. */
static void octal(char* field, size_t width, unsigned long long value) {
  size_t i = width - 1;
  field[i] = '\0';
  while (i-- > 0) {
    field[i] = (char)('0' + (value & 7));
    value >>= 3;
  }
}

static void putHeader(const char* name, unsigned long long size, unsigned mode, unsigned long long mtime) {
  char h[512] = {0};
  unsigned sum = 0;
  size_t i;
  memcpy(h, name, strlen(name));
  octal(h + 100, 8, mode);
  octal(h + 108, 8, 0);
  octal(h + 116, 8, 0);
  octal(h + 124, 12, size);
  octal(h + 136, 12, mtime);
  memset(h + 148, ' ', 8);
  h[156] = '0';
  memcpy(h + 257, "ustar", 6);
  memcpy(h + 263, "00", 2);
  octal(h + 329, 8, 0);
  octal(h + 337, 8, 0);
  for (i = 0; i < sizeof h; ++i) sum += (unsigned char)h[i];
  octal(h + 148, 7, sum);
  h[155] = ' ';
  put(h, sizeof h);
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t path[LONGEST], finalPath[LONGEST];
  const wchar_t* folder;
  const wchar_t* archive = NULL;
  WIN32_FIND_DATAW found;
  HANDLE search;
  size_t folderLength;
  unsigned long files = 0;
  DWORD code;

  if (argc == 4 && wcscmp(argv[1], L"--deflate") == 0) {
    archive = argv[2];
    folder = argv[3];
  } else if (argc == 2) {
    folder = argv[1];
  } else {
    fputs("usage: files_floor [--deflate OUT] FOLDER\n", stderr);
    return 2;
  }
  folderLength = wcslen(folder);
  if (folderLength + 2 >= LONGEST) die("folder name too long", ERROR_FILENAME_EXCED_RANGE);
  wmemcpy(path, folder, folderLength);
  if (folderLength == 0 || (path[folderLength - 1] != L'\\' && path[folderLength - 1] != L'/')) {
    path[folderLength++] = L'\\';
  }
  wcscpy(path + folderLength, L"*");

  if (archive != NULL) {
    out = CreateFileW(archive, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (out == INVALID_HANDLE_VALUE) die("CreateFileW (archive)", GetLastError());
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("deflateInit2", 0);
  }

  search = FindFirstFileExW(path, FindExInfoBasic, &found, FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) die("FindFirstFileExW", GetLastError());
  do {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    unsigned long long size, left, ticks, mtime = 0;
    char name[101];
    HANDLE in;
    DWORD n;

    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (folderLength + wcslen(found.cFileName) >= LONGEST) die("path too long", ERROR_FILENAME_EXCED_RANGE);
    wcscpy(path + folderLength, found.cFileName);

    in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, NULL);
    if (in == INVALID_HANDLE_VALUE) die("CreateFileW", GetLastError());
    if (!GetFileInformationByHandleEx(in, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(in, FileStandardInfo, &standard, sizeof standard))
      die("GetFileInformationByHandleEx", GetLastError());
    if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) die("a file turned into a folder", ERROR_DIRECTORY);
    n = GetFinalPathNameByHandleW(in, finalPath, LONGEST, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= LONGEST) die("GetFinalPathNameByHandleW", GetLastError());
    size = (unsigned long long)standard.EndOfFile.QuadPart;
    ticks = (unsigned long long)basic.LastWriteTime.QuadPart;
    if (ticks > UNIX_EPOCH_TICKS) mtime = (ticks - UNIX_EPOCH_TICKS + 5000000) / 10000000; /* halves up */

    if (archive != NULL) {
      /* Plain ustar only: a name of up to 100 bytes, a size below 8 GiB. */
      int length = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, NULL, NULL);
      if (length == 0) die("file name longer than a ustar header holds", GetLastError());
      if (size >= 1ULL << 33) die("file too large for a ustar header", ERROR_FILE_TOO_LARGE);
      putHeader(name, size, (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666, mtime);
    }
    /* A short read of a disk file is its end. */
    left = size;
    do {
      if (!ReadFile(in, piece, PIECE, &n, NULL)) die("ReadFile", GetLastError());
      if (n > left) die("a file grew while it was read", ERROR_INVALID_DATA);
      left -= n;
      bytesRead += n;
      if (archive != NULL) put(piece, n);
    } while (n == PIECE);
    if (left != 0) die("a file shrank while it was read", ERROR_HANDLE_EOF);
    if (archive != NULL && size % 512 != 0) {
      static const char zeros[512];
      put(zeros, 512 - size % 512);
    }
    if (!CloseHandle(in)) die("CloseHandle", GetLastError());
    ++files;
  } while (FindNextFileW(search, &found));
  code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) die("FindNextFileW", code);
  if (!FindClose(search)) die("FindClose", GetLastError());

  if (archive != NULL) {
    static const char end[1024];
    put(end, sizeof end);
    deflateStage(Z_FINISH);
    if (deflateEnd(&z) != Z_OK) die("deflateEnd", 0);
    if (!CloseHandle(out)) die("CloseHandle (archive)", GetLastError());
  }
  printf("%lu files, %llu bytes read, %llu bytes written\n", files, bytesRead, bytesWritten);
  return 0;
}

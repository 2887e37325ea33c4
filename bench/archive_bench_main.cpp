// Writes one archive with the plugin's writer: archive_bench ARCHIVE FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "compress/gzip/gzip.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: archive_bench ARCHIVE FILE...\n", stderr);
    return 2;
  }
  const std::vector<std::string> files(argv + 2, argv + argc);
  if (const auto err = compress::gzip::Impl().ZipFiles(argv[1], files)) {
    std::fprintf(stderr, "%s\n", err->Text().c_str());
    return 1;
  }
  return 0;
}

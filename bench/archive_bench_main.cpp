// Writes one archive with the plugin's writer: archive_bench ARCHIVE FILE..., or
// archive_bench ARCHIVE @LIST with LIST naming one file per line (a Windows command line
// holds at most 32767 characters, too few for thousands of paths).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compress/gzip/gzip.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: archive_bench ARCHIVE FILE... | archive_bench ARCHIVE @LIST\n", stderr);
    return 2;
  }
  std::vector<std::string> files(argv + 2, argv + argc);
  if (argc == 3 && argv[2][0] == '@') {
    std::ifstream list(argv[2] + 1);
    if (!list) {
      std::fprintf(stderr, "cannot read %s\n", argv[2] + 1);
      return 2;
    }
    files.clear();
    for (std::string line; std::getline(list, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) files.push_back(line);
    }
  }
  if (const auto written = compress::gzip::Impl().ZipFiles(argv[1], files); !written.ok()) {
    std::fprintf(stderr, "%s\n", written.error().Text().c_str());
    return 1;
  }
  return 0;
}

/* The bare work of the archive step's compression on libdeflate:
     libdeflate_floor LEVEL BLOCK FILE...
   reads each file named in 64 KiB pieces into blocks of BLOCK bytes and compresses each
   block whole at LEVEL, with the CRC-32 of the data, as the plugin's writer does (give
   it the writer's level and block size), with nothing of the plugin around it (no tar
   stream, no join, no thread, nothing written). Prints the compressed size and the CRC.
   Built against the same libdeflate as the program it is compared with (Debian's
   static library on Linux, the Windows build's own). */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  static unsigned char in[65536];
  unsigned char* block;
  struct libdeflate_compressor* c;
  size_t bound, fill = 0, size;
  unsigned char* out;
  unsigned long long total = 0;
  unsigned crc = 0;
  int i;
  if (argc < 4 || atoi(argv[1]) < 0 || strtoul(argv[2], NULL, 10) == 0) {
    fputs("usage: libdeflate_floor LEVEL BLOCK FILE...\n", stderr);
    return 2;
  }
  size = strtoul(argv[2], NULL, 10);
  block = malloc(size);
  c = libdeflate_alloc_compressor(atoi(argv[1]));
  if (block == NULL || c == NULL) return 1;
  bound = libdeflate_deflate_compress_bound(c, size);
  out = malloc(bound);
  if (out == NULL) return 1;
  for (i = 3; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    size_t n;
    if (f == NULL) {
      perror(argv[i]);
      return 1;
    }
    setvbuf(f, NULL, _IONBF, 0);
    do {
      size_t at = 0;
      n = fread(in, 1, sizeof in, f);
      while (at < n) {
        size_t take = n - at < size - fill ? n - at : size - fill;
        memcpy(block + fill, in + at, take);
        fill += take;
        at += take;
        if (fill == size) {
          crc = libdeflate_crc32(crc, block, fill);
          total += libdeflate_deflate_compress(c, block, fill, out, bound);
          fill = 0;
        }
      }
    } while (n == sizeof in);
    fclose(f);
  }
  crc = libdeflate_crc32(crc, block, fill);
  total += libdeflate_deflate_compress(c, block, fill, out, bound);
  libdeflate_free_compressor(c);
  printf("%llu %08x\n", total, crc);
  return 0;
}

/* The bare work of the archive step's compression on libdeflate: reads each file named
   in 64 KiB pieces into blocks of 4 MiB and compresses each block whole at level 6, with
   the CRC-32 of the data, as the plugin's writer does, with nothing of the plugin around
   it (no tar stream, no join, no thread, nothing written). Prints the compressed size.
   Built against the same libdeflate as the program it is compared with (Debian's
   static library on Linux, the Windows build's own). */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BLOCK (4u << 20)

int main(int argc, char** argv) {
  static unsigned char in[65536];
  unsigned char* block = malloc(BLOCK);
  struct libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  size_t bound, fill = 0;
  unsigned char* out;
  unsigned long long total = 0;
  unsigned crc = 0;
  int i;
  if (argc < 2) {
    fputs("usage: libdeflate_floor FILE...\n", stderr);
    return 2;
  }
  if (block == NULL || c == NULL) return 1;
  bound = libdeflate_deflate_compress_bound(c, BLOCK);
  out = malloc(bound);
  if (out == NULL) return 1;
  for (i = 1; i < argc; ++i) {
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
        size_t take = n - at < BLOCK - fill ? n - at : BLOCK - fill;
        memcpy(block + fill, in + at, take);
        fill += take;
        at += take;
        if (fill == BLOCK) {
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

/* The bare work of the archive step's compression: reads each file named in 64 KiB
   pieces and deflates the whole stream at level 6 into one gzip member, as the plugin's
   writer does, with nothing of the plugin around it. Prints the compressed size.
   Built against the same zlib as the program it is compared with (the Linux one, or
   mingw-w64's for the Windows programs). */
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

int main(int argc, char** argv) {
  static unsigned char in[65536], out[65536];
  z_stream z = {0};
  unsigned long long total = 0;
  int i;
  if (argc < 2) {
    fputs("usage: deflate_floor FILE...\n", stderr);
    return 2;
  }
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  for (i = 1; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    size_t n;
    if (f == NULL) {
      perror(argv[i]);
      return 1;
    }
    setvbuf(f, NULL, _IONBF, 0);
    do {
      n = fread(in, 1, sizeof in, f);
      z.next_in = in;
      z.avail_in = (uInt)n;
      do {
        z.next_out = out;
        z.avail_out = sizeof out;
        if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) return 1;
        total += sizeof out - z.avail_out;
      } while (z.avail_out == 0);
    } while (n == sizeof in);
    fclose(f);
  }
  do {
    z.next_out = out;
    z.avail_out = sizeof out;
    deflate(&z, Z_FINISH);
    total += sizeof out - z.avail_out;
  } while (z.avail_out == 0);
  deflateEnd(&z);
  printf("%llu\n", total);
  return 0;
}

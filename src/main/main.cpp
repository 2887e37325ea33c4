#include <cstdio>

int main() {
  std::fputs("velo-dray-plugin: not complete yet", stdout);
  return 1;
}

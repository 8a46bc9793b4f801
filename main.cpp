#include <cstdio>

#include "build_info.h"

int main() {
  std::printf("vorund-proxy %s (from %s)\n", vorund::kVersion, vorund::kBuild);
  return 0;
}

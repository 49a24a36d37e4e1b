// The plain program of a fuzz target, built with -DDORVANE_FUZZ_REPLAY: it
// hands each file named on its command line to LLVMFuzzerTestOneInput once.
// Included at the end of a target's source.
#pragma once

#ifdef DORVANE_FUZZ_REPLAY
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[i]);
      return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %d files replayed\n", argv[0], argc - 1);
  return 0;
}
#endif

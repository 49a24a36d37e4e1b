// Writes the crafted files of tests/common/crafted_files.h into a directory,
// for measuring the command line on them:
//   make_crafted_inputs DIR
//   /usr/bin/time -v dorvane-cli tags DIR/shared-text.crw >/dev/null
#include <cstdio>
#include <fstream>
#include <string>

#include "crafted_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_crafted_inputs DIR\n", stderr);
    return 2;
  }
  namespace crafted = dorvane::crafted;
  for (const crafted::File& file :
       {crafted::CrwSharingOneText(), crafted::Cr2WithEndlessCanonArrays(),
        crafted::TiffSharingOneRun()}) {
    const std::string path = std::string(argv[1]) + "/" + file.name;
    std::ofstream out(path, std::ios::binary);
    out << file.bytes;
    if (!out.flush()) {
      std::fprintf(stderr, "make_crafted_inputs: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\t%zu bytes\n", path.c_str(), file.bytes.size());
  }
  return 0;
}

// dorvane-cli: the command-line front end over the same core as the window.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: dorvane-cli COMMAND [OPTIONS] ARGS...\n"
      "\n"
      "Sets the last-write time of photo files to the moment each picture was\n"
      "taken (EXIF DateTimeOriginal), as the Dorvane window does.\n"
      "\n"
      "commands:\n"
      "  tags FILE...      print the metadata the reader finds, one key=value per line\n"
      "  stamp PATH...     set each file's last-write time to its shooting date\n"
      "\n"
      "Run 'dorvane-cli COMMAND --help' for a command's options.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::puts("dorvane-cli " DORVANE_VERSION);
    return 0;
  }
  if (std::strcmp(command, "tags") == 0) return dorvane::cli::RunTagsCommand(argc - 2, argv + 2);
  if (std::strcmp(command, "stamp") == 0) return dorvane::cli::RunStampCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "dorvane-cli: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return 2;
}

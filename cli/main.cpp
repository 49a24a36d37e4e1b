// dorvane-cli: the command-line front end over the same core as the window.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

namespace {

using dorvane::cli::kExitOk;
using dorvane::cli::kExitUsage;

// A new command is a row here and a line in PrintUsage. Each runs on the
// arguments from its own name on.
struct Command {
  std::string_view name;
  int (*run)(int argc, char** argv);
};
constexpr Command kCommands[] = {
    {"tags", dorvane::cli::RunTagsCommand},   {"stamp", dorvane::cli::RunStampCommand},
    {"dates", dorvane::cli::RunDatesCommand}, {"undo", dorvane::cli::RunUndoCommand},
    {"redo", dorvane::cli::RunRedoCommand},   {"history", dorvane::cli::RunHistoryCommand},
};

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
      "  dates FILE...     print the date each source gives, and the one a run takes\n"
      "  undo [JOURNAL]    put back the times a run changed (default: the newest run\n"
      "                    not undone yet)\n"
      "  redo [JOURNAL]    set the times of an undone run again (default: the run\n"
      "                    undone last)\n"
      "  history           list the journals of earlier runs\n"
      "\n"
      "options:\n"
      "  -h, --help        this text\n"
      "      --version     print the program's version\n"
      "\n"
      "Run 'dorvane-cli COMMAND --help' for a command's options.\n",
      out);
}

constexpr int kVersionOption = dorvane::cli::kLongOnly + 0;
constexpr dorvane::cli::OptionRow kMainOptions[] = {{kVersionOption, "version", false}};

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (the list of a million paths as it grows, the index of
  // listed paths, the cache of dates) each get pages of their own, given
  // back when freed; glibc would otherwise raise this bound after the first
  // such block is freed and serve the next from a heap it cannot shrink.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  bool showVersion = false;
  std::vector<std::string> operands;
  const dorvane::cli::CommandLine line{
      .options = kMainOptions,
      .printUsage = [] { PrintUsage(stdout); },
      .apply =
          [&showVersion](int, const char*) {
            showVersion = true;
            return std::string();
          },
      .stopAtFirstOperand = true,
  };
  const int read = dorvane::cli::ReadOptions(line, argc, argv, operands);
  if (read != dorvane::cli::kOptionsRead) return read;
  if (showVersion) {
    std::puts("dorvane-cli " DORVANE_VERSION);
    return kExitOk;
  }
  if (operands.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string_view name = operands.front();
  if (name == "help") {
    PrintUsage(stdout);
    return kExitOk;
  }
  // The command sees its own name as argv[0], as a program does.
  const int first = argc - int(operands.size());
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    try {
      return command.run(argc - first, argv + first);
    } catch (const std::bad_alloc&) {
      // Whatever was printed still goes out before the command fails.
      std::fflush(stdout);
      std::fprintf(stderr, "dorvane-cli %s: out of memory\n", operands.front().c_str());
      return dorvane::cli::kExitFailure;
    }
  }
  std::fprintf(stderr, "dorvane-cli: unknown command '%s'\n", operands.front().c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

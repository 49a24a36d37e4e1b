// The subcommands of dorvane-cli. Each takes its arguments from its own name
// on (argv[0] is "tags", "stamp", ...) and answers the process exit code.
#pragma once

#include <string>

namespace dorvane::cli {

int RunTagsCommand(int argc, char** argv);
int RunStampCommand(int argc, char** argv);
int RunUndoCommand(int argc, char** argv);
int RunHistoryCommand(int argc, char** argv);

void PrintTagsUsage();
void PrintStampUsage();
void PrintUndoUsage();
void PrintHistoryUsage();

// The journal file an undo works on: `argument` as a path, or as a name in
// `directory`; without an argument the latest journal there (empty when
// there is none).
std::string ResolveJournal(const std::string& directory, const std::string& argument);

}  // namespace dorvane::cli

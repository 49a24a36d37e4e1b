// The subcommands of dorvane-cli. Each takes its arguments from its own name
// on (argv[0] is "tags", "stamp", ...) and answers the process exit code.
#pragma once

#include <string>

namespace dorvane::cli {

int RunTagsCommand(int argc, char** argv);
int RunStampCommand(int argc, char** argv);
int RunUndoCommand(int argc, char** argv);
int RunRedoCommand(int argc, char** argv);
int RunHistoryCommand(int argc, char** argv);

void PrintTagsUsage();
void PrintStampUsage();
void PrintUndoUsage();
void PrintRedoUsage();
void PrintHistoryUsage();

// The journal file an undo or redo is given: `argument` as a name that
// history lists in `directory` (with or without ".journal"), else as a path.
std::string ResolveJournal(const std::string& directory, const std::string& argument);

}  // namespace dorvane::cli

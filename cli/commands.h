// The subcommands of dorvane-cli. Each takes its arguments from its own name
// on (argv[0] is "tags", "stamp", ...) and answers the process exit code.
#pragma once

namespace dorvane::cli {

int RunTagsCommand(int argc, char** argv);
int RunStampCommand(int argc, char** argv);

void PrintTagsUsage();
void PrintStampUsage();

}  // namespace dorvane::cli

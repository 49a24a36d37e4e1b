// Reading a command's options with getopt_long, with one wording of the
// usage errors for every command.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What ReadOptions answers when the options were read and the caller goes on.
constexpr int kOptionsRead = -1;

// The first id of an option that has a long name only ("--strict"); an option
// with a short form has its letter as id ('r' for -r and --recursive).
constexpr int kLongOnly = 256;

// One option a command accepts.
struct OptionRow {
  int id;                // the short letter, or kLongOnly + n
  const char* longName;  // without the dashes; nullptr for a letter alone
  bool takesValue;
};

// What is read from a command's arguments: `command` names it in messages
// ("stamp"; empty for dorvane-cli itself), `options` lists its options (-h and
// --help are always there and print `printUsage`), and `apply` receives each
// option found, in order, with its value (nullptr for an option without one).
// `apply` answers "" to accept the option, or the usage error to end with;
// a command without options of its own leaves `options` and `apply` empty.
struct CommandLine {
  std::string_view command = {};
  std::span<const OptionRow> options = {};
  std::function<void()> printUsage = {};
  std::function<std::string(int id, const char* value)> apply = {};
  // dorvane-cli itself stops at its first operand, the command's name; a
  // command takes options anywhere among its operands.
  bool stopAtFirstOperand = false;
};

// Prints "dorvane-cli COMMAND: MESSAGE" and where the options are explained
// on stderr.
void UsageError(std::string_view command, std::string_view message);

// Reads argv[1] to argv[argc - 1] (argv[0] names the command) with
// getopt_long: short options may be grouped ("-rq") with a value joined or in
// the next word ("-e.jpg", "-e .jpg"), a long option's value follows "=" or
// is the next word, a long name may be shortened to any unique prefix, and
// "--" ends the options. The operands are appended to `operands` in the order
// given. Answers kOptionsRead, or the exit code to end with: kExitOk after
// the help, kExitUsage after a usage error, which is printed.
int ReadOptions(const CommandLine& line, int argc, char** argv, std::vector<std::string>& operands);

}  // namespace dorvane::cli

#include "cli/options.h"

#include <getopt.h>

#include <cstdio>

namespace dorvane::cli {

namespace {

// getopt_long answers a long option by the value in its table entry; the
// entries carry kLongBase + their index, so that an error about a long
// option (reported through optopt) tells which one it was and is never
// mistaken for its short letter.
constexpr int kLongBase = 0x10000;

std::string LongName(std::string_view name) { return "--" + std::string(name); }

// The message for getopt_long's '?' or ':' answer.
std::string ErrorText(int answer, const std::vector<option>& longOptions, const char* word) {
  const bool missingValue = answer == ':';
  if (optopt >= kLongBase) {
    const std::string name = LongName(longOptions[std::size_t(optopt - kLongBase)].name);
    return "option '" + name + (missingValue ? "' needs a value" : "' takes no value");
  }
  if (optopt != 0) {
    const std::string name = std::string("-") + char(optopt);
    return missingValue ? "option '" + name + "' needs a value" : "unknown option '" + name + "'";
  }
  // A long name that is no option's, or the start of several. getopt_long
  // has moved past the word that holds it.
  std::string_view typed = word;
  typed = typed.substr(0, typed.find('='));
  int matches = 0;
  for (const option& o : longOptions) {
    if (o.name != nullptr && std::string_view(o.name).starts_with(typed.substr(2))) ++matches;
  }
  return (matches > 1 ? "option '" : "unknown option '") + std::string(typed) +
         (matches > 1 ? "' is ambiguous" : "'");
}

}  // namespace

void UsageError(std::string_view command, std::string_view message) {
  const std::string program =
      command.empty() ? "dorvane-cli" : "dorvane-cli " + std::string(command);
  std::fprintf(stderr, "%s: %.*s\nRun '%s --help' for the options.\n", program.c_str(),
               int(message.size()), message.data(), program.c_str());
}

int ReadOptions(const CommandLine& line, int argc, char** argv,
                std::vector<std::string>& operands) {
  // "-" hands every operand back in place, in order (whatever POSIXLY_CORRECT
  // says); "+" stops at the first one. ':' reports a missing value apart from
  // an unknown option, and getopt_long itself prints nothing.
  std::string shortOptions = line.stopAtFirstOperand ? "+:h" : "-:h";
  std::vector<option> longOptions;
  std::vector<int> longIds;
  for (const OptionRow& option : line.options) {
    if (option.id < kLongOnly) {
      shortOptions += char(option.id);
      if (option.takesValue) shortOptions += ':';
    }
    if (option.longName != nullptr) {
      longOptions.push_back({option.longName, option.takesValue ? required_argument : no_argument,
                             nullptr, kLongBase + int(longOptions.size())});
      longIds.push_back(option.id);
    }
  }
  const int helpAnswer = kLongBase + int(longOptions.size());
  longOptions.push_back({"help", no_argument, nullptr, helpAnswer});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // optind 0 starts the scan afresh, as a second command line is read in the
  // same process (dorvane-cli's, then its command's).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int answer = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (answer == -1) break;
    if (answer == 1) {
      operands.emplace_back(optarg);
      continue;
    }
    if (answer == 'h' || answer == helpAnswer) {
      line.printUsage();
      return kExitOk;
    }
    if (answer == '?' || answer == ':') {
      UsageError(line.command, ErrorText(answer, longOptions, argv[optind - 1]));
      return kExitUsage;
    }
    const int id = answer >= kLongBase ? longIds[std::size_t(answer - kLongBase)] : answer;
    const std::string error = line.apply ? line.apply(id, optarg) : std::string();
    if (!error.empty()) {
      UsageError(line.command, error);
      return kExitUsage;
    }
  }
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
  return kOptionsRead;
}

}  // namespace dorvane::cli

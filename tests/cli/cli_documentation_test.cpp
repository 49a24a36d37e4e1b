// The manual page and the bash completion name exactly the options each
// command's --help names, so that none of the three falls behind the others.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "test_files.h"

namespace {

using dorvane::test_files::ReadAll;
using Options = std::set<std::string>;

const std::string kPackagingDir = std::string(DORVANE_TESTS_DIR) + "/../packaging";

// The options a text names: "-x", "--long-name" and a bare "--", each
// standing as a word of its own ("two-second" and "-f1" are none).
Options OptionsIn(const std::string& text) {
  static const std::regex kOption(R"((?:^|[\s\[|(])(--?[a-z][a-z-]*|--)(?=[\s\]|),;'"]|$))");
  Options found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// The manual page's source with its escaped hyphens plain.
std::string ManualPage() {
  return std::regex_replace(ReadAll(kPackagingDir + "/dorvane-cli.1"), std::regex(R"(\\-)"), "-");
}

// The lines from the one that is exactly `first` up to, not including, the
// next that starts with `end` (or the end of the text).
std::string Block(const std::string& text, const std::string& first, const std::string& end) {
  const std::size_t start = text.find("\n" + first + "\n");
  if (start == std::string::npos) return {};
  const std::size_t body = start + first.size() + 2;
  const std::size_t stop = text.find("\n" + end, body - 1);
  return text.substr(body, stop == std::string::npos ? std::string::npos : stop + 1 - body);
}

// The words the completion offers in the branch for `command` (the case
// label that names it, alone or among others as "undo | redo)", or the first
// word's branch for ""), by the compgen word lists.
Options CompletionOptions(const std::string& command) {
  const std::string script = ReadAll(kPackagingDir + "/dorvane-cli.bash");
  std::string label = "        " + command + ")";
  std::smatch found;
  if (std::regex_search(
          script, found,
          std::regex("\n(        (?:[a-z]+ \\| )*" + command + "(?: \\| [a-z]+)*\\))\n"))) {
    label = found[1];
  }
  const std::string branch = command.empty()
                                 ? Block(script, "    if ((cword == 1)); then", "    fi")
                                 : Block(script, label, "            ;;");
  static const std::regex kWordList(R"re(compgen -W "([^"]*)")re");
  std::string words;
  for (auto it = std::sregex_iterator(branch.begin(), branch.end(), kWordList);
       it != std::sregex_iterator(); ++it) {
    words += " " + (*it)[1].str();
  }
  return OptionsIn(words);
}

TEST(CliDocumentation, ManualPageAndCompletionNameEveryOptionOfEachHelp) {
  const std::string page = ManualPage();
  ASSERT_FALSE(page.empty());
  for (const std::string command : {"", "stamp", "dates", "tags", "undo", "redo", "history"}) {
    SCOPED_TRACE("command '" + command + "'");
    const auto run = dorvane::test_files::RunCommand(std::string("'") + DORVANE_CLI_PATH + "' " +
                                                     command + " --help");
    ASSERT_EQ(run.exitCode, 0);
    const Options help = OptionsIn(run.out);
    EXPECT_TRUE(help.contains("--help"));
    const std::string section = command.empty() ? "dorvane-cli" : command;
    EXPECT_EQ(OptionsIn(Block(page, ".SS " + section, ".S")), help);
    EXPECT_EQ(CompletionOptions(command), help);
    if (!command.empty()) {
      // The synopsis shows every option but the help itself.
      Options synopsis = OptionsIn(Block(page, ".B dorvane-cli " + command, ".br"));
      synopsis.insert({"-h", "--help"});
      EXPECT_EQ(synopsis, help);
    }
  }
}

}  // namespace

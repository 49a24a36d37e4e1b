// The subcommands of dorvane-cli. Each takes its arguments from its own name
// on (argv[0] is "tags", "stamp", ...) and answers the process exit code.
#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "engine/decide_file.h"

namespace dorvane {
struct SessionRefusal;
}

namespace dorvane::cli {

// The options of stamp and dates that choose where a date comes from, their
// rows in an option table, and their help lines.
inline constexpr int kSourcesOption = kLongOnly + 100;
inline constexpr int kUseOffsetOption = kLongOnly + 101;
inline constexpr int kShiftOption = kLongOnly + 102;
inline constexpr int kPreciseOption = kLongOnly + 103;
inline constexpr int kCameraOption = kLongOnly + 104;
#define DORVANE_DATE_OPTION_ROWS                             \
  {dorvane::cli::kSourcesOption, "sources", true},           \
      {dorvane::cli::kUseOffsetOption, "use-offset", false}, \
      {dorvane::cli::kShiftOption, "shift", true},           \
      {dorvane::cli::kPreciseOption, "precise", false}, {    \
    dorvane::cli::kCameraOption, "camera", true              \
  }
// Applies one of them; the usage error's text, or empty.
std::string ApplyDateOption(int id, const char* value, DateChoice& dates);
#define DORVANE_DATE_OPTIONS_HELP                                                  \
  "      --sources LIST  where to look for a date, in order, comma-separated:\n"   \
  "                    exif (the shooting date, as without it), digitized, xmp\n"  \
  "                    (the file's XMP, else NAME.xmp beside it), takeout (a\n"    \
  "                    Google Takeout JSON sidecar), icloud (an iCloud export's\n" \
  "                    Photo Details*.csv), gps, name (a date in the file's\n"     \
  "                    name), folder (a full date in its folders' names),\n"       \
  "                    modify (tag 306, often an edit's date), or all\n"           \
  "                    (exif,xmp,takeout,icloud,digitized,gps,name,folder);\n"     \
  "                    default exif. The first date that can be set is taken:\n"   \
  "                    a date outside 1980..2107 is passed over with its\n"        \
  "                    reason, and a date without its time gives way to a\n"       \
  "                    full date from a later source\n"                            \
  "      --use-offset  a date whose source tells its UTC offset is that moment,\n" \
  "                    not the wall clock read in this machine's zone\n"           \
  "      --shift [+-][D ]HH:MM[:SS]\n"                                             \
  "                    add this to every date found (a camera clock that was\n"    \
  "                    wrong): D days, HH hours 0 to 23, MM and SS 0 to 59;\n"     \
  "                    the rows show the shifted date\n"                           \
  "      --precise     the exact second and its fraction, not the two-second\n"    \
  "                    resolution of the packed date (the same years)\n"           \
  "      --camera MAKE/MODEL\n"                                                    \
  "                    only the files whose Exif make and model are these\n"       \
  "                    (or whose make or model is the one text given, letter\n"    \
  "                    case ignored): another camera's file, or one without\n"     \
  "                    them, is left alone, its row saying \"対象外\"\n"

int RunDatesCommand(int argc, char** argv);
void PrintDatesUsage();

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

// Says on stderr why a session or an action of `command` did not begin.
void SayRefusal(const char* command, const SessionRefusal& refusal);

// The journal file an undo or redo is given: `argument` as a name that
// history lists in `directory` (with or without ".journal"), else as a path.
std::string ResolveJournal(const std::string& directory, const std::string& argument);

}  // namespace dorvane::cli

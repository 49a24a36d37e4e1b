// dorvane-cli dates: every date each source gives for a file, and the one a
// run would take.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/decide_file.h"
#include "metadata/file_dates.h"
#include "metadata/name_date.h"
#include "support/escape.h"

namespace dorvane::cli {

namespace {

constexpr int kStrictOption = kLongOnly + 0;
constexpr OptionRow kDatesOptions[] = {
    {kStrictOption, "strict", false},
    DORVANE_DATE_OPTION_ROWS,
};

// Every source, in the order the lines list them.
constexpr DateSource kEverySource[] = {
    DateSource::kExif,    DateSource::kDigitized, DateSource::kXmp,
    DateSource::kTakeout, DateSource::kICloud,    DateSource::kGps,
    DateSource::kName,    DateSource::kFolder,    DateSource::kModify};

void PrintLine(std::string_view source, const std::string& date, bool chosen) {
  std::string line(source);
  line += '\t';
  line += date.empty() ? "-" : date;
  if (chosen) line += "\t*";
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints a line per source for `path`; answers whether a source of `choice`
// gave a date.
bool PrintFileDates(const std::string& path, ReadMode mode, const DateChoice& choice,
                    DirectoryListings& listings) {
  ImageStream stream;
  FileDates dates(
      path, stream, &listings,
      {mode, choice.lastNameYear != 0 ? choice.lastNameYear : LastFileNameYear(), true});
  std::vector<std::string> texts;
  for (const DateSource source : kEverySource) {
    SourceDate date;
    std::string text;
    if (dates.Find(source, date)) {
      timespec when{};
      TimeOfSourceDate(date, choice, text, when);
    }
    texts.push_back(text);
  }
  // The run takes the first source of the list that gives a date.
  // A sidecar the system refused ends the search there, as in a run.
  int chosen = -1;
  for (const DateSource wanted : choice.sources) {
    for (std::size_t k = 0; k < std::size(kEverySource) && chosen < 0; ++k) {
      if (kEverySource[k] == wanted && !texts[k].empty()) chosen = static_cast<int>(k);
    }
    if (chosen >= 0 || dates.SidecarErrorOf(wanted).Refused()) break;
  }
  for (std::size_t k = 0; k < std::size(kEverySource); ++k) {
    PrintLine(DateSourceName(kEverySource[k]), texts[k], static_cast<int>(k) == chosen);
  }
  if (stream.Refused()) {
    std::fprintf(stderr, "dorvane-cli dates: %s: %s\n", EscapeText(path).c_str(),
                 std::strerror(stream.RefusalError()));
  }
  // Why a sidecar gave no date; one the system refused leaves the date
  // unknown, as it fails the file in a run.
  for (const DateSource source : kEverySource) {
    const SidecarError& error = dates.SidecarErrorOf(source);
    if (error.fault == SidecarFault::kNone) continue;
    std::fprintf(stderr, "dorvane-cli dates: %s: %s: %s\n", EscapeText(path).c_str(),
                 std::string(DateSourceName(source)).c_str(),
                 FailureText(SidecarFailure(error)).c_str());
  }
  return chosen >= 0;
}

}  // namespace

std::string ApplyDateOption(int id, const char* value, DateChoice& dates) {
  switch (id) {
    case kSourcesOption: {
      std::string error;
      if (!ParseDateSources(value, dates.sources, error)) return "option '--sources': " + error;
      break;
    }
    case kUseOffsetOption:
      dates.useOffset = true;
      break;
    case kShiftOption:
      if (!ParseShift(value, dates.shift)) {
        return "option '--shift' needs [+-][D ]HH:MM[:SS], such as +1:00 or \"-2 03:00:00\"";
      }
      break;
    case kPreciseOption:
      dates.precise = true;
      break;
  }
  return "";
}

void PrintDatesUsage() {
  std::fputs(
      "usage: dorvane-cli dates [--strict] [--sources LIST] [--use-offset]\n"
      "                         [--shift [+-][D ]HH:MM[:SS]] [--precise] [--] FILE...\n"
      "\n"
      "Prints, for each FILE, the date every source gives, one line each:\n"
      "the source's name, a TAB and the date as the row of a run would show it\n"
      "(\"-\" for none), and a TAB and \"*\" on the line of the source a run\n"
      "with the same options would take: the first of LIST that gives a date.\n"
      "With several files, each file's lines follow a header line '== FILE'.\n"
      "Nothing is changed.\n"
      "\n"
      "options:\n"
      "      --strict      the strict rules only for the Exif data\n" DORVANE_DATE_OPTIONS_HELP
      "                    (here the default is all)\n"
      "  -h, --help        this text\n"
      "\n"
      "exit status: 0 when every file has a date from LIST, 1 when one has\n"
      "none, 2 for an error in the arguments.\n",
      stdout);
}

int RunDatesCommand(int argc, char** argv) {
  std::vector<std::string> paths;
  ReadMode mode = ReadMode::kWide;
  DateChoice choice;
  choice.sources = AllDateSources();
  const CommandLine line{.command = "dates",
                         .options = kDatesOptions,
                         .printUsage = PrintDatesUsage,
                         .apply = [&mode, &choice](int id, const char* value) -> std::string {
                           if (id == kStrictOption) {
                             mode = ReadMode::kStrict;
                             return "";
                           }
                           return ApplyDateOption(id, value, choice);
                         }};
  const int read = ReadOptions(line, argc, argv, paths);
  if (read != kOptionsRead) return read;
  if (paths.empty()) {
    UsageError("dates", "no FILE given");
    return kExitUsage;
  }
  DirectoryListings listings;
  bool allDated = true;
  for (const std::string& path : paths) {
    if (paths.size() > 1) std::printf("== %s\n", EscapeText(path).c_str());
    std::fflush(stdout);
    if (!PrintFileDates(path, mode, choice, listings)) allDated = false;
  }
  return allDated ? kExitOk : kExitFailure;
}

}  // namespace dorvane::cli

// dorvane-cli dates: every date each source gives for a file, and the one a
// run would take.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/decide_file.h"
#include "support/escape.h"
#include "support/lists.h"

namespace dorvane::cli {

namespace {

// Shows what each date source says about a file and what a run with the same options would do,
// without setting anything. RunDatesCommand has ReadOptions fill a read mode and a DateChoice,
// keeping --strict for itself and passing the other options to ApplyDateOption. PrintFileDates
// then calls ChooseFileDate once per path and prints the candidates it lists, each judged by
// VerdictText against the decision for the whole file. The paths share one DirectoryListings. Rows
// go to stdout and reasons to stderr, and a single file without a settable date turns the exit
// status into a failure.
constexpr int kStrictOption = kLongOnly + 0;
// The id of --strict starts at kLongOnly, so ReadOptions gives it no short letter. It must differ
// from the ids of the shared date rows, because the apply function tests for it first and would
// swallow a date option with the same id.
constexpr OptionRow kDatesOptions[] = {
    {kStrictOption, "strict", false},
    DORVANE_DATE_OPTION_ROWS,
};

// PrintFileDates asks this twice: to pick the candidates whose reason gets its own stderr line,
// and to avoid repeating that reason in the file's closing line. A new sidecar failure has to be
// added here to take part in both.
bool IsSidecarFailure(FailureKind kind) {
  return kind == FailureKind::kListingRefused || kind == FailureKind::kSidecarRefused ||
         kind == FailureKind::kSidecarNotRegular || kind == FailureKind::kSidecarTooLarge ||
         kind == FailureKind::kSidecarNoDate;
}

// Why a candidate is not the date set, or "*" for the one that is.
std::string VerdictText(const DateCandidate& candidate, const FileDecision& decision) {
  using Verdict = DateCandidate::Verdict;
  // Each case returns, so the empty text at the end is left for a value outside the enum's listed
  // ones.
  switch (candidate.verdict) {
    case Verdict::kChosen:
      return "*";
    case Verdict::kNoDate:
      // A source that simply has nothing carries kNone as its reason and gets the plain words; one
      // that failed tells why.
      return candidate.reason.kind != FailureKind::kNone ? FailureText(candidate.reason)
                                                         : "no date";
    case Verdict::kCannotSet:
      return FailureText(candidate.reason);
    case Verdict::kDateOnly:
      return "date only: a later source gives the time";
    case Verdict::kLater:
      return "an earlier source is taken";
    case Verdict::kNotListed:
      return "not in the list";
    case Verdict::kFileNotSet:
      // Here the whole file was turned down, so the reason comes from the decision and not from
      // the candidate. The camera is tested first, so its words win over whatever reason the
      // decision holds.
      if (decision.outcome == StampOutcome::kOtherCamera) return "another camera's file";
      return decision.reason.kind != FailureKind::kNone ? FailureText(decision.reason)
                                                        : "file not stamped";
  }
  return "";
}

// Prints a line per source for `path`: the source (marked "(date)" for a
// date without its time), the date or "-", "*" or why the date is not the
// one set, and the sidecar file it came from. Answers whether the run with
// the same options would set a date, saying on stderr why not.
bool PrintFileDates(const std::string& path, ReadMode mode, const DateChoice& choice,
                    DirectoryListings& listings) {
  // Made anew for each file, so no data of one path reaches the next. Only the decision and the
  // candidates are read after the call.
  ImageStream stream;
  TagList tags;
  std::vector<DateCandidate> candidates;
  const FileDecision decision =
      ChooseFileDate(path, stream, tags, mode, choice, &listings, &candidates);
  // A row has three columns, and a fourth only for a candidate that names a file. One with no
  // text, no reason and no file under kNoDate becomes the source's name, TAB, "-", TAB, "no date".
  for (const DateCandidate& candidate : candidates) {
    std::string line(DateSourceName(candidate.source));
    if (candidate.dateOnly) line += "(date)";
    line += '\t';
    line += candidate.text.empty() ? "-" : EscapeText(candidate.text);
    line += '\t';
    line += VerdictText(candidate, decision);
    if (!candidate.file.empty()) {
      line += '\t';
      line += EscapeText(candidate.file);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Pushes the rows out before the reasons, so that they stay in this order when stdout and stderr
  // lead to the same terminal or file.
  std::fflush(stdout);
  // Why a sidecar gave no date, whichever source it was asked for.
  for (const DateCandidate& candidate : candidates) {
    if (!IsSidecarFailure(candidate.reason.kind)) continue;
    std::fprintf(stderr, "dorvane-cli dates: %s: %s: %s\n", EscapeText(path).c_str(),
                 std::string(DateSourceName(candidate.source)).c_str(),
                 FailureText(candidate.reason).c_str());
  }
  // A sidecar failure reported above does not count against the file: if another source gave a
  // date that can be set, the answer is still true.
  if (decision.outcome == StampOutcome::kSet) return true;
  if (decision.outcome == StampOutcome::kOtherCamera) {
    std::fprintf(stderr, "dorvane-cli dates: %s: another camera's file, left alone\n",
                 EscapeText(path).c_str());
    return false;
  }
  // Why stamp would set no date, unless a sidecar's line said it already (a
  // refused one fails the file; another leaves it without a date).
  const FailureKind kind = decision.reason.kind;
  // With kSidecarNoDate the loop above has given the details, so this line says just "no date";
  // with kSidecarRefused nothing more is printed.
  if (kind != FailureKind::kListingRefused && kind != FailureKind::kSidecarRefused) {
    std::fprintf(stderr, "dorvane-cli dates: %s: %s\n", EscapeText(path).c_str(),
                 kind == FailureKind::kNone || IsSidecarFailure(kind)
                     ? "no date"
                     : FailureText(decision.reason).c_str());
  }
  return false;
}

}  // namespace

// Answers an empty string on success, or the message that ReadOptions prints before it stops with
// a usage error. An id without a case here changes nothing and also answers empty, so a command
// handles its own ids before calling this. The value is getopt's optarg, null for an option
// without one, which is why the two plain switches never touch it.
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
        return "option '--shift' needs [+-][D ]HH:MM[:SS] (hours 0 to 23, minutes and seconds 0 "
               "to 59), such as +1:00 or \"-2 03:00:00\"";
      }
      break;
    case kPreciseOption:
      dates.precise = true;
      break;
    case kCameraOption:
      // A value of only spaces and tabs counts as missing, and the one that is kept loses its
      // outer blanks.
      if (TrimSpacesAndTabs(value).empty()) return "option '--camera' needs MAKE/MODEL";
      dates.camera = std::string(TrimSpacesAndTabs(value));
      break;
  }
  return "";
}

void PrintDatesUsage() {
  std::fputs(
      "usage: dorvane-cli dates [--strict] [--sources LIST] [--use-offset]\n"
      "                         [--shift [+-][D ]HH:MM[:SS]] [--precise]\n"
      "                         [--camera MAKE/MODEL] [--] FILE...\n"
      "\n"
      "Prints, for each FILE, the date every source gives, one line each, the\n"
      "sources of LIST first, in its order: the source's name (\"name(date)\"\n"
      "for a date without its time), a TAB, the date as the row of a run would\n"
      "show it (\"-\" for none), a TAB, and \"*\" on the line of the date that\n"
      "'dorvane-cli stamp' with the same options would set, or why the date is\n"
      "not that one; then, for a date read from a sidecar file, a TAB and that\n"
      "file. With several files, each file's lines follow a header line\n"
      "'== FILE'. Nothing is changed.\n"
      "\n"
      "options:\n"
      "      --strict      the strict rules only for the Exif data\n" DORVANE_DATE_OPTIONS_HELP
      "  -h, --help        this text\n"
      "\n"
      "exit status: 0 when stamp would set a date for every file, 1 when it\n"
      "would set none for one (the reason on stderr), 2 for an error in the\n"
      "arguments.\n",
      stdout);
}

int RunDatesCommand(int argc, char** argv) {
  std::vector<std::string> paths;
  ReadMode mode = ReadMode::kWide;
  DateChoice choice;  // the list stamp takes: exif unless told
  // The apply function writes to mode and choice by reference, so both hold their final values
  // only once ReadOptions has returned.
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
  // Any other answer is already an exit status: the help was printed, or a usage error was
  // reported.
  if (read != kOptionsRead) return read;
  if (paths.empty()) {
    UsageError("dates", "no FILE given");
    return kExitUsage;
  }
  DirectoryListings listings;
  bool allDated = true;
  for (const std::string& path : paths) {
    // The header and the rows go through the same stdout buffer, so they keep their order without
    // a flush in between.
    if (paths.size() > 1) std::printf("== %s\n", EscapeText(path).c_str());
    // A file without a date does not end the loop; the remaining files are still shown.
    if (!PrintFileDates(path, mode, choice, listings)) allDated = false;
  }
  // The flush is tested too, so output that could not be written fails the command even when every
  // file has a date.
  return std::fflush(stdout) == 0 && allDated ? kExitOk : kExitFailure;
}

}  // namespace dorvane::cli

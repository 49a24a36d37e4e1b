// Which of a file's dates a run takes: the list of sources asked in order,
// the date each gives turned into the time to set, and the verdict on every
// candidate. Only decides: the file is read through FileDates, and what the
// run then does with the file (its status, the cache, the change of its
// time) is the engine's.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sources/date_sources.h"
#include "sources/failure_reason.h"
#include "sources/shooting_time.h"
#include "sources/source_date.h"

namespace dorvane {

class FileDates;

// How a file's date is found and turned into the time to set.
struct DateChoice {
  // Where to look, in order: the first source that gives a date wins.
  std::vector<DateSource> sources = DefaultDateSources();
  // A wall clock whose source tells its UTC offset (36881 beside 36867, an
  // XMP value with a zone) is stamped as that moment rather than read in the
  // local zone. Instants (Takeout, GPS, movies) are moments anyway.
  bool useOffset = false;
  // Seconds added to every date found: a camera whose clock was wrong.
  std::int64_t shift = 0;
  // The exact second, with the source's fraction, instead of the two-second
  // resolution of the packed date. The range of dates that can be set is
  // the same either way (see TimeOfSourceDate).
  bool precise = false;
  // The last year a file name may carry; 0 for next year.
  int lastNameYear = 0;
  // The camera the run is limited to ("MAKE/MODEL", or the make or the model
  // alone; see IsCamera), by the Exif make and model (tags 271 and 272) the
  // file's own read finds; empty for every file. Another camera's file is
  // left alone, whatever its dates.
  std::string camera;

  // The shooting date alone, read on the local clock and packed: the run as
  // it always was (whose rows name no source, and whose cached answers rest
  // on the file alone).
  bool IsPlain() const {
    return sources == DefaultDateSources() && !useOffset && shift == 0 && !precise &&
           camera.empty();
  }
};

// Whether the camera of `make` and `model` is the one `camera` names:
// "MAKE/MODEL" both, or one text either (letter case and blanks around
// them do not count; "" names every camera).
bool IsCamera(std::string_view make, std::string_view model, std::string_view camera);

// "[+-][D ]HH:MM[:SS]" ("+1:00", "-0:30:15", "+2 03:00:00") as seconds,
// with hours 0 to 23 and minutes and seconds 0 to 59 (a longer shift counts
// its days); false for anything else.
bool ParseShift(std::string_view text, std::int64_t& seconds);
// The shift as ParseShift reads it, always with its sign and seconds.
std::string ShiftText(std::int64_t seconds);

// The first and last years of a time that can be set: those of the packed
// date, on the local clock, whether the run is precise or not.
inline constexpr int kFirstSettableYear = kFirstPackedYear;
inline constexpr int kLastSettableYear = kLastPackedYear;

// The date text a row shows for `date` (shifted), and the time to set for
// it: its moment (an instant, or a wall clock with a UTC offset when the
// choice takes offsets) or its wall clock in the local zone, packed to two
// seconds unless the choice is precise (then with the source's
// nanoseconds). `when.tv_sec` is kNoTime for a time whose local clock lies
// outside 1980-01-01 00:00:00..2107-12-31 23:59:59, or one the system
// cannot represent; `text` is empty only for the latter.
void TimeOfSourceDate(const SourceDate& date, const DateChoice& choice, std::string& text,
                      timespec& when);

// What one source gave for a file, and what the chooser made of it.
struct DateCandidate {
  enum class Verdict {
    kChosen,      // the date the run sets
    kNoDate,      // the source gives none (`reason` may say why)
    kCannotSet,   // the date has no file time (`reason`: out of range)
    kDateOnly,    // a date without its time, and a later source gives a full one
    kLater,       // an earlier source of the list is taken
    kNotListed,   // the source is not in the list
    kFileNotSet,  // the file itself cannot be stamped (the decision's reason)
  };
  DateSource source = DateSource::kExif;
  Verdict verdict = Verdict::kNoDate;
  bool dateOnly = false;
  std::string text;           // the date as a row shows it (shifted)
  timespec when{kNoTime, 0};  // the time to set
  std::string file;           // the sidecar read for it; empty for the file or its name
  FailureReason reason;       // for kNoDate and kCannotSet
};

// What the list made of a file's dates: the candidate taken, or the
// reason a file without one has none.
struct SourcesVerdict {
  // The candidate taken (an index into the candidates), or -1.
  int chosen = -1;
  // How many sources of the list were asked before the decision.
  std::size_t asked = 0;
  // The first date of the list that is no date or cannot be set: it decides
  // a row without a date.
  FailureReason firstReason;
  // The first sidecar that gave no date: said with the row, even when a
  // later source dates the file.
  FailureReason sidecarReason;
  // A sidecar the system refused: the date is unknown, and the file fails
  // rather than take a later source's date.
  FailureReason sidecarRefused;
};

// Asks the sources of `choice` in order, describing each in `candidates`:
// the first date that can be set is taken, except that a date without its
// time gives way to a full date from a later source; a date that cannot be
// set is a reason, and the next source is asked.
SourcesVerdict ChooseAmongSources(FileDates& dates, const DateChoice& choice,
                                  std::vector<DateCandidate>& candidates);

// After the decision: asks every other source (those after the chosen one,
// then those not in the list, in the order of the names) and gives each
// candidate its final verdict. `fileSet` says whether the file gets the
// chosen date, `fileOk` whether the file itself could be stamped.
void DescribeOtherSources(FileDates& dates, const DateChoice& choice, const SourcesVerdict& verdict,
                          bool fileSet, bool fileOk, std::vector<DateCandidate>& candidates);

}  // namespace dorvane

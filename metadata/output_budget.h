// The one bound on what a read lists, in bytes of text.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/tag_list.h"

namespace dorvane {

// Bytes of text the list of one read may hold, counted as each line's length
// plus kLineCost for the line itself. A file's counts (entries, values, heap
// records) come from the file and may declare millions, and many entries may
// share one long run of values, so without a bound the list grew with the
// square of the file's size or with its counts (a 675 KB CRW file made
// 650 MB). The IFD walker, the Canon maker-note arrays and the CRW records
// all draw on the same budget, and each stops reading values once it is
// spent, so a read also costs time in proportion to it. Real files list a few
// hundred kilobytes at most.
inline constexpr std::int64_t kListTextBytes = 4 << 20;
// The shooting date (36867) and the Exif IFD pointer (34665) draw on an
// allowance of their own: the date-only read lists only those two, and no
// other entry may change their text, or keep their line out, by spending the
// shared budget first.
inline constexpr std::int64_t kDateTextBytes = 64 << 10;
// What a line costs beyond its text: the string object and its allocation.
inline constexpr std::int64_t kLineCost = 32;

// Besides, a read takes no more bytes of values from the file than the file
// holds, plus this much room for entries that share values: a small file
// lists little even when it declares much.
inline constexpr std::int64_t kValueBytesSlack = 64 << 10;

// The two allowances of a read.
enum class Allowance { kList, kDate };

// The output budget of one read of a file of `fileSize` bytes.
class OutputBudget {
 public:
  explicit OutputBudget(std::int64_t fileSize)
      : list_values_(fileSize + kValueBytesSlack), date_values_(fileSize + kValueBytesSlack) {}

  // Bytes of text still allowed, after the cost of one more line.
  std::int64_t TextLeft(Allowance allowance) const;
  // Bytes of values still allowed to be read.
  std::int64_t ValueBytesLeft(Allowance allowance) const {
    return allowance == Allowance::kDate ? date_values_ : list_values_;
  }
  // Takes up to `wanted` values of `valueSize` bytes from the value bytes
  // left and answers how many may be read.
  std::int64_t TakeValues(Allowance allowance, std::int64_t wanted, std::int64_t valueSize);
  // Adds `line` to `tags` and charges it when it fits what is left; false,
  // adding nothing, when it does not.
  bool Add(TagList& tags, std::string line, Allowance allowance = Allowance::kList);

 private:
  std::int64_t& Left(Allowance allowance) {
    return allowance == Allowance::kDate ? date_left_ : list_left_;
  }

  std::int64_t list_left_ = kListTextBytes;
  std::int64_t date_left_ = kDateTextBytes;
  std::int64_t list_values_;
  std::int64_t date_values_;
};

}  // namespace dorvane

// Crafted files whose counts declare far more than they hold: a read lists a
// few megabytes at most, and the date-only read still finds the date the
// full read lists.
#include "metadata/output_budget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crafted_files.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "test_files.h"

namespace dorvane {
namespace {

// The list's size as the budget counts it.
std::int64_t ListCost(const TagList& tags) {
  std::int64_t bytes = 0;
  for (const std::string& line : tags.Lines()) {
    bytes += static_cast<std::int64_t>(line.size()) + kLineCost;
  }
  return bytes;
}

TEST(OutputBudget, ChargesLinesAndRefusesWhatNoLongerFits) {
  OutputBudget budget(100);
  TagList tags;
  EXPECT_TRUE(budget.Add(tags, "36867=2023/01/15 10:20:30", Allowance::kDate));
  EXPECT_EQ(budget.TextLeft(Allowance::kDate), kDateTextBytes - 25 - 2 * kLineCost);
  EXPECT_EQ(budget.TextLeft(Allowance::kList), kListTextBytes - kLineCost);
  EXPECT_FALSE(budget.Add(tags, std::string(kListTextBytes, 'x')));
  EXPECT_EQ(tags.Count(), 1);
  // Values: the file's 100 bytes and the slack, whichever allowance.
  EXPECT_EQ(budget.TakeValues(Allowance::kList, 1 << 30, 4), (100 + kValueBytesSlack) / 4);
  EXPECT_EQ(budget.TakeValues(Allowance::kList, 1, 1), 0);
  EXPECT_EQ(budget.TakeValues(Allowance::kDate, 3, 8), 3);
}

TEST(OutputBudget, CraftedFilesListAFewMegabytesAndKeepTheirDate) {
  const test_files::TempDir dir;
  for (const crafted::File& file :
       {crafted::CrwSharingOneText(), crafted::Cr2WithEndlessCanonArrays(),
        crafted::TiffSharingOneRun()}) {
    const std::string path = dir.path() + "/" + file.name;
    std::ofstream(path, std::ios::binary) << file.bytes;
    TagList full;
    ASSERT_TRUE(ReadImageTags(path, full)) << file.name;
    // The derived pass adds a few labels of its own on top.
    EXPECT_LE(ListCost(full), kListTextBytes + kDateTextBytes + 64 * 1024) << file.name;
    EXPECT_EQ(full.Values("36867"), crafted::kListedDate) << file.name;
    TagList dateOnly;
    ASSERT_TRUE(ReadShootingDateTags(path, dateOnly)) << file.name;
    EXPECT_EQ(dateOnly.Values("36867"), crafted::kListedDate) << file.name;
  }
}

}  // namespace
}  // namespace dorvane

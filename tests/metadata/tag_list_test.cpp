/*
 * Checks an ordered list of "key=value" text lines and the parsing of its values as integers. The
 * first test only reads a fixed list by key and by index. The second edits one list in sequence,
 * so each expectation depends on the edits before it. The last looks up one line per parsing case.
 */
#include "metadata/tag_list.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TagList Make(std::initializer_list<const char*> lines) {
  TagList list;
  for (const char* line : lines) list.Add(line);
  return list;
}

TEST(TagList, LookupsAnswerTheFirstLineIgnoringCase) {
  // Keyless and duplicate lines still take up an index, which is why "e=" sits at 6.
  const TagList list = Make(
      {"271=Canon", "GPS:1=N", "36867=2018/03/23 11:47:00", "no key", "271=Nikon", "x=a=b", "e="});
  EXPECT_EQ(list.Values("36867"), "2018/03/23 11:47:00");
  EXPECT_EQ(list.Values("271"), "Canon");
  EXPECT_EQ(list.IndexOfName("271"), 0);
  EXPECT_EQ(list.IndexOfName("gps:1"), 1);
  // The key ends at the first "="; later ones belong to the value.
  EXPECT_EQ(list.Values("x"), "a=b");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("missing"), -1);
  EXPECT_EQ(list.IndexOfName("no key"), -1);  // a line without "=" has no key
  EXPECT_EQ(list.IndexOfName("e"), 6);        // an empty value still has a key
  // Same result as for a missing key; only IndexOfName tells the two apart.
  EXPECT_EQ(list.Values("e"), "");
  EXPECT_EQ(list.ValueFromIndex(5), "a=b");
}

TEST(TagList, SettingAValueKeepsThePlaceAndAnEmptyValueRemovesTheLine) {
  TagList list = Make({"1=a", "37383=5", "3=c"});
  list.SetValueFromIndex(1, "分割測光");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"1=a", "37383=分割測光", "3=c"}));
  // "3=c" moves up to index 1.
  list.SetValueFromIndex(1, "");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"1=a", "3=c"}));
  // Replace swaps the whole line, key included.
  list.Replace(0, "GPS:2=1.0");
  EXPECT_EQ(list[0], "GPS:2=1.0");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
TEST(IntValueOf, ParsesSigned32BitDecimalOrGivesTheDefault) {
  TagList tags;
  for (const char* line : {"a=12", "b=-3", "c=abc", "d=1,2", "e=", "f=2147483648", "g=+7",
                           "h=-2147483648", "i= 5", "j=0x10"}) {
    tags.Add(line);
  }
  // No line holds 99, so that result can only be the default. 2147483648 is one past INT32_MAX,
  // while -2147483648 still fits.
  const struct {
    const char* key;
    std::int32_t want;
  } cases[] = {{"a", 12}, {"b", -3},        {"c", 99}, {"d", 99}, {"e", 99},      {"f", 99},
               {"g", 7},  {"h", INT32_MIN}, {"i", 99}, {"j", 99}, {"missing", 99}};
  for (const auto& c : cases) EXPECT_EQ(IntValueOf(tags, c.key, 99), c.want) << c.key;
}

}  // namespace dorvane

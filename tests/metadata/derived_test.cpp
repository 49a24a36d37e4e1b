/*
 * Feeds lists of "key=value" lines through AddDerivedTags and compares the whole resulting list,
 * so an extra, missing or moved line fails as surely as a wrong value. Derive does the round trip
 * through a TagList, and RunCases applies it to tables of input, expected output and file
 * extension. The tables go through the kinds of change the pass makes: labels appended, values
 * rewritten in place, lines removed, gaps filled from maker keys. The last test puts several steps
 * into one input to fix their order.
 */
#include "metadata/derived.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/tag_list.h"

namespace dorvane {
namespace {

using Lines = std::vector<std::string>;

// Each call starts from a fresh TagList, so no case sees lines left by another. The extension
// matters to the ISO step, where .rw2 files follow a different rule.
Lines Derive(const Lines& lines, const char* extension = ".jpg") {
  TagList tags;
  for (const std::string& line : lines) tags.Add(line);
  AddDerivedTags(extension, tags);
  return tags.Lines();
}

struct Case {
  const char* name;
  Lines in;
  Lines out;
  // Rows that leave this out get .jpg, so only cases that depend on the file type have to name
  // one.
  const char* extension = ".jpg";
};

// EXPECT_EQ lets the loop go on after a failure, and the streamed name tells which row failed.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Derive(c.in, c.extension), c.out) << c.name;
}

// Some of these keys do count elsewhere but lack a condition here: 23 is used only for .rw2, GPS:2
// needs a reference in GPS:1, and NK:2 needs a comma.
TEST(DerivedTest, UnrelatedKeysStayUntouched) {
  const Lines lines = {"36867=2018/03/23 11:47:00", "271=Canon", "23=200", "GPS:2=35,40,52",
                       "NK:2=400"};
  EXPECT_EQ(Derive(lines), lines);
  EXPECT_EQ(Derive({}), Lines{});
}

// The orientation label has three fallbacks: "?" for 3 and for text that is no number, an empty
// label for 9 and -1, and no label line at all for an empty value. The exposure program has one
// fallback, 不明, for 12 as for text.
TEST(DerivedTest, OrientationAndExposureProgramLabels) {
  RunCases({
      {"orientation 6", {"274=6"}, {"274=6", "274L=左上・縦(6)"}},
      {"orientation 1", {"274=1"}, {"274=1", "274L=左上・横(1)"}},
      {"orientation 8", {"274=8"}, {"274=8", "274L=左下・縦(8)"}},
      {"orientation 3", {"274=3"}, {"274=3", "274L=?"}},
      {"orientation 9: empty label still added", {"274=9"}, {"274=9", "274L="}},
      {"orientation -1", {"274=-1"}, {"274=-1", "274L="}},
      {"orientation not a number", {"274=abc"}, {"274=abc", "274L=?"}},
      {"orientation empty", {"274="}, {"274="}},
      {"program 3", {"34850=3"}, {"34850=3", "34850L=絞り優先"}},
      {"program 8", {"34850=8"}, {"34850=8", "34850L=ランドスケープ"}},
      {"program 12", {"34850=12"}, {"34850=12", "34850L=不明"}},
      {"program not a number", {"34850=x"}, {"34850=x", "34850L=不明"}},
  });
}

// These keys get no separate label line; the value itself is replaced and the line keeps its
// place. The flash rows agree with the lowest bit deciding: 25 and 1 are odd and give ON, 16 and 0
// are even and give OFF. A white balance without a name loses its line instead.
TEST(DerivedTest, MeteringFlashAndWhiteBalanceInPlace) {
  RunCases({
      {"metering 255", {"37383=255", "a=1"}, {"37383=その他", "a=1"}},
      {"metering 7", {"37383=7"}, {"37383=不明"}},
      {"metering 2", {"37383=2"}, {"37383=中央重視"}},
      {"metering 6", {"37383=6"}, {"37383=部分測光"}},
      {"flash 16", {"37385=16"}, {"37385=OFF"}},
      {"flash 25", {"37385=25", "a=1"}, {"37385=ON", "a=1"}},
      {"flash 0", {"37385=0"}, {"37385=OFF"}},
      {"white balance 3", {"CN:4.7=3", "a=1"}, {"CN:4.7=Tungsten", "a=1"}},
      {"white balance 9", {"CN:4.7=9"}, {"CN:4.7=Manual"}},
      {"white balance 12 removed", {"a=1", "CN:4.7=12", "b=2"}, {"a=1", "b=2"}},
      {"white balance not a number removed", {"CN:4.7=x"}, {}},
      {"only the first line rewritten", {"37385=1", "37385=0"}, {"37385=ON", "37385=0"}},
  });
}

// For .rw2, in either letter case, key 23 wins even over a non-zero 34855. Elsewhere 34855 is
// filled only when missing or 0, from the number after the comma in NK:2, so "0,400" gives 400.
TEST(DerivedTest, IsoFill) {
  RunCases({
      {".rw2: key 23 overrides in place",
       {"23=200", "34855=100", "a=1"},
       {"23=200", "34855=200", "a=1"},
       ".rw2"},
      {".RW2 letter case", {"34855=100", "23=200"}, {"34855=200", "23=200"}, ".RW2"},
      {".rw2 without 34855 appends", {"23=200"}, {"23=200", "34855=200"}, ".rw2"},
      {"other files keep 34855", {"23=200", "34855=100"}, {"23=200", "34855=100"}, ".orf"},
      {"zero taken from the Nikon pair",
       {"34855=0", "NK:2=0,400", "a=1"},
       {"34855=400", "NK:2=0,400", "a=1"}},
      {"Nikon pair without comma", {"34855=0", "NK:2=400"}, {"34855=0", "NK:2=400"}},
      {"missing, appended from the Nikon pair", {"NK:2=0,800"}, {"NK:2=0,800", "34855=800"}},
      {"non-zero stays", {"34855=100", "NK:2=0,800"}, {"34855=100", "NK:2=0,800"}},
  });
}

// The lens text is filled only when 42036 is missing or empty, from NK:132 before the CN focal
// lengths. Those are divided by CN:1.25: 170/10 and 2000/10 give 17-200mm, and equal ends collapse
// to one number. An empty 42036 line stays, and the filled one is appended after it.
TEST(DerivedTest, ExposureTimeUnitAndLensFill) {
  RunCases({
      {"exposure time", {"33434=1/125"}, {"33434=1/125", "33434U=1/125秒"}},
      {"zoom",
       {"CN:1.23=55", "CN:1.24=18", "CN:1.25=1"},
       {"CN:1.23=55", "CN:1.24=18", "CN:1.25=1", "42036=18-55mm"}},
      {"prime",
       {"CN:1.23=50", "CN:1.24=50", "CN:1.25=1"},
       {"CN:1.23=50", "CN:1.24=50", "CN:1.25=1", "42036=50mm"}},
      {"focal units divide",
       {"CN:1.23=2000", "CN:1.24=170", "CN:1.25=10"},
       {"CN:1.23=2000", "CN:1.24=170", "CN:1.25=10", "42036=17-200mm"}},
      {"units missing: raw text", {"CN:1.23=55"}, {"CN:1.23=55", "42036=55"}},
      {"Nikon lens text first",
       {"NK:132=18-55mm F/3.5-5.6", "CN:1.23=55"},
       {"NK:132=18-55mm F/3.5-5.6", "CN:1.23=55", "42036=18-55mm F/3.5-5.6"}},
      {"lens present", {"42036=EF50mm", "NK:132=x"}, {"42036=EF50mm", "NK:132=x"}},
      {"empty lens filled", {"42036=", "CN:1.23=55"}, {"42036=", "CN:1.23=55", "42036=55"}},
  });
}

// Degrees, minutes and seconds add up to the decimal value: 35 + 40/60 + 52.44/3600 = 35.68123333,
// negative for S and W in either case. In the bracketed text a fraction of a minute moves into the
// seconds (45.5′ becomes 45′30.00″), but 60 seconds are not carried, so 10,59,60 shows as
// 10°59′60.00″ beside -11. The reference may stand after its coordinate.
TEST(DerivedTest, GpsCoordinates) {
  RunCases({
      {"north",
       {"GPS:1=N", "GPS:2=35.00000000,40.00000000,52.44000000"},
       {"GPS:1=N", "GPS:2=35.68123333 (N35°40′52.44″)"}},
      {"south", {"GPS:1=S", "GPS:2=33.5,0,0"}, {"GPS:1=S", "GPS:2=-33.50000000 (S33°30′0.00″)"}},
      {"west",
       {"GPS:4=139,45.5,0", "GPS:3=W"},
       {"GPS:4=-139.75833333 (W139°45′30.00″)", "GPS:3=W"}},
      {"lower-case reference",
       {"GPS:3=e", "GPS:4=1,2,3"},
       {"GPS:3=e", "GPS:4=1.03416667 (e1°2′3.00″)"}},
      {"no carrying",
       {"GPS:1=s", "GPS:2=10,59,60"},
       {"GPS:1=s", "GPS:2=-11.00000000 (s10°59′60.00″)"}},
      {"two-letter reference", {"GPS:1=NN", "GPS:2=35,40,52"}, {"GPS:1=NN", "GPS:2=35,40,52"}},
      {"empty reference", {"GPS:1=", "GPS:2=35,40,52"}, {"GPS:1=", "GPS:2=35,40,52"}},
      {"no reference", {"GPS:2=35,40,52"}, {"GPS:2=35,40,52"}},
  });
}

// A coordinate that is not three decimal numbers stays as it is, and the pass
// goes on: the other coordinate and every other key are still done.
TEST(DerivedTest, UnreadableGpsCoordinateIsLeftAsItStands) {
  // The last two rows matter because common number parsers such as strtod accept "nan" and "inf".
  const char* latitudes[] = {"35.00000000,40.00000000",
                             "35/1,40/1,52/1",
                             "35,40,",
                             "35,,52",
                             "35,40,N",
                             "35,40,52x",
                             "35,40, 52",
                             "35,40,nan",
                             "35,40,inf"};
  for (const char* latitude : latitudes) {
    const std::string line = std::string("GPS:2=") + latitude;
    // The longitude and the orientation stand after the bad latitude, so a pass that stopped there
    // would leave them without their derived text.
    EXPECT_EQ(Derive({"36867=2018/03/23 11:47:00", "GPS:1=N", line, "GPS:3=E", "GPS:4=139,45.5,0",
                      "274=6"}),
              (Lines{"36867=2018/03/23 11:47:00", "GPS:1=N", line, "GPS:3=E",
                     "GPS:4=139.75833333 (E139°45′30.00″)", "274=6", "274L=左上・縦(6)"}))
        << latitude;
  }
  // Values beyond the third are ignored.
  EXPECT_EQ(Derive({"GPS:1=N", "GPS:2=1,2,3,x"}),
            (Lines{"GPS:1=N", "GPS:2=1.03416667 (N1°2′3.00″)"}));
}

// Lines the pass appends come after the reader's, in the order of its steps,
// and the shooting date is byte for byte what it was.
TEST(DerivedTest, AppendsInStepOrderAndKeepsTheDate) {
  // Keys 34850 and 33434 stand before 274 here, while their derived lines come after 274L, so the
  // expected order cannot come from the order of the input.
  const Lines in = {
      "GPS:1=N", "GPS:2=35,40,52.44", "CN:1.23=50", "CN:1.24=50", "CN:1.25=1",
      "34850=2", "33434=1/60",        "NK:2=0,200", "274=1",      "36867=2018/03/23 11:47:00"};
  const Lines out = {"GPS:1=N",
                     "GPS:2=35.68123333 (N35°40′52.44″)",
                     "CN:1.23=50",
                     "CN:1.24=50",
                     "CN:1.25=1",
                     "34850=2",
                     "33434=1/60",
                     "NK:2=0,200",
                     "274=1",
                     "36867=2018/03/23 11:47:00",
                     "274L=左上・横(1)",
                     "34855=200",
                     "33434U=1/60秒",
                     "34850L=ノーマル",
                     "42036=50mm"};
  EXPECT_EQ(Derive(in), out);
}

}  // namespace
}  // namespace dorvane

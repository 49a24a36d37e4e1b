/*
 * Checks how the Google Takeout sidecar of a photo is found and how its date is read. Finding
 * works on names alone: a DirectoryListing holds the names in one folder, and FindTakeoutSidecar
 * picks one of them or gives an empty string. Reading the JSON is a separate step that needs the
 * name joined to its folder. The listing tests cover the layer below: reading a folder, keeping
 * recent listings in DirectoryListings and finding XMP names whatever their case.
 */
#include "sources/takeout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// Builds the listing straight from the names, so that no file has to exist. The listing is gone on
// return, and the answer goes back as a string of its own. An empty answer means no sidecar.
std::string Sidecar(std::string_view file, std::vector<std::string> names) {
  return FindTakeoutSidecar(file, DirectoryListing(std::move(names)));
}

TEST(TakeoutSidecar, TheFourRulesInTheirOrder) {
  struct Case {
    const char* file;
    // The order of these names gives no preference: the expected one stands first in some cases
    // and last in others.
    std::vector<std::string> names;
    const char* expected;
  };
  // Rule 1 adds ".json", with or without a beginning of ".supplemental-metadata" before it, and
  // prefers the longest. Rule 2 moves a counter to the end: holiday(1).jpg looks for
  // holiday.jpg(1).json, and the number must be the same. Rule 3 drops a known word for an edited
  // copy, such as "-edited", and looks for the original's sidecar. Rule 4 puts ".json" in place of
  // the extension. An earlier rule wins, so for holiday-edited.jpg its own holiday-edited.jpg.json
  // beats the sidecar of holiday.jpg.
  const Case cases[] = {
      // rule 1
      {"holiday.jpg",
       {"holiday.jpg", "holiday.jpg.supplemental-metadata.json"},
       "holiday.jpg.supplemental-metadata.json"},
      {"holiday.jpg",
       {"holiday.jpg.json", "holiday.jpg.supplemental-metadata.json"},
       "holiday.jpg.supplemental-metadata.json"},
      {"holiday.jpg", {"holiday.jpg.json", "holiday.json"}, "holiday.jpg.json"},
      {"holiday.jpg",
       {"holiday.jpg.supplemental-metad.json"},
       "holiday.jpg.supplemental-metad.json"},
      {"holiday.jpg",
       {"holiday.jpg.suppl.json", "holiday.jpg.supplemental.json"},
       "holiday.jpg.supplemental.json"},
      {"holiday.jpg", {"holiday.jpg.s.json"}, "holiday.jpg.s.json"},
      // not a beginning of the suffix, another file's sidecar, another case
      {"holiday.jpg", {"holiday.jpg.supplemental-data.json"}, ""},
      {"holiday.jpg", {"holiday.jpg.x.json", "holiday.jpg..json"}, ""},
      {"holiday.jpg", {"holiday.jpeg.json", "holiday2.jpg.json", "xholiday.jpg.json"}, ""},
      {"holiday.jpg", {"Holiday.jpg.json", "holiday.JPG.supplemental-metadata.json"}, ""},
      {"holiday.jpg", {"holiday.jpg.supplemental-metadata.json.bak"}, ""},
      // rule 2
      {"holiday(1).jpg",
       {"holiday.jpg.supplemental-metadata(1).json", "holiday.jpg(1).json"},
       "holiday.jpg.supplemental-metadata(1).json"},
      {"holiday(1).jpg",
       {"holiday.jpg(1).json", "holiday.jpg.supplemental-metadata.json"},
       "holiday.jpg(1).json"},
      {"holiday(12).jpg",
       {"holiday.jpg.supplemental-me(12).json"},
       "holiday.jpg.supplemental-me(12).json"},
      {"holiday(1).jpg", {"holiday.jpg(2).json", "holiday.jpg.supplemental-metadata(2).json"}, ""},
      {"holiday(1).jpg", {"holiday(1).jpg.json"}, "holiday(1).jpg.json"},
      {"holiday(x).jpg", {"holiday.jpg(x).json"}, ""},
      // rule 3
      {"holiday-edited.jpg",
       {"holiday.jpg.supplemental-metadata.json"},
       "holiday.jpg.supplemental-metadata.json"},
      {"holiday-edited.jpg",
       {"holiday-edited.jpg.json", "holiday.jpg.supplemental-metadata.json"},
       "holiday-edited.jpg.json"},
      {"holiday-bearbeitet.jpg", {"holiday.jpg.json"}, "holiday.jpg.json"},
      {"holiday-modifi\xC3\xA9.jpg", {"holiday.jpg.json"}, "holiday.jpg.json"},
      {"holiday-modifie\xCC\x81.jpg", {"holiday.jpg.json"}, "holiday.jpg.json"},
      {"holiday-editado.jpg", {"holiday.jpg.json"}, "holiday.jpg.json"},
      {"holiday-modificato.jpg", {"holiday.jpg.json"}, "holiday.jpg.json"},
      {"holiday-\xE7\xB7\xA8\xE9\x9B\x86\xE6\xB8\x88\xE3\x81\xBF.jpg",
       {"holiday.jpg.json"},
       "holiday.jpg.json"},
      {"holiday-edited(1).jpg",
       {"holiday.jpg.supplemental-metadata(1).json"},
       "holiday.jpg.supplemental-metadata(1).json"},
      {"holiday-Edited.jpg", {"holiday.jpg.json"}, ""},
      // rule 4
      {"holiday.jpg", {"holiday.json"}, "holiday.json"},
      {"holiday(1).jpg", {"holiday(1).json"}, "holiday(1).json"},
      {"holiday-edited.jpg", {"holiday-edited.json", "holiday.json"}, "holiday-edited.json"},
      {"holiday.jpg", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Sidecar(c.file, c.names), c.expected) << c.file;
}

TEST(TakeoutSidecar, LongNamesAreCutAtFortySixCharacters) {
  // 40 characters: "NAME.EXT.supplemental-metadata" has 62, cut to 46.
  const std::string forty = "Screenshot_20230102-123456_Photos_App.jpg";
  ASSERT_EQ(forty.size(), 41u);
  EXPECT_EQ(Sidecar(forty, {forty + ".suppl.json"}), forty + ".suppl.json");
  // 47 characters: the cut falls inside the file's own name.
  const std::string long47 = "a_very_long_file_name_from_a_phone_camera_1.jpg";
  ASSERT_EQ(long47.size(), 47u);
  // The first 46 of the 47 characters lose just the "g" of ".jpg", so this sidecar ends in
  // ".jp.json".
  const std::string cut = long47.substr(0, 46) + ".json";
  EXPECT_EQ(Sidecar(long47, {cut}), cut);
  // A name cut one character earlier is not this file's sidecar: the cut must fall at exactly 46.
  EXPECT_EQ(Sidecar(long47, {long47.substr(0, 45) + ".json"}), "");
  // The counter follows the cut.
  const std::string counted = "a_very_long_file_name_from_a_phone_camera_1(2).jpg";
  // Without its "(2)" the name is long47 again. That is cut to 46 characters, and the counter is
  // then put behind them without being counted.
  EXPECT_EQ(Sidecar(counted, {long47.substr(0, 46) + "(2).json"}),
            long47.substr(0, 46) + "(2).json");
  // Characters, not bytes: 48 three-byte characters and ".jpg" make 52
  // characters (148 bytes); the sidecar keeps the first 46 characters.
  std::string kana;
  for (int i = 0; i < 48; ++i) kana += "\xE3\x81\x82";  // あ
  const std::string kanaFile = kana + ".jpg";
  // 46 characters of three bytes each are 138 bytes.
  const std::string kanaCut = kana.substr(0, 46 * 3) + ".json";
  EXPECT_EQ(Sidecar(kanaFile, {kanaCut}), kanaCut);
  // A cut at 46 bytes would keep 15 characters and one byte of the next, and must not match.
  EXPECT_EQ(Sidecar(kanaFile, {kana.substr(0, 46) + ".json"}), "");
}

// Names compare composed (NFC): a decomposed name (NFD, as macOS file
// systems and archives of them keep names) finds a composed sidecar and
// back, also where Takeout counted its cut on the composed name; the answer
// is the sidecar's name as stored.
TEST(TakeoutSidecar, ComposedAndDecomposedNamesMatch) {
  const std::string composed = "caf\xC3\xA9";                   // café
  const std::string decomposed = "cafe\xCC\x81";                // cafe and U+0301
  const std::string gaComposed = "\xE3\x81\x8C";                // が
  const std::string gaDecomposed = "\xE3\x81\x8B\xE3\x82\x99";  // か and U+3099
  struct Case {
    std::string file;
    std::vector<std::string> names;
    std::string expected;
  };
  // 44 composed characters and ".jpg": the composed sidecar name is cut to
  // 46 characters, which the decomposed name would count as more.
  std::string longComposed;
  std::string longDecomposed;
  // Each round adds two characters to the composed name but three code points to the decomposed
  // one, 44 against 66 in the end. With ".j" the composed name reaches 46, while a cut counted on
  // the decomposed one would fall among its letters.
  for (int i = 0; i < 22; ++i) {
    longComposed += gaComposed + "e";
    longDecomposed += gaDecomposed + "e";
  }
  const std::string cutSidecar = longComposed + ".j.json";  // the first 46 composed characters
  // Composing joins a letter and its accent but does not drop the accent, so in the last case
  // neither the plain e nor the è may stand for é.
  const Case cases[] = {
      {decomposed + ".jpg",
       {composed + ".jpg.supplemental-metadata.json"},
       composed + ".jpg.supplemental-metadata.json"},
      {composed + ".jpg", {decomposed + ".jpg.json"}, decomposed + ".jpg.json"},
      {gaDecomposed + ".jpg", {gaComposed + ".jpg.json"}, gaComposed + ".jpg.json"},
      {decomposed + "(1).jpg",
       {composed + ".jpg.supplemental-metadata(1).json"},
       composed + ".jpg.supplemental-metadata(1).json"},
      {decomposed + ".jpg", {composed + ".json"}, composed + ".json"},
      {longDecomposed + ".jpg", {cutSidecar}, cutSidecar},
      {longComposed + ".jpg", {cutSidecar}, cutSidecar},
      // another letter is another name
      {decomposed + ".jpg", {"cafe.jpg.json", "caf\xC3\xA8.jpg.json"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Sidecar(c.file, c.names), c.expected) << c.file;
}

// A JSON file given as a target (-e '*' over a Takeout folder) is never
// dated by itself.
TEST(TakeoutSidecar, NeverItsOwnSidecar) {
  // Rule 4 would lead each of these files back to itself: holiday.json without its extension and
  // with ".json" added is holiday.json again.
  EXPECT_EQ(Sidecar("holiday.json", {"holiday.json"}), "");
  EXPECT_EQ(Sidecar("holiday.jpg.json", {"holiday.jpg.json", "holiday.jpg"}), "");
  EXPECT_EQ(Sidecar("holiday.jpg.supplemental-metadata.json",
                    {"holiday.jpg", "holiday.jpg.supplemental-metadata.json"}),
            "");
  // Another JSON file's sidecar is still found.
  EXPECT_EQ(Sidecar("notes.json", {"notes.json", "notes.json.json"}), "notes.json.json");
}

TEST(TakeoutJson, PhotoTakenTime) {
  struct Case {
    const char* json;
    const char* expected;  // UTC calendar text, or "-"
  };
  // The timestamp may be text or a number but must be whole seconds: 1600000000.0 passes and
  // 1600000000.5 does not, and "16e8" is refused as text although it has the same value. 0 means
  // no date, while 1 and -86400 are dates. 18446744073709551615 is 2^64 - 1, which would become
  // -1, a valid date, if forced into a signed 64-bit integer. A leading byte order mark is
  // skipped. The outermost value must be an object, complete and with nothing but space behind it.
  const Case cases[] = {
      {R"({"photoTakenTime": {"timestamp": "1600000000", "formatted": "x"}})",
       "2020/09/13 12:26:40"},
      {R"({"photoTakenTime": {"timestamp": 1600000000}})", "2020/09/13 12:26:40"},
      {R"({"photoTakenTime": {"timestamp": 1600000000.0}})", "2020/09/13 12:26:40"},
      {"\xEF\xBB\xBF{\"photoTakenTime\": {\"timestamp\": \"1\"}}", "1970/01/01 00:00:01"},
      {R"({"photoTakenTime": {"timestamp": "-86400"}})", "1969/12/31 00:00:00"},
      {R"({"creationTime": {"timestamp": "1600000000"}})", "-"},
      {R"({"photoTakenTime": {"timestamp": "0"}})", "-"},
      {R"({"photoTakenTime": {"timestamp": 0}})", "-"},
      {R"({"photoTakenTime": {"timestamp": "16e8"}})", "-"},
      {R"({"photoTakenTime": {"timestamp": " 1600000000"}})", "-"},
      {R"({"photoTakenTime": {"timestamp": 1600000000.5}})", "-"},
      {R"({"photoTakenTime": {"timestamp": 99999999999999999}})", "-"},
      {R"({"photoTakenTime": {"timestamp": 18446744073709551615}})", "-"},
      {R"({"photoTakenTime": {"timestamp": true}})", "-"},
      {R"({"photoTakenTime": "1600000000"})", "-"},
      {R"({"photoTakenTime": {"timestamp": "1600000000"})", "-"},
      {R"([{"photoTakenTime": {"timestamp": "1600000000"}}])", "-"},
      {R"({"photoTakenTime": {"timestamp": "1600000000"}} x)", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) {
    SourceDate date;
    const bool parsed = ParseTakeoutJson(c.json, date);
    EXPECT_EQ(parsed ? CalendarText(date) : "-", c.expected) << c.json;
    if (parsed) {
      EXPECT_EQ(date.kind, SourceDate::Kind::kInstant);
    }
  }
}

TEST(TakeoutJson, DeepNestingAndOversizedFiles) {
  // These arrays hold no date in any case. What counts is that 20000 levels of nesting end in a
  // plain refusal and not in an exhausted stack.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  SourceDate date;
  EXPECT_FALSE(ParseTakeoutJson(deep, date));

  test_files::TempDir dir;
  const std::string body = R"({"photoTakenTime": {"timestamp": "1600000000"}})";
  const std::string small = dir.Write("small.json", body);
  EXPECT_TRUE(ReadTakeoutSidecar(small, date));
  // Padding after the object is still JSON: the size alone refuses it.
  const std::string large =
      dir.Write("large.json", body + std::string(static_cast<std::size_t>(kMaxSidecarBytes), ' '));
  EXPECT_FALSE(ReadTakeoutSidecar(large, date));
  // Padded to exactly kMaxSidecarBytes with the body included: the bound itself is still accepted.
  const std::string atBound =
      dir.Write("bound.json",
                body + std::string(static_cast<std::size_t>(kMaxSidecarBytes) - body.size(), ' '));
  EXPECT_TRUE(ReadTakeoutSidecar(atBound, date));
  // A directory and a missing file are refused with false, just as bad JSON is.
  EXPECT_FALSE(ReadTakeoutSidecar(dir.path(), date));
  EXPECT_FALSE(ReadTakeoutSidecar(dir.path() + "/missing.json", date));
}

TEST(DirectoryListing, ReadsADirectoryOnce) {
  test_files::TempDir dir;
  dir.Write("b.jpg", "");
  dir.Write("a.jpg.json", "");
  dir.Write("A.XMP", "");
  dir.Write("sub/c.jpg", "");
  DirectoryListing listing;
  ASSERT_TRUE(DirectoryListing::Read(dir.path(), listing));
  EXPECT_EQ(listing.Size(), 4u);  // sub counts as a name; "." and ".." do not
  EXPECT_TRUE(listing.Contains("a.jpg.json"));
  // A listing covers one folder and does not go down into sub.
  EXPECT_FALSE(listing.Contains("c.jpg"));
  ASSERT_TRUE(listing.FindXmpIgnoringCase("a.xmp"));
  EXPECT_EQ(*listing.FindXmpIgnoringCase("a.xmp"), "A.XMP");
  // b.jpg is in the folder, but this lookup answers for XMP names alone.
  EXPECT_EQ(listing.FindXmpIgnoringCase("b.jpg"), std::nullopt);
  // A failed read does not keep the old content: the listing held four names until this call.
  EXPECT_FALSE(DirectoryListing::Read(dir.path() + "/b.jpg", listing));
  EXPECT_EQ(listing.Size(), 0u);

  DirectoryListings listings;
  // The handle is kept to be compared with that of a second Get. If they are equal, the folder was
  // not read again, and so new.json, written in between, stays unseen.
  const auto first = listings.Get(dir.path());
  dir.Write("new.json", "");
  EXPECT_EQ(listings.Get(dir.path()), first);  // read once
  EXPECT_FALSE(first->Contains("new.json"));
  // A folder that does not exist gives an empty listing, not a null one.
  EXPECT_EQ(listings.Get(dir.path() + "/none")->Size(), 0u);
}

// A run over many folders keeps the listings of the last few: one a thread
// holds stays, one dropped is read again (as it is then) when a file of its
// folder comes late.
TEST(DirectoryListing, ManyFoldersKeepTheRecentListingsAndReadADroppedOneAgain) {
  test_files::TempDir dir;
  // Eight more than are kept, so that listings must be dropped on the way.
  const std::size_t folders = DirectoryListings::kKeptListings + 8;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < folders; ++i) {
    std::string name = "d";
    name += std::to_string(i);
    dir.Write(name + "/a.jpg.json", "");
    paths.push_back(dir.path() + "/" + name);
  }
  DirectoryListings listings;
  // Kept in a variable for the whole test, as a listing in use must outlast the ones that nobody
  // holds.
  const auto held = listings.Get(paths[0]);
  for (std::size_t i = 1; i < folders; ++i)
    ASSERT_TRUE(listings.Get(paths[i])->Contains("a.jpg.json"));
  // ListedCount grows with each folder read and does not shrink when a listing is dropped; Size is
  // what is kept now.
  EXPECT_EQ(listings.ListedCount(), folders);
  EXPECT_LE(listings.Size(), DirectoryListings::kKeptListings);
  EXPECT_EQ(listings.Get(paths[0]), held);                  // in hand: never dropped
  EXPECT_EQ(listings.Get(paths[folders - 1])->Size(), 1u);  // recent: kept
  EXPECT_EQ(listings.ListedCount(), folders);

  // Written before the next Get, so that a listing read again can be told from the old one.
  dir.Write("d1/a.jpg.supplemental-metadata.json", "");
  const auto again = listings.Get(paths[1]);  // the oldest, dropped
  EXPECT_EQ(listings.ListedCount(), folders + 1);
  EXPECT_TRUE(again->Contains("a.jpg.supplemental-metadata.json"));
  // Both sidecars of a.jpg begin this way, the one from the start and the one just added.
  EXPECT_EQ(again->WithPrefix("a.jpg.").size(), 2u);
}

TEST(DirectoryListing, XmpNamesIgnoreCasePreferringTheExactName) {
  // Three spellings of one name. SCAN.XMP matches none of them exactly and gets Scan.Xmp, because
  // "S" (0x53) sorts before "s" (0x73).
  const DirectoryListing listing({"scan.XMP", "scan.xmp", "Scan.Xmp", "other.json"});
  EXPECT_EQ(*listing.FindXmpIgnoringCase("scan.xmp"), "scan.xmp");
  EXPECT_EQ(*listing.FindXmpIgnoringCase("SCAN.XMP"), "Scan.Xmp");  // first in byte order
  EXPECT_EQ(listing.FindXmpIgnoringCase("other.xmp"), std::nullopt);
}

TEST(SidecarPaths, SplitAndJoin) {
  // Views do not own their text, so a path split this way must outlive them; the literals below
  // do.
  std::string_view dir, name;
  SplitDirectory("a/b/c.jpg", dir, name);
  EXPECT_EQ(dir, "a/b");
  EXPECT_EQ(name, "c.jpg");
  // The root keeps its slash as the directory, and joining must not add a second one.
  SplitDirectory("/c.jpg", dir, name);
  EXPECT_EQ(dir, "/");
  EXPECT_EQ(JoinDirectory(dir, "c.json"), "/c.json");
  // A bare name has an empty directory. Joining adds no slash then, since "/c.json" would point to
  // the root.
  SplitDirectory("c.jpg", dir, name);
  EXPECT_EQ(dir, "");
  EXPECT_EQ(JoinDirectory(dir, "c.json"), "c.json");
}

TEST(TakeoutSidecar, CorpusHoliday) {
  DORVANE_REQUIRE_CORPUS();
  const std::string dir = test_files::CorpusDir() + "/sources";
  DirectoryListing listing;
  ASSERT_TRUE(DirectoryListing::Read(dir, listing));
  const std::string sidecar = FindTakeoutSidecar("holiday.jpg", listing);
  ASSERT_EQ(sidecar, "holiday.jpg.supplemental-metadata.json");
  SourceDate date;
  // The finder gives the name alone, so it has to be joined to the folder before the file can be
  // opened.
  ASSERT_TRUE(ReadTakeoutSidecar(JoinDirectory(dir, sidecar), date));
  EXPECT_EQ(date.unixSeconds, 1600000000);
  EXPECT_EQ(FindTakeoutSidecar("scan001.jpg", listing), "");
}

}  // namespace
}  // namespace dorvane

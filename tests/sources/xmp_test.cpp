/*
 * Checks how a date is drawn from an XMP packet, how a single date value is read, and how a
 * picture's sidecar is picked from the names in a directory. Packet wraps attributes and elements
 * in a whole packet, ParseXmpDate reads it, and DateOf flattens the resulting SourceDate into one
 * string, so a case is just an input and an expected text. Bare values go through
 * ParseXmpDateValue in the same table style, with "-" for a refusal in both. The last test runs
 * the chain on files: list the directory, find the sidecar, read its date.
 */
#include "sources/xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// A packet whose one rdf:Description has the given attributes and elements.
std::string Packet(std::string_view attributes, std::string_view elements) {
  // The prefixes exif and e2 are bound to the same namespace, so a case can show that the binding
  // counts and not the spelling. The opening text ends in a space inside the start tag, so
  // attributes can be appended as they are; elements land between the start and end tags.
  return Concat(
      {"<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
       "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
       "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'"
       " xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'"
       " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:e2='http://ns.adobe.com/exif/1.0/' ",
       attributes, ">", elements, "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>"});
}

// A refused packet gives "-". Otherwise the calendar text comes first, then the offset in minutes
// if there is one, then " date" for a day without a time: "2016-07-08T09:10:11+09:00" ends in 540,
// which is 9 * 60.
std::string DateOf(std::string_view packet) {
  SourceDate date;
  if (!ParseXmpDate(packet, date)) return "-";
  std::string text = CalendarText(date);
  // Tests whether an offset is present, not whether it is nonzero: a value in UTC prints " 0",
  // while one without a zone prints nothing.
  if (date.utcOffsetMinutes) text += Concat({" ", std::to_string(*date.utcOffsetMinutes)});
  if (date.dateOnly) text += " date";
  return text;
}

// The order of preference is exif:DateTimeOriginal, photoshop:DateCreated, xmp:CreateDate, whether
// written as attribute or element. A day alone is only a fallback: it loses to a later property
// with a time, but among days alone the first property wins and is set to noon.
TEST(XmpDate, PropertiesInTheirOrderAsAttributesOrElements) {
  struct Case {
    std::string packet;
    const char* expected;
  };
  // The malformed cases show that a date already met does not survive an error further on: the
  // unclosed <a> comes after a good attribute, and the junk byte after the closed root. Blanks and
  // null bytes after the packet are padding and do no harm. The cut at 300 bytes ends the input
  // inside the Description start tag.
  const Case cases[] = {
      {Packet("exif:DateTimeOriginal='2018-02-03T04:05:06'", ""), "2018/02/03 04:05:06"},
      {Packet("", "<photoshop:DateCreated>2016-07-08T09:10:11</photoshop:DateCreated>"),
       "2016/07/08 09:10:11"},
      {Packet("xmp:CreateDate='2016-07-08T09:10:11+09:00'", ""), "2016/07/08 09:10:11 540"},
      // the order of the properties, not of the document
      {Packet("xmp:CreateDate='2001-01-01T00:00:00' photoshop:DateCreated='2002-01-01T00:00:00'",
              "<exif:DateTimeOriginal>2003-01-01T00:00:00</exif:DateTimeOriginal>"),
       "2003/01/01 00:00:00"},
      {Packet("xmp:CreateDate='2001-01-01T00:00:00' photoshop:DateCreated='2002-01-01T00:00:00'",
              ""),
       "2002/01/01 00:00:00"},
      // a day alone gives way to a later property with a time of day
      {Packet("photoshop:DateCreated='2002-01-01' xmp:CreateDate='2001-01-01T10:00:00'", ""),
       "2001/01/01 10:00:00"},
      {Packet("exif:DateTimeOriginal='2003-01-01' photoshop:DateCreated='2002-01-01'", ""),
       "2003/01/01 12:00:00 date"},
      // darktable's sidecar: EXIF's separators inside XMP
      {Packet("exif:DateTimeOriginal='2023:01:02 12:34:56.000'", ""), "2023/01/02 12:34:56"},
      {Packet("exif:DateTimeOriginal='2023:01:02 12:34:56'", ""), "2023/01/02 12:34:56"},
      // an unusable first property gives way to the next
      {Packet("exif:DateTimeOriginal='unknown' xmp:CreateDate='2001-01-01T00:00:00'", ""),
       "2001/01/01 00:00:00"},
      // any prefix bound to the namespace; the prefix alone is not enough
      {Packet("e2:DateTimeOriginal='2004-01-01T00:00:00'", ""), "2004/01/01 00:00:00"},
      {"<a xmlns:exif='http://example.com/exif/'><exif:DateTimeOriginal>2004-01-01"
       "</exif:DateTimeOriginal></a>",
       "-"},
      // an element holding elements is a structure, not a date
      {Packet("",
              "<exif:DateTimeOriginal><rdf:Seq><rdf:li>2005-01-01</rdf:li></rdf:Seq>"
              "</exif:DateTimeOriginal>"),
       "-"},
      // entities in attribute values and text are read as XML reads them
      {Packet("", "<exif:DateTimeOriginal>2006-01-01T00:00:00&#x2B;01:00</exif:DateTimeOriginal>"),
       "2006/01/01 00:00:00 60"},
      // padding after the packet
      {Packet("exif:DateTimeOriginal='2018-02-03T04:05:06'", "") + std::string(100, ' ') +
           std::string(10, '\0'),
       "2018/02/03 04:05:06"},
      {Packet("", ""), "-"},
      {"", "-"},
      // malformed
      {Packet("exif:DateTimeOriginal='2018-02-03T04:05:06'", "").substr(0, 300), "-"},
      {Packet("exif:DateTimeOriginal='2018-02-03T04:05:06'", "<a>"), "-"},
      {"<a xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03'/>"
       "\x01junk",
       "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateOf(c.packet), c.expected) << c.packet;
}

// The first two documents carry a well-formed date value and must still yield nothing. In the
// first, &b; would expand to ten times ten letters; the second refers to no entity, only to an
// outside document type.
TEST(XmpDate, RefusesDocumentTypesAndEntities) {
  const std::string laughs =
      "<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03'>&b;</x>";
  EXPECT_EQ(DateOf(laughs), "-");
  const std::string external =
      "<!DOCTYPE x SYSTEM 'http://example.com/x.dtd'>"
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03'/>";
  EXPECT_EQ(DateOf(external), "-");
  const std::string undeclared =
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03&a;'/>";
  EXPECT_EQ(DateOf(undeclared), "-");
  // Larger than the bound: not parsed at all.
  std::string big = Packet("exif:DateTimeOriginal='2018-02-03T04:05:06'", "");
  // The padding alone is as long as the bound, so the total exceeds it whatever the bound's value.
  // Trailing blanks are accepted in small numbers, which leaves the size as the reason for the
  // refusal.
  big += std::string(static_cast<std::size_t>(kMaxXmpPacketBytes), ' ');
  EXPECT_EQ(DateOf(big), "-");
}

TEST(XmpDate, Values) {
  struct Case {
    const char* text;
    const char* expected;  // calendar text, nanoseconds, offset
  };
  // A fraction is scaled to nine digits, so .5 gives 500000000, and a tenth digit is dropped
  // without rounding. The offset needs its colon and keeps its sign: -05:30 is -(5 * 60 + 30) =
  // -330. Both date separators must be the same, and a day alone takes no zone.
  const Case cases[] = {
      {"2016-07-08T09:10:11", "2016/07/08 09:10:11 0 -"},
      {"2016-07-08T09:10", "2016/07/08 09:10:00 0 -"},
      {"2016-07-08", "2016/07/08 12:00:00 0 - date"},
      {" 2016-07-08T09:10:11.5 ", "2016/07/08 09:10:11 500000000 -"},
      {"2016-07-08T09:10:11.123456789", "2016/07/08 09:10:11 123456789 -"},
      {"2016-07-08T09:10:11.1234567891", "2016/07/08 09:10:11 123456789 -"},
      {"2016-07-08T09:10:11Z", "2016/07/08 09:10:11 0 0"},
      {"2016-07-08T09:10Z", "2016/07/08 09:10:00 0 0"},
      {"2016-07-08T09:10:11-05:30", "2016/07/08 09:10:11 0 -330"},
      {"2016-07-08T09:10:11.25+09:00", "2016/07/08 09:10:11 250000000 540"},
      {"2016-07-08T09:10:11+0900", "-"},
      {"2016-07-08T09:10:11+24:00", "-"},
      {"2016-07-08Z", "-"},
      // EXIF's separators, as darktable writes them, with the fraction or without
      {"2016-07-08 09:10:11", "2016/07/08 09:10:11 0 -"},
      {"2016:07:08 09:10:11", "2016/07/08 09:10:11 0 -"},
      {"2023:01:02 12:34:56.000", "2023/01/02 12:34:56 0 -"},
      {"2023:01:02 12:34:56.25", "2023/01/02 12:34:56 250000000 -"},
      {"2023:01:02T12:34:56+09:00", "2023/01/02 12:34:56 0 540"},
      {"2023:01:02", "2023/01/02 12:00:00 0 - date"},
      {"2023:01-02 12:34:56", "-"},
      {"2023-01:02", "-"},
      {"2023/01/02 12:34:56", "-"},
      {"2023:01:02  12:34:56", "-"},
      {"2023:01:02 12:34:56.", "-"},
      {"2016-07", "-"},
      {"2016-7-08", "-"},
      {"2016-02-30T00:00:00", "-"},
      {"2016-07-08T24:00:00", "-"},
      {"2016-07-08T09:10:11.", "-"},
      {"2016-07-08T09:10:11 junk", "-"},
      {"0000-01-01T00:00:00", "-"},
  };
  for (const Case& c : cases) {
    SourceDate date;
    // Stays "-" unless the value is accepted. The SourceDate is made anew for each case, so
    // nothing carries over from the one before.
    std::string got = "-";
    if (ParseXmpDateValue(c.text, date)) {
      // Unlike DateOf, this text shows the nanoseconds and writes "-" for a missing offset, which
      // keeps it apart from the 0 of a value ending in Z.
      got = Concat({CalendarText(date), " ", std::to_string(date.nanosecond), " ",
                    date.utcOffsetMinutes ? std::to_string(*date.utcOffsetMinutes) : "-",
                    date.dateOnly ? " date" : ""});
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// The picture's name with its extension replaced is preferred to the name with .xmp added, even
// when the latter is listed first. The result is the name as listed, not one built from the
// picture's, so it can be opened where case matters; it is empty if nothing fits.
TEST(XmpSidecar, NameOrNameWithExtensionInAnyCase) {
  struct Case {
    const char* file;
    std::vector<std::string> names;
    const char* expected;
  };
  // A file is not its own sidecar, even when its name and the listed one differ only in composed
  // and decomposed accents. Names that merely begin alike, such as scan0011.xmp, do not match.
  const Case cases[] = {
      {"scan001.jpg", {"scan001.jpg", "scan001.xmp"}, "scan001.xmp"},
      {"scan001.jpg", {"scan001.jpg.xmp"}, "scan001.jpg.xmp"},
      {"scan001.jpg", {"scan001.jpg.xmp", "scan001.xmp"}, "scan001.xmp"},
      {"scan001.jpg", {"SCAN001.XMP"}, "SCAN001.XMP"},
      {"scan001.JPG", {"scan001.jpg.Xmp"}, "scan001.jpg.Xmp"},
      {"scan001.jpg", {"scan001.xmp.bak", "scan0011.xmp", "scan001.jpeg.xmp"}, ""},
      {"scan001.xmp", {"scan001.xmp"}, ""},
      {"scan001", {"scan001.xmp"}, "scan001.xmp"},
      // composed and decomposed names alike; the answer as the directory stores it
      {"cafe\xCC\x81.jpg", {"caf\xC3\xA9.jpg.xmp"}, "caf\xC3\xA9.jpg.xmp"},
      {"caf\xC3\xA9.jpg", {"cafe\xCC\x81.XMP"}, "cafe\xCC\x81.XMP"},
      {"cafe\xCC\x81.xmp", {"caf\xC3\xA9.xmp"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindXmpSidecar(c.file, DirectoryListing(c.names)), c.expected) << c.file;
  }
}

TEST(XmpSidecar, CorpusScan) {
  DORVANE_REQUIRE_CORPUS();
  const std::string dir = test_files::CorpusDir() + "/sources";
  DirectoryListing listing;
  // The listing feeds both searches below, so a failed read ends the test here.
  ASSERT_TRUE(DirectoryListing::Read(dir, listing));
  const std::string sidecar = FindXmpSidecar("scan001.jpg", listing);
  // Asserted because the name is joined to the directory to form the path read next.
  ASSERT_EQ(sidecar, "scan001.xmp");
  SourceDate date;
  ASSERT_TRUE(ReadXmpSidecar(JoinDirectory(dir, sidecar), date));
  EXPECT_EQ(CalendarText(date), "2018/02/03 04:05:06");
  EXPECT_FALSE(date.utcOffsetMinutes);
  EXPECT_EQ(FindXmpSidecar("holiday.jpg", listing), "");
}

}  // namespace
}  // namespace dorvane

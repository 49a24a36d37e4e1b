/*
 * Runs the CSV reader over texts held in memory and compares a flattened transcript of each run
 * with an expected string. Records asks for the next record until the end status, so one
 * comparison covers the field splitting, the problem text, the line number and how reading resumes
 * after a malformed record.
 */
#include "support/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvane {
namespace {

// Every record of `text`, fields joined by "|", a malformed one as "!why"
// with the line it began on.
std::string Records(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::string> fields;
  std::string problem;
  std::string out;
  for (;;) {
    const CsvReader::Status status = reader.Next(fields, problem);
    if (status == CsvReader::Status::kEnd) return out;
    // Keyed on the text so far, not on a record count: a first record whose single field is empty
    // leaves no slash before the next one.
    if (!out.empty()) out += "/";
    if (status == CsvReader::Status::kMalformed) {
      out.append("!").append(std::to_string(reader.Line())).append(" ").append(problem);
      continue;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) out += '|';
      out += fields[i];
    }
  }
}

TEST(Csv, RecordsAsRfc4180WritesThem) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A run of kMaxCsvFields commas makes kMaxCsvFields + 1 fields, one over the limit.
  const Case cases[] = {
      {"a,b,c\r\n1,2,3\r\n", "a|b|c/1|2|3"},
      {"a,b\n1,2", "a|b/1|2"},
      {"\xEF\xBB\xBF"
       "a,b\n",
       "a|b"},
      {"a,,\n", "a||"},
      {"\"x, y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\nnext\r\n",
       "x, y|say \"hi\"|two\r\nlines/next"},
      {"\n\r\na\n\n", "a"},
      {"\"\"\n", ""},
      {"a\r", "a"},
      // malformed records cost only themselves
      {"a,b\n\"open,2\n", "a|b/!2 a quoted field is never closed"},
      {"a\n\"x\"y,2\nb\n", "a/!2 text after a closing quote/b"},
      {"a\nx\"y\nb\n", "a/!2 a quote inside an unquoted field/b"},
      {std::string("a\n").append(kMaxCsvFieldBytes + 1, 'x').append("\nb\n"),
       "a/!2 a field is too long/b"},
      {std::string("\"").append(kMaxCsvFieldBytes + 1, 'x').append("\"\nb\n"),
       "!1 a field is too long/b"},
      {std::string(kMaxCsvFields, ',').append("\nb\n"), "!1 too many fields/b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Records(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace dorvane

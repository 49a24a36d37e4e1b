/*
 * Splits CSV text into records, one for each call of Next, moving a single position forward
 * through the text. Quoted fields may hold commas, doubled quotes and line breaks. A malformed
 * record is reported with a reason and skipped, so the caller can go on with the next call.
 */
#include "support/csv.h"

namespace dorvane {

CsvReader::CsvReader(std::string_view text) : text_(text) {
  // A UTF-8 byte order mark would otherwise become part of the first field.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

void CsvReader::SkipToNextLine() {
  while (at_ < text_.size() && text_[at_] != '\n') ++at_;
  if (at_ < text_.size()) {
    ++at_;
    ++line_;
  }
}

CsvReader::Status CsvReader::Next(std::vector<std::string>& fields, std::string& problem) {
  fields.clear();
  // Empty lines between records are no records.
  while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }
  if (at_ >= text_.size()) return Status::kEnd;
  // Taken after the empty lines and before any field, so it stays at the record's first line even
  // when a quoted field spans several.
  recordLine_ = line_;
  const auto malformed = [&](const char* why) {
    problem = why;
    fields.clear();
    SkipToNextLine();
    return Status::kMalformed;
  };
  std::string field;
  for (;;) {
    field.clear();
    if (at_ < text_.size() && text_[at_] == '"') {
      // A quoted field: to the closing quote; "" is one quote.
      ++at_;
      for (;;) {
        if (at_ >= text_.size()) return malformed("a quoted field is never closed");
        const char c = text_[at_++];
        if (c == '"') {
          if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
          } else {
            break;
          }
        } else if (c == '\n') {
          ++line_;
        }
        field += c;
        if (field.size() > kMaxCsvFieldBytes) return malformed("a field is too long");
      }
      if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
        return malformed("text after a closing quote");
      }
    } else {
      // A CR ends the field only before LF or at the end of the text; elsewhere it is kept as
      // content.
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' &&
             !(text_[at_] == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] == '\n'))) {
        if (text_[at_] == '"') return malformed("a quote inside an unquoted field");
        field += text_[at_++];
        if (field.size() > kMaxCsvFieldBytes) return malformed("a field is too long");
      }
    }
    // Tested before the push, so a record may hold exactly kMaxCsvFields fields.
    if (fields.size() == kMaxCsvFields) return malformed("too many fields");
    fields.push_back(std::move(field));
    if (at_ >= text_.size()) return Status::kRecord;
    if (text_[at_] == ',') {
      // Another field must follow a comma, even an empty one: a text ending in "a," yields "a" and
      // "".
      ++at_;
      continue;
    }
    // The record's end: CR LF, LF, or a CR at the end of the text.
    if (text_[at_] == '\r') ++at_;
    if (at_ < text_.size() && text_[at_] == '\n') {
      ++at_;
      ++line_;
    }
    return Status::kRecord;
  }
}

}  // namespace dorvane

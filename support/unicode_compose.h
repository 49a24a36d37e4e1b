// Names put into Unicode's composed form (NFC) for comparison, so that a
// name a file system stores decomposed (NFD: "e" and U+0301) finds the
// composed one ("é") and back.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// `text` (UTF-8) with every letter and combining mark that Unicode composes
// into one character composed: the Latin letters with their accents (Latin-1
// Supplement, Extended-A and -B, Extended Additional, as Vietnamese needs),
// Greek and Cyrillic letters with theirs, and the kana with the voiced sound
// marks U+3099 and U+309A (か and U+3099 is が). Marks are composed in the
// order they stand, one after another (e, U+0323, U+0302 is ệ); a mark
// that does not compose with what stands before it stays as it is. Text
// that is not valid UTF-8, and ASCII text, is returned unchanged.
std::string ComposedText(std::string_view text);

// Whether ComposedText would change `text`: false for ASCII at once.
bool MayCompose(std::string_view text);

}  // namespace dorvane

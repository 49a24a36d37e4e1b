// Texts of single values as the tag list writes them: decimal numbers that do
// not depend on the process locale, rationals in photographic notation, and
// the list's form of the EXIF date.
#pragma once

#include <cstdint>
#include <string>

namespace dorvane {

// Integers are written with std::to_string (IntToText and U16ToText of
// primitives.h for the walker's "%i" and "%hu"): it never depends on the
// locale, and it ran as fast as {fmt}'s format_int (5.5 against 6.8 ns).

// printf's "%.Nf" without the process locale: the window runs under the
// user's locale, and a decimal comma would change the values. Kept on
// std::to_chars: twice as fast as fmt::format("{:.{}f}") (46 against 87 ns).
std::string FixedText(double value, int decimals);

// A non-negative value rounded half up (add 0.5, truncate) and cut to its low
// 32 bits, as "%u" prints it.
std::uint32_t RoundedLow32(double value);

// Photographic notation of an unsigned rational: whole numbers plain, short
// times as 1/x, everything else as the reduced fraction; "0" when either part
// is 0.
std::string GeneralRationalText(std::uint32_t n, std::uint32_t d);
// The same for a signed rational; quotients are printed by their low 32 bits.
std::string GeneralSRationalText(std::int32_t n, std::int32_t d);

// A GPS coordinate or altitude part: eight decimals.
std::string GpsRationalText(std::uint32_t n, std::uint32_t d);
// An aperture: one decimal.
std::string FNumberText(std::uint32_t n, std::uint32_t d);
// A focal length in whole millimetres with "mm".
std::string FocalLengthText(std::uint32_t n, std::uint32_t d);
// An exposure bias: one decimal with its sign ("%+.1f"); "0.0" for 0/x, x/0.
std::string ExposureBiasText(std::int32_t n, std::int32_t d);

// Value `k` (from 0) of the Nikon lens range: focal lengths (0, 1) in whole
// millimetres, apertures (2 on) with one decimal; empty for an unknown value.
std::string NikonLensValueText(std::uint32_t k, std::uint32_t n, std::uint32_t d);
// Rewrites the first four lens values, "18,55,3.5,5.6", as
// "18-55mm F/3.5-5.6", a range collapsing to one number where both ends agree.
void ComposeLensText(std::string& text);

// EXIF writes dates as "YYYY:MM:DD HH:MM:SS"; the list carries them with "/"
// between the date fields. Only a text of exactly 19 characters is touched,
// whatever those characters are.
void RewriteExifDate(std::string& text);

}  // namespace dorvane

// JPEG marker codes (ITU-T T.81, table B.1), the byte after FF.
#pragma once

namespace dorvane::jpeg_marker {

constexpr unsigned char kMarker = 0xFF;  // the byte every marker begins with
constexpr unsigned char kTem = 0x01;
constexpr unsigned char kSof0 = 0xC0;
constexpr unsigned char kDht = 0xC4;  // in the SOFn range, but a Huffman table
constexpr unsigned char kJpg = 0xC8;  // in the SOFn range, but reserved
constexpr unsigned char kSof15 = 0xCF;
constexpr unsigned char kRst0 = 0xD0;
constexpr unsigned char kRst7 = 0xD7;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;

}  // namespace dorvane::jpeg_marker

# Writes OUTPUT, a header holding kReaderDigest: the first 16 hex digits of a
# SHA-256 over the files in SOURCES (sorted by name). Run by the build
# whenever one of them changes; the header is rewritten only when the digest
# changed, so that nothing is recompiled for an unchanged reader.
list(SORT SOURCES)
set(hashes "")
foreach(source IN LISTS SOURCES)
  file(SHA256 "${source}" hash)
  string(APPEND hashes "${hash}\n")
endforeach()
string(SHA256 digest "${hashes}")
string(SUBSTRING "${digest}" 0 16 digest)
string(CONCAT text "// Made by scripts/reader_digest.cmake: the reader whose answers a date\n"
       "// cache holds.\n#pragma once\n\ninline constexpr char kReaderDigest[] = \"${digest}\";\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

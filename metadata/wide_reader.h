// Wide reading: the dates of today's phone, camera and video files, found
// where the formats' public documents put them, for files the strict rules
// do not date.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"
#include "metadata/tiff_structure.h"

namespace dorvane {

// Called after the strict read of `path` (whose answer is `strictRead`, and
// whose lines are in `tagList`) found no key 36867. When the file's
// extension names a format with a wide locator and that locator finds a
// TIFF structure or a movie header, the lines it gives replace the strict
// ones if they hold key 36867 or if the strict read failed; otherwise the
// strict answer and lines stand. `scope` says what is listed; the answer
// and the shooting date are those of the full read in every scope. When the wide
// lines are taken and `status` is given, it receives the fstat() of the file
// as the wide read saw it. `stream` is the strict read's: when it still has
// the file open, the wide read goes on with it instead of opening the file
// again. Never throws.
bool ReadWideTags(const std::string& path, ImageStream& stream, ReadScope scope, bool strictRead,
                  TagList& tagList, struct stat* status);

}  // namespace dorvane

// Sigma X3F: the file header and the preview section that holds an Exif JPEG.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Reads the X3F header from the start of the file, appends "FOVbVer" and,
// when both are positive, the image size as "X3F:256" and "X3F:257", and
// stores the file position of the preview JPEG in `previewOffset`. False when
// a signature is missing.
bool ReadX3fHeader(ImageStream& stream, TagList& tagList, std::int64_t& previewOffset);

}  // namespace dorvane

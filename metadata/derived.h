// The last pass of every successful read: labels, units, fills, GPS texts.
#pragma once

#include <string_view>

#include "metadata/tag_list.h"

namespace dorvane {

// `extension` is the file name's extension as FileExtensionOf gives it.
void AddDerivedTags(std::string_view extension, TagList& tagList);

}  // namespace dorvane

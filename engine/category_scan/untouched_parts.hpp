#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sizing/untouched_part.hpp"

namespace bw {

// The first part found of the folder `real_folder` (a path without links) that a clean run by
// this process cannot remove: one of the `mounts` (the machine's mount points) below it, which a
// removal never enters, or, unless the process runs as the administrator, a folder inside it of
// another owner that it may not empty. A folder the sizing on this thread walked whole already
// is told from that walk (walked_folder); another is searched in parallel, entering only
// folders, hidden ones left out as every walk leaves them. Nothing for a folder whose every part
// can go, or for anything that is no folder.
std::optional<UntouchedPart> first_untouched_part(const std::filesystem::path& real_folder,
                                                  const std::vector<std::filesystem::path>& mounts);

// The note of an offered item that holds such a part.
std::string partly_cleaned_note(const std::filesystem::path& item, const UntouchedPart& part);

}  // namespace bw

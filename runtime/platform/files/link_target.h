// The file a symbolic link names: a file the user keeps elsewhere and links
// to (a settings file in a synced folder) is read through the link and
// replaced where it lives, so the link stays a link.
#pragma once

#include <filesystem>

namespace qel {

// `path` with its last component followed through every symbolic link, each
// relative target read against the folder of its link; `path` itself when it
// is no link. A chain of more than 40 links, or one that cannot be read, ends
// at the link where it stops, which a writer's guard then refuses as a link.
std::filesystem::path link_target(const std::filesystem::path& path);

}  // namespace qel

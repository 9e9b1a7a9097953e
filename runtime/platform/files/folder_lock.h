// One writer per folder: an advisory lock on the folder itself (no file is
// added to it), held by the process until it ends (the system releases it then, also after
// a kill). A second process that asks for the same folder learns that the
// lock is held and leaves the folder's files alone.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qel {

enum class FolderLockResult {
    taken,           // this process holds the lock (also when it held it already)
    held_elsewhere,  // another process holds it
    failed,          // the lock file cannot be opened or locked (`error` says why)
};

// Takes the lock of `folder` for the rest of the process without waiting.
// The descriptor is closed on exec, so programs started later do not
// inherit the lock.
FolderLockResult lock_folder(const std::filesystem::path& folder, std::error_code& error);

}  // namespace qel

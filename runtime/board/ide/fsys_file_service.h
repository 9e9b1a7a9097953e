// File service: one process-wide fsys reader over the attached IDE disk, so
// that files read the way the guest sees them, overlay sectors included.
#pragma once

#include <functional>
#include <string>

#include "runtime/disk/fsys_disk.h"

namespace qel {

class IdeController;

// Called by IdeController::attach as its last step; a disk without a readable
// file system is noted in file_service_last_error, never thrown.
void file_service_attach(const std::string& path, IdeController* controller);
// Drops the reader when `controller` is its owner (null: whatever is attached).
void file_service_detach(IdeController* controller);

std::string file_service_last_error();
IdeController* file_service_owner();
// Runs `use` with the reader under the service lock; false when there is none.
bool file_service_with_disk(const std::function<void(const FsysDisk&)>& use);

}  // namespace qel

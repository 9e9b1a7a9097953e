// The import's and the native boot's diagnostic switches, read in one place
// from the start copy of the environment each time a reader asks.
#pragma once

#include <optional>
#include <string>

namespace qel::import {

struct ImportSwitches {
    bool dev_board = false;                      // QEL_DEV_BOARD exactly "1": the native boot also leaves its pointer at image +0x10, as the development board's boot code does
    std::optional<std::string> sha1_portable;    // QEL_SHA1_PORTABLE: SHA-1 without the processor's instructions (unless "0")
    std::optional<std::string> sha256_portable;  // QEL_SHA256_PORTABLE: SHA-256 without the processor's instructions (unless "0")
    std::optional<std::string> import_threads;   // QEL_IMPORT_THREADS: the CHD decompression's workers, 1 to 64
    std::string data_dir;                        // QEL_DATA_DIR: where imported game files live (empty: found)
    std::string data_root;                       // QEL_DATA_ROOT: the data folder, second choice for them
    std::string launcher_data;                   // QUILLFEN_DATA: the launcher's data folder, third choice
};

ImportSwitches read_import_switches();

}  // namespace qel::import

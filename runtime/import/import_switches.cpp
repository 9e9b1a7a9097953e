// The import's and the native boot's diagnostic switches from the start copy
// of the environment.
#include "runtime/import/import_switches.h"

#include <cstring>

#include "runtime/platform/process/start_environment.h"

namespace qel::import {

ImportSwitches read_import_switches() {
    ImportSwitches s;
    const char* dev = start_value("QEL_DEV_BOARD");
    s.dev_board = dev != nullptr && std::strcmp(dev, "1") == 0;
    s.sha1_portable = start_text("QEL_SHA1_PORTABLE");
    s.sha256_portable = start_text("QEL_SHA256_PORTABLE");
    s.import_threads = start_text("QEL_IMPORT_THREADS");
    s.data_dir = start_text("QEL_DATA_DIR").value_or("");
    s.data_root = start_text("QEL_DATA_ROOT").value_or("");
    s.launcher_data = start_text("QUILLFEN_DATA").value_or("");
    return s;
}

}  // namespace qel::import

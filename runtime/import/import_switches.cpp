// The import's and the native boot's diagnostic switches from the start copy
// of the environment.
#include "runtime/import/import_switches.h"

#include <cstring>

#include "runtime/platform/process/start_environment.h"

namespace qel::import {
namespace {

std::optional<std::string> text_of(const char* name) {
    const char* v = start_value(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

ImportSwitches read_import_switches() {
    ImportSwitches s;
    const char* dev = start_value("QEL_DEV_BOARD");
    s.dev_board = dev != nullptr && std::strcmp(dev, "1") == 0;
    s.sha1_portable = text_of("QEL_SHA1_PORTABLE");
    s.sha256_portable = text_of("QEL_SHA256_PORTABLE");
    s.import_threads = text_of("QEL_IMPORT_THREADS");
    return s;
}

}  // namespace qel::import

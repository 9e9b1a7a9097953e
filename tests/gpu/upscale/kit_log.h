// The upscaling log channel as the tests read it: every message of the
// kits' bindings as "<level> <text>", from the moment a KitLog is made
// until it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::test {

class KitLog {
public:
    KitLog() {
        lines().clear();
        upscale::setLogCallback(&collect);
    }
    ~KitLog() { upscale::setLogCallback(nullptr); }
    KitLog(const KitLog&) = delete;
    KitLog& operator=(const KitLog&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> received;
        return received;
    }

private:
    static void collect(std::int32_t level, const char* text) { lines().push_back(std::to_string(level) + " " + text); }
};

}  // namespace qel::test

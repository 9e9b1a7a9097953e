// Test helpers for machine checkpoints: a sparse disk image of the board's
// fixed geometry, a machine with varied state, and failure capture.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/hooks/code_characters.h"

namespace qel::test {

// Resets the board without its graphics chip, for tests of checkpoint layouts
// that have no graphics section; the chip returns at the next plain reset.
inline void reset_board_without_graphics() {
    qel_hardware_set_native_renderer(true);
    qel_hardware_reset();
    qel_hardware_set_native_renderer(false);
}

inline std::string failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class SparseDisk {
public:
    SparseDisk() {
        static int serial = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("qel_ckpt_disk_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".img"))
                    .string();
        const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0 || ::ftruncate(fd, 3228696576LL) != 0) throw std::runtime_error("cannot create disk image");
        ::close(fd);
    }
    ~SparseDisk() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Fills registers, RAM and counters with a recognisable, consistent state.
inline void vary_machine(Machine& m, uint32_t seed) {
    for (unsigned i = 1; i < 32; ++i) m.ctx.gpr[i] = 0x0101010101010101ull * (i + seed);
    for (unsigned i = 0; i < 32; ++i) m.ctx.fpr[i] = 0x3FF0000000000000ull + i + seed;
    m.ctx.hi = seed;
    m.ctx.lo = ~uint64_t{seed};
    m.ctx.pc = 0x80001000 + 4 * seed;
    m.ctx.instructions = 1000 + seed;
    m.ctx.cycles = 5000 + seed;
    m.ctx.ll_size = 4;
    for (size_t i = 0; i < m.ram.size(); i += 4099) m.ram[i] = static_cast<uint8_t>(i + seed);
    code_characters::state() = {-1, 3, 25, 0};
}

}  // namespace qel::test

// HardwareAccess: the guard with which every boundary call enters the board.
// It lets the CPU's elapsed cycles reach the scheduler, brings the devices it
// names up to date, and marks their cached deadlines stale when it ends.
#pragma once

#include <cstdint>

namespace qel {

class Scheduler;
namespace board {
struct Board;
}

class HardwareAccess {
public:
    explicit HardwareAccess(uint32_t mask);
    // For a caller that holds the scheduler and the board already.
    HardwareAccess(uint32_t mask, Scheduler& scheduler, board::Board& board);
    ~HardwareAccess();
    HardwareAccess(const HardwareAccess&) = delete;
    HardwareAccess& operator=(const HardwareAccess&) = delete;

    // Throws std::runtime_error with the last-error text unless `ok`.
    void checked() const;

    bool ok = false;
    uint32_t mask;
    uint32_t voodoo_generation = 0;
    uint32_t callback_generation = 0;
    bool voodoo_snapshot = false;

private:
    void enter();
    Scheduler& scheduler_;
    board::Board& board_;
};

}  // namespace qel

// HardwareAccess: the guard with which every boundary call enters the board.
// It lets the CPU's elapsed cycles reach the scheduler, brings the devices it
// names up to date, and marks their cached deadlines stale when it ends.
#pragma once

#include <cstdint>

namespace qel {

class HardwareAccess {
public:
    explicit HardwareAccess(uint32_t mask);
    // For the Voodoo write path, which learns the device's event generation
    // from the write itself: no snapshot is taken here, report_voodoo gives it.
    struct VoodooReported {};
    HardwareAccess(uint32_t mask, VoodooReported);
    ~HardwareAccess();
    HardwareAccess(const HardwareAccess&) = delete;
    HardwareAccess& operator=(const HardwareAccess&) = delete;

    // Throws std::runtime_error with the last-error text unless `ok`.
    void checked() const;
    // The Voodoo's event generation before the access and, when `after_known`,
    // the one it ends with (else read as the access ends).
    void report_voodoo(uint32_t before, uint32_t after, bool after_known) {
        voodoo_generation = before;
        voodoo_end_generation = after;
        voodoo_end_known = after_known;
        voodoo_snapshot = true;
    }

    bool ok = false;
    uint32_t mask;
    uint32_t voodoo_generation = 0;
    uint32_t callback_generation = 0;
    bool voodoo_snapshot = false;
    uint32_t voodoo_end_generation = 0;
    bool voodoo_end_known = false;

private:
    void enter(bool voodoo_snapshot_here);
};

}  // namespace qel

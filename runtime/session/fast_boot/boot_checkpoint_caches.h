// The run thread's view of the fast-boot caches over qel::CastleBootCache:
// the castle cache and one fly-over cache per realm.
#pragma once

#include <vector>

#include "runtime/session/fast_boot/castle_boot_cache.h"
#include "runtime/session/run_context.h"

namespace qel {

class OutputPathGuard;

class CastleBootCaches final : public BootCheckpointCaches {
public:
    // The caches stay owned by the caller; `guard` (may be null) checks every write.
    CastleBootCaches(CastleBootCache& castle, std::vector<CastleBootCache>& flyovers, const OutputPathGuard* guard)
        : castle_(castle), flyovers_(flyovers), guard_(guard) {}

    void save_castle(const std::vector<std::uint8_t>& checkpoint) override;
    std::string castle_stored_key() override;
    std::string castle_key() override;
    // Throws std::out_of_range for a realm without a cache.
    void save_flyover(int realm, const std::vector<std::uint8_t>& compressed) override;

private:
    CastleBootCache& castle_;
    std::vector<CastleBootCache>& flyovers_;
    const OutputPathGuard* guard_;
};

}  // namespace qel

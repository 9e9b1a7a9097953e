// The fast-boot caches as the run thread writes them.
#include "runtime/session/fast_boot/boot_checkpoint_caches.h"

#include <stdexcept>
#include <string>

namespace qel {

void CastleBootCaches::save_castle(const std::vector<std::uint8_t>& checkpoint) { castle_.save(checkpoint, guard_); }

std::string CastleBootCaches::castle_stored_key() { return castle_.stored_key(); }

std::string CastleBootCaches::castle_key() { return castle_.key; }

void CastleBootCaches::save_flyover(int realm, const std::vector<std::uint8_t>& compressed) {
    // An empty vector refuses every realm; with 13 caches, 12 is the last one accepted. The check
    // must come first because operator[] does no bounds check of its own and would hand save() a
    // cache that does not exist.
    if (realm < 0 || static_cast<std::size_t>(realm) >= flyovers_.size())
        throw std::out_of_range("no fly-over cache for realm " + std::to_string(realm));
    flyovers_[static_cast<std::size_t>(realm)].save(compressed, guard_);
}

}  // namespace qel

// Fast-boot checkpoint cache: one keyed checkpoint file in the save folder
// (the castle, a fly-over realm, an attract demo). The file is the 64-digit
// setup key, the 64-digit SHA-256 of the payload, then the payload; it is only
// used under the key it was saved with, and saves go through a staging folder
// so that several processes can save the same cache without tearing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel {

class Machine;
class OutputPathGuard;

// How a cache's payload holds its machine checkpoint.
enum class CachedCheckpoint {
    plain,       // the checkpoint itself (the castle cache)
    compressed,  // a "QEZ1" stream (fly-overs; attract demos after their header)
};

class CastleBootCache {
public:
    std::filesystem::path path;  // the cache file
    std::string key;             // 64 lowercase hex digits; empty when not configured

    static constexpr std::size_t kKeyBytes = 64;
    static constexpr std::size_t kDigestBytes = 64;
    static constexpr std::uint64_t kMaxPayloadBytes = 64ull << 20;

    // Builds the key from `text`, the sizes and write times of files a, b and c
    // and the save files "timekeeper.bin" (clock bytes cleared) and
    // "disk.qelovl" in `folder`, and sets path to folder/"castle-boot.cache".
    // Passes on the errors of the file queries and of read().
    void configure(const std::filesystem::path& folder, const std::filesystem::path& a,
                   const std::filesystem::path& b, const std::filesystem::path& c, const std::string& text);

    // The first 64 bytes of the file; empty when it cannot be opened or is shorter.
    std::string stored_key() const;

    // The payload when the file holds this key, a payload and its matching
    // digest; empty otherwise (never throws for a missing or damaged file).
    std::vector<std::uint8_t> load() const;

    // The same checks, but a refusal throws std::runtime_error saying what is
    // wrong with the file (missing, another setup's, damaged, too large).
    std::vector<std::uint8_t> load_checked() const;

    // Loads the cache and restores its checkpoint into `machine` through the
    // machine's full checkpoint validation (a transactional load, so a refused
    // checkpoint leaves the machine as it was). The payload's first
    // `header_bytes` (an attract demo's base cycle) are not in the
    // checkpoint and are returned. A bad file throws std::runtime_error naming
    // the cache; the caller prepares the checkpoint afresh.
    std::vector<std::uint8_t> restore(Machine& machine, CachedCheckpoint form, std::size_t header_bytes = 0) const;

    // Writes key, digest and payload through a staging folder path +
    // ".stage-N" (N = 0..31) and moves the file over the cache in one step; a
    // failure leaves the old cache as it was. Staging folders left by a
    // crashed writer are removed; live writers' folders are left alone. The
    // path is checked with `guard` (or a fresh guard). Throws "castle cache
    // staging unavailable" when all 32 names are in use, and passes on
    // file-system errors.
    void save(std::vector<std::uint8_t> payload, const OutputPathGuard* guard = nullptr) const;

    // The whole file; throws "invalid castle cache file size" when it cannot be
    // opened or is larger than 64 MiB, "incomplete castle cache read" when
    // reading fails.
    static std::vector<std::uint8_t> read(const std::filesystem::path& path);
};

// Whether `cache` has a 64-character key and the record file begins with it.
bool cache_key_matches(const std::filesystem::path& record, const CastleBootCache& cache);

}  // namespace qel

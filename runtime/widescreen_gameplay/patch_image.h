// The widescreen guest patch: a 2048-byte image of MIPS code and data for
// guest RAM 0x8000F000 .. 0x8000F7FF, built on the host at each install after
// the game code it patches has been recognised. The hook (widescreen_hook.h)
// writes it, the jumps over the three patched routines and the jump at the
// placed-creature site.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::widescreen {

// Guest addresses of the patch region and its data area.
constexpr std::uint32_t kRegion = 0x8000F000u;
constexpr std::uint32_t kRegionBytes = 2048;
constexpr std::uint32_t kTag = 0x50475357u;  // "WSGP" in memory order
constexpr std::uint32_t kViewExtentWord = 0x8000F004u;
constexpr std::uint32_t kPlayExtentWord = 0x8000F008u;
constexpr std::uint32_t kCountWide = 0x8000F00Cu;      // wide-only answers of EnemyIsOnScreen
constexpr std::uint32_t kCountDraws = 0x8000F010u;     // wrapped draws
constexpr std::uint32_t kCountEnemy = 0x8000F014u;     // EnemyIsOnScreen calls
constexpr std::uint32_t kCountFit = 0x8000F018u;       // CameraFitExtent calls
constexpr std::uint32_t kCountPlaced = 0x8000F01Cu;    // placed-creature tests
constexpr std::uint32_t kDrawOwnWords = 0x8000F020u;   // MBDrawFrame's own two words, then its jump
constexpr std::uint32_t kMirrors = 0x8000F040u;        // four view mirrors of 16 bytes
constexpr std::uint32_t kCameraAxis = 0x8000F090u;     // nx, ny, nz, k
constexpr std::uint32_t kEnemyEntry = 0x8000F100u;
constexpr std::uint32_t kDrawEntry = 0x8000F200u;
constexpr std::uint32_t kFitEntry = 0x8000F400u;
constexpr std::uint32_t kPlacedEntry = 0x8000F700u;

// The placed-creature site: the game's lui $at, 0x4248 (50.0 for its
// distance comparison), and the jump into the patch written over it.
constexpr std::uint32_t kPlacedSite = 0x8003F888u;
constexpr std::uint32_t kPlacedGameWord = 0x3C014248u;
constexpr std::uint32_t kPlacedJump = 0x08003DC0u;  // j 0x8000F700
// CameraFitExtent's division of the players' span by the half screen width.
constexpr std::uint32_t kFitDivision = 0x80056F8Cu;
constexpr std::uint32_t kFitDivisionWord = 0x46011083u;  // div.s $f2, $f2, $f1

// One patched game routine.
struct Target {
    std::uint32_t address;        // its first word
    std::uint32_t digest_words;   // words covered by the digest
    std::uint32_t first, second;  // its first two words as the game has them
    std::uint32_t jump;           // j <entry>, written over the first word (a zero word follows)
    std::uint32_t entry;          // the patch's entry
    const char* name;
};

enum TargetIndex : unsigned { kEnemyIsOnScreen = 0, kCameraFitExtent = 1, kMbDrawFrame = 2, kTargetCount = 3 };
extern const Target kTargets[kTargetCount];

// The FNV-1a 64 digests the patched routines must have, in kTargets order.
// A zero digest is one this build does not know: no game code matches it.
struct Digests {
    std::uint64_t of[kTargetCount] = {};
};

// The digest of a routine's first `words` words as they lie in guest RAM.
std::uint64_t routine_digest(const std::uint8_t* ram, std::uint32_t address, std::uint32_t words);

// What an image is built from: the factors and the placed-creature jump the
// hook last wrote, and the digests to recognise the game by.
struct ImageInputs {
    float view_extent = 1.0f;
    float play_extent = 1.0f;
    std::uint32_t placed_jump = 0;
    Digests digests;
};

// MIPS routine emitter: words appended in order from `base`.
struct Code {
    std::uint32_t base = 0;
    std::vector<std::uint32_t> words;

    void put(std::uint32_t word) { words.push_back(word); }
    // A forward branch with a zero offset; returns the index just after it,
    // which land() takes when its target is reached.
    std::size_t branch(std::uint32_t word) {
        words.push_back(word & 0xFFFF0000u);
        return words.size();
    }
    void land(std::size_t after) {
        std::uint32_t& w = words[after - 1];
        w = (w & 0xFFFF0000u) | ((words.size() - after) & 0xFFFFu);
    }
    // Adds one to the u32 at `address` (within 32 KiB of 0x80010000), using
    // $at and $t0.
    void count(std::uint32_t address);
};

// The image, or an empty vector with `message` set to the reason. Reads
// guest RAM (the host array, guest address A at index A - 0x80000000) and
// writes nothing.
std::vector<std::uint8_t> build_image(const std::uint8_t* ram, std::string& message, const ImageInputs& in);

}  // namespace qel::widescreen

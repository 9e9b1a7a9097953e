// Digests of the game files: streaming SHA-1 and SHA-256, one-shot SHA-256 and
// the CRC-32 of ZIP, with lower-case hexadecimal output.
#pragma once

#include <cstdint>
#include <string>

namespace qel::import {

class Sha1 {
public:
    Sha1();
    void update(const void* data, std::uint64_t size);
    void blocks(const std::uint8_t* data, std::uint64_t count);
    // Pads and returns the 40-digit text; the object is spent afterwards.
    std::string hex();
    // Whether blocks are compressed with the processor's SHA instructions.
    static bool hardware();

private:
    std::uint32_t state_[5];
    std::uint8_t buffer_[64];
    std::uint32_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

// Streaming SHA-256; portable code only.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::uint64_t size);
    std::string hex();

private:
    std::uint32_t state_[8];
    std::uint8_t buffer_[64];
    std::uint32_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

// CRC-32 of ZIP continued from `crc` (0 to start).
std::uint32_t crc32(const void* data, std::uint64_t size, std::uint32_t crc);

// The compression functions behind both classes, reachable so that the
// processor and portable paths can be compared directly.
namespace digest_paths {
void sha1_portable(std::uint32_t state[5], const std::uint8_t* data, std::uint64_t count);
void sha256_portable(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count);
// Only valid where processor_has_sha() is true.
void sha1_ni(std::uint32_t state[5], const std::uint8_t* data, std::uint64_t count);
void sha256_ni(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count);
// SSSE3, SSE4.1 and the SHA extensions, asked of the processor by CPUID.
bool processor_has_sha();
// The decision rule: a set, non-empty switch other than "0" forces the
// portable path; otherwise the processor decides.
bool use_processor_path(const char* portable_switch, bool processor_has_it);
}  // namespace digest_paths

}  // namespace qel::import

namespace qel::sha256_fast {
// SHA-256 of a whole buffer as 64 lower-case hexadecimal digits.
std::string hex(const std::uint8_t* data, std::uint64_t size);
// Whether the processor path is in use (QEL_SHA256_PORTABLE and CPUID).
bool hardware();
void ni_blocks(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count);
// One-shot hash with the path chosen by the caller (tests and benchmarks).
std::string hex_with(const std::uint8_t* data, std::uint64_t size, bool processor_path);
}  // namespace qel::sha256_fast

namespace qel {
std::string sha256_hex(const std::uint8_t* data, std::uint64_t size);
}  // namespace qel

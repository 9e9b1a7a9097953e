// Digests of the game files: portable SHA-1 and SHA-256, zlib's CRC-32, the choice of
// the processor path, and the hexadecimal text every digest is compared as.
#include "runtime/import/digest.h"
#include "runtime/import/sha256_constants.h"

#include <cpuid.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include "runtime/import/import_switches.h"

namespace qel::import {
namespace {

// Computes SHA-1, SHA-256 and CRC-32 and gives the SHA digests as lower-case hexadecimal text. In
// the Sha1 and Sha256 classes update hashes whole 64-byte blocks and keeps the rest in the buffer;
// hex pads that rest, hashes it and prints the state. hex therefore ends a digest: it changes the
// state, so it is called once, after the last update. Sha1 and sha256_fast::hex can take the
// processor path, chosen once per process, while the Sha256 class uses the portable rounds.
constexpr std::uint32_t kSha1Init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                        0xC3D2E1F0u};
constexpr std::uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                          0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// In both rotations n must be 1 to 31: 0 would shift by 32, which is undefined for a 32-bit value.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// High digit first: d = 0 shifts by 28, so 0x67452301 reads "67452301" whatever the machine's byte
// order.
std::string words_hex(const std::uint32_t* words, int count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(std::size_t(count) * 8, '0');
    for (int w = 0; w < count; ++w)
        for (int d = 0; d < 8; ++d) out[std::size_t(w) * 8 + d] = digits[(words[w] >> (28 - 4 * d)) & 15];
    return out;
}

// Feeds bytes through a 64-byte block buffer: whole blocks are hashed where
// they lie, only a partial block is copied. `hash(data, count)` hashes count
// whole blocks.
template <class Hash>
void buffered_update(std::uint8_t (&buffer)[64], std::uint32_t& buffered, std::uint64_t& total,
                     const void* data, std::uint64_t size, Hash hash) {
    // Also keeps a null pointer with size 0 out of memcpy.
    if (size == 0) return;
    auto* p = static_cast<const std::uint8_t*>(data);
    total += size;
    // With 60 bytes waiting and 10 new ones, 4 complete the block, which is hashed, and the other
    // 6 end up in the buffer.
    if (buffered) {
        const std::uint64_t take = std::min<std::uint64_t>(64 - buffered, size);
        std::memcpy(buffer + buffered, p, take);
        buffered += std::uint32_t(take);
        p += take;
        size -= take;
        // Still short of a block: going on would set buffered to 0 and lose the bytes.
        if (buffered < 64) return;
        hash(buffer, 1);
        buffered = 0;
    }
    hash(p, size / 64);
    p += size & ~std::uint64_t(63);
    size &= 63;
    if (size) std::memcpy(buffer, p, size);
    buffered = std::uint32_t(size);
}

// FIPS 180-4 padding: 0x80, zeros to 56 mod 64, the bit length big-endian.
// Returns the number of tail bytes (64 or 128) written to `tail`.
std::size_t pad_tail(std::uint8_t tail[128], const std::uint8_t* rest, std::size_t rest_size,
                     std::uint64_t total_bytes) {
    std::memset(tail, 0, 128);
    if (rest_size) std::memcpy(tail, rest, rest_size);
    tail[rest_size] = 0x80;
    // The 0x80 and the 8 length bytes need 9 free bytes: 55 + 9 = 64 still fits one block, 56
    // needs a second. rest_size must be below 64.
    const std::size_t n = rest_size < 56 ? 64 : 128;
    const std::uint64_t bits = total_bytes * 8;
    // Three message bytes are 24 bits, so the last tail byte is 0x18 and the seven before it are
    // 0.
    for (int i = 0; i < 8; ++i) tail[n - 1 - i] = std::uint8_t(bits >> (8 * i));
    return n;
}

// The pointer lives no longer than `text`, so it must be used within the expression that holds the
// optional.
const char* text_or_null(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// The static is set on the first call, by one thread while others wait, and the switch is not read
// again; later changes to it have no effect in this process.
bool sha1_processor_path() {
    static const bool use = digest_paths::use_processor_path(text_or_null(read_import_switches().sha1_portable),
                                                             digest_paths::processor_has_sha());
    return use;
}

bool sha256_processor_path() {
    static const bool use = digest_paths::use_processor_path(text_or_null(read_import_switches().sha256_portable),
                                                             digest_paths::processor_has_sha());
    return use;
}

}  // namespace

namespace digest_paths {

// Advances `state` over `count` whole blocks; padding is the caller's part. `data` needs no
// alignment, as words are loaded byte by byte.
void sha1_portable(std::uint32_t state[5], const std::uint8_t* data, std::uint64_t count) {
    for (; count; --count, data += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t w_i) {
            const std::uint32_t t = rotl(a, 5) + f + e + k + w_i;
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        };
        for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999u, w[i]);
        for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
        for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
        for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6u, w[i]);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

void sha256_portable(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count) {
    for (; count; --count, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Each new word needs those 2, 7, 15 and 16 places back, so the list is filled upwards
            // from 16.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // Shifted from h down, so no value is overwritten before it is passed on; t1 enters at
            // both e and a.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the old state to the result chains the blocks, so they must come in message
        // order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

bool processor_has_sha() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned highest = eax;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool ssse3 = (ecx >> 9) & 1;
    const bool sse41 = (ecx >> 19) & 1;
    // Leaf 7 is asked only if leaf 0 reports it, since a processor may answer a higher leaf number
    // with data of another leaf.
    if (!ssse3 || !sse41 || highest < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx >> 29) & 1;
}

// Any text except empty or "0" forces the portable path, even "no". The switch can only turn the
// processor path off, never on where it is lacking.
bool use_processor_path(const char* portable_switch, bool processor_has_it) {
    if (portable_switch && *portable_switch && std::strcmp(portable_switch, "0") != 0) return false;
    return processor_has_it;
}

}  // namespace digest_paths

Sha1::Sha1() { std::memcpy(state_, kSha1Init, sizeof state_); }

bool Sha1::hardware() { return sha1_processor_path(); }

void Sha1::blocks(const std::uint8_t* data, std::uint64_t count) {
    if (count == 0) return;
    if (sha1_processor_path())
        digest_paths::sha1_ni(state_, data, count);
    else
        digest_paths::sha1_portable(state_, data, count);
}

void Sha1::update(const void* data, std::uint64_t size) {
    buffered_update(buffer_, buffered_, total_, data, size,
                    [this](const std::uint8_t* p, std::uint64_t n) { blocks(p, n); });
}

std::string Sha1::hex() {
    std::uint8_t tail[128];
    const std::size_t n = pad_tail(tail, buffer_, buffered_, total_);
    // The padded tail goes past the buffer straight to blocks, as it already holds the buffered
    // bytes.
    blocks(tail, n / 64);
    buffered_ = 0;
    return words_hex(state_, 5);
}

Sha256::Sha256() { std::memcpy(state_, kSha256Init, sizeof state_); }


void Sha256::update(const void* data, std::uint64_t size) {
    buffered_update(buffer_, buffered_, total_, data, size, [this](const std::uint8_t* p, std::uint64_t n) {
        digest_paths::sha256_portable(state_, p, n);
    });
}

std::string Sha256::hex() {
    std::uint8_t tail[128];
    const std::size_t n = pad_tail(tail, buffer_, buffered_, total_);
    digest_paths::sha256_portable(state_, tail, n / 64);
    buffered_ = 0;
    return words_hex(state_, 8);
}

std::uint32_t crc32(const void* data, std::uint64_t size, std::uint32_t crc) {
    // zlib's CRC-32, fed in pieces its length type holds.
    auto* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (size > 0) {
        // zlib's length is a uInt, usually 32 bits, so 5 GiB go in as five pieces of 1 GiB.
        const uInt piece = uInt(std::min<std::uint64_t>(size, 1u << 30));
        c = ::crc32(c, p, piece);
        p += piece;
        size -= piece;
    }
    return std::uint32_t(c);
}

}  // namespace qel::import

namespace qel::sha256_fast {

bool hardware() { return qel::import::sha256_processor_path(); }

// Does not ask hardware() first, so the caller must know that the processor has the instructions.
void ni_blocks(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count) {
    qel::import::digest_paths::sha256_ni(state, data, count);
}

std::string hex_with(const std::uint8_t* data, std::uint64_t size, bool processor_path) {
    using namespace qel::import;
    std::uint32_t state[8];
    std::memcpy(state, kSha256Init, sizeof state);
    auto run = [&](const std::uint8_t* p, std::uint64_t count) {
        if (count == 0) return;
        if (processor_path)
            digest_paths::sha256_ni(state, p, count);
        else
            digest_paths::sha256_portable(state, p, count);
    };
    // The data is complete, so no block buffer is needed: 150 bytes hash 2 blocks in place and pad
    // the last 22.
    const std::uint64_t whole = size / 64;
    run(data, whole);
    std::uint8_t tail[128];
    // Avoids arithmetic on a null pointer, which an empty input may bring.
    const std::size_t n = pad_tail(tail, data ? data + whole * 64 : nullptr, std::size_t(size & 63), size);
    run(tail, n / 64);
    return words_hex(state, 8);
}

std::string hex(const std::uint8_t* data, std::uint64_t size) {
    return hex_with(data, size, hardware());
}

}  // namespace qel::sha256_fast

namespace qel {
std::string sha256_hex(const std::uint8_t* data, std::uint64_t size) {
    return sha256_fast::hex(data, size);
}
}  // namespace qel

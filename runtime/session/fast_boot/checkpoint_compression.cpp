// Checkpoint compression "QEZ1": a one-pass run/literal coder and its
// bounds-checked expander.
#include "runtime/session/fast_boot/checkpoint_compression.h"

#include <cstring>
#include <stdexcept>

namespace qel::net {
namespace {

// The four magic bytes and the eight size bytes after them make up kHeaderBytes, so the first
// token starts at offset 12.
constexpr std::uint8_t kMagic[4] = {'Q', 'E', 'Z', '1'};
constexpr std::size_t kHeaderBytes = 12;
constexpr std::uint8_t kLiteral = 0x00;
constexpr std::uint8_t kRun = 0x01;
// Shorter runs cost more as a token (3 bytes or more, and a split literal)
// than they save.
constexpr std::size_t kMinRun = 8;
// Ten groups of 7 bits cover 70 bits, enough for a 64-bit value; nine would stop at 63.
constexpr int kMaxVarintBytes = 10;

// Writes the low 7 bits first and sets the top bit on each byte but the last: 300 becomes 0xAC
// 0x02. Zero still takes one byte.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// The number of bytes equal to data[i] from i on, up to `end`.
std::size_t run_length(const std::uint8_t* data, std::size_t i, std::size_t end) {
    // Reads data[i] unchecked, so the caller must pass i < end. The result is at least 1, which
    // keeps the compressor's loop moving.
    const std::uint8_t b = data[i];
    std::size_t j = i + 1;
    // Whole words first: checkpoints are mostly long stretches of zeros.
    const std::uint64_t pattern = 0x0101010101010101ull * b;
    // The test keeps the eight-byte load inside the buffer. After a mismatch the byte loop finds
    // where in that word the run stops.
    while (end - j >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + j, 8);
        if (word != pattern) break;
        j += 8;
    }
    while (j < end && data[j] == b) ++j;
    return j - i;
}

[[noreturn]] void corrupt() { throw std::runtime_error("corrupt checkpoint stream"); }

// Moves pos past the bytes it reads and leaves it at most equal to size, so the expander can
// subtract size - pos without wrapping.
std::uint64_t read_varint(const std::uint8_t* in, std::size_t size, std::size_t& pos) {
    std::uint64_t value = 0;
    for (int n = 0; n < kMaxVarintBytes; ++n) {
        if (pos >= size) corrupt();
        const std::uint8_t b = in[pos++];
        const std::uint64_t group = b & 0x7F;
        // The tenth byte holds bit 63 only; anything more would be lost.
        if (n == kMaxVarintBytes - 1 && group > 1) corrupt();
        value |= group << (7 * n);
        if (!(b & 0x80)) return value;
    }
    corrupt();
}

}  // namespace

std::vector<std::uint8_t> compress_checkpoint(const std::vector<std::uint8_t>& checkpoint) {
    const std::uint8_t* data = checkpoint.data();
    const std::size_t size = checkpoint.size();
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * k)));

    // Start of the bytes not yet written. flush leaves it alone; the loop moves it past each run
    // it emits.
    std::size_t pending = 0;
    auto flush = [&](std::size_t upto) {
        if (pending >= upto) return;
        out.push_back(kLiteral);
        put_varint(out, upto - pending);
        out.insert(out.end(), data + pending, data + upto);
    };
    std::size_t i = 0;
    while (i < size) {
        // A single last byte cannot form a run, so it joins the final literal.
        if (i + 1 == size) {
            ++i;
            break;
        }
        const std::size_t d = run_length(data, i, size);
        // A short run stays between pending and i and goes out with the next literal.
        if (d < kMinRun) {
            i += d;
            continue;
        }
        // The literal bytes before the run must be written first, since tokens are expanded in
        // stream order.
        flush(i);
        out.push_back(kRun);
        put_varint(out, d);
        out.push_back(data[i]);
        i += d;
        pending = i;
    }
    flush(size);
    return out;
}

std::vector<std::uint8_t> decompress_checkpoint(const std::uint8_t* in, std::size_t size) {
    if (size < kHeaderBytes || std::memcmp(in, kMagic, 4) != 0)
        throw std::runtime_error("checkpoint stream is not compressed state");
    std::uint64_t declared = 0;
    for (int k = 0; k < 8; ++k) declared |= static_cast<std::uint64_t>(in[4 + k]) << (8 * k);
    // Checked before the reserve, so a forged size cannot request more than the limit.
    if (declared == 0 || declared > kMaxCheckpointBytes) throw std::runtime_error("invalid checkpoint size");

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(declared));
    std::size_t pos = kHeaderBytes;
    while (pos < size) {
        const std::uint8_t tag = in[pos++];
        if (tag > kRun || pos >= size) corrupt();
        const std::uint64_t length = read_varint(in, size, pos);
        // out never grows past declared, so the subtraction cannot wrap. Any token after the
        // output is full fails here too.
        if (length == 0 || length > declared - out.size()) corrupt();
        const auto n = static_cast<std::size_t>(length);
        if (tag == kRun) {
            if (pos >= size) corrupt();
            out.insert(out.end(), n, in[pos++]);
        } else {
            if (n > size - pos) corrupt();
            out.insert(out.end(), in + pos, in + pos + n);
            pos += n;
        }
    }
    // Reached when the stream ends between tokens; one cut inside a token is reported as corrupt.
    if (out.size() < declared) throw std::runtime_error("truncated checkpoint stream");
    return out;
}

std::vector<std::uint8_t> decompress_checkpoint(const std::vector<std::uint8_t>& stream) {
    return decompress_checkpoint(stream.data(), stream.size());
}

}  // namespace qel::net

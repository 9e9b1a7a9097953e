// Test-time writer of CHD version 5 hard-disk images: header, both map forms,
// the canonical Huffman codes of the compressed map and of the huff codec, the
// codec framings, metadata, CRC-16 and SHA-1, laid out as the CHD format
// description gives them.
#include "tests/import/chd/chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace qel::chd_test {
namespace {

// Matches what write_header fills: its last field, the parent SHA-1, starts at 104 and takes 20
// bytes. Both layouts count their offsets from this size.
constexpr std::uint32_t header_bytes = 124;
// The sum of the fields put before the bit stream in lay_out_compressed_map: 4 + 6 + 2 + 1 + 1 + 1
// + 1. A change there must be made here too, since the data offset is computed from it.
constexpr std::uint32_t map_header_bytes = 16;

// Appends the low bytes of value, most significant first, and drops higher bits silently, so
// callers check ranges beforehand. For example put_be(out, 0x1234, 3) appends 00 12 34.
void put_be(Bytes& out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Overwrites in place and does not grow the buffer: at + bytes must lie within out.
void set_be(Bytes& out, std::size_t at, std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out[at + i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

// MSB-first bit stream, zero-padded to whole bytes.
class BitWriter {
public:
    // Takes the low bits of value, highest first; a width of 0 writes nothing, which the map
    // relies on for fields whose largest value is 0. On an empty stream put(5, 3) gives the byte
    // A0.
    void put(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= std::uint8_t(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    // Ends the writer's use: the bytes are moved out while the bit count stays as it was.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    // Bits written so far; a multiple of 8 means the next bit opens a new byte.
    std::uint64_t used_ = 0;
};

// The smallest width that holds value: 0 needs 0 bits, 255 needs 8 and 256 needs 9.
unsigned bits_for(std::uint64_t value) {
    unsigned bits = 0;
    while (value) { ++bits; value >>= 1; }
    return bits;
}

struct Code {
    std::uint32_t value = 0;
    std::uint8_t length = 0;
};

// The format's canonical assignment: the longest codes get the smallest
// values, equal lengths go in ascending symbol order.
std::vector<Code> canonical_codes(const std::vector<std::uint8_t>& lengths, unsigned max_length) {
    std::vector<std::uint32_t> count(max_length + 1, 0), first(max_length + 1, 0);
    for (std::uint8_t l : lengths) {
        // Also keeps the indexes into count and first within bounds, here and in the assignment
        // below.
        if (l > max_length) throw std::invalid_argument("code length above the maximum");
        if (l) ++count[l];
    }
    // Walks from the longest length up to 1. For lengths {1, 2, 2} with a maximum of 2, length 2
    // starts at 0, then (0 + 2) / 2 = 1 starts length 1, so the codes are 1, 00 and 01.
    std::uint32_t next = 0;
    for (unsigned l = max_length; l >= 1; --l) {
        first[l] = next;
        // Dropping the last bit of the first unused code gives the first free prefix one bit
        // shorter, which keeps the shorter codes from being prefixes of the longer ones.
        next = (next + count[l]) / 2;
    }
    std::vector<Code> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = {first[lengths[s]]++, lengths[s]};
    return codes;
}

// A length of 0 means the symbol has no code. This can happen when the caller supplies the map's
// code lengths and leaves out a symbol the map uses, so it throws rather than write nothing.
void put_symbol(BitWriter& bits, const std::vector<Code>& codes, unsigned symbol) {
    if (codes.at(symbol).length == 0) throw std::logic_error("symbol without a code");
    bits.put(codes[symbol].value, codes[symbol].length);
}

// --- codecs ------------------------------------------------------------------

Bytes deflate_raw(std::span<const std::uint8_t> in) {
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window, without the zlib header and
    // checksum.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound leaves room for the worst case, so the single Z_FINISH call below can complete
    // the stream.
    Bytes out(deflateBound(&z, uLong(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The result is kept and tested after deflateEnd, so the encoder's state is freed on failure
    // as well.
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    return out;
}

// Level 9's 64 MiB dictionary, cut to the first 2 x 2^i or 3 x 2^i
// (i = 11..30) that holds a hunk.
std::uint32_t lzma_dictionary(std::uint32_t hunk_bytes) {
    for (unsigned i = 11; i <= 30; ++i) {
        // The cap is 2^26 bytes. A hunk of 4096 gives 2 x 2^11 = 4096; a hunk of 19584 passes
        // 16384 and stops at 3 x 2^13 = 24576.
        if ((2u << i) >= hunk_bytes) return std::min(2u << i, 1u << 26);
        if ((3u << i) >= hunk_bytes) return std::min(3u << i, 1u << 26);
    }
    return 1u << 26;
}

// The raw encoder writes no properties and no size, so a reader has to derive the same lc, lp, pb
// and dictionary from the hunk size alone. The end marker is chosen through the filter id: plain
// LZMA1 writes one.
Bytes lzma_raw(std::span<const std::uint8_t> in, bool end_marker) {
    lzma_options_lzma opt{};
    // The preset function returns true on failure.
    if (lzma_lzma_preset(&opt, 9)) throw std::runtime_error("lzma preset failed");
    opt.dict_size = lzma_dictionary(std::uint32_t(in.size()));
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;  // LZMA1EXT without ALLOW_EOPM: no end marker
    opt.ext_size_low = 0;
    opt.ext_size_high = 0;
    // liblzma reads the filter list up to the LZMA_VLI_UNKNOWN entry, so the terminator must stay
    // last.
    lzma_filter filters[2] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
    // Headroom for input that does not shrink. If it were still too small, lzma_code would not
    // return LZMA_STREAM_END and the function would throw.
    Bytes out(in.size() + in.size() / 2 + 4096);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    const std::size_t produced = out.size() - s.avail_out;
    lzma_end(&s);
    if (rc != LZMA_STREAM_END) throw std::runtime_error("lzma encoding failed");
    out.resize(produced);
    return out;
}

Bytes zstd_frame(std::span<const std::uint8_t> in) {
    Bytes out(ZSTD_compressBound(in.size()));
    // Level 3 affects only the size of the result; any zstd decoder reads the frame.
    const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
    out.resize(n);
    return out;
}

// libFLAC calls this for each piece of output; client is the Bytes passed to init_stream, which
// must stay alive until the encoder has finished.
FLAC__StreamEncoderWriteStatus flac_collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* client) {
    auto* out = static_cast<Bytes*>(client);
    out->insert(out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The marker byte, then libFLAC's frames with the stream marker and every
// metadata block cut away.
Bytes flac_block(std::span<const std::uint8_t> in, char byte_order) {
    // Four bytes are one stereo pair of 16-bit samples, the way the hunk is presented to FLAC.
    if (in.size() % 4) throw std::invalid_argument("flac needs hunk bytes divisible by 4");
    if (byte_order != 'L' && byte_order != 'B') throw std::invalid_argument("flac byte order is L or B");
    const std::uint32_t pairs = std::uint32_t(in.size() / 4);
    // Halves the pair count until it is at most 2048: 4096 hunk bytes give 1024 pairs and a block
    // of 1024, while 19584 bytes give 4896, then 2448, then 1224.
    std::uint32_t block = pairs;
    while (block > 2048) block /= 2;
    // FLAC's smallest block size is 16 samples, so a hunk needs at least 64 bytes.
    if (block < 16) throw std::invalid_argument("hunk too small for flac");
    std::vector<FLAC__int32> samples(pairs * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t a = in[2 * i], b = in[2 * i + 1];
        // The bytes 34 12 become 0x1234 under L and 0x3412 under B. The cast to 16 bits comes
        // first so that the sign is extended into the 32-bit sample.
        samples[i] = std::int16_t(byte_order == 'L' ? (b << 8 | a) : (a << 8 | b));
    }
    Bytes stream;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) throw std::runtime_error("FLAC encoder allocation failed");
    // The settings must precede init_stream, as libFLAC refuses them afterwards; the chain stops
    // at the first failure.
    bool ok = FLAC__stream_encoder_set_verify(enc, false) && FLAC__stream_encoder_set_channels(enc, 2) &&
              FLAC__stream_encoder_set_bits_per_sample(enc, 16) && FLAC__stream_encoder_set_sample_rate(enc, 44100) &&
              FLAC__stream_encoder_set_compression_level(enc, 5) && FLAC__stream_encoder_set_blocksize(enc, block) &&
              FLAC__stream_encoder_init_stream(enc, flac_collect, nullptr, nullptr, nullptr, &stream) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(enc, samples.data(), pairs);
    // finish stands on the left so that it runs even after a failure. It also flushes the last
    // frames into stream, so the bytes are complete only after this call.
    ok = FLAC__stream_encoder_finish(enc) && ok;
    FLAC__stream_encoder_delete(enc);
    if (!ok) throw std::runtime_error("FLAC encoding failed");

    if (stream.size() < 4 || std::memcmp(stream.data(), "fLaC", 4) != 0) throw std::runtime_error("no fLaC marker");
    std::size_t at = 4;
    // Each metadata block starts with 4 bytes: the top bit of the first marks the last block, the
    // other three hold the body length, big-endian. At the end of the loop, at points to the first
    // audio frame.
    for (bool last = false; !last;) {
        if (at + 4 > stream.size()) throw std::runtime_error("FLAC metadata cut short");
        last = stream[at] & 0x80;
        at += 4 + (std::size_t(stream[at + 1]) << 16 | std::size_t(stream[at + 2]) << 8 | stream[at + 3]);
    }
    Bytes out(1 + (stream.size() - at));
    out[0] = std::uint8_t(byte_order);
    std::copy(stream.begin() + std::ptrdiff_t(at), stream.end(), out.begin() + 1);
    return out;
}

// The format's own codec: a small code (24 symbols, at most 6 bits) that
// carries the main code's 256 lengths, then the bytes in the main code (at
// most 16 bits).
Bytes huff_block(std::span<const std::uint8_t> in) {
    std::vector<std::uint64_t> freq(256, 0);
    for (std::uint8_t b : in) ++freq[b];
    // Bytes that do not occur in the hunk get length 0, and their long stretches are what the runs
    // below shorten.
    const std::vector<std::uint8_t> lengths = huffman_lengths(freq, 16);

    // Small-code symbols: length + 1 for one entry, 0 for a run of the last
    // length (2..8 in 3 bits, or 7 then 8 bits for 9..264). Every run starts
    // with a literal of its length.
    struct Step { unsigned symbol; unsigned extra_bits; std::uint32_t extra; };
    std::vector<Step> steps;
    for (unsigned p = 0; p < 256;) {
        unsigned run = 1;
        while (p + run < 256 && lengths[p + run] == lengths[p]) ++run;
        // The + 1 keeps symbol 0 free for runs. Lengths reach 16, so the largest symbol is 17,
        // inside the 24 of the small code.
        steps.push_back({lengths[p] + 1u, 0, 0});
        unsigned rest = run - 1;
        // Twelve equal lengths make one literal and rest = 11, coded as symbol 0 with 3 bits of 7
        // and 8 bits of 11 - 9 = 2. With 256 entries rest is at most 255, so this loop runs at
        // most once per stretch.
        while (rest >= 2) {
            const unsigned c = std::min(rest, 264u);
            if (c <= 8) steps.push_back({0, 3, c - 2});
            else steps.push_back({0, 11, (7u << 8) | (c - 9)});
            rest -= c;
        }
        // A run covers at least 2, so a single leftover is written as a second literal.
        if (rest == 1) steps.push_back({lengths[p] + 1u, 0, 0});
        p += run;
    }
    std::vector<std::uint64_t> small_freq(24, 0);
    for (const Step& s : steps) ++small_freq[s.symbol];
    // The limit of 6 lets each length fit in 3 bits and leaves the value 7 free as the end mark
    // used below.
    const std::vector<std::uint8_t> small = huffman_lengths(small_freq, 6);
    const std::vector<Code> small_codes = canonical_codes(small, 6);
    const std::vector<Code> codes = canonical_codes(lengths, 16);

    BitWriter bits;
    // Symbol 0 comes first on its own; the skip count that follows covers the unused symbols after
    // it.
    bits.put(small[0], 3);
    unsigned first_set = 1;
    while (first_set < 24 && small[first_set] == 0) ++first_set;
    // With symbols 1 to 4 unused, first_set is 5, skip is 4 and the list resumes at symbol 5. More
    // than 7 unused symbols do not fit in 3 bits, so the rest are written as plain zeros.
    const unsigned skip = std::min(first_set - 1, 7u);
    bits.put(skip, 3);
    for (unsigned i = skip + 1; i < 24; ++i) {
        // Once only zeros remain, a 7 closes the list, and the reader takes the remaining lengths
        // as 0.
        if (std::all_of(small.begin() + i, small.end(), [](std::uint8_t l) { return l == 0; })) {
            bits.put(7, 3);
            break;
        }
        bits.put(small[i], 3);
    }
    // The steps come before the data because a reader must rebuild the main code first; both share
    // one bit stream with no alignment between them.
    for (const Step& s : steps) {
        put_symbol(bits, small_codes, s.symbol);
        bits.put(s.extra, s.extra_bits);
    }
    for (std::uint8_t b : in) put_symbol(bits, codes, b);
    return bits.take();
}

// 0 stands for "not a codec", which is_codec tests and which also marks an empty header slot.
std::uint32_t codec_tag(Store s) {
    switch (s) {
    case Store::zlib: return tag_zlib;
    case Store::lzma: return tag_lzma;
    case Store::zstd: return tag_zstd;
    case Store::flac: return tag_flac;
    case Store::huff: return tag_huff;
    default: return 0;
    }
}

bool is_codec(Store s) { return codec_tag(s) != 0; }

// --- the compressed map --------------------------------------------------------

// Map type symbols: a literal type, then runs of it as 7 k (3..18 more) or
// 8 hi lo (19..274 more).
std::vector<unsigned> run_length_types(const std::vector<unsigned>& types) {
    // The operands after 7 and 8 are values of 0..15 sent through the same Huffman code as the
    // types; only their position tells them apart.
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < types.size();) {
        std::size_t j = i + 1;
        while (j < types.size() && types[j] == types[i]) ++j;
        out.push_back(types[i]);
        std::size_t rest = j - i - 1;
        while (rest > 0) {
            // Thirty equal types leave rest = 29 after the literal: 8, then 10 / 16 = 0 and 10 %
            // 16 = 10. A longer stretch takes further runs without a new literal, since the
            // repeated type has not changed.
            if (rest >= 19) {
                const std::size_t c = std::min<std::size_t>(rest, 274);
                out.insert(out.end(), {8u, unsigned((c - 19) / 16), unsigned((c - 19) % 16)});
                rest -= c;
            } else if (rest >= 3) {
                out.insert(out.end(), {7u, unsigned(rest - 3)});
                rest = 0;
            } else {
                // One or two repeats are too few for a run and are written out as themselves.
                out.insert(out.end(), rest, types[i]);
                rest = 0;
            }
        }
        i = j;
    }
    return out;
}

// The 16 map code lengths in 4-bit fields: 1 escapes a literal 1 (1 1) or a
// run of 3..18 equal lengths (1 w n).
void put_map_lengths(BitWriter& bits, const std::array<std::uint8_t, 16>& lengths) {
    for (unsigned p = 0; p < 16;) {
        unsigned run = 1;
        while (p + run < 16 && lengths[p + run] == lengths[p]) ++run;
        // A run of ones cannot use the run form, because 1 followed by 1 reads as a literal 1.
        // Five zeros become 1 0 2; the count field reaches at most 16 - 3 = 13 and so fits in 4
        // bits.
        if (lengths[p] != 1 && run >= 3) {
            bits.put(1, 4);
            bits.put(lengths[p], 4);
            bits.put(run - 3, 4);
            p += run;
        } else if (lengths[p] == 1) {
            bits.put(1, 4);
            bits.put(1, 4);
            ++p;
        } else {
            bits.put(lengths[p], 4);
            ++p;
        }
    }
}

// One hunk's entry in two views: symbol goes into the compressed stream, while type, length,
// offset and crc make up the decoded map.
struct MapEntry {
    unsigned symbol = 0;         // first-pass type, pseudo types included
    std::uint8_t type = 0;       // resolved type 0..6
    std::uint32_t length = 0;
    // For type 5 this is a hunk index and for type 6 a unit number in the parent, both used as
    // they stand.
    std::uint64_t offset = 0;    // relative to the first data offset for stored types
    std::uint16_t crc = 0;
    // Set for stored hunks, whose offset gains the first data offset once the layout is known.
    bool relative = false;
};

}  // namespace

// --- building blocks ---------------------------------------------------------

Metadata gddd(std::uint32_t cylinders, std::uint32_t heads, std::uint32_t sectors, std::uint32_t bps) {
    const std::string text = "CYLS:" + std::to_string(cylinders) + ",HEADS:" + std::to_string(heads) +
                             ",SECS:" + std::to_string(sectors) + ",BPS:" + std::to_string(bps);
    Metadata m;
    m.tag = tag_gddd;
    // Bit 0 makes compute_digests include the entry in the combined SHA-1.
    m.flags = 1;
    m.data.assign(text.begin(), text.end());
    // The terminating zero is part of the data: it counts in the stored length and in the entry's
    // SHA-1.
    m.data.push_back(0);
    return m;
}

// Polynomial 0x1021, start value 0xFFFF, high bit first, no final inversion; empty input gives
// 0xFFFF.
std::uint16_t crc16(std::span<const std::uint8_t> data) {
    // Built once, on the first call. Entry b is the effect of eight shifts on a register holding b
    // in its top byte.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t crc = std::uint16_t(b << 8);
            for (int k = 0; k < 8; ++k) crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            t[b] = crc;
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) crc = std::uint16_t((crc << 8) ^ table[(crc >> 8) ^ b]);
    return crc;
}

// Whole 64-byte blocks are hashed in place; the remainder, the 0x80 mark and the 64-bit length go
// through a zeroed tail buffer.
Digest sha1(std::span<const std::uint8_t> data) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    auto block = [&](const std::uint8_t* p) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 |
                   std::uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        // Each further word mixes four earlier ones, so the first 16 must be loaded before this
        // loop.
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
            else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
            else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
            else { f = b ^ c ^ d; k = 0xCA62C1D6; }
            const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d; d = c; c = rol(b, 30); b = a; a = t;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
    };
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t i = 0; i < whole; i += 64) block(data.data() + i);
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - whole;
    if (rest) std::memcpy(tail, data.data() + whole, rest);  // an empty span may have no data pointer
    tail[rest] = 0x80;
    // The mark and the length need 9 bytes: a remainder of 55 fits in one block, while 56 spills
    // into a second.
    const std::size_t tail_bytes = rest + 9 <= 64 ? 64 : 128;
    const std::uint64_t bit_count = std::uint64_t(data.size()) * 8;
    // The bit count is big-endian in the last 8 bytes of the final block.
    for (int i = 0; i < 8; ++i) tail[tail_bytes - 1 - i] = std::uint8_t(bit_count >> (8 * i));
    for (std::size_t i = 0; i < tail_bytes; i += 64) block(tail + i);
    Digest out;
    for (int i = 0; i < 20; ++i) out[i] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::string hex(std::span<const std::uint8_t> data) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : data) { s += digits[b >> 4]; s += digits[b & 15]; }
    return s;
}

// Builds a Huffman tree and returns each symbol's depth, flattening the frequencies until the
// depth fits max_length. Symbols of frequency 0 keep length 0. The limit must leave room for a
// balanced tree of the symbols present, or the loop would not end.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& frequencies, unsigned max_length) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    std::vector<std::size_t> present;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s]) present.push_back(s);
    if (present.empty()) return lengths;
    // A tree of one leaf has depth 0, which would read as "no code", so the single symbol gets one
    // bit.
    if (present.size() == 1) {
        lengths[present[0]] = 1;
        return lengths;
    }
    std::vector<std::uint64_t> freq = frequencies;
    for (;;) {
        // Merge the two lightest nodes, ties going to the lower first symbol;
        // a leaf's depth is its count of ancestors.
        struct Node { std::uint64_t weight; std::size_t key; std::size_t parent; };
        std::vector<Node> nodes;
        using Item = std::pair<std::pair<std::uint64_t, std::size_t>, std::size_t>;  // (weight, key), node
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        // Leaves are added first, so node k is present[k]; the depth loop below relies on that.
        for (std::size_t s : present) {
            queue.push({{freq[s], s}, nodes.size()});
            nodes.push_back({freq[s], s, SIZE_MAX});
        }
        while (queue.size() > 1) {
            const Item a = queue.top(); queue.pop();
            const Item b = queue.top(); queue.pop();
            const std::size_t merged = nodes.size();
            // The merged node takes the lower key of the two, so equal weights are resolved the
            // same way on each run and the output is reproducible.
            nodes.push_back({a.first.first + b.first.first, std::min(a.first.second, b.first.second), SIZE_MAX});
            nodes[a.second].parent = merged;
            nodes[b.second].parent = merged;
            queue.push({{nodes[merged].weight, nodes[merged].key}, merged});
        }
        unsigned deepest = 0;
        for (std::size_t k = 0; k < present.size(); ++k) {
            unsigned depth = 0;
            // SIZE_MAX marks a node without a parent, so the walk stops at the root.
            for (std::size_t n = k; nodes[n].parent != SIZE_MAX; n = nodes[n].parent) ++depth;
            lengths[present[k]] = std::uint8_t(std::min(depth, 255u));
            deepest = std::max(deepest, depth);
        }
        if (deepest <= max_length) return lengths;
        // Halving evens out the weights, and the floor of 1 keeps every present symbol in the
        // tree. Frequencies 1, 1, 2, 4 give depths 3, 3, 2, 1; with a limit of 2 two halvings lead
        // to 1, 1, 1, 1 and a depth of 2 for each.
        for (std::size_t s : present) freq[s] = std::max<std::uint64_t>(1, freq[s] / 2);
    }
}

// Only lzma and flac read the options. Storage kinds without a codec, such as raw or self, throw.
Bytes compress_hunk(Store codec, std::span<const std::uint8_t> hunk, const ChdOptions& options) {
    switch (codec) {
    case Store::zlib: return deflate_raw(hunk);
    case Store::lzma: return lzma_raw(hunk, options.lzma_end_marker);
    case Store::zstd: return zstd_frame(hunk);
    case Store::flac: return flac_block(hunk, options.flac_byte_order);
    case Store::huff: return huff_block(hunk);
    default: throw std::invalid_argument("not a codec");
    }
}

void save_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a failed open as well, since writing to an unopened stream leaves it in a failed
    // state.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// --- the file ----------------------------------------------------------------------

namespace {

// One file being built, step by step: the hunks' storage plan, their stored
// blocks, the metadata chain, the map and data in their layout, the digests
// and the header.
class ChdBuilder {
public:
    // Keeps a view of the image and a reference to the options, so both must outlive the builder.
    ChdBuilder(std::span<const std::uint8_t> image, const ChdOptions& o) : image_(image), o_(o), H_(o.hunk_bytes) {
        // The zero tests come first so that the remainder is not taken by zero.
        if (o.hunk_bytes == 0 || o.unit_bytes == 0 || o.hunk_bytes % o.unit_bytes)
            throw std::invalid_argument("hunk bytes must be a non-zero multiple of unit bytes");
        if (image.empty()) throw std::invalid_argument("an image needs at least one byte");
        // Rounds up: 10000 bytes in hunks of 4096 make 3 hunks, the last one partly filled.
        const std::uint64_t count64 = (image.size() + H_ - 1) / H_;
        if (count64 >= (1ull << 32)) throw std::invalid_argument("too many hunks");
        file_.hunk_count = std::uint32_t(count64);
        count_ = file_.hunk_count;
    }

    // The order matters: blocks need the plan, the layout needs the block sizes, and the header
    // needs the offsets and digests, so it is left as zeros and patched last. The results are
    // moved out at the end, so a builder serves one call.
    ChdFile build() {
        plan_hunks();
        store_blocks();
        out_.assign(header_bytes, 0);
        if (o_.compressed_map)
            lay_out_compressed_map();
        else
            lay_out_uncompressed_map();
        file_.metadata_offset = meta_offset_;
        compute_digests();
        write_header();
        // A cut only shortens the file.
        if (o_.truncate_to && *o_.truncate_to < out_.size())
            out_.erase(out_.begin() + std::ptrdiff_t(*o_.truncate_to), out_.end());
        file_.bytes = std::move(out_);
        return std::move(file_);
    }

private:
    // Hunk i, padded with zeros past the image's end.
    Bytes hunk(std::uint32_t i) const {
        Bytes h(H_, 0);
        const std::uint64_t start = std::uint64_t(i) * H_;
        // Subtraction does not wrap, because i is below count_ and start therefore lies inside the
        // image.
        const std::uint64_t n = std::min<std::uint64_t>(H_, image_.size() - start);
        std::memcpy(h.data(), image_.data() + start, n);
        return h;
    }

    // Storage per hunk, after dedupe and zero skipping.
    void plan_hunks() {
        // A plan list shorter than the image repeats: with two plans, hunks 0, 2, 4 use the first
        // and 1, 3, 5 the second. An empty list gives each hunk the default plan.
        plans_.resize(count_);
        for (std::uint32_t i = 0; i < count_; ++i)
            plans_[i] = o_.hunks.empty() ? HunkPlan{} : o_.hunks[i % o_.hunks.size()];
        // Runs only for the compressed map, as the uncompressed one has no way to refer to another
        // hunk.
        if (o_.compressed_map && o_.dedupe) {
            std::unordered_map<std::string, std::uint32_t> first_seen;
            for (std::uint32_t i = 0; i < count_; ++i) {
                if (!is_codec(plans_[i].store) && plans_[i].store != Store::raw) continue;
                const Bytes h = hunk(i);
                // The key is the whole content, not a hash, so equal keys mean equal bytes.
                // emplace keeps the first index, so a duplicate points to an earlier hunk that is
                // itself stored, not to another reference.
                auto [it, fresh] = first_seen.emplace(std::string(h.begin(), h.end()), i);
                if (!fresh) plans_[i] = {Store::self, it->second};
            }
        }
        for (std::uint32_t i = 0; i < count_; ++i) {
            const Store s = plans_[i].store;
            if (o_.compressed_map && s == Store::absent)
                throw std::invalid_argument("absent hunks need the uncompressed map");
            if (!o_.compressed_map && s != Store::raw && s != Store::absent)
                throw std::invalid_argument("the uncompressed map holds raw or absent hunks only");
            // Zero hunks can be left out because an absent hunk reads as zeros; the padding
            // counts, so a short last hunk can qualify.
            if (!o_.compressed_map && s == Store::raw && o_.skip_zero_hunks) {
                const Bytes h = hunk(i);
                if (std::all_of(h.begin(), h.end(), [](std::uint8_t b) { return b == 0; }))
                    plans_[i].store = Store::absent;
            }
            file_.stored_as.push_back(plans_[i].store);
        }
    }

    // Stored blocks in hunk order.
    void store_blocks() {
        // Self, parent and absent hunks keep an empty block. Later steps take an empty block to
        // mean "nothing stored".
        blocks_.resize(count_);
        for (std::uint32_t i = 0; i < count_; ++i) {
            const Store s = plans_[i].store;
            if (s == Store::raw) blocks_[i] = hunk(i);
            else if (is_codec(s)) blocks_[i] = compress_hunk(s, hunk(i), o_);
        }
    }

    void damage_block(std::uint32_t i) {
        if (blocks_.at(i).empty()) throw std::invalid_argument("the damaged hunk must be stored");
        // Flips one byte in the middle and leaves the size alone, so offsets and lengths still
        // hold. The map's CRC and the digests come from the original hunk and image, which is what
        // lets a reader notice the change.
        blocks_[i][blocks_[i].size() / 2] ^= 0xFF;
    }

    // The metadata chain, its first entry at file offset `at`.
    void lay_metadata(std::uint64_t at) {
        // Without entries the metadata offset stays 0 in the header.
        if (o_.metadata.empty()) return;
        meta_offset_ = at;
        for (std::size_t k = 0; k < o_.metadata.size(); ++k) {
            const Metadata& m = o_.metadata[k];
            const std::uint64_t entry_at = at + meta_.size();
            // Each entry has a 16-byte head (4 + 1 + 3 + 8) before its data, and the last one
            // links to 0. With the first entry at 124 and 30 bytes of data, the next lies at 170.
            const std::uint64_t next = k + 1 < o_.metadata.size() ? entry_at + 16 + m.data.size() : 0;
            put_be(meta_, m.tag, 4);
            put_be(meta_, m.flags, 1);
            put_be(meta_, m.data.size(), 3);
            put_be(meta_, next, 8);
            meta_.insert(meta_.end(), m.data.begin(), m.data.end());
        }
    }

    // The largest values each map field must hold.
    struct FieldLargest {
        std::uint64_t length = 0, self = 0, parent = 0;
    };

    // The compressed map's entries, with the first-pass types (pseudo types
    // where they fit) and offsets relative to the first data block.
    std::vector<MapEntry> map_entries(FieldLargest& largest) const {
        std::vector<MapEntry> entries(count_);
        // lastself and lastparent start at 0 and must follow the same updates a reader makes, or
        // the pseudo types would resolve to other targets.
        std::uint64_t rel = 0, lastself = 0, lastparent = 0;
        // Units per hunk, as parent targets count units: hunks of 4096 with units of 512 give 8.
        const std::uint64_t uph = H_ / o_.unit_bytes;
        for (std::uint32_t i = 0; i < count_; ++i) {
            MapEntry& e = entries[i];
            const HunkPlan& p = plans_[i];
            if (is_codec(p.store) || p.store == Store::raw) {
                if (p.store == Store::raw) {
                    // A raw block is one whole hunk, so its length is left out of the bit stream
                    // and does not enter largest.length.
                    e.symbol = e.type = 4;
                } else {
                    const auto slot = std::find(slots_.begin(), slots_.end(), codec_tag(p.store));
                    if (slot == slots_.end()) throw std::invalid_argument("hunk codec not in a header slot");
                    // The type of a compressed hunk is its codec's slot number, 0 to 3, not the
                    // tag.
                    e.symbol = e.type = std::uint8_t(slot - slots_.begin());
                    largest.length = std::max<std::uint64_t>(largest.length, blocks_[i].size());
                }
                e.length = std::uint32_t(blocks_[i].size());
                e.offset = rel;
                e.relative = true;
                // Taken over the uncompressed hunk, padding included, so it checks the decoder's
                // output.
                e.crc = crc16(hunk(i));
                rel += blocks_[i].size();
            } else if (p.store == Store::self) {
                e.type = 5;
                e.offset = p.target;
                // 9 repeats the last self target and 10 adds one to it. Targets 3, 4, 4 give 5
                // with an explicit 3, then 10, then 9.
                if (o_.pseudo_types && p.target == lastself) e.symbol = 9;
                else if (o_.pseudo_types && p.target == lastself + 1) e.symbol = 10;
                else { e.symbol = 5; largest.self = std::max(largest.self, p.target); }
                lastself = p.target;
            } else {
                e.type = 6;
                e.offset = p.target;
                // 11 means the same position in the parent, 12 the last parent target and 13 one
                // hunk further; the first match wins.
                if (o_.pseudo_types && p.target == i * uph) e.symbol = 11;
                else if (o_.pseudo_types && p.target == lastparent) e.symbol = 12;
                else if (o_.pseudo_types && p.target == lastparent + uph) e.symbol = 13;
                else { e.symbol = 6; largest.parent = std::max(largest.parent, p.target); }
                // Updated after pseudo types too, since they also set the target that the next
                // hunk is compared with.
                lastparent = p.target;
            }
        }
        if (o_.wrong_crc_hunk) {
            MapEntry& e = entries.at(*o_.wrong_crc_hunk);
            if (e.type > 4) throw std::invalid_argument("only stored hunks carry a CRC");
            e.crc ^= 0xA5A5;
        }
        return entries;
    }

    // The map's bit stream: the Huffman code lengths, the run-length coded
    // types, then each entry's fields at the given widths.
    Bytes map_stream(const std::vector<MapEntry>& entries, unsigned length_bits, unsigned self_bits,
                     unsigned parent_bits) const {
        std::vector<unsigned> types;
        for (const MapEntry& e : entries) types.push_back(e.symbol);
        const std::vector<unsigned> symbols = run_length_types(types);
        std::array<std::uint8_t, 16> lengths{};
        // Supplied lengths replace the computed ones without a fit to the symbols in use;
        // put_symbol throws if one of those has no code.
        if (o_.map_code_lengths) {
            lengths = *o_.map_code_lengths;
        } else {
            std::vector<std::uint64_t> freq(16, 0);
            // Counts the run operands along with the types, because all of them need a code.
            for (unsigned s : symbols) ++freq[s];
            const auto built = huffman_lengths(freq, 8);
            std::copy(built.begin(), built.end(), lengths.begin());
        }
        const std::vector<Code> codes = canonical_codes({lengths.begin(), lengths.end()}, 8);

        BitWriter bits;
        put_map_lengths(bits, lengths);
        for (unsigned s : symbols) put_symbol(bits, codes, s);
        // The symbol, not the type, selects the fields, so pseudo types 9 to 13 write nothing.
        // Data offsets are left out as well: they are the running sum of the preceding block
        // lengths.
        for (const MapEntry& e : entries) {
            if (e.symbol <= 3) { bits.put(e.length, length_bits); bits.put(e.crc, 16); }
            else if (e.symbol == 4) bits.put(e.crc, 16);
            else if (e.symbol == 5) bits.put(e.offset, self_bits);
            else if (e.symbol == 6) bits.put(e.offset, parent_bits);
        }
        return bits.take();
    }

    // Header, metadata, then the map and the data blocks in the chosen
    // order; notes the decoded map the reader must arrive at.
    void lay_out_compressed_map() {
        // Set only for the compressed map; otherwise the header's four codec slots stay 0.
        slots_ = o_.codecs;
        if (slots_[0] == 0) throw std::invalid_argument("the compressed map needs a codec in slot 0");
        lay_metadata(header_bytes);

        FieldLargest largest;
        const std::vector<MapEntry> entries = map_entries(largest);
        if (o_.corrupt_data_hunk) damage_block(*o_.corrupt_data_hunk);

        // Uses the chosen width, or else the narrowest that fits: a largest length of 3000 needs
        // 12 bits. A wider choice is accepted up to the limit, a narrower one throws because it
        // would cut off values.
        auto width = [](std::optional<std::uint8_t> chosen, std::uint64_t value, unsigned limit) {
            const unsigned need = bits_for(value);
            const unsigned w = chosen ? *chosen : need;
            if (w < need || w > limit) throw std::invalid_argument("map field width does not fit");
            return w;
        };
        const unsigned length_bits = width(o_.length_bits, largest.length, 24);
        const unsigned self_bits = width(o_.self_bits, largest.self, 32);
        const unsigned parent_bits = width(o_.parent_bits, largest.parent, 48);
        const Bytes stream = map_stream(entries, length_bits, self_bits, parent_bits);

        // Metadata follows the header in both orders, so only the map and the data change places.
        const std::uint64_t after_meta = header_bytes + meta_.size();
        const std::uint64_t map_size = map_header_bytes + stream.size();
        std::uint64_t data_size = 0;
        for (const Bytes& b : blocks_) data_size += b.size();
        file_.first_data_offset = o_.map_before_data ? after_meta + map_size : after_meta;
        file_.map_offset = o_.map_before_data ? after_meta : after_meta + data_size;

        // Each decoded entry is 12 bytes: type, 3 of length, 6 of offset and 2 of CRC. Offsets of
        // stored hunks become absolute here, which is why first_data_offset has to be set before.
        for (const MapEntry& e : entries) {
            put_be(file_.decoded_map, e.type, 1);
            put_be(file_.decoded_map, e.length, 3);
            put_be(file_.decoded_map, e.relative ? file_.first_data_offset + e.offset : e.offset, 6);
            put_be(file_.decoded_map, e.crc, 2);
        }
        // Covers the decoded entries, not the bit stream, so a reader can test it only after
        // expanding the map.
        std::uint16_t map_crc = crc16(file_.decoded_map);
        if (o_.wrong_map_crc) map_crc ^= 0x0101;

        Bytes map;
        // These fields must add up to map_header_bytes, and the stream's length does not include
        // them.
        put_be(map, stream.size(), 4);
        put_be(map, file_.first_data_offset, 6);
        put_be(map, map_crc, 2);
        put_be(map, length_bits, 1);
        put_be(map, self_bits, 1);
        put_be(map, parent_bits, 1);
        put_be(map, 0, 1);
        map.insert(map.end(), stream.begin(), stream.end());

        out_.insert(out_.end(), meta_.begin(), meta_.end());
        // The order here must agree with the offsets computed above from the same option.
        if (o_.map_before_data) out_.insert(out_.end(), map.begin(), map.end());
        for (const Bytes& b : blocks_) out_.insert(out_.end(), b.begin(), b.end());
        if (!o_.map_before_data) out_.insert(out_.end(), map.begin(), map.end());
    }

    // Header, the map of block numbers, metadata, then the blocks from the
    // first hunk boundary on.
    void lay_out_uncompressed_map() {
        if (o_.wrong_crc_hunk || o_.wrong_map_crc) throw std::invalid_argument("the uncompressed map has no CRCs");
        if (o_.corrupt_data_hunk) damage_block(*o_.corrupt_data_hunk);
        file_.map_offset = header_bytes;
        lay_metadata(header_bytes + 4ull * count_);
        // Rounds up to a hunk boundary, because the map stores block numbers instead of byte
        // offsets. With 3 hunks of 4096 and no metadata, 124 + 12 = 136 rounds up to 4096, so the
        // first block number is 1.
        const std::uint64_t data_start = (header_bytes + 4ull * count_ + meta_.size() + H_ - 1) / H_ * H_;
        Bytes map;
        std::uint64_t block_number = data_start / H_;
        for (std::uint32_t i = 0; i < count_; ++i) {
            // 0 marks an absent hunk. It cannot clash with a real block, since the header alone
            // pushes the data to block 1 or later.
            if (blocks_[i].empty()) {
                put_be(map, 0, 4);
            } else {
                if (block_number >= (1ull << 32)) throw std::invalid_argument("block number past 32 bits");
                // Advances only for stored hunks; each of their blocks is exactly one hunk long,
                // so consecutive numbers match the order in which the blocks are appended.
                put_be(map, block_number++, 4);
            }
        }
        out_.insert(out_.end(), map.begin(), map.end());
        out_.insert(out_.end(), meta_.begin(), meta_.end());
        // Fills the gap up to the boundary with zeros; data_start is at least the current size, so
        // nothing is cut.
        out_.resize(data_start, 0);
        for (const Bytes& b : blocks_) out_.insert(out_.end(), b.begin(), b.end());
    }

    // The raw SHA-1 of the logical bytes, and the combined SHA-1 over it and
    // the sorted tag + data SHA-1 records of the flagged metadata.
    void compute_digests() {
        // Covers the image at its own length, without the padding of the last hunk.
        file_.raw_sha1 = sha1(image_);
        // Each record is the tag (big-endian) and the SHA-1: 24 bytes.
        std::vector<std::array<std::uint8_t, 24>> records;
        for (const Metadata& m : o_.metadata) {
            if (!(m.flags & 1)) continue;
            std::array<std::uint8_t, 24> r{};
            for (unsigned i = 0; i < 4; ++i) r[i] = std::uint8_t(std::uint32_t(m.tag) >> (8 * (3 - i)));
            const Digest d = sha1(m.data);
            std::copy(d.begin(), d.end(), r.begin() + 4);
            records.push_back(r);
        }
        // Sorting makes the combined digest independent of the order of the metadata chain.
        std::sort(records.begin(), records.end());
        // The raw digest comes first, so even without flagged metadata the combined SHA-1 is a
        // hash of those 20 bytes and differs from the raw one.
        Bytes combined(file_.raw_sha1.begin(), file_.raw_sha1.end());
        for (const auto& r : records) combined.insert(combined.end(), r.begin(), r.end());
        file_.sha1 = sha1(combined);
    }

    // Patches the zeroed header at fixed offsets, so out_ must already hold at least header_bytes,
    // and the map offset and both digests must be final.
    void write_header() {
        std::memcpy(out_.data(), "MComprHD", 8);
        set_be(out_, 8, header_bytes, 4);
        set_be(out_, 12, o_.version, 4);
        for (int k = 0; k < 4; ++k) set_be(out_, 16 + 4 * k, slots_[std::size_t(k)], 4);
        // The logical size is that of the image, which lets a reader drop the padding of the last
        // hunk.
        set_be(out_, 32, image_.size(), 8);
        set_be(out_, 40, file_.map_offset, 8);
        set_be(out_, 48, meta_offset_, 8);
        set_be(out_, 56, H_, 4);
        set_be(out_, 60, o_.unit_bytes, 4);
        // The three digests fill the end of the header: raw at 64, combined at 84, parent at 104.
        std::copy(file_.raw_sha1.begin(), file_.raw_sha1.end(), out_.begin() + 64);
        std::copy(file_.sha1.begin(), file_.sha1.end(), out_.begin() + 84);
        std::copy(o_.parent_sha1.begin(), o_.parent_sha1.end(), out_.begin() + 104);
    }

    std::span<const std::uint8_t> image_;
    const ChdOptions& o_;
    const std::uint32_t H_;
    std::uint32_t count_ = 0;
    ChdFile file_;
    std::vector<HunkPlan> plans_;
    std::vector<Bytes> blocks_;
    Bytes meta_;
    // 0 means that there is no metadata.
    std::uint64_t meta_offset_ = 0;
    Bytes out_;
    std::array<std::uint32_t, 4> slots_{};
};

}  // namespace

ChdFile build_chd(std::span<const std::uint8_t> image, const ChdOptions& o) { return ChdBuilder(image, o).build(); }

}  // namespace qel::chd_test

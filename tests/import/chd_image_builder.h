// Test fixture: writes CHD version 5 hard-disk images (compressed map with
// runs, the five codecs, raw and self-referencing hunks; or the uncompressed
// map) from the format's rules, with encoders of its own where the format has
// its own codec, and the libraries' encoders for the others.
#pragma once

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/import/digest.h"

namespace qel::import_test::chd_fixture {

using Bytes = std::vector<std::uint8_t>;

// Takes a four-character literal with its NUL; any other length does not compile. The cast to an
// unsigned byte keeps a negative char from spreading ones over the higher bits. "GDDD" gives
// 0x47444444.
constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// CRC-16/IBM-3740, bit by bit as the format describes it.
inline std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        // The byte enters at the top of the 16-bit register, so bits are taken most significant
        // first. There is no final inversion, so empty input returns the start value 0xFFFF.
        crc ^= std::uint32_t(p[i]) << 8;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return std::uint16_t(crc);
}
inline std::uint16_t crc16(const Bytes& b) { return crc16(b.data(), b.size()); }

// Appends the low `bytes` bytes of v, highest first, and silently drops anything above them:
// put_be(out, 124, 4) adds 00 00 00 7c.
inline void put_be(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Overwrites bytes that must already exist; it does not grow the buffer. Used to fill in offsets
// that are known only after later parts are written.
inline void set_be(Bytes& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

// The digest class is read here through its hex text, so each pair of digits is turned back into
// one of the 20 raw bytes that the header and the combined digest need.
inline Bytes sha1_bytes(const std::uint8_t* p, std::size_t n) {
    qel::import::Sha1 s;
    s.update(p, n);
    const std::string hex = s.hex();
    Bytes out;
    for (int i = 0; i < 20; ++i) out.push_back(std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16)));
    return out;
}

inline std::string sha1_hex(const std::uint8_t* p, std::size_t n) {
    qel::import::Sha1 s;
    s.update(p, n);
    return s.hex();
}

// MSB-first bit writer.
class BitWriter {
public:
    // Appends the low `bits` bits of the value, highest first: put(5, 3) on an empty writer leaves
    // 0xA0. A width of 0 writes nothing, which the map relies on for empty fields. A new byte
    // starts as zero, so unused bits at the end are zero padding.
    void put(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (n_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= std::uint8_t(0x80 >> (n_ % 8));
            ++n_;
        }
    }
    const Bytes& bytes() const { return bytes_; }
    // Counts the bits put so far, without the padding of the last byte.
    std::uint64_t bits() const { return n_; }

private:
    Bytes bytes_;
    std::uint64_t n_ = 0;
};

// Codes of a canonical set where the longest codes are numerically smallest.
inline std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& len, unsigned max_len) {
    std::vector<std::uint32_t> count(max_len + 1, 0), first(max_len + 1, 0), codes(len.size(), 0);
    for (auto l : len)
        if (l) ++count[l];
    std::uint32_t next = 0;
    // Works from the longest length down: the codes used at one length, halved, are the prefixes
    // taken at the next shorter one. For lengths {1, 2, 2} the two-bit codes are 00 and 01, then
    // (0 + 2) / 2 = 1 is the one-bit code.
    for (unsigned l = max_len; l >= 1; --l) {
        first[l] = next;
        next = (next + count[l]) / 2;
    }
    for (std::size_t s = 0; s < len.size(); ++s)
        if (len[s]) codes[s] = first[len[s]]++;
    return codes;
}

// Huffman code lengths from frequencies, limited to `max_len` by flattening.
inline std::vector<std::uint8_t> huffman_lengths(std::vector<std::uint64_t> freq, unsigned max_len) {
    const std::size_t n = freq.size();
    for (;;) {
        std::vector<std::uint8_t> len(n, 0);
        using Node = std::pair<std::uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        std::vector<int> parent;
        for (std::size_t s = 0; s < n; ++s)
            if (freq[s]) {
                // A node's id is its index in `parent`. Leaves get the first ids in symbol order,
                // and `leaf_of` below is filled in the same order, so leaf k belongs to symbol
                // leaf_of[k]. Equal frequencies are ordered by id, which makes the result
                // repeatable.
                q.push({freq[s], int(parent.size())});
                parent.push_back(-1);
            }
        std::vector<int> leaf_of;
        for (std::size_t s = 0; s < n; ++s)
            if (freq[s]) leaf_of.push_back(int(s));
        // A single leaf is its own root, so its depth would be 0 and its symbol would look unused.
        if (leaf_of.size() == 1) {
            len[leaf_of[0]] = 1;
            return len;
        }
        while (q.size() > 1) {
            auto a = q.top(); q.pop();
            auto b = q.top(); q.pop();
            const int id = int(parent.size());
            parent.push_back(-1);
            parent[a.second] = id;
            parent[b.second] = id;
            q.push({a.first + b.first, id});
        }
        bool ok = true;
        for (std::size_t k = 0; k < leaf_of.size(); ++k) {
            unsigned d = 0;
            // The walk ends at the root, the one node without a parent; the number of steps is the
            // code length.
            for (int p = int(k); parent[p] != -1; p = parent[p]) ++d;
            if (d > max_len) ok = false;
            len[leaf_of[k]] = std::uint8_t(d);
        }
        if (ok) return len;
        // Halving narrows the gaps between frequencies, and rounding up keeps a used symbol from
        // becoming 0 and losing its code. With a limit of 4, the weights 1, 1, 2, 3, 5, 8 first
        // give depth 5; halved to 1, 1, 1, 2, 3, 4 they give depth 3.
        for (auto& f : freq)
            if (f) f = (f + 1) / 2;
    }
}

// The format's huff codec: small code (lengths 4 and 5, complete), byte
// lengths sent one by one (runs for repeated zeros), then the data.
inline Bytes huff_encode(const Bytes& data) {
    std::vector<std::uint64_t> freq(256, 0);
    for (auto b : data) ++freq[b];
    const auto len = huffman_lengths(freq, 16);
    const auto codes = canonical_codes(len, 16);
    std::vector<std::uint8_t> small_len(24);
    // Eight codes of 4 bits and sixteen of 5 fill the code space exactly: 8/16 + 16/32 = 1. The
    // lengths do not depend on the data, which costs a few bits but needs no second frequency
    // count.
    for (int i = 0; i < 24; ++i) small_len[i] = i < 8 ? 4 : 5;
    const auto small = canonical_codes(small_len, 6);
    BitWriter w;
    w.put(small_len[0], 3);
    w.put(0, 3);  // nothing skipped: entries from 1 on follow
    for (int i = 1; i < 24; ++i) w.put(small_len[i], 3);
    // A run repeats the length sent last. At index 0 nothing has been sent, so the condition below
    // makes the first length go out as itself.
    std::uint8_t last = 0;
    for (int i = 0; i < 256;) {
        int run = 0;
        while (i + run < 256 && len[i + run] == last) ++run;
        // Small symbol 0 announces a run and a three-bit count: 0 to 6 stand for 2 to 8 repeats,
        // and 7 says that eight more bits hold the count minus 9. A run of 63 is sent as 7, then
        // 54. The longest is 9 + 255 = 264; what is left over becomes another run on the next
        // pass.
        if (run >= 2 && i > 0) {
            const int take = std::min(run, 264);
            w.put(small[0], small_len[0]);
            if (take <= 8) w.put(take - 2, 3);
            else w.put(7, 3), w.put(take - 9, 8);
            i += take;
            continue;
        }
        // Symbol 0 is taken by runs, so length n is sent as symbol n + 1. The largest, 16, becomes
        // 17 and stays inside the 24 symbols.
        const unsigned s = len[i] + 1u;
        w.put(small[s], small_len[s]);
        last = len[i];
        ++i;
    }
    for (auto b : data) w.put(codes[b], len[b]);
    return w.bytes();
}

// Smallest size of the form 2^n or 3 x 2^n that holds the hunk, from 4096 up: 5000 gives 6144 and
// 19584 gives 24576.
inline std::uint32_t lzma_dict(std::uint32_t hunk) {
    for (unsigned i = 11; i <= 30; ++i) {
        if ((2u << i) >= hunk) return 2u << i;
        if ((3u << i) >= hunk) return 3u << i;
    }
    return 1u << 26;
}

// Bare LZMA1; `end_marker` uses the plain LZMA1 filter, which appends one.
inline Bytes lzma_encode(const Bytes& data, bool end_marker = false, std::uint32_t preset = 6) {
    lzma_options_lzma opt{};
    // The preset fills in all options, its own dictionary size among them, so the values the
    // format fixes have to be set after it. The stored block carries none of them, and a decoder
    // must assume the same ones.
    lzma_lzma_preset(&opt, preset);
    opt.dict_size = lzma_dict(std::uint32_t(data.size()));
    opt.lc = 3, opt.lp = 0, opt.pb = 2;
    lzma_filter f[2] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, f) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
    Bytes out(data.size() + data.size() / 2 + 1024);
    s.next_in = data.data(), s.avail_in = data.size();
    s.next_out = out.data(), s.avail_out = out.size();
    // There is a single call, so the output buffer has to take the whole stream; running out of
    // room shows up as a result other than the end of the stream and throws.
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

inline Bytes zlib_encode(const Bytes& data, int level = 6) {
    z_stream z{};
    // The negative window size leaves out the zlib header and checksum. The bound below is asked
    // after this, for these settings, so that one deflate call can finish.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data()), z.avail_in = uInt(data.size());
    z.next_out = out.data(), z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline Bytes zstd_encode(const Bytes& data, int level = 3) {
    Bytes out(ZSTD_compressBound(data.size()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    // An error comes back as a size, so it has to be tested before it is used to resize the
    // buffer.
    if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
    out.resize(n);
    return out;
}

// FLAC frames of the hunk read as 16-bit stereo in the marker's byte order,
// with everything before the first frame stripped and the marker in front.
inline Bytes flac_encode(const Bytes& data, char marker = 'L') {
    // Samples per channel, at 4 bytes for a stereo pair, halved until at most 2048: 4096 bytes
    // give 1024, and 19584 give 4896, 2448, then 1224. The hunk length must be a multiple of 4,
    // since only whole pairs are encoded.
    unsigned block = unsigned(data.size() / 4);
    while (block > 2048) block /= 2;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_blocksize(e, block);
    FLAC__stream_encoder_set_compression_level(e, 5);
    FLAC__stream_encoder_set_total_samples_estimate(e, data.size() / 4);
    Bytes stream;
    // Called by the encoder up to and including the finish call, so the stream is complete only
    // after that. It captures nothing, which lets it pass as a plain C callback; the buffer comes
    // in through `client`.
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                    void* client) {
        auto* s = static_cast<Bytes*>(client);
        s->insert(s->end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &stream) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("FLAC init");
    std::vector<FLAC__int32> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t a = data[2 * i], b = data[2 * i + 1];
        // The 16-bit cast restores the sign: bytes 00 80 with marker 'L' form 0x8000 and become
        // -32768.
        samples[i] = std::int16_t(marker == 'L' ? (a | b << 8) : (a << 8 | b));
    }
    FLAC__stream_encoder_process_interleaved(e, samples.data(), unsigned(data.size() / 4));
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    // Skips the 4-byte signature and then one metadata block after another. Each has a 4-byte
    // header, whose top bit marks the last block and whose other three bytes give the length, so
    // `at` ends on the first frame.
    std::size_t at = 4;
    for (bool last = false; !last;) {
        last = stream[at] & 0x80;
        at += 4 + (std::size_t(stream[at + 1]) << 16 | std::size_t(stream[at + 2]) << 8 | stream[at + 3]);
    }
    Bytes out(1 + (stream.size() - at));
    out[0] = std::uint8_t(marker);
    std::copy(stream.begin() + std::ptrdiff_t(at), stream.end(), out.begin() + 1);
    return out;
}

// Picks the encoder by tag, with its default settings. An empty slot has tag 0 and throws like any
// unknown codec.
inline Bytes encode(std::uint32_t codec, const Bytes& data) {
    if (codec == tag("zlib")) return zlib_encode(data);
    if (codec == tag("lzma")) return lzma_encode(data);
    if (codec == tag("zstd")) return zstd_encode(data);
    if (codec == tag("flac")) return flac_encode(data);
    if (codec == tag("huff")) return huff_encode(data);
    throw std::runtime_error("no encoder");
}

// A compressed (or, with no codecs, uncompressed) hard-disk image.
class ChdBuilder {
public:
    std::uint32_t hunk_bytes = 4096;
    std::uint32_t unit_bytes = 512;
    std::uint64_t logical_bytes = 0;  // 0: hunk count x hunk bytes
    // Slot 0 alone decides the map form: when it is zero, build() writes the uncompressed map and
    // stores all four slots as zero.
    std::array<std::uint32_t, 4> compressors{tag("lzma"), tag("zlib"), tag("huff"), tag("flac")};
    std::string gddd;  // empty: "CYLS:<n>,HEADS:1,SECS:1,BPS:<unit>" for n units
    bool use_runs = true;

    // Stores the hunk with codec slot `slot`.
    void add_codec(int slot, Bytes hunk, Bytes block = {}) {
        // Short hunks are padded with zeros and long ones cut. A block passed by the caller is
        // stored as it is, while the CRC and digests still come from the hunk, so the two can be
        // made to disagree.
        hunk.resize(hunk_bytes, 0);
        if (block.empty()) block = encode(compressors[std::size_t(slot)], hunk);
        hunks_.push_back({std::uint8_t(slot), std::move(hunk), std::move(block), 0});
    }
    void add_raw(Bytes hunk) {
        hunk.resize(hunk_bytes, 0);
        // The content is kept as the block too, so the map builder can append raw and compressed
        // hunks in the same way.
        hunks_.push_back({4, hunk, hunk, 0});
    }
    // The target must have been added before; otherwise at() throws. Its content is copied so that
    // image() and the digests cover this hunk, while the block stays empty.
    void add_self(std::uint32_t target) { hunks_.push_back({5, hunks_.at(target).data, {}, target}); }
    // Uncompressed map only: a hunk left out (all zero).
    void add_zero() { hunks_.push_back({17, Bytes(hunk_bytes, 0), {}, 0}); }

    std::size_t hunk_count() const { return hunks_.size(); }
    // The logical image.
    Bytes image() const {
        Bytes all;
        for (const auto& h : hunks_) all.insert(all.end(), h.data.begin(), h.data.end());
        // Cuts the last hunk's padding when `logical_bytes` is set: two hunks of 4096 with a
        // logical size of 6000 give 6000 bytes. The raw digest is taken over this result.
        all.resize(logical());
        return all;
    }
    // File offsets of the stored blocks after build(), per hunk (0 = none).
    std::vector<std::uint64_t> block_offset;
    std::uint64_t map_offset = 0;

    // Digests come first because the header holds them, then header, metadata, and data and map in
    // the order of the chosen form. The map offset is filled in by the form's own builder.
    Bytes build() {
        const std::uint64_t size = logical();
        const Bytes img = image();
        std::string geometry = gddd;
        if (geometry.empty())
            geometry = "CYLS:" + std::to_string((size + unit_bytes - 1) / unit_bytes) + ",HEADS:1,SECS:1,BPS:" + std::to_string(unit_bytes);
        Bytes meta_data(geometry.begin(), geometry.end());
        // The closing NUL is part of the entry: it counts in the stored length and in the digest.
        meta_data.push_back(0);
        const Bytes raw_sha = sha1_bytes(img.data(), img.size());
        // The combined digest is the SHA-1 of the raw digest followed by the metadata tag and the
        // digest of the metadata data. A change of geometry therefore changes it even when the
        // image is the same.
        Bytes combined_in = raw_sha;
        combined_in.insert(combined_in.end(), {'G', 'D', 'D', 'D'});
        const Bytes meta_sha = sha1_bytes(meta_data.data(), meta_data.size());
        combined_in.insert(combined_in.end(), meta_sha.begin(), meta_sha.end());
        const Bytes combined = sha1_bytes(combined_in.data(), combined_in.size());

        Bytes f;
        f.insert(f.end(), {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'});
        put_be(f, 124, 4);
        put_be(f, 5, 4);
        const bool compressed = compressors[0] != 0;
        for (auto c : compressors) put_be(f, compressed ? c : 0, 4);
        put_be(f, size, 8);
        put_be(f, 0, 8);  // map offset, set below
        // The metadata entry starts right after the 124-byte header.
        put_be(f, 124, 8);
        put_be(f, hunk_bytes, 4);
        put_be(f, unit_bytes, 4);
        f.insert(f.end(), raw_sha.begin(), raw_sha.end());
        f.insert(f.end(), combined.begin(), combined.end());
        // 64 bytes of fields and two 20-byte digests come to 104; the last 20, the parent's
        // digest, stay zero because these images have no parent.
        f.resize(124, 0);
        // The flag 1 includes the entry in the combined digest. It is followed by a three-byte
        // length, and the zero next-offset marks the last entry.
        f.insert(f.end(), {'G', 'D', 'D', 'D', 0x01});
        put_be(f, meta_data.size(), 3);
        put_be(f, 0, 8);
        f.insert(f.end(), meta_data.begin(), meta_data.end());
        block_offset.assign(hunks_.size(), 0);
        if (compressed) build_compressed(f);
        else build_uncompressed(f);
        return f;
    }

private:
    struct Hunk {
        // 0 to 3 are codec slots, 4 is raw and 5 a self reference, as in the map; 17 is the
        // builder's own mark for a hunk left out.
        std::uint8_t type;
        Bytes data;
        Bytes block;
        std::uint32_t target;
    };

    std::uint64_t logical() const { return logical_bytes ? logical_bytes : std::uint64_t(hunks_.size()) * hunk_bytes; }

    // Bits needed to hold v: 0 needs none, 1 needs one, 70 needs seven.
    static unsigned bits_for(std::uint64_t v) {
        unsigned b = 0;
        while (v >> b) ++b;
        return b;
    }

    // Goes over the hunks three times: to append the blocks and find the field widths, to write
    // all types, and to write the fields. The map keeps types and fields apart, and the widths
    // must be known before the first field.
    void build_compressed(Bytes& f) {
        const std::uint64_t first = f.size();
        std::uint64_t max_len = 0, max_target = 0;
        for (std::size_t i = 0; i < hunks_.size(); ++i) {
            const Hunk& h = hunks_[i];
            if (h.type <= 4) {
                block_offset[i] = f.size();
                f.insert(f.end(), h.block.begin(), h.block.end());
                if (h.type < 4) max_len = std::max<std::uint64_t>(max_len, h.block.size());
            }
            if (h.type == 5) max_target = std::max<std::uint64_t>(max_target, h.target);
        }
        const unsigned length_bits = bits_for(max_len), self_bits = bits_for(max_target);
        BitWriter w;
        // Sixteen codes of 4 bits fill the code space, so the canonical code of each symbol is its
        // own number and the types below can be written directly.
        for (int s = 0; s < 16; ++s) w.put(4, 4);  // every symbol 4 bits: code = symbol
        for (std::size_t i = 0; i < hunks_.size();) {
            const std::uint8_t t = hunks_[i].type;
            w.put(t, 4);
            // Counts the repeats after the first hunk of a type. Three to 18 go out as symbol 7
            // and one nibble, 19 to 274 as symbol 8 and two: 40 repeats give 40 - 19 = 21, nibbles
            // 1 and 5. Fewer than three are written out one by one.
            std::size_t run = 0;
            while (use_runs && i + 1 + run < hunks_.size() && hunks_[i + 1 + run].type == t && run < 274) ++run;
            if (run >= 19) {
                w.put(8, 4), w.put((run - 19) >> 4, 4), w.put((run - 19) & 15, 4);
            } else if (run >= 3) {
                w.put(7, 4), w.put(run - 3, 4);
            } else {
                run = 0;
            }
            i += 1 + run;
        }
        // The expanded map, 12 bytes per hunk. It is not stored; the header carries its CRC, so a
        // reader has to rebuild exactly these bytes.
        Bytes table;
        // Offsets are not stored but follow from adding up the lengths, so this pass must count
        // the same blocks in the same order as the first one.
        std::uint64_t cur = first;
        for (const Hunk& h : hunks_) {
            const std::uint16_t crc = crc16(h.data);
            if (h.type < 4) {
                w.put(h.block.size(), length_bits);
                w.put(crc, 16);
                table.push_back(h.type), put_be(table, h.block.size(), 3), put_be(table, cur, 6), put_be(table, crc, 2);
                cur += h.block.size();
            } else if (h.type == 4) {
                // A raw hunk has no length field, because its length is always the hunk size.
                w.put(crc, 16);
                table.push_back(4), put_be(table, hunk_bytes, 3), put_be(table, cur, 6), put_be(table, crc, 2);
                cur += hunk_bytes;
            } else {
                // If all references point to hunk 0 the field is zero bits wide and nothing is
                // written. The expanded entry holds the hunk number where others hold a file
                // offset.
                w.put(h.target, self_bits);
                table.push_back(5), put_be(table, 0, 3), put_be(table, h.target, 6), put_be(table, 0, 2);
            }
        }
        map_offset = f.size();
        // The map comes last, so the header field at 8 + 4 + 4 + 16 + 8 = 40 is filled in now.
        set_be(f, 40, map_offset, 8);
        put_be(f, w.bytes().size(), 4);
        put_be(f, first, 6);
        put_be(f, crc16(table), 2);
        f.push_back(std::uint8_t(length_bits));
        f.push_back(std::uint8_t(self_bits));
        // Parent references are never written, so their width is 0. One more zero byte completes
        // the 16-byte map header.
        f.push_back(0);
        f.push_back(0);
        f.insert(f.end(), w.bytes().begin(), w.bytes().end());
    }

    // Writes an array of 4-byte entries and then the hunks. It stores the padded content of each
    // hunk, not its compressed block.
    void build_uncompressed(Bytes& f) {
        map_offset = f.size();
        set_be(f, 40, map_offset, 8);
        const std::size_t map_at = f.size();
        f.resize(f.size() + 4 * hunks_.size(), 0);
        // Entries count in whole hunks, so the first block has to start on a multiple of the hunk
        // size: an end at 200 moves up to 4096 for hunks of 4096. All blocks are one hunk long,
        // which keeps the later ones aligned.
        f.resize((f.size() + hunk_bytes - 1) / hunk_bytes * hunk_bytes, 0);
        for (std::size_t i = 0; i < hunks_.size(); ++i) {
            // The entry stays 0, meaning nothing is stored. No real block can have that number, as
            // the header lies in the first hunk of the file.
            if (hunks_[i].type == 17) continue;
            block_offset[i] = f.size();
            set_be(f, map_at + 4 * i, f.size() / hunk_bytes, 4);
            f.insert(f.end(), hunks_[i].data.begin(), hunks_[i].data.end());
        }
    }

    std::vector<Hunk> hunks_;
};

// Disk-like hunk contents: text, counters, sparse binary, noise, and 16-bit
// waves (which FLAC likes), chosen by `kind`.
inline Bytes sample_hunk(std::uint32_t size, unsigned kind, std::uint64_t seed) {
    Bytes b(size);
    // The added 1 gives seed 0 a non-zero start; the generator below would never leave a state of
    // zero. The same size, kind and seed repeat the same bytes.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    auto rnd = [&x] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    static const char words[] = "the quick brown fox jumps over the lazy dog ASHKEEP tolvane realm portal ";
    for (std::uint32_t i = 0; i < size; ++i) {
        switch (kind % 5) {
            case 0: b[i] = std::uint8_t(words[(i + seed * 7) % (sizeof words - 1)]); if (rnd() % 29 == 0) b[i] = std::uint8_t(rnd()); break;
            // Successive 32-bit counters, low byte first, starting at the seed.
            case 1: b[i] = std::uint8_t((i / 4 + seed) >> ((i % 4) * 8)); break;
            case 2: b[i] = (rnd() % 9 == 0) ? std::uint8_t(rnd() % 16) : 0; break;
            case 3: b[i] = std::uint8_t(rnd()); break;
            default: {
                // Dividing by 4 lets both channels of a stereo pair follow the same wave. The peak
                // of 9000 plus at most 63 of noise stays well inside 16 bits; even positions take
                // the low byte, odd ones the high byte.
                const int s = int(9000 * std::sin(double(i / 4) * 0.05 + double(seed))) + int(rnd() % 64);
                b[i] = std::uint8_t((i % 2) ? s >> 8 : s);
            }
        }
    }
    return b;
}

}  // namespace qel::import_test::chd_fixture

// Checks of the CHD test writer on its own: the check values and worked
// example files of the CHD format description, and its codec blocks decoded
// by the codec libraries.
#include "tests/import/chd/chd_writer.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <string_view>

namespace qel::chd_test {
namespace {

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes lower-case hex digits and skips everything else. Bytes are formed by counting digits, not
// by spacing, so the listing lines below can join without a space: "05" followed by "6c" still
// gives two bytes. An odd last digit is dropped.
Bytes hex_bytes(std::string_view s) {
    Bytes out;
    int nibbles = 0;
    std::uint8_t b = 0;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        b = std::uint8_t(b << 4 | v);
        if (++nibbles % 2 == 0) out.push_back(b);
    }
    return out;
}

// The three 512-byte hunks of the worked examples.
Bytes pattern_41() {
    Bytes h;
    for (int i = 0; i < 64; ++i) h.insert(h.end(), {0x41, 0x41, 0x41, 0x41, 0, 0, 0, 0});
    return h;
}
// The byte cast wraps at 256, so ramp(512) is the sequence 0 to 255 twice.
Bytes ramp(std::size_t n) {
    Bytes h(n);
    for (std::size_t i = 0; i < n; ++i) h[i] = std::uint8_t(i);
    return h;
}

TEST(ChdWriterChecksums, Crc16AndSha1MatchTheirCheckValues) {
    EXPECT_EQ(crc16(text_bytes("123456789")), 0x29B1);
    EXPECT_EQ(crc16(Bytes(512, 0)), 0x1634);
    EXPECT_EQ(crc16(ramp(512)), 0x56EE);
    EXPECT_EQ(crc16(pattern_41()), 0xC571);

    EXPECT_EQ(hex(sha1({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1(text_bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes leave no room for the padding and the length in one 64-byte SHA-1 block, so
    // this input covers the step into a second block.
    EXPECT_EQ(hex(sha1(text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(sha1(Bytes(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // The GDDD data of the worked example.
    EXPECT_EQ(hex(sha1(gddd(1, 1, 3, 512).data)), "2d6a68543ad27b2fd8573bc08614ef0891a7b1da");
}

TEST(ChdWriterHuffman, LengthsStayWithinTheLimitAndFormACompleteCode) {
    // Fibonacci weights 1, 1, 2, 3, 5 and so on give the deepest possible Huffman tree: 24 symbols
    // would need codes of up to 23 bits. All three limits below therefore force the lengths to be
    // cut.
    std::vector<std::uint64_t> fib(24, 0);
    std::uint64_t a = 1, b = 1;
    for (auto& f : fib) { f = a; a += b; std::swap(a, b); }
    for (unsigned limit : {6u, 8u, 16u}) {
        const auto lengths = huffman_lengths(fib, limit);
        // The sum of 2^-length is 1 exactly when the code is complete: a larger sum cannot be
        // decoded and a smaller one leaves bit patterns unused. The terms are powers of two, so
        // the double sum has no rounding.
        double kraft = 0;
        for (auto l : lengths) {
            ASSERT_GE(l, 1);
            ASSERT_LE(l, limit);
            kraft += 1.0 / double(1u << l);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "limit " << limit;
    }
    // A tree of one symbol has depth 0, yet the symbol must still get a length of 1, because 0
    // marks a symbol that does not occur.
    const auto lone = huffman_lengths({0, 0, 5, 0}, 8);
    EXPECT_EQ(lone, (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

// Worked example 8.1 of the CHD format description: a compressed three-hunk
// disk with a huff hunk, a raw hunk and a self reference, rebuilt from its
// inputs and compared byte for byte with the listing.
TEST(ChdWriterWorkedExamples, CompressedThreeHunkDiskMatchesTheListing) {
    Bytes image = pattern_41();
    const Bytes r = ramp(512);
    image.insert(image.end(), r.begin(), r.end());
    const Bytes p = pattern_41();
    image.insert(image.end(), p.begin(), p.end());

    ChdOptions o;
    o.hunk_bytes = 512;
    o.unit_bytes = 512;
    o.codecs = {tag_lzma, tag_zlib, tag_huff, tag_flac};
    o.hunks = {{Store::huff}, {Store::raw}, {Store::self, 0}};
    // These settings fix choices the writer would otherwise make itself. The self reference goes
    // out as explicit type 5, and its target field gets one bit although target 0 would fit in
    // none. Changing any of them changes the map bytes and its CRC.
    o.pseudo_types = false;
    o.self_bits = 1;
    // Type 2 (the huff slot) gets one bit and types 4 and 5 two bits each, which is a complete
    // code: 1/2 + 1/4 + 1/4 = 1.
    o.map_code_lengths = std::array<std::uint8_t, 16>{0, 0, 1, 0, 2, 2};
    o.metadata = {gddd(1, 1, 3, 512)};
    const ChdFile f = build_chd(image, o);

    Bytes expected = hex_bytes(
        "4d 43 6f 6d 70 72 48 44 00 00 00 7c 00 00 00 05"
        "6c 7a 6d 61 7a 6c 69 62 68 75 66 66 66 6c 61 63"
        "00 00 00 00 00 00 06 00 00 00 00 00 00 00 02 f0"
        "00 00 00 00 00 00 00 7c 00 00 02 00 00 00 02 00"
        "e4 fc 63 eb aa c4 38 b6 2b 1e bc 44 64 a1 ea c5"
        "b7 7a 9f f6 bc 51 73 e8 08 f1 f7 6c 63 b1 b4 c1"
        "f4 4c 07 50 8c 90 0f c3 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00"
        // GDDD entry at 124
        "47 44 44 44 01 00 00 1e 00 00 00 00 00 00 00 00"
        "43 59 4c 53 3a 31 2c 48 45 41 44 53 3a 31 2c 53 45 43 53 3a 33 2c 42 50 53 3a 35 31 32 00"
        // hunk 0, huff
        "41 1f 4e 6d 4f 69");
    // Hunk 0 holds two byte values, 256 of each, so every byte costs one bit and the data takes
    // 512 bits. It starts on the last bit of the sixth byte above, which leaves 63 equal bytes and
    // a final one that ends in a padding bit.
    expected.insert(expected.end(), 63, 0xE1);
    expected.push_back(0xE0);
    expected.insert(expected.end(), r.begin(), r.end());
    const Bytes map = hex_bytes("00 00 00 0b 00 00 00 00 00 aa 0b 02 07 01 00 00"
                                "00 11 02 21 07 8c 6c 57 15 6e e0");
    expected.insert(expected.end(), map.begin(), map.end());

    // 124 header + 46 metadata + 70 huff + 512 raw + 27 map = 779. The size is asserted first, so
    // the loop below cannot index past the file, and comparing byte by byte reports the first
    // differing offset.
    ASSERT_EQ(f.bytes.size(), 779u);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(f.bytes[i], expected[i]) << "offset " << i;
    EXPECT_EQ(hex(sha1(f.bytes)), "4ec388184f8400fda6574184f842eca0c3b24f5e");
    // Each 12-byte entry is type (1), length (3), offset (6) and CRC (2), big-endian. Hunk 1
    // starts at 170 + 70 = 240, or 0xf0. For the self reference the offset field holds the hunk
    // number, and length and CRC are zero.
    EXPECT_EQ(f.decoded_map, hex_bytes("02 00 00 46 00 00 00 00 00 aa c5 71"
                                       "04 00 02 00 00 00 00 00 00 f0 56 ee"
                                       "05 00 00 00 00 00 00 00 00 00 00 00"));
}

// Worked example 8.3: the same disk uncompressed, the zero hunk left out.
TEST(ChdWriterWorkedExamples, UncompressedThreeHunkDiskMatchesTheListing) {
    Bytes image = ramp(512);
    image.resize(1024, 0);
    const Bytes p = pattern_41();
    image.insert(image.end(), p.begin(), p.end());

    ChdOptions o;
    o.hunk_bytes = 512;
    o.unit_bytes = 512;
    // With no storage plan all hunks count as raw, and the default zero skipping turns the middle
    // one into entry 0. The codec slots in the header are expected to be zero although the options
    // still name codecs.
    o.compressed_map = false;
    o.metadata = {gddd(1, 1, 3, 512)};
    const ChdFile f = build_chd(image, o);

    const Bytes head = hex_bytes(
        "4d 43 6f 6d 70 72 48 44 00 00 00 7c 00 00 00 05"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 06 00 00 00 00 00 00 00 00 7c"
        "00 00 00 00 00 00 00 88 00 00 02 00 00 00 02 00"
        "91 f9 d7 b1 e6 5f d7 8d 27 64 a0 06 6e 15 06 80"
        "9f ba 40 7e b0 16 1f 53 cf 3d 8d 0c 27 3e a8 10"
        "14 90 c2 ca 67 83 3d 81 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 01 00 00 00 00 00 00 00 02");
    // The map and metadata end at 124 + 12 + 46 = 182, so the data starts at the next hunk
    // boundary, 512. Map entries count in hunks: 1 means offset 512 and 2 means offset 1024, and
    // the file ends at 1536. The listing covers the first 136 bytes, the SHA-1 the rest.
    ASSERT_EQ(f.bytes.size(), 1536u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.bytes.begin()));
    EXPECT_EQ(hex(sha1(f.bytes)), "d98333c3a8df018c8d23567029ec565825f33ba4");
}

// --- codec blocks through the libraries -------------------------------------

Bytes inflate_raw(const Bytes& block, std::size_t size) {
    Bytes out(size);
    z_stream z{};
    // Negative window bits select bare deflate data, without the zlib header and checksum.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(block.data());
    z.avail_in = uInt(block.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The output buffer is exactly one hunk long, so reaching the end of the stream here also
    // shows that the block holds no more than that.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, size);
    inflateEnd(&z);
    return out;
}

Bytes lzma_decode(const Bytes& block, std::size_t size, bool allow_end_marker) {
    lzma_options_lzma opt{};
    // The dictionary covers the whole hunk, so no match distance can reach outside it; 4096 is the
    // smallest size LZMA allows. For 512 bytes it is 4096, for 19584 it is 19584.
    opt.dict_size = 4096 < size ? std::uint32_t(size) : 4096;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = allow_end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // A bare LZMA1 stream states neither its length nor its parameters. The decoder has to be told
    // the size to know where to stop, and without the flag above it rejects an end marker.
    lzma_set_ext_size(opt, size);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_decoder(&s, filters), LZMA_OK);
    Bytes out(size);
    s.next_in = block.data();
    s.avail_in = block.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    EXPECT_EQ(s.avail_out, 0u);
    lzma_end(&s);
    return out;
}

// The flac block behind the synthesised stream header of the format
// description, decoded by libFLAC.
struct FlacFeed {
    Bytes stream;
    std::size_t at = 0;
    Bytes out;
    char order = 'L';
};

// Hands out the stream in pieces no larger than libFLAC asks for. Zero bytes left is reported as
// the end of the stream, which lets the decoder finish normally.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* c) {
    auto* f = static_cast<FlacFeed*>(c);
    const std::size_t n = std::min(*bytes, f->stream.size() - f->at);
    std::memcpy(buffer, f->stream.data() + f->at, n);
    f->at += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* c) {
    auto* f = static_cast<FlacFeed*>(c);
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            // Samples arrive sign-extended to 32 bits; the cast keeps the low 16, so -1 becomes
            // 0xFFFF. Left and right alternate, as they did in the hunk.
            const auto v = std::uint16_t(channels[ch][i]);
            if (f->order == 'L') f->out.insert(f->out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
            else f->out.insert(f->out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC goes on after such an error by looking for the next frame, so without this failure a
// damaged frame could go unnoticed.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void*) {
    ADD_FAILURE() << "FLAC error " << int(status);
}

// A stored block has the byte-order marker and then bare frames, which libFLAC will not start on
// without stream information. The header is rebuilt from the first frame: its block size is read
// there and entered as both minimum and maximum.
Bytes flac_decode(const Bytes& block) {
    FlacFeed f;
    f.order = char(block.at(0));
    // The first frame's block-size code, in the high half of its third byte.
    unsigned b = 0;
    const unsigned code = block.at(3) >> 4;
    if (code == 6) b = block.at(6) + 1u;  // after a one-byte frame number (frame 0)
    else if (code == 7) b = (block.at(6) << 8 | block.at(7)) + 1u;
    else if (code >= 8) b = 256u << (code - 8);
    else if (code >= 2) b = 576u << (code - 2);
    f.stream = {0x66, 0x4C, 0x61, 0x43, 0x80, 0x00, 0x00, 0x22, std::uint8_t(b >> 8), std::uint8_t(b),
                std::uint8_t(b >> 8), std::uint8_t(b), 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0};
    // 4 bytes of signature, 4 of block header and 34 of stream information make 42. The zeros
    // leave the total sample count and the MD5 unknown.
    f.stream.resize(42, 0);
    f.stream.insert(f.stream.end(), block.begin() + 1, block.end());
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    EXPECT_EQ(FLAC__stream_decoder_init_stream(d, flac_read, nullptr, nullptr, nullptr, nullptr, flac_write,
                                               nullptr, flac_error, &f),
              FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(d));
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    return f.out;
}

TEST(ChdWriterCodecs, LibraryCodecBlocksDecodeToTheHunk) {
    for (std::uint32_t size : {512u, 4096u, 19584u}) {
        Bytes hunk(size);
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < size; ++i) {
            x = x * 1103515245 + 12345;
            // In every 64 bytes the first 40 change slowly and the other 24 are noise from a fixed
            // generator, so the blocks need both matches and literals and are the same on every
            // run.
            hunk[i] = i % 64 < 40 ? std::uint8_t(i / 7) : std::uint8_t(x >> 24);
        }
        ChdOptions o;
        o.hunk_bytes = size;
        SCOPED_TRACE(size);
        EXPECT_EQ(inflate_raw(compress_hunk(Store::zlib, hunk, o), size), hunk);
        EXPECT_EQ(lzma_decode(compress_hunk(Store::lzma, hunk, o), size, false), hunk);
        o.lzma_end_marker = true;
        EXPECT_EQ(lzma_decode(compress_hunk(Store::lzma, hunk, o), size, true), hunk);
        const Bytes z = compress_hunk(Store::zstd, hunk, o);
        Bytes back(size);
        // ZSTD reports an error as a very large size, so this one comparison also catches a failed
        // call.
        EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), z.data(), z.size()), size);
        EXPECT_EQ(back, hunk);
        for (char order : {'L', 'B'}) {
            o.flac_byte_order = order;
            const Bytes block = compress_hunk(Store::flac, hunk, o);
            // flac_decode takes the byte order from the block itself, so a block written in the
            // wrong order would still decode to the hunk. This check ties the marker to the
            // option.
            ASSERT_EQ(block.at(0), std::uint8_t(order));
            EXPECT_EQ(flac_decode(block), hunk) << order;
        }
    }
}

}  // namespace
}  // namespace qel::chd_test

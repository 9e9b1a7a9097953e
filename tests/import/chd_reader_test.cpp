// Tests of the CHD version 5 reader and the parallel decompression: the
// format's worked example files byte by byte, the map's runs and pseudo
// types, every refusal with its message, damaged hunks, the five codecs over
// images written by the fixture builder, and the worker, writer and hasher
// threads of decompress_chd.
#include "runtime/import/chd/chd_image.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/import/chd/chd_codecs.h"
#include "runtime/import/chd/chd_file.h"
#include "runtime/import/chd/chd_huffman.h"
#include "runtime/import/chd/chd_threads.h"
#include "tests/import/chd_image_builder.h"
#include "tests/import/scratch_dir.h"

namespace {

using namespace qel::import_test::chd_fixture;
using qel::import::ChdImage;
using qel::import::ChdInfo;
using qel::import_test::read_bytes;
using qel::import_test::ScratchDir;
using qel::import_test::write_bytes;
namespace chd = qel::import::chd;
using ::testing::HasSubstr;

// Keeps the hex digits of the text and drops everything else, so the listings can be spaced
// freely. Digits are then paired in order across the whole text: "0 1 0a" gives 01 0a. A digit
// left over at the end is dropped by the i + 1 test, so a listing needs an even number of digits.
Bytes hex_bytes(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The cast wraps at 256, so the 512 bytes are 00 to FF twice over. A byte that lands 256 places
// off would therefore go unseen here.
Bytes counting_hunk() {
    Bytes b(512);
    for (int i = 0; i < 512; ++i) b[std::size_t(i)] = std::uint8_t(i);
    return b;
}

// 64 groups of 8 bytes make the 512. With two byte values in equal number, each can have a one-bit
// code, which is what lets the stored huff block be so short.
Bytes pattern_hunk() {
    Bytes b;
    for (int i = 0; i < 64; ++i) b.insert(b.end(), {0x41, 0x41, 0x41, 0x41, 0, 0, 0, 0});
    return b;
}

// Has 29 characters, so sizeof gives 30 with the NUL. The length field in gddd_entry is 0x1e and
// has to change with this text.
const char kGddd[] = "CYLS:1,HEADS:1,SECS:3,BPS:512";

// Lays out one metadata entry: 4-byte tag, a flag byte, a 3-byte data length (0x1e = 30), an
// 8-byte offset of the next entry, then the data. The next offset is 0, which ends the list. The
// whole entry is 16 + 30 = 46 bytes, and both example images compute their later offsets from
// that.
Bytes gddd_entry() {
    Bytes e = hex_bytes("47 44 44 44 01 00 00 1e 00 00 00 00 00 00 00 00");
    e.insert(e.end(), kGddd, kGddd + sizeof kGddd);  // with the NUL
    return e;
}

// The compressed three-hunk image: header, GDDD, huff hunk, raw hunk, map.
Bytes example_compressed() {
    // Big-endian header of 0x7c = 124 bytes. Fields patched or checked by the tests are the codec
    // tags at 16, the logical size at 32 (0x600 = 1536), the map offset at 40, the metadata offset
    // at 48, the hunk and unit sizes at 56 and 60, the raw SHA-1 at 64, the overall SHA-1 at 84
    // and the parent SHA-1 at 104.
    Bytes f = hex_bytes(
        "4d 43 6f 6d 70 72 48 44 00 00 00 7c 00 00 00 05"
        "6c 7a 6d 61 7a 6c 69 62 68 75 66 66 66 6c 61 63"
        "00 00 00 00 00 00 06 00 00 00 00 00 00 00 02 f0"
        "00 00 00 00 00 00 00 7c 00 00 02 00 00 00 02 00"
        "e4 fc 63 eb aa c4 38 b6 2b 1e bc 44 64 a1 ea c5"
        "b7 7a 9f f6 bc 51 73 e8 08 f1 f7 6c 63 b1 b4 c1"
        "f4 4c 07 50 8c 90 0f c3 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00");
    // The offsets in the header and map depend on this order: metadata at 124, the huff block at
    // 124 + 46 = 170 (0xaa), the raw hunk at 170 + 70 = 240 (0xf0), the map at 240 + 512 = 752
    // (0x2f0). Inserting or resizing a piece means recomputing them all.
    const Bytes meta = gddd_entry();
    f.insert(f.end(), meta.begin(), meta.end());
    // The huff block is 6 + 63 + 1 = 70 bytes. The byte code takes the first 47 bits and the 512
    // hunk bytes take one bit each, 559 bits in all, so the last bit of the final 0xe0 is padding.
    f.insert(f.end(), {0x41, 0x1f, 0x4e, 0x6d, 0x4f, 0x69});
    f.insert(f.end(), 63, 0xe1);
    f.push_back(0xe0);
    const Bytes raw = counting_hunk();
    f.insert(f.end(), raw.begin(), raw.end());
    // A 16-byte map header and an 11-byte bit stream. The header holds the stream length 11, the
    // first block's offset 0xaa, the CRC 0x0b02 of the decoded map, then the field widths: 7 bits
    // for lengths, 1 for self references, 0 for parent references. 752 + 27 gives the file size of
    // 779.
    const Bytes map = hex_bytes("00 00 00 0b 00 00 00 00 00 aa 0b 02 07 01 00 00  00 11 02 21 07 8c 6c 57 15 6e e0");
    f.insert(f.end(), map.begin(), map.end());
    return f;
}

// The uncompressed three-hunk image with a hunk left out.
Bytes example_uncompressed() {
    // The four codec tags are zero here, which selects the plain map. It follows the header at 124
    // with one 4-byte block number per hunk: 1, 0, 2. A block number times the hunk size is the
    // file offset, so hunk 0 is at 512 and hunk 2 at 1024, while 0 marks the hunk that has no
    // data. The 12 map bytes put the metadata at 136 (0x88).
    Bytes f = hex_bytes(
        "4d 43 6f 6d 70 72 48 44 00 00 00 7c 00 00 00 05"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 06 00 00 00 00 00 00 00 00 7c"
        "00 00 00 00 00 00 00 88 00 00 02 00 00 00 02 00"
        "91 f9 d7 b1 e6 5f d7 8d 27 64 a0 06 6e 15 06 80"
        "9f ba 40 7e b0 16 1f 53 cf 3d 8d 0c 27 3e a8 10"
        "14 90 c2 ca 67 83 3d 81 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 01 00 00 00 00 00 00 00 02");
    const Bytes meta = gddd_entry();
    f.insert(f.end(), meta.begin(), meta.end());
    // The entry ends at 136 + 46 = 182; padding to 512 puts the first hunk on a whole block, since
    // block numbers cannot express any other offset.
    f.resize(512, 0);
    const Bytes h0 = counting_hunk(), h2 = pattern_hunk();
    f.insert(f.end(), h0.begin(), h0.end());
    f.insert(f.end(), h2.begin(), h2.end());
    return f;
}

// Opens the image and throws it away again, giving back the message or "(opened)", so that tests
// compare one string in either case. An exception not derived from std::runtime_error is not
// caught and fails the test that called.
std::string open_error(const std::string& path) {
    try {
        ChdImage image(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(opened)";
}

// The counterpart of open_error for a single hunk. The image stays with the caller and can be used
// for more reads after a failure, which several tests depend on. The buffer takes its size from
// the opened header, since read_hunk is given no length.
std::string hunk_error(ChdImage& image, std::uint32_t index) {
    Bytes out(image.info.hunk_bytes);
    try {
        image.read_hunk(index, out.data());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(read)";
}

// Must match the reader's own format, upper-case and padded to four digits, because the result is
// pasted into whole expected messages. "0x" with four digits and the NUL needs 7 of the 8 bytes.
std::string crc_text(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// ---------------------------------------------------------------------------
// Building blocks: CRC-16, bit reader, canonical codes, LZMA dictionary.

TEST(ChdBlocks, Crc16CheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(chd::crc16(digits.data(), digits.size()), 0x29B1);
    const Bytes zeros(512, 0);
    EXPECT_EQ(chd::crc16(zeros.data(), zeros.size()), 0x1634);
    const Bytes count = counting_hunk();
    EXPECT_EQ(chd::crc16(count.data(), count.size()), 0x56EE);
    const Bytes pattern = pattern_hunk();
    EXPECT_EQ(chd::crc16(pattern.data(), pattern.size()), 0xC571);
}

TEST(ChdBlocks, BitReaderIsMsbFirstAndPeeksZerosPastTheEnd) {
    const Bytes b = {0xA5, 0x0F};
    chd::BitReader r(b.data(), b.size());
    EXPECT_EQ(r.read(0), 0u);
    // The bits are 1010 0101 0000 1111. Three reads give 101, the next seven 0010100, and the
    // second read crosses the byte boundary. Ten bits are then used up and 001111 is left.
    EXPECT_EQ(r.read(3), 0b101u);
    EXPECT_EQ(r.read(7), 0b0010100u);
    EXPECT_EQ(r.peek(12), 0b001111000000u);  // six real bits, then zeros
    EXPECT_EQ(r.read(6), 0b001111u);
    EXPECT_EQ(r.peek(8), 0u);
    // Peeking past the end is allowed because a decoder looks ahead by a fixed width near the end
    // of its data, but consuming a bit that is not there must throw.
    EXPECT_THROW(r.read(1), chd::BitStreamEnd);
    const Bytes wide = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    chd::BitReader w(wide.data(), wide.size());
    // Starting 4 bits in makes the 48-bit read touch seven bytes, 01 to 07. The result drops the
    // first nibble of 01 and takes only the high nibble of 07.
    w.read(4);
    EXPECT_EQ(w.read(48), 0x102030405060ull);
}

TEST(ChdBlocks, CanonicalCodesGiveTheLongestCodesTheSmallestValues) {
    chd::HuffmanCode code;
    // Codes are assigned from the longest length down. The two 2-bit symbols get 00 and 01; they
    // fill one node, numbered 0, at the 1-bit level, so the 1-bit symbol gets the next value
    // there, 1.
    const std::uint8_t lengths[3] = {1, 2, 2};
    code.build(lengths, 3, 8);
    EXPECT_EQ(code.code(0), 1u);
    EXPECT_EQ(code.code(1), 0u);
    EXPECT_EQ(code.code(2), 1u);
    const Bytes bits = {0b10001100};  // 1 | 00 | 01 | 1
    chd::BitReader r(bits.data(), bits.size());
    EXPECT_EQ(code.decode(r), 0u);
    EXPECT_EQ(code.decode(r), 1u);
    EXPECT_EQ(code.decode(r), 2u);
    EXPECT_EQ(code.decode(r), 0u);
}

TEST(ChdBlocks, CodeLengthSets) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        unsigned max;
        const char* error;  // nullptr: accepted
    };
    // A set is refused when a level has an odd count that cannot pair up into the level above, or
    // has more codes than fit. {2, 2, 2} leaves three nodes at 2 bits, {1, 2, 3} leaves a single
    // one at 3 bits, and {1, 1, 1} needs three 1-bit codes where two exist. Using too little of
    // the code space, as {2, 2} does, is accepted.
    const Case cases[] = {
        {{1, 1}, 8, nullptr},
        {{1, 0, 0}, 8, nullptr},          // a lone 1-bit symbol
        {{2, 2}, 8, nullptr},             // one node at the 1-bit level
        {{0, 0, 0}, 8, nullptr},          // nothing present
        {{1, 1, 1}, 8, "the code lengths do not form a prefix code"},
        {{2, 2, 2}, 8, "the code lengths do not form a prefix code"},
        {{1, 2, 3}, 8, "the code lengths do not form a prefix code"},
        {{9, 1}, 8, "a code length of 9 is longer than the 8 bits allowed"},
    };
    for (const Case& c : cases) {
        chd::HuffmanCode code;
        if (!c.error) {
            EXPECT_NO_THROW(code.build(c.lengths.data(), unsigned(c.lengths.size()), c.max));
            continue;
        }
        try {
            code.build(c.lengths.data(), unsigned(c.lengths.size()), c.max);
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // The unused half of an incomplete code decodes to nothing.
    chd::HuffmanCode lone;
    const std::uint8_t one[1] = {1};
    lone.build(one, 1, 8);
    // 0x40 starts with the bits 0 and 1. The 0 is the lone symbol's code; the 1 has no symbol and
    // must throw rather than return some value.
    const Bytes bits = {0x40};
    chd::BitReader r(bits.data(), bits.size());
    EXPECT_EQ(lone.decode(r), 0u);
    EXPECT_THROW(lone.decode(r), std::runtime_error);
}

TEST(ChdBlocks, LongCodesBeyondTheLookupTable) {
    // Lengths 1, 2, ..., 15, 16, 16: a complete code reaching 16 bits.
    std::vector<std::uint8_t> lengths;
    // Halving at each step, 1/2 + 1/4 + ... + 1/65536, leaves room for exactly one more 16-bit
    // code, which the extra push_back supplies. Without it the one code at 16 bits would be
    // unpaired and build would refuse the set.
    for (int l = 1; l <= 16; ++l) lengths.push_back(std::uint8_t(l));
    lengths.push_back(16);
    chd::HuffmanCode code;
    code.build(lengths.data(), unsigned(lengths.size()), 16);
    BitWriter w;
    // Short codes sit between long ones (symbol 0 has 1 bit, symbol 3 has 4) so that a decoder
    // which consumes the wrong number of bits after a long code loses its place and returns wrong
    // symbols from there on.
    for (unsigned s : {16u, 15u, 0u, 11u, 12u, 13u, 14u, 3u}) w.put(code.code(s), lengths[s]);
    chd::BitReader r(w.bytes().data(), w.bytes().size());
    for (unsigned s : {16u, 15u, 0u, 11u, 12u, 13u, 14u, 3u}) EXPECT_EQ(code.decode(r), s);
}

TEST(ChdBlocks, LzmaDictionaryRule) {
    // The expected sizes are the smallest of the form 2^n or 3 * 2^n that holds the hunk, and not
    // less than 4096. For 19584 bytes, 16384 is too small and 24576 = 3 * 8192 is the next step.
    EXPECT_EQ(chd::lzma_dictionary_size(512), 4096u);
    EXPECT_EQ(chd::lzma_dictionary_size(4096), 4096u);
    EXPECT_EQ(chd::lzma_dictionary_size(19584), 24576u);
    EXPECT_EQ(chd::lzma_dictionary_size(524288), 524288u);
}

// ---------------------------------------------------------------------------
// The worked example files.

TEST(ChdExamples, CompressedThreeHunkImage) {
    const Bytes file = example_compressed();
    // Size and hash are asserted before the reader is involved, so a slip in the listing stops the
    // test here and is not mistaken for a reader failure.
    ASSERT_EQ(file.size(), 779u);
    ASSERT_EQ(sha1_hex(file.data(), file.size()), "4ec388184f8400fda6574184f842eca0c3b24f5e");
    ScratchDir dir;
    const std::string path = dir.file("a.chd");
    write_bytes(path, file);
    EXPECT_TRUE(qel::import::is_chd_file(path));

    ChdImage image(path);
    EXPECT_EQ(image.info.version, 5u);
    EXPECT_EQ(image.info.logical_bytes, 1536u);
    EXPECT_EQ(image.info.hunk_bytes, 512u);
    EXPECT_EQ(image.info.hunk_count, 3u);
    EXPECT_EQ(image.info.sha1, "bc5173e808f1f76c63b1b4c1f44c07508c900fc3");
    EXPECT_EQ(image.info.raw_sha1, "e4fc63ebaac438b62b1ebc4464a1eac5b77a9ff6");
    EXPECT_EQ(image.info.parent_sha1, "");
    EXPECT_EQ(image.info.codecs, "lzma zlib huff flac");
    Bytes out(512);
    image.read_hunk(0, out.data());
    EXPECT_EQ(out, pattern_hunk());
    image.read_hunk(1, out.data());
    EXPECT_EQ(out, counting_hunk());
    // Hunk 2 has no data of its own; the map makes it a repeat of hunk 0, so the expected bytes
    // are hunk 0's.
    image.read_hunk(2, out.data());
    EXPECT_EQ(out, pattern_hunk());

    // ChdFile works on a stream that the caller opens and closes. The stream has to stay open for
    // read_metadata below, so the fclose comes last.
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    chd::ChdFile f(fp);
    // Each decoded record has 12 bytes: type, 3-byte length, 6-byte offset, CRC-16. Hunk 0 is type
    // 2 (codec slot 2), 70 bytes at 170. Hunk 1 is type 4 (raw), 512 bytes at 240. Hunk 2 is type
    // 5 (repeat), where the offset field holds the hunk number 0 and length and CRC are zero.
    const Bytes expected_map = hex_bytes(
        "02 00 00 46 00 00 00 00 00 aa c5 71"
        "04 00 02 00 00 00 00 00 00 f0 56 ee"
        "05 00 00 00 00 00 00 00 00 00 00 00");
    Bytes decoded;
    for (const auto& e : f.map()) {
        const auto b = chd::entry_bytes(e);
        decoded.insert(decoded.end(), b.begin(), b.end());
    }
    EXPECT_EQ(decoded, expected_map);
    EXPECT_EQ(f.geometry().cylinders, 1u);
    EXPECT_EQ(f.geometry().sectors, 3u);
    EXPECT_EQ(f.geometry().bytes_per_sector, 512u);
    // No note is expected, since 1 * 1 * 3 sectors of 512 bytes are exactly the logical 1536.
    EXPECT_EQ(f.geometry_note(), "");
    ASSERT_EQ(f.metadata().size(), 1u);
    const Bytes text = f.read_metadata(f.metadata()[0]);
    EXPECT_EQ(sha1_hex(text.data(), text.size()), "2d6a68543ad27b2fd8573bc08614ef0891a7b1da");
    std::fclose(fp);
}

TEST(ChdExamples, UncompressedThreeHunkImage) {
    const Bytes file = example_uncompressed();
    ASSERT_EQ(file.size(), 1536u);
    ASSERT_EQ(sha1_hex(file.data(), file.size()), "d98333c3a8df018c8d23567029ec565825f33ba4");
    ScratchDir dir;
    const std::string path = dir.file("u.chd");
    write_bytes(path, file);
    ChdImage image(path);
    EXPECT_EQ(image.info.codecs, "");
    EXPECT_EQ(image.info.hunk_count, 3u);
    EXPECT_EQ(image.info.raw_sha1, "91f9d7b1e65fd78d2764a0066e1506809fba407e");
    EXPECT_EQ(image.info.sha1, "b0161f53cf3d8d0c273ea8101490c2ca67833d81");
    Bytes out(512, 0xEE);
    image.read_hunk(0, out.data());
    EXPECT_EQ(out, counting_hunk());
    image.read_hunk(1, out.data());
    // The buffer still holds hunk 0's bytes at this point, so this passes only if reading the
    // left-out hunk really writes zeros and does not leave the buffer alone.
    EXPECT_EQ(out, Bytes(512, 0));
    image.read_hunk(2, out.data());
    EXPECT_EQ(out, pattern_hunk());
}

// ---------------------------------------------------------------------------
// The compressed map: runs, pseudo types and refusals, decoded directly.

Bytes entry12(std::uint8_t type, std::uint64_t length, std::uint64_t offset, std::uint16_t crc) {
    // Builds a decoded map record in the layout that the map CRC is computed over. For types 5 and
    // 6 the offset is not a file position but a hunk number or a parent unit number.
    Bytes b{type};
    put_be(b, length, 3);
    put_be(b, offset, 6);
    put_be(b, crc, 2);
    return b;
}

// Writes a compressed map by hand. The bit stream must be filled in the order the decoder reads
// it: the 16 code lengths from the constructor, then the type symbols of all hunks, then the
// fields hunk by hunk. sym and field return the object, so a case can be written as one chain.
struct MapCase {
    BitWriter bits;
    MapCase() {
        // Sixteen codes of 4 bits use the code space completely, so each symbol is its own code
        // and sym can write it as a plain number. The lengths take 64 bits, 8 bytes, at the head
        // of each stream.
        for (int s = 0; s < 16; ++s) bits.put(4, 4);  // a fixed 4-bit code: code = symbol
    }
    MapCase& sym(std::initializer_list<unsigned> symbols) {
        for (unsigned s : symbols) bits.put(s, 4);
        return *this;
    }
    MapCase& field(std::uint64_t v, unsigned width) {
        bits.put(v, width);
        return *this;
    }
    // Puts the 16-byte map header in front of the stream. first is the offset of the first stored
    // block; later blocks follow each other without gaps, so their offsets are not written. lb, sb
    // and pb are the widths of the length, self-reference and parent-reference fields and must
    // agree with the widths passed to field.
    Bytes map(std::uint64_t first, std::uint16_t crc, unsigned lb, unsigned sb, unsigned pb) const {
        Bytes m;
        put_be(m, bits.bytes().size(), 4);
        put_be(m, first, 6);
        put_be(m, crc, 2);
        m.insert(m.end(), {std::uint8_t(lb), std::uint8_t(sb), std::uint8_t(pb), 0});
        m.insert(m.end(), bits.bytes().begin(), bits.bytes().end());
        return m;
    }
};

// With the default hunk size a hunk spans 4096 / 512 = 8 units. Parent references count in units,
// so this ratio shows up in the offsets the tests expect.
chd::Header map_header(std::uint32_t hunks, std::uint32_t hunk_bytes = 4096) {
    chd::Header h;
    h.version = 5;
    h.hunk_bytes = hunk_bytes;
    h.unit_bytes = 512;
    h.hunk_count = hunks;
    h.logical_bytes = std::uint64_t(hunks) * hunk_bytes;
    h.compressors = {tag("lzma"), tag("zlib"), tag("huff"), tag("flac")};
    return h;
}

// decode_compressed_map is handed the file size only to check that blocks lie inside it; no file
// is read. A refusal must be of the kind invalid as well as carry the right text.
std::string map_error(const Bytes& map, const chd::Header& h, std::uint64_t file_size = 1 << 20) {
    try {
        chd::decode_compressed_map(map.data(), map.size(), h, file_size);
    } catch (const chd::ChdError& e) {
        EXPECT_EQ(e.kind(), chd::ChdError::Kind::invalid);
        return e.what();
    }
    return "(decoded)";
}

TEST(ChdMap, TypeStreamWithRunsAndPseudoTypes) {
    chd::Header h = map_header(14);
    h.parent_sha1[0] = 1;  // parent references are legal only with a parent
    MapCase c;
    // Symbol by symbol: 1 is hunk 0, and 7 2 repeats it for 3 + 2 hunks, so hunks 0 to 5 are type
    // 1. 5 is an explicit self reference, 10 the last one plus one, 9 the last one again. 11
    // refers to the same position in the parent, 13 to one hunk past the last parent reference, 6
    // is explicit, 12 the last one again, 4 is raw. That makes 14 hunks.
    c.sym({1, 7, 2, 5, 10, 9, 11, 13, 6, 12, 4});
    for (int i = 0; i < 6; ++i) c.field(100 * (i + 1), 10).field(0x1000 + i, 16);
    // Of the last eight hunks only three have fields: hunk 2 as the explicit self reference, unit
    // 5 as the explicit parent reference, and the raw hunk's CRC. The other references are
    // derived, and a raw hunk's length is the hunk size.
    c.field(2, 4).field(5, 8).field(0xBEEF, 16);
    Bytes table;
    // Running sums of the lengths 100 to 600, from 1000 on. The raw hunk at the end follows at
    // 2500 + 600 = 3100, since references take no room in the file.
    const std::uint64_t offsets[6] = {1000, 1100, 1300, 1600, 2000, 2500};
    for (int i = 0; i < 6; ++i) {
        const Bytes e = entry12(1, 100 * (i + 1), offsets[i], std::uint16_t(0x1000 + i));
        table.insert(table.end(), e.begin(), e.end());
    }
    // Pseudo types do not survive decoding; they become plain 5 and 6 records. Hunk 9 refers to
    // its own position, 9 * 8 = unit 72, and hunk 10 is 8 units further at 80.
    for (const Bytes& e : {entry12(5, 0, 2, 0), entry12(5, 0, 3, 0), entry12(5, 0, 3, 0), entry12(6, 0, 72, 0),
                           entry12(6, 0, 80, 0), entry12(6, 0, 5, 0), entry12(6, 0, 5, 0), entry12(4, 4096, 3100, 0xBEEF)})
        table.insert(table.end(), e.begin(), e.end());
    const Bytes map = c.map(1000, crc16(table), 10, 4, 8);
    const auto entries = chd::decode_compressed_map(map.data(), map.size(), h, 1 << 20);
    Bytes decoded;
    for (const auto& e : entries) {
        const auto b = chd::entry_bytes(e);
        decoded.insert(decoded.end(), b.begin(), b.end());
    }
    EXPECT_EQ(decoded, table);
}

TEST(ChdMap, RunLengths) {
    struct Case {
        std::initializer_list<unsigned> symbols;
        std::uint32_t hunks;
        std::uint8_t type;
    };
    // After symbol 7 comes one symbol n for 3 + n hunks; after 8 come two, a and b, for 19 + 16a +
    // b hunks. With the hunk that sets the type, {0, 8, 1, 4} covers 1 + 19 + 16 + 4 = 40, {3, 8,
    // 15, 15} covers 1 + 274 = 275, the longest run, and {4, 7, 15} covers 1 + 18 = 19.
    const Case cases[] = {
        {{0, 8, 1, 4}, 40, 0},
        {{3, 8, 15, 15}, 275, 3},
        {{4, 7, 15}, 19, 4},
        {{4, 8, 0, 0}, 5, 4},  // a run past the last hunk stops there
        {{7, 0}, 3, 0},        // a run before any type repeats type 0
    };
    for (const Case& k : cases) {
        const chd::Header h = map_header(k.hunks);
        MapCase c;
        c.sym(k.symbols);
        Bytes table;
        std::uint64_t cur = 64;
        for (std::uint32_t i = 0; i < k.hunks; ++i) {
            // A run repeats just the type. Each hunk still has its own CRC and, for the codec
            // types 0 to 3, its own length; raw hunks write no length and advance the offset by
            // 4096.
            if (k.type < 4) c.field(1, 8);
            c.field(i & 0xFFFF, 16);
            const Bytes e = entry12(k.type, k.type < 4 ? 1 : 4096, cur, std::uint16_t(i));
            table.insert(table.end(), e.begin(), e.end());
            cur += k.type < 4 ? 1 : 4096;
        }
        const Bytes map = c.map(64, crc16(table), 8, 0, 0);
        const auto entries = chd::decode_compressed_map(map.data(), map.size(), h, 1 << 22);
        ASSERT_EQ(entries.size(), k.hunks);
        for (const auto& e : entries) EXPECT_EQ(e.type, k.type) << k.hunks;
    }
}

TEST(ChdMap, SelfReferenceChainsEndAtTheStoredHunk) {
    // Hunk 0 raw; hunk 3 repeats 2, which repeats 1, which repeats 0 (forward
    // and backward references are both accepted).
    const chd::Header h = map_header(4);
    MapCase c;
    c.sym({4, 5, 5, 5}).field(0x1234, 16).field(0, 2).field(1, 2).field(2, 2);
    // The map CRC covers the references as they are stored, 0, 1 and 2. The decoder then follows
    // each chain to its end, which is why the returned offsets are all 0 although this table is
    // not.
    Bytes table = entry12(4, 4096, 64, 0x1234);
    for (std::uint64_t t : {0, 1, 2}) {
        const Bytes e = entry12(5, 0, t, 0);
        table.insert(table.end(), e.begin(), e.end());
    }
    const Bytes map = c.map(64, crc16(table), 8, 2, 0);
    const auto entries = chd::decode_compressed_map(map.data(), map.size(), h, 1 << 20);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(entries[std::size_t(i)].offset, 0u);
}

TEST(ChdMap, Refusals) {
    struct Case {
        std::function<Bytes()> make;
        std::uint32_t hunks;
        std::string message;
        std::uint64_t file_size = 1 << 20;
        std::array<std::uint32_t, 4> compressors{tag("lzma"), tag("zlib"), tag("huff"), tag("flac")};
    };
    // A stream whose decoded table is given, so that the map CRC fits.
    auto with_crc = [](MapCase c, std::vector<Bytes> entries, unsigned lb, unsigned sb) {
        // The CRC has to fit because these cases are about faults reported for individual entries;
        // with a wrong CRC the CRC message would come instead.
        Bytes table;
        for (const auto& e : entries) table.insert(table.end(), e.begin(), e.end());
        return c.map(64, crc16(table), lb, sb, 0);
    };
    // Code lengths are written as 4-bit values, with 1 as an escape: 1 1 is a length of 1, and 1 v
    // n is v repeated n + 3 times. 0x10F thus asks for 18 zeros where 16 symbols exist. The first
    // cases write the stream by hand because MapCase always starts with a valid code.
    std::vector<Case> cases = {
        {[] { BitWriter w; w.put(0x10F, 12); Bytes m = {0, 0, 0, 2, 0, 0, 0, 0, 0, 64, 0, 0, 8, 0, 0, 0};
              m.insert(m.end(), w.bytes().begin(), w.bytes().end()); return m; },
         1, "a run in the map's code lengths goes past the 16 symbols"},
        {[] { BitWriter w; w.put(9, 4); for (int i = 0; i < 15; ++i) w.put(0, 4);
              Bytes m = {0, 0, 0, 8, 0, 0, 0, 0, 0, 64, 0, 0, 8, 0, 0, 0};
              m.insert(m.end(), w.bytes().begin(), w.bytes().end()); return m; },
         1, "the map's code is unusable (a code length of 9 is longer than the 8 bits allowed)"},
        {[] { BitWriter w; w.put(0x11, 8); w.put(0x11, 8); w.put(0x11, 8); w.put(0x10A, 12);
              // Three lengths of 1 and, by 0x10A, 10 + 3 = 13 zeros fill all 16 symbols, so the
              // run itself is legal and the fault is in the set. The 36 bits need 5 bytes, the
              // stream length given here.
              Bytes m = {0, 0, 0, 5, 0, 0, 0, 0, 0, 64, 0, 0, 8, 0, 0, 0};
              m.insert(m.end(), w.bytes().begin(), w.bytes().end()); return m; },
         1, "the map's code is unusable (the code lengths do not form a prefix code)"},
        {[] { Bytes m = {0, 0, 0, 2, 0, 0, 0, 0, 0, 64, 0, 0, 8, 0, 0, 0, 0x44, 0x44}; return m; },
         1, "the map's bit stream ends inside its code lengths"},
        {[] { // symbol 4 alone with length 1 (code 0); the bit 1 is no code
              BitWriter w; w.put(0, 16); w.put(0x11, 8); w.put(0x108, 12); w.put(1, 1);
              // Four zeros, the length 1 and 8 + 3 = 11 zeros make the 16 symbols. That is 36
              // bits, and the single 1 bit after them is read as the type of hunk 0.
              Bytes m = {0, 0, 0, 5, 0, 0, 0, 0, 0, 64, 0, 0, 8, 0, 0, 0};
              m.insert(m.end(), w.bytes().begin(), w.bytes().end()); return m; },
         1, "the map's type stream holds a bit pattern that is no code, at hunk 0"},
        {[] { MapCase c; c.sym({4, 4}); return c.map(64, 0, 8, 0, 0); }, 3, "the map's bit stream ends inside the hunk types, at hunk 2"},
        {[] { MapCase c; c.sym({4, 14}).field(0, 16); return c.map(64, 0, 8, 0, 0); }, 2, "hunk 1 has map type 14, which is not a type"},
        {[] { MapCase c; c.sym({4, 4}).field(0, 16); return c.map(64, 0, 8, 0, 0); }, 2, "the map's bit stream ends inside the entry of hunk 1"},
        {[] { MapCase c; c.sym({4}).field(0, 16); return c.map(64, 0x1234, 8, 0, 0); }, 1,
         "the decoded map's CRC-16 is " + crc_text(crc16(entry12(4, 4096, 64, 0))) + " but the map header says 0x1234"},
        {[] { MapCase c; c.sym({4}).field(0, 16); Bytes m = c.map(64, 0, 25, 0, 0); return m; }, 1,
         "the map's length fields are 25 bits wide; at most 24 are understood"},
        {[] { MapCase c; c.sym({4}).field(0, 16); return c.map(64, 0, 8, 33, 0); }, 1,
         "the map's self-reference fields are 33 bits wide; at most 32 are understood"},
        {[] { MapCase c; c.sym({4}).field(0, 16); return c.map(64, 0, 8, 0, 49); }, 1,
         "the map's parent-reference fields are 49 bits wide; at most 48 are understood"},
        {[] { MapCase c; c.sym({4}).field(0, 16); Bytes m = c.map(64, 0, 8, 0, 0); m[3] += 1; return m; }, 1,
         "the map's 12-byte bit stream runs past the end of the file"},
        {[=] { MapCase c; c.sym({3}).field(10, 8).field(0, 16); return with_crc(c, {entry12(3, 10, 64, 0)}, 8, 0); }, 1,
         "hunk 0 uses codec slot 3, which is empty", 1 << 20, {tag("lzma"), tag("zlib"), tag("huff"), 0}},
        {[=] { MapCase c; c.sym({0}).field(0, 8).field(0, 16); return with_crc(c, {entry12(0, 0, 64, 0)}, 8, 0); }, 1,
         "hunk 0 has a compressed length of 0"},
        {[=] { MapCase c; c.sym({1}).field(200, 8).field(0, 16); return with_crc(c, {entry12(1, 200, 64, 0)}, 8, 0); }, 1,
         "hunk 0's data (200 bytes at offset 64) lies past the end of the file", 263},
        {[=] { MapCase c; c.sym({4}).field(0, 16); return with_crc(c, {entry12(4, 4096, 64, 0)}, 8, 0); }, 1,
         "hunk 0's data (4096 bytes at offset 64) lies past the end of the file", 4159},
        {[=] { MapCase c; c.sym({4, 5}).field(0, 16).field(2, 2); return with_crc(c, {entry12(4, 4096, 64, 0), entry12(5, 0, 2, 0)}, 8, 2); }, 2,
         "hunk 1 repeats hunk 2, which does not exist"},
        {[=] { MapCase c; c.sym({4, 5}).field(0, 16).field(1, 2); return with_crc(c, {entry12(4, 4096, 64, 0), entry12(5, 0, 1, 0)}, 8, 2); }, 2,
         "hunk 1 repeats itself"},
        {[=] { MapCase c; c.sym({5, 5}).field(1, 1).field(0, 1); return with_crc(c, {entry12(5, 0, 1, 0), entry12(5, 0, 0, 0)}, 8, 1); }, 2,
         "the self references from hunk 0 form a loop"},
        {[=] { MapCase c; c.sym({4, 11}).field(0, 16); return with_crc(c, {entry12(4, 4096, 64, 0), entry12(6, 0, 8, 0)}, 8, 0); }, 2,
         "hunk 1 refers to a parent image, but the file has none"},
    };
    // The sizes and widths in the table sit right at their limits: 200 bytes at offset 64 end at
    // 264 and the file has 263, 4096 bytes end at 4160 and the file has 4159. Rounding these
    // numbers would no longer test the exact boundary.
    for (const Case& k : cases) {
        chd::Header h = map_header(k.hunks);
        h.compressors = k.compressors;
        EXPECT_EQ(map_error(k.make(), h, k.file_size), k.message);
    }
}

// ---------------------------------------------------------------------------
// Refusals of whole files, through ChdImage.

TEST(ChdOpen, HeaderRefusals) {
    struct Patch {
        std::size_t at;
        std::uint64_t value;
        int bytes;
        std::string message;
    };
    const std::string bad = "not a readable CHD (";
    // Each patch overwrites one big-endian field, so the offsets are those of the 779-byte
    // example. From 124 on they hit the metadata entry: length at 129, next offset at 132. 752 is
    // the map header and 762 its CRC. A nonzero byte at 104 makes a parent SHA-1, which has a
    // message of its own without the common prefix. 2^45 logical bytes over 512 give the
    // 68719476736 hunks.
    const Patch patches[] = {
        {0, 'X', 1, bad + "the file does not start with the MComprHD signature)"},
        {12, 4, 4, bad + "the header is version 4; only version 5 is understood)"},
        {8, 108, 4, bad + "the header length is 108 bytes, not the 124 of version 5)"},
        {56, 0, 4, bad + "the hunk size is 0)"},
        {60, 0, 4, bad + "the unit size is 0)"},
        {56, 768, 4, bad + "the hunk size 768 is not a multiple of the unit size 512)"},
        {56, 1 << 20, 4, bad + "the hunk size 1048576 is larger than the 524288 bytes this reader understands)"},
        {32, 0, 8, bad + "the logical size is 0, so the image has no hunks)"},
        {32, std::uint64_t(1) << 45, 8, bad + "the image has 68719476736 hunks, more than the 16777216 this reader handles)"},
        {20, 0, 4, bad + "codec slot 2 names huff after an empty slot)"},
        {28, tag("cdlz"), 4, bad + "codec slot 3 names cdlz, a codec this reader does not support)"},
        {16, 0x01020304, 4, bad + "codec slot 0 names 0x01020304, a codec this reader does not support)"},
        {40, 5000, 8, bad + "the map offset 5000 lies outside the file of 779 bytes)"},
        {48, 779, 8, bad + "the metadata offset 779 lies outside the file of 779 bytes)"},
        {104, 0xAB, 1, "this CHD is a difference file that needs a parent CHD; use the complete tolvank.chd"},
        {124, tag("IDNT"), 4, bad + "the image has no GDDD geometry entry, so it is not a hard-disk image)"},
        {132, 124, 8, bad + "the metadata list loops back to offset 124)"},
        {132, 770, 8, bad + "the metadata entry at offset 770 runs past the end of the file)"},
        {129, 1000, 3, bad + "the data of the metadata entry at offset 124 runs past the end of the file)"},
        {752 + 10, 0x0B03, 2, bad + "the decoded map's CRC-16 is 0x0B02 but the map header says 0x0B03)"},
        {752, 12, 4, bad + "the map's 12-byte bit stream runs past the end of the file)"},
    };
    ScratchDir dir;
    const std::string path = dir.file("p.chd");
    for (const Patch& p : patches) {
        // Starts again from the intact image for each patch; a fault left from the previous one
        // could be reported first and hide the new message.
        Bytes f = example_compressed();
        set_be(f, p.at, p.value, p.bytes);
        write_bytes(path, f);
        EXPECT_EQ(open_error(path), p.message) << "patch at " << p.at;
    }
}

TEST(ChdOpen, FilesThatAreNotWholeImages) {
    ScratchDir dir;
    EXPECT_FALSE(qel::import::is_chd_file(dir.file("missing.chd")));
    EXPECT_EQ(open_error(dir.file("missing.chd")), "cannot open the file");

    const Bytes full = example_compressed();
    struct Cut {
        std::size_t size;
        bool is_chd;
        std::string message;
    };
    // is_chd_file looks at no more than the signature, so 12 bytes already count as a CHD that
    // cannot be opened. The later sizes cut the file at successive structures: 600 is before the
    // map at 752, 760 is inside its 16-byte header, and 775 is inside the 11-byte stream that ends
    // at 779.
    const Cut cuts[] = {
        {0, false, "not a readable CHD (the file does not start with the MComprHD signature)"},
        {7, false, "not a readable CHD (the file does not start with the MComprHD signature)"},
        {12, true, "not a readable CHD (the file is 12 bytes long and ends inside its header)"},
        {100, true, "not a readable CHD (the file is 100 bytes long and ends inside its 124-byte header)"},
        {600, true, "not a readable CHD (the map offset 752 lies outside the file of 600 bytes)"},
        {760, true, "not a readable CHD (the map header runs past the end of the file)"},
        {775, true, "not a readable CHD (the map's 11-byte bit stream runs past the end of the file)"},
    };
    const std::string path = dir.file("cut.chd");
    for (const Cut& c : cuts) {
        write_bytes(path, Bytes(full.begin(), full.begin() + std::ptrdiff_t(c.size)));
        EXPECT_EQ(qel::import::is_chd_file(path), c.is_chd) << c.size;
        EXPECT_EQ(open_error(path), c.message) << c.size;
    }
    // The signature and then a header of another version.
    Bytes v4 = hex_bytes("4d 43 6f 6d 70 72 48 44 00 00 00 6c 00 00 00 04");
    // Both the version and the header length of 108 are unlike version 5. The version must be
    // reported first, as it is the cause the user can understand.
    v4.resize(108, 0);
    write_bytes(path, v4);
    EXPECT_TRUE(qel::import::is_chd_file(path));
    EXPECT_EQ(open_error(path), "not a readable CHD (the header is version 4; only version 5 is understood)");
}

TEST(ChdOpen, UncompressedMapRefusals) {
    ScratchDir dir;
    const std::string path = dir.file("u.chd");
    Bytes f = example_uncompressed();
    // The entry of hunk 2 is the third of the 4-byte numbers at 124. Block 3 starts at 3 * 512 =
    // 1536, which is the file size, so not one byte of it exists.
    set_be(f, 124 + 8, 3, 4);  // hunk 2 in block 3, at 1536: past the end
    write_bytes(path, f);
    EXPECT_EQ(open_error(path), "not a readable CHD (hunk 2's block 3 lies past the end of the file)");
    f = example_uncompressed();
    // The offset itself is inside the file, but the three entries need 12 bytes and would end at
    // 1542 of 1536.
    set_be(f, 40, 1530, 8);
    write_bytes(path, f);
    EXPECT_EQ(open_error(path), "not a readable CHD (the map of 3 hunks at offset 1530 runs past the end of the file)");
}

TEST(ChdOpen, GeometryText) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The form is strict: fixed order, no spaces, all four fields, nothing after the last.
    // Trailing NULs are allowed because the stored text includes its terminator. The 31 gives the
    // string its two NULs, as a literal without a length would stop at the first. 4294967296 is
    // 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"CYLS:2484,HEADS:16,SECS:63,BPS:512", true},
        {std::string("CYLS:1,HEADS:1,SECS:3,BPS:512\0\0", 31), true},
        {"CYLS:1, HEADS:1,SECS:3,BPS:512", false},
        {"HEADS:1,CYLS:1,SECS:3,BPS:512", false},
        {"CYLS:1,HEADS:1,SECS:3", false},
        {"CYLS:0,HEADS:1,SECS:3,BPS:512", false},
        {"CYLS:4294967296,HEADS:1,SECS:3,BPS:512", false},
        {"CYLS:1,HEADS:1,SECS:3,BPS:512,", false},
        {"CYLS:,HEADS:1,SECS:3,BPS:512", false},
    };
    for (const Case& c : cases) EXPECT_EQ(chd::parse_geometry(c.text).has_value(), c.ok) << c.text;
    const auto g = chd::parse_geometry("CYLS:2484,HEADS:16,SECS:63,BPS:512");
    EXPECT_EQ(g->cylinders * g->heads * g->sectors, 2503872u);

    ScratchDir dir;
    ChdBuilder b;
    // A single hunk of 512 bytes. A geometry text that cannot be parsed refuses the file, while
    // one that parses but gives another size, 2 * 512 = 1024 below, still opens and leaves a note.
    b.hunk_bytes = 512;
    b.add_raw(counting_hunk());
    b.gddd = "CYLS:1, HEADS:1,SECS:1,BPS:512";
    write_bytes(dir.file("g.chd"), b.build());
    EXPECT_EQ(open_error(dir.file("g.chd")),
              "not a readable CHD (the GDDD geometry text \"CYLS:1, HEADS:1,SECS:1,BPS:512\" is not of the form "
              "CYLS:c,HEADS:h,SECS:s,BPS:b)");
    // A geometry of another size is noted; reads follow the logical size.
    b.gddd = "CYLS:2,HEADS:1,SECS:1,BPS:512";
    write_bytes(dir.file("n.chd"), b.build());
    std::FILE* fp = std::fopen(dir.file("n.chd").c_str(), "rb");
    chd::ChdFile f(fp);
    EXPECT_EQ(f.geometry_note(),
              "the geometry CYLS:2,HEADS:1,SECS:1,BPS:512 describes a different size than the logical 512 bytes; "
              "reads follow the logical size");
    std::fclose(fp);
}

// ---------------------------------------------------------------------------
// Damaged hunks.

TEST(ChdHunks, DamagedHunksNameTheHunkAndTheFault) {
    ScratchDir dir;
    const std::string path = dir.file("d.chd");
    Bytes f = example_compressed();
    f[240 + 7] ^= 0xFF;  // inside the raw hunk 1
    write_bytes(path, f);
    ChdImage image(path);
    // The raw hunk is stored as it is, so flipping a stored byte flips the same byte of the
    // result, and the CRC in the message can be computed here.
    Bytes changed = counting_hunk();
    changed[7] ^= 0xFF;
    EXPECT_EQ(hunk_error(image, 1), "hunk 1 of 3 is damaged (its CRC-16 is " + crc_text(crc16(changed)) + " but the map says 0x56EE)");
    EXPECT_EQ(hunk_error(image, 0), "(read)");
    // Valid numbers are 0 to 2, so index 3 of 3 is the first one out of range.
    EXPECT_EQ(hunk_error(image, 3), "hunk 3 of 3 is damaged (the hunk number is out of range)");

    // A fault in the huff block shows in the hunk that repeats it too.
    f = example_compressed();
    // In the last byte, 1110000 are the final seven codes and the lowest bit is padding. 0xe2 sets
    // the seventh of them, so byte 511 decodes to 0x41. The stream still has the right length, and
    // only the CRC shows the fault.
    f[170 + 69] = 0xe2;  // the last code bit: a 0x00 becomes 0x41
    write_bytes(path, f);
    ChdImage image2(path);
    Bytes wrong = pattern_hunk();
    wrong[511] = 0x41;
    const std::string crc = "its CRC-16 is " + crc_text(crc16(wrong)) + " but the map says 0xC571";
    EXPECT_EQ(hunk_error(image2, 0), "hunk 0 of 3 is damaged (" + crc + ")");
    EXPECT_EQ(hunk_error(image2, 2), "hunk 2 of 3 is damaged (" + crc + ", in hunk 0 which it repeats)");
}

TEST(ChdHunks, AFileThatShrinksAfterOpening) {
    ScratchDir dir;
    const std::string path = dir.file("s.chd");
    write_bytes(path, example_compressed());
    ChdImage image(path);
    // The map was read while the file was whole, so the image still expects hunk 1 at 240 to 752.
    // The cut at 300 falls inside it, and the read comes up short after opening has succeeded.
    std::filesystem::resize_file(path, 300);
    EXPECT_EQ(hunk_error(image, 1), "hunk 1 of 3 is damaged (cannot read 512 bytes at offset 240 of the file (the file ends early))");
}

TEST(ChdHunks, CodecFaults) {
    const std::uint32_t H = 4096;
    const Bytes hunk = sample_hunk(H, 0, 3);
    const std::array<std::uint32_t, 4> with_flac{tag("lzma"), tag("zlib"), tag("huff"), tag("flac")};
    const std::array<std::uint32_t, 4> with_zstd{tag("lzma"), tag("zlib"), tag("huff"), tag("zstd")};
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    const Bytes z = zlib_encode(hunk), l = lzma_encode(hunk), hf = huff_encode(hunk), fl = flac_encode(hunk);
    // One byte more than the bit stream uses. The decoder has to compare where it stopped with the
    // block's length, since the hunk itself decodes correctly.
    Bytes hf_long = hf;
    hf_long.push_back(0);
    Bytes fl_marker = fl;
    fl_marker[0] = 'X';
    // Small code: symbols 1 and 2 of one bit each; then three bytes of
    // length 1 (symbol 2), the rest 0 (symbol 1): no prefix code.
    BitWriter three;
    three.put(0, 3), three.put(0, 3), three.put(1, 3), three.put(1, 3), three.put(7, 3);
    three.put(0b111, 3);
    for (int i = 0; i < 253; ++i) three.put(0, 1);
    struct Case {
        std::array<std::uint32_t, 4> compressors;
        int slot;
        Bytes block;
        std::string message;  // exact, or a prefix when it ends in "..."
    };
    // The expected texts come from the decoders' own checks, which run before the CRC is compared.
    // 2048 and 8192 bytes are half and twice the hunk, for the too-short and too-long sides. In
    // the first byte 0xFF the deflate header bits give the reserved block type 3. A flac sample
    // pair is 4 bytes, so 2048 bytes are 512 of the 1024 pairs.
    const Case cases[] = {
        {with_flac, 1, cut(z, z.size() / 2), "its zlib data ends before its deflate stream is complete"},
        {with_flac, 1, zlib_encode(Bytes(2048, 7)), "its zlib data gives 2048 bytes, not the hunk's 4096"},
        {with_flac, 1, zlib_encode(Bytes(8192, 7)), "its zlib data holds more than the hunk's 4096 bytes"},
        {with_flac, 1, Bytes{0xFF, 0xFF, 0xFF}, "its zlib data is invalid (invalid block type)"},
        {with_flac, 0, cut(l, l.size() / 2), "its lzma data ends after ..."},
        {with_zstd, 3, fl, "its zstd data is invalid (Unknown frame descriptor)"},
        {with_zstd, 3, zstd_encode(Bytes(2048, 1)), "its zstd data gives 2048 bytes, not the hunk's 4096"},
        {with_zstd, 3, zstd_encode(Bytes(8192, 1)), "its zstd data is invalid (Destination buffer is too small)"},
        {with_flac, 2, hf_long,
         "its huff data is " + std::to_string(hf_long.size()) + " bytes long but its bit stream ends after " + std::to_string(hf.size())},
        {with_flac, 2, cut(hf, hf.size() - 1), "its huff data ends before the hunk is complete"},
        {with_flac, 2, Bytes{0xFF, 0xFF}, "its huff data has an unusable length code (a code length of 7 is longer than the 6 bits allowed)"},
        {with_flac, 2, Bytes{0x1F, 0x80}, "its huff data holds a bit pattern that is no code"},
        {with_flac, 2, three.bytes(), "its huff data has an unusable byte code (the code lengths do not form a prefix code)"},
        {with_flac, 3, fl_marker, "its flac data starts with byte 0x58, not L or B"},
        {with_flac, 3, flac_encode(Bytes(2048, 0)), "its flac data ends after 512 of the hunk's 1024 sample pairs"},
        {with_flac, 3, cut(fl, 3), "its flac data does not start with a frame header"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        ChdBuilder b;
        b.hunk_bytes = H;
        b.compressors = c.compressors;
        b.add_codec(c.slot, hunk, c.block);
        write_bytes(dir.file("c.chd"), b.build());
        ChdImage image(dir.file("c.chd"));
        const std::string got = hunk_error(image, 0);
        // For a message ending in "..." the dots are cut off and the rest is searched for, because
        // the byte count that follows depends on how the encoder packed the data.
        if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0) {
            EXPECT_THAT(got, HasSubstr(c.message.substr(0, c.message.size() - 3)));
        } else
            EXPECT_EQ(got, "hunk 0 of 1 is damaged (" + c.message + ")");
    }
}

// The decoders keep their library state between hunks; a failed hunk must
// not spoil the next one.
TEST(ChdHunks, CodecsRecoverAfterADamagedHunk) {
    ChdBuilder b;
    for (int slot = 0; slot < 4; ++slot) {
        const Bytes good = sample_hunk(4096, 4, unsigned(slot));
        // Flipping bits in the middle of the block leaves its start intact, so the decoder is
        // already under way when it meets the damage. Whether it notices or the CRC does depends
        // on the codec, so the test asks just for "is damaged".
        Bytes bad = encode(b.compressors[std::size_t(slot)], good);
        bad[bad.size() / 2] ^= 0x55;
        b.add_codec(slot, good, bad);
        b.add_codec(slot, good);
    }
    ScratchDir dir;
    write_bytes(dir.file("r.chd"), b.build());
    ChdImage image(dir.file("r.chd"));
    const Bytes all = b.image();
    // Even hunks are damaged and the odd one after each uses the same codec slot, so the good hunk
    // is the next thing that decoder sees.
    for (std::uint32_t i = 0; i < 8; i += 2) {
        EXPECT_THAT(hunk_error(image, i), HasSubstr("is damaged")) << i;
        Bytes out(4096);
        image.read_hunk(i + 1, out.data());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + std::ptrdiff_t(i + 1) * 4096)) << i + 1;
    }
}

// Hostile input: random changes to a small image of every hunk kind either
// open and read or fail with one of the reader's own messages.
TEST(ChdHunks, MutatedFilesFailCleanly) {
    ChdBuilder b;
    b.hunk_bytes = 1024;
    b.unit_bytes = 512;
    for (int slot = 0; slot < 4; ++slot) b.add_codec(slot, sample_hunk(1024, unsigned(slot), 1));
    b.add_raw(sample_hunk(1024, 3, 2));
    // Hunk 5 repeats hunk 1, so changes to the file can also hit a self reference and the block it
    // points to.
    b.add_self(1);
    b.add_codec(2, sample_hunk(1024, 2, 3));
    const Bytes base = b.build();
    std::vector<Bytes> bases = {base, example_compressed(), example_uncompressed()};
    ScratchDir dir;
    const std::string path = dir.file("m.chd");
    // A fixed seed makes the run repeatable: a failing round fails again in the same way. The
    // shift generator below needs a nonzero start, as zero would only ever produce zero.
    std::uint64_t x = 12345;
    auto rnd = [&x] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    int opened = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes f = bases[std::size_t(round) % bases.size()];
        const int changes = 1 + int(rnd() % 4);
        // Single-bit changes keep most of a file plausible, so that many rounds get past the first
        // header checks. About one round in eight also cuts the file short, possibly to nothing.
        for (int k = 0; k < changes; ++k) f[rnd() % f.size()] ^= std::uint8_t(1u << (rnd() % 8));
        if (rnd() % 8 == 0) f.resize(rnd() % f.size());
        write_bytes(path, f);
        try {
            ChdImage image(path);
            ++opened;
            Bytes out(image.info.hunk_bytes);
            for (std::uint32_t i = 0; i < image.info.hunk_count; ++i) {
                try {
                    image.read_hunk(i, out.data());
                } catch (const std::runtime_error& e) {
                    // rfind with position 0 tests for a prefix. Every hunk failure has to begin
                    // with the number of the hunk that was asked for, even when the fault is in a
                    // hunk it repeats.
                    EXPECT_EQ(std::string(e.what()).rfind("hunk " + std::to_string(i) + " of ", 0), 0u) << e.what();
                }
            }
        } catch (const std::runtime_error& e) {
            const std::string m = e.what();
            EXPECT_TRUE(m.rfind("not a readable CHD (", 0) == 0 || m.rfind("this CHD is a difference file", 0) == 0) << m;
        }
    }
    // Guards the test itself: if nearly all mutated files were refused at opening, the hunk loop
    // would hardly run and the test would pass without checking much.
    EXPECT_GT(opened, 100);
}

// ---------------------------------------------------------------------------
// Round trips through the five codecs.

TEST(ChdHunks, EveryCodecRoundTrips) {
    ScratchDir dir;
    for (std::uint32_t H : {4096u, 128u * 1024u}) {
        for (bool with_zstd : {false, true}) {
            ChdBuilder b;
            b.hunk_bytes = H;
            // The codec tags may stand in any slot, so the second pass also moves lzma from slot 0
            // to slot 1 and leaves two slots empty.
            if (with_zstd) b.compressors = {tag("zstd"), tag("lzma"), 0, 0};
            const int slots = with_zstd ? 2 : 4;
            for (unsigned kind = 0; kind < 5; ++kind)
                for (int slot = 0; slot < slots; ++slot) b.add_codec(slot, sample_hunk(H, kind, kind * 10 + unsigned(slot)));
            b.add_codec(0, Bytes(H, 0));
            b.add_raw(sample_hunk(H, 3, 99));
            b.add_self(2);
            if (!with_zstd) {
                // The B marker stands for the other of the two sample byte orders. The encoded
                // block is passed in explicitly because the builder's default would not give this
                // variant.
                b.add_codec(3, sample_hunk(H, 4, 5), flac_encode(sample_hunk(H, 4, 5), 'B'));
                b.add_codec(0, sample_hunk(H, 1, 6), lzma_encode(sample_hunk(H, 1, 6), true));
                b.add_codec(2, Bytes(H, 0x5A));  // a single byte value: a lone 1-bit code
            }
            const Bytes file = b.build();
            write_bytes(dir.file("r.chd"), file);
            ChdImage image(dir.file("r.chd"));
            ASSERT_EQ(image.info.hunk_count, b.hunk_count());
            const Bytes all = b.image();
            Bytes out(H);
            for (std::uint32_t i = 0; i < image.info.hunk_count; ++i) {
                image.read_hunk(i, out.data());
                ASSERT_TRUE(std::equal(out.begin(), out.end(), all.begin() + std::ptrdiff_t(i) * H)) << "hunk " << i << " of size " << H;
            }
        }
    }
}

TEST(ChdHunks, ImagesWithAFewHunksOpenedTwiceReadTheSame) {
    // Several open images on one file share nothing.
    ScratchDir dir;
    ChdBuilder b;
    for (unsigned k = 0; k < 8; ++k) b.add_codec(int(k % 4), sample_hunk(4096, k, k));
    write_bytes(dir.file("t.chd"), b.build());
    ChdImage one(dir.file("t.chd")), two(dir.file("t.chd"));
    Bytes a(4096), c(4096);
    // Counts down from 7 to 0 with an unsigned index; the test and decrement in one keep it from
    // wrapping. The two images visit hunks in different orders, and the extra read of 7 - i leaves
    // the second one's decoder state elsewhere before both read hunk i.
    for (std::uint32_t i = 8; i-- > 0;) {
        one.read_hunk(i, a.data());
        two.read_hunk(7 - i, c.data());
        two.read_hunk(i, c.data());
        EXPECT_EQ(a, c);
    }
}

// ---------------------------------------------------------------------------
// Worker count.

TEST(ChdThreads, WorkerCount) {
    struct Case {
        unsigned hardware;
        const char* env;  // nullptr: not set
        unsigned workers;
    };
    // Without a setting the count is the hardware threads less 2, held between 1 and 12: 8 gives
    // 6, 64 gives 12, and an unknown count of 0 gives 1. A whole positive number replaces that,
    // even above the hardware count, up to 64. Zero, negative, empty or partly numeric text counts
    // as not set, whereas a number too large to hold is treated as a large one and capped.
    const Case cases[] = {
        {0, nullptr, 1},   {2, nullptr, 1},  {3, nullptr, 1},   {4, nullptr, 2},  {8, nullptr, 6},
        {14, nullptr, 12}, {16, nullptr, 12}, {64, nullptr, 12}, {16, "0", 12},    {16, "-3", 12},
        {16, "abc", 12},   {16, "", 12},      {16, "4x", 12},    {16, "1", 1},     {2, "7", 7},
        {16, "100", 64},   {16, "64", 64},    {16, "+5", 5},     {16, "99999999999999999999", 64},
    };
    for (const Case& c : cases) {
        chd::ChdThreadSwitches s;
        if (c.env) s.import_threads_set = true, s.import_threads = c.env;
        EXPECT_EQ(chd::chd_worker_count(c.hardware, s), c.workers) << c.hardware << " " << (c.env ? c.env : "-");
    }
}

// ---------------------------------------------------------------------------
// decompress_chd.

class MemoryWriter : public qel::import::Writer {
public:
    // Runs after the bytes have been stored and counted, so in the callback writes already
    // includes the current call. Throwing from it stands for a failed write, and setting a flag
    // from it acts at a known point of the run.
    std::function<void(MemoryWriter&)> on_write;
    Bytes bytes;
    int writes = 0;
    void write(const void* data, std::size_t size) override {
        ++writes;
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        if (on_write) on_write(*this);
    }
};

// Holds the environment variable for one scope. It must exist before decompress_chd is called, and
// afterwards the variable is unset, not put back to an earlier value. The environment belongs to
// the whole process, so two of these must not overlap.
class ThreadsSwitch {
public:
    explicit ThreadsSwitch(const char* value) {
        if (value) setenv("QEL_IMPORT_THREADS", value, 1);
        else unsetenv("QEL_IMPORT_THREADS");
    }
    ~ThreadsSwitch() { unsetenv("QEL_IMPORT_THREADS"); }
};

// An image of 2600 hunks of 4096 bytes (three batches), its logical size
// 1024 bytes short of the last hunk's end, all codecs, raw hunks and self
// references mixed.
class ChdDecompress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        ChdBuilder b;
        b.use_runs = true;
        for (std::uint32_t i = 0; i < 2600; ++i) {
            // The order of the tests matters, since a number can satisfy several: 300 is a
            // multiple of 50 but also 6 more than a multiple of 7, so it becomes a reference. The
            // target i - 3 leaves the remainder 3 on division by 7, so it is a stored hunk and
            // never another reference.
            if (i % 7 == 6) b.add_self(i - 3);
            else if (i % 50 == 0) b.add_raw(sample_hunk(4096, i, i));
            else if (i % 3 == 0) b.add_codec(0, sample_hunk(4096, i, i));  // runs of equal types
            else b.add_codec(int(i % 4), sample_hunk(4096, i, i));
        }
        // The last hunk is stored whole but just 3072 of its bytes belong to the image. A writer
        // or hasher working in whole hunks would be 1024 bytes too long.
        b.logical_bytes = 2600ull * 4096 - 1024;
        *file_ = b.build();
        *image_ = b.image();
        *offsets_ = b.block_offset;
        write_bytes(path(), *file_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path() { return dir_->file("big.chd"); }
    static ChdInfo info() { return ChdImage(path()).info; }
    // Folds both outcomes into one string: the SHA-1 on success, the message behind "error: "
    // otherwise. The info is passed separately from the source, so a test can pair a file with a
    // header that does not describe it.
    static std::string run(const std::string& source, const ChdInfo& info, MemoryWriter& out, qel::import::Progress& p) {
        try {
            return qel::import::decompress_chd(source, info, out, p);
        } catch (const std::runtime_error& e) {
            return std::string("error: ") + e.what();
        }
    }

    static ScratchDir* dir_;
    static Bytes file_storage_, image_storage_;
    static std::vector<std::uint64_t> offset_storage_;
    // Constant pointers to the static buffers, so tests write *image_ as for dir_ while there is
    // nothing to allocate or free; TearDownTestSuite deletes just the directory.
    static constexpr Bytes* file_ = &file_storage_;
    static constexpr Bytes* image_ = &image_storage_;
    static constexpr std::vector<std::uint64_t>* offsets_ = &offset_storage_;
};
ScratchDir* ChdDecompress::dir_ = nullptr;
Bytes ChdDecompress::file_storage_, ChdDecompress::image_storage_;
std::vector<std::uint64_t> ChdDecompress::offset_storage_;

TEST_F(ChdDecompress, WritesAndHashesExactlyTheLogicalBytesWithAnyWorkerCount) {
    const std::string want = sha1_hex(image_->data(), image_->size());
    ASSERT_EQ(image_->size(), 2600u * 4096 - 1024);
    // The null pointer means that the variable is unset and the default count is used. It needs
    // the cast because a list of string literals and a bare nullptr has no common type for the
    // loop to deduce.
    for (const char* threads : {"1", "3", static_cast<const char*>(nullptr)}) {
        ThreadsSwitch sw(threads);
        MemoryWriter out;
        qel::import::Progress progress;
        EXPECT_EQ(run(path(), info(), out, progress), want);
        EXPECT_TRUE(out.bytes == *image_) << (threads ? threads : "default");
        // 2600 hunks in batches of 1024 are 1024 + 1024 + 552. The writes arrive in image order
        // whatever the number of workers, or the comparison above would fail.
        EXPECT_EQ(out.writes, 3);  // batches of 1024 hunks
        EXPECT_EQ(progress.done_bytes.load(), image_->size());
    }
}

TEST_F(ChdDecompress, ReadsOnlyTheHunksTheLogicalSizeNeeds) {
    ThreadsSwitch sw("2");
    ChdInfo more = info();
    // The logical size still ends in hunk 2599, so the five extra hunks must never be asked for;
    // reading one would fail as out of range.
    more.hunk_count += 5;
    MemoryWriter out;
    qel::import::Progress progress;
    EXPECT_EQ(run(path(), more, out, progress), sha1_hex(image_->data(), image_->size()));
    EXPECT_EQ(out.bytes.size(), image_->size());

    ChdInfo fewer = info();
    // Now 2599 * 4096 bytes are 2048 + 1024 = 3072 short of the logical size, and the call must
    // report that instead of giving a shorter image.
    fewer.hunk_count -= 1;
    MemoryWriter out2;
    EXPECT_EQ(run(path(), fewer, out2, progress),
              "error: the CHD holds " + std::to_string(2599ull * 4096) + " of " + std::to_string(image_->size()) + " bytes");
}

TEST_F(ChdDecompress, ADamagedHunkStopsAllWorkers) {
    // Both are multiples of 50 and stored raw, so one changed byte in the file is one changed byte
    // in the hunk and the CRC can be predicted. Neither leaves the remainder 3 on division by 7,
    // so no other hunk repeats it and could fail first under another number. 50 falls in the first
    // batch, 2550 in the third.
    for (std::uint32_t bad : {50u, 2550u}) {
        Bytes f = *file_;
        f[(*offsets_)[bad] + 100] ^= 0x01;
        Bytes changed(image_->begin() + std::ptrdiff_t(bad) * 4096, image_->begin() + std::ptrdiff_t(bad + 1) * 4096);
        const std::uint16_t right = crc16(changed);
        changed[100] ^= 0x01;
        const std::string damaged = dir_->file("damaged.chd");
        write_bytes(damaged, f);
        ThreadsSwitch sw("4");
        MemoryWriter out;
        qel::import::Progress progress;
        EXPECT_EQ(run(damaged, info(), out, progress),
                  "error: hunk " + std::to_string(bad) + " of 2600 is damaged (its CRC-16 is " + crc_text(crc16(changed)) +
                      " but the map says " + crc_text(right) + ")");
        // The batch with the damaged hunk must not be written in full, so the output stays short
        // of the image.
        EXPECT_LT(out.bytes.size(), image_->size());
    }
}

TEST_F(ChdDecompress, CancelAndWriteFailures) {
    ThreadsSwitch sw("3");
    qel::import::Progress progress;
    MemoryWriter out;
    // Cancels from inside the first write. That batch still counts as done, 1024 hunks of 4096
    // bytes, and the flag has to be noticed before a second write starts.
    out.on_write = [&](MemoryWriter&) { progress.cancel = true; };
    EXPECT_EQ(run(path(), info(), out, progress), "error: The import was cancelled. Nothing was changed.");
    EXPECT_EQ(out.writes, 1);
    EXPECT_EQ(progress.done_bytes.load(), 1024u * 4096);

    qel::import::Progress p2;
    MemoryWriter failing;
    failing.on_write = [](MemoryWriter& w) {
        // Throws in the second of the three writes. The text has to reach the caller unchanged,
        // whichever thread the write ran on, and the third batch must not be written after it.
        if (w.writes == 2) throw std::runtime_error("cannot write /data/tolvank.img.partial (is the disk full?)");
    };
    EXPECT_EQ(run(path(), info(), failing, p2), "error: cannot write /data/tolvank.img.partial (is the disk full?)");
    EXPECT_EQ(failing.writes, 2);
}

TEST_F(ChdDecompress, BadSourcesAndInfo) {
    ThreadsSwitch sw("2");
    qel::import::Progress progress;
    MemoryWriter out;
    ChdInfo none = info();
    none.hunk_bytes = 0;
    EXPECT_EQ(run(path(), none, out, progress), "error: the CHD has no hunk size");
    EXPECT_EQ(run(dir_->file("missing.chd"), info(), out, progress), "error: cannot open the file");
    // Buffers are sized from the info; a file that no longer agrees is refused.
    ChdInfo other = info();
    other.hunk_bytes = 8192;
    // 1300 * 8192 equals 2600 * 4096, so the altered info still covers the logical size and passes
    // that check. Only a comparison with the header of the file itself can tell the difference.
    other.hunk_count = 1300;
    EXPECT_EQ(run(path(), other, out, progress), "error: the CHD no longer matches the header it was opened with");
    // The same writer served all the refusals above, so this shows that each was made before
    // anything was written.
    EXPECT_TRUE(out.bytes.empty());
}

}  // namespace

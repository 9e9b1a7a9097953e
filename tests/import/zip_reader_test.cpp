// Tests of the ZIP member reader and its inflate over zlib: zlib's own
// streams, random mutations of them and crafted ones, each ending in the
// member's bytes or in the reader's own words, never past the size it was
// given.
#include "runtime/import/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"

namespace {

using qel::import_test::build_zip;
using qel::import_test::ZipEntry;
using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Builds `n` bytes of values below `alphabet`, about one step in four being a copy of earlier
// output instead of a new value. Copies run from 3 to 302 bytes, past Deflate's longest match of
// 258, and reach back up to 40,000 bytes, past its 32,768-byte window, so the compressor also
// meets repeats it has to split or cannot reference.
Bytes sample(std::mt19937_64& rng, std::size_t n, int alphabet) {
    // Small alphabets with repeats give matches of every length and distance.
    Bytes v;
    v.reserve(n);
    while (v.size() < n) {
        // The empty check has to come first: with no output yet, the distance below would be a
        // remainder by zero. The first byte is therefore a plain value.
        if (!v.empty() && rng() % 4 == 0) {
            const std::size_t dist = 1 + rng() % std::min<std::size_t>(v.size(), 40000);
            const std::size_t len = 3 + rng() % 300;
            // Copying byte by byte lets a copy read what it has just written, as a Deflate match
            // does: with `dist` 1 and `len` 5, the last byte is repeated five times. The size
            // check cuts the last copy so the result is exactly `n` bytes.
            for (std::size_t i = 0; i < len && v.size() < n; ++i) v.push_back(v[v.size() - dist]);
        } else {
            v.push_back(std::uint8_t(rng() % unsigned(alphabet)));
        }
    }
    return v;
}

// zlib's raw inflate; false when zlib refuses or the stream does not end.
bool zlib_inflate(const Bytes& in, Bytes& out, std::size_t capacity) {
    z_stream z{};
    // Negative window bits select a raw stream without zlib header or checksum, the form
    // `zlib_deflate` writes and ZIP members hold.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // The spare byte tells a stream that fills `capacity` exactly from one that goes beyond it. A
    // stream of `capacity` + 1 bytes still ends well here, so the caller must also compare
    // `out.size()` with `capacity`.
    out.assign(capacity + 1, 0);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // With Z_FINISH, one call has to reach the end of the stream. Input that runs out, or output
    // that does not fit, gives another code than Z_STREAM_END and so counts as a refusal.
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Returns the refusal's text, or a marker that matches none of the expected messages when
// `inflate` succeeds. An exception that is not a std::runtime_error passes through and fails the
// test.
std::string inflate_error(const Bytes& stream, std::uint64_t expected) {
    try {
        qel::zip::inflate(stream.data(), stream.size(), expected);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Round trip over 8 modes, 8 sizes and 3 alphabets, 192 streams in all. The fixed seed gives the
// same data on each run, so a failing combination named by the trace can be repeated.
TEST(Inflate, AgreesWithZlibOnItsOwnStreams) {
    std::mt19937_64 rng(1);
    struct Mode {
        int level, strategy, window, mem;
    };
    // The modes steer zlib to different block kinds: level 0 stores, Z_FIXED rules out dynamic
    // tables, Z_HUFFMAN_ONLY emits no matches and Z_RLE only matches at distance 1. The last mode
    // has a 512-byte window and the least memory, which makes for short distances and many small
    // blocks.
    const Mode modes[] = {{0, Z_DEFAULT_STRATEGY, 15, 8}, {1, Z_DEFAULT_STRATEGY, 15, 8},
                          {6, Z_DEFAULT_STRATEGY, 15, 8}, {9, Z_DEFAULT_STRATEGY, 15, 9},
                          {6, Z_FIXED, 15, 8},            {6, Z_HUFFMAN_ONLY, 15, 8},
                          {6, Z_RLE, 15, 8},              {9, Z_FILTERED, 9, 1}};
    // The sizes sit on format edges: 258 is the longest match, 65,535 the most a stored block's
    // 16-bit length can hold and 65,536 one more, which needs a second stored block. The two
    // largest exceed the 32,768-byte window. Size 0 gives a stream that ends without producing a
    // byte.
    const std::size_t sizes[] = {0, 1, 2, 258, 65535, 65536, 70000, 200000};
    for (const auto& m : modes)
        for (std::size_t n : sizes)
            for (int alphabet : {2, 16, 256}) {
                const Bytes data = sample(rng, n, alphabet);
                const Bytes stream = qel::import_test::zlib_deflate(data, m.level, m.strategy, m.window, m.mem);
                SCOPED_TRACE(testing::Message() << "level " << m.level << " strategy " << m.strategy << " size "
                                                << n << " alphabet " << alphabet);
                ASSERT_EQ(qel::zip::inflate(stream.data(), stream.size(), data.size()), data);
            }
}

// Bounded fuzz: mutated and cut zlib streams. Wherever zlib alone inflates a
// stream to its end within the size given, the reader gives the same bytes;
// everywhere else it refuses in its own words.
TEST(Inflate, FuzzedStreamsGiveZlibsBytesOrARefusal) {
    std::mt19937_64 rng(20261219);
    int agreed = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const Bytes data = sample(rng, 1 + rng() % 3000, int(2 + rng() % 255));
        Bytes stream = qel::import_test::zlib_deflate(data, int(rng() % 10), rng() % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        // Four kinds of damage: 0 cuts the stream, 1 flips one to three bits, 2 overwrites one
        // byte, 3 replaces the whole content with noise. Kinds 1 and 2 can leave the stream as it
        // was, when two flips hit the same bit or the new byte equals the old, so zlib's result,
        // not the kind, decides what is expected.
        const int kind = int(rng() % 4);
        if (kind == 0) {
            // The remainder is at most size - 1, so at least one byte is lost, and an empty stream
            // is possible.
            stream.resize(rng() % stream.size());
        } else if (kind == 1) {
            for (int flips = 1 + int(rng() % 3); flips--;) stream[rng() % stream.size()] ^= std::uint8_t(1u << (rng() % 8));
        } else if (kind == 2) {
            stream[rng() % stream.size()] = std::uint8_t(rng());
        } else {
            for (auto& b : stream) b = std::uint8_t(rng());
        }
        // Half the rounds give exactly the original size, so a stream that
        // grew under the damage meets the limit.
        const std::size_t capacity = rng() % 2 ? data.size() : data.size() + 4096;
        Bytes expected;
        const bool zlib_ok = zlib_inflate(stream, expected, capacity);
        std::string ours_error;
        Bytes ours;
        try {
            // `capacity` acts as an upper limit here, not as the exact size: a stream that ends
            // below it must succeed with fewer bytes. A short result is refused one level up,
            // where `read_zip_member_from_bytes` reports a size or CRC mismatch.
            ours = qel::zip::inflate(stream.data(), stream.size(), capacity);
        } catch (const std::runtime_error& e) {
            ours_error = e.what();
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
        // The size test turns zlib's success with `capacity` + 1 bytes into an expected refusal,
        // matching the spare byte in `zlib_inflate`.
        if (zlib_ok && expected.size() <= capacity) {
            ASSERT_EQ(ours_error, "");
            ASSERT_EQ(ours, expected);
            ++agreed;
        } else {
            // `rfind` with position 0 is a prefix test. It also fails on an empty `ours_error`, so
            // a stream the reader accepts and zlib refuses is caught here.
            ASSERT_EQ(ours_error.rfind("zip: ", 0), 0u) << ours_error;
            ++refused;
        }
    }
    // The fuzz exercises both ends.
    EXPECT_GT(agreed, 500);
    // Without these floors a change to the damage or the sizes could leave one branch nearly
    // unused while the test still passed.
    EXPECT_GT(refused, 500);
}

// Writes Deflate bits: header fields least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
public:
    // For header fields and extra bits. `bits(2, 2)` pushes 0 and then 1, which is the block type
    // for dynamic tables.
    void bits(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) push((value >> i) & 1);
    }
    // For Huffman codes, highest bit first. `code(2, 5)` pushes 0, 0, 0, 1, 0; passing a code to
    // `bits` would reverse it into another symbol.
    void code(std::uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) push((code >> i) & 1);
    }
    // Deflate's fixed literal/length code, split by code length. 'a' (97) becomes 0x91 in 8 bits,
    // 257 becomes 1 in 7 bits and 286 becomes 0xC6 in 8 bits. Symbols 286 and 287 have codes
    // though they name no length, which lets the tests write them.
    void fixed_symbol(int sym) {
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
    // Appends `n` * 8 zero bits from the current position, without aligning to a byte. The crafted
    // streams end with it so that the reader meets the intended fault before it runs out of input,
    // which would give the truncation message instead.
    void pad_bytes(int n) {
        for (int i = 0; i < n * 8; ++i) push(0);
    }
    Bytes done() const { return out_; }

private:
    // Fills each byte from its lowest bit and starts a new zero byte when the count is a multiple
    // of 8, so unused high bits of the last byte stay zero. `b` must be 0 or 1, as a larger value
    // would spill into neighbouring bits.
    void push(std::uint32_t b) {
        if (n_ % 8 == 0) out_.push_back(0);
        out_.back() |= std::uint8_t(b << (n_ % 8));
        ++n_;
    }
    Bytes out_;
    std::uint64_t n_ = 0;
};

// One malformed stream and the exact message it must give. The stream is built by a function, so
// that it is made inside the case's own trace; `expected_size` is the output limit handed to
// `inflate`.
struct Crafted {
    const char* what;
    std::function<Bytes()> stream;
    std::uint64_t expected_size;
    const char* error;
};

TEST(Inflate, RefusesBadStreamsWithTheirMessages) {
    // Inflates to 3,018 bytes: 3,000 times 'x' and an 18-byte tail. The cases hold it by
    // reference, cut it in half, or offer it a limit of 100.
    const Bytes good = qel::import_test::zlib_deflate(text_bytes(std::string(3000, 'x') + "tail of the member"), 9);
    // In the byte-array cases 0x01 is a final stored block, followed by the length and its
    // complement, low byte first: 05 00 pairs with FA FF. A size of 10 leaves those streams room,
    // so the limit is not what refuses them; the last three cases make the limit too small on
    // purpose.
    const std::vector<Crafted> cases = {
        {"cut short", [&] { return Bytes(good.begin(), good.begin() + long(good.size() / 2)); }, 3018,
         "zip: deflate stream is truncated"},
        {"empty stream", [] { return Bytes{}; }, 10, "zip: deflate stream is truncated"},
        {"block type 3", [] { BitWriter w; w.bits(1, 1); w.bits(3, 2); return w.done(); }, 10,
         "zip: invalid deflate block type"},
        {"stored length cut", [] { return Bytes{0x01, 0x05, 0x00}; }, 10, "zip: deflate stream is truncated"},
        {"stored complement wrong", [] { return Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}; }, 10,
         "zip: stored block is corrupt"},
        {"stored data cut", [] { return Bytes{0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2}; }, 10,
         "zip: deflate stream is truncated"},
        {"HLIT 30", [] { BitWriter w; w.bits(1, 1); w.bits(2, 2); w.bits(30, 5); w.bits(0, 5); w.bits(0, 4); w.pad_bytes(4); return w.done(); },
         10, "zip: invalid deflate table sizes"},
        {"HDIST 30", [] { BitWriter w; w.bits(1, 1); w.bits(2, 2); w.bits(0, 5); w.bits(30, 5); w.bits(0, 4); w.pad_bytes(4); return w.done(); },
         10, "zip: invalid deflate table sizes"},
        {"repeat first",
         [] {
             // Code-length code: symbols 0 and 16 with one bit each; 16 comes first.
             BitWriter w; w.bits(1, 1); w.bits(2, 2); w.bits(0, 5); w.bits(0, 5); w.bits(0, 4);
             // The code-length lengths are stored in the order 16, 17, 18, 0, and a count field of
             // 0 means four of them. Codes are then handed out by symbol value, so symbol 0 gets
             // code 0 and symbol 16 gets code 1.
             w.bits(1, 3); w.bits(0, 3); w.bits(0, 3); w.bits(1, 3);
             // Code 1 is symbol 16, "repeat the previous length", used where there is no previous
             // length yet.
             w.code(1, 1); w.pad_bytes(2); return w.done();
         },
         10, "zip: invalid deflate repeat"},
        {"repeat past the tables",
         [] {
             // Symbols 0 and 18; two runs of 138 zeros pass 257 + 1 lengths.
             BitWriter w; w.bits(1, 1); w.bits(2, 2); w.bits(0, 5); w.bits(0, 5); w.bits(0, 4);
             w.bits(0, 3); w.bits(0, 3); w.bits(1, 3); w.bits(1, 3);
             // Symbol 18 with extra bits 127 means 11 + 127 = 138 zeros. The first run fits into
             // the 258 lengths announced; the second would bring them to 276.
             w.code(1, 1); w.bits(127, 7); w.code(1, 1); w.bits(127, 7); w.pad_bytes(2); return w.done();
         },
         10, "zip: invalid deflate repeat"},
        {"no code matches",
         [] {
             BitWriter w; w.bits(1, 1); w.bits(2, 2); w.bits(0, 5); w.bits(0, 5); w.bits(0, 4);
             // Twelve zero bits are four lengths of 0, a code-length code without any code, so
             // whatever bits follow cannot match. The long padding keeps the end of input from
             // being the reason for the refusal.
             w.bits(0, 12); w.pad_bytes(40); return w.done();
         },
         10, "zip: invalid deflate code"},
        {"length symbol 286", [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol(286); w.pad_bytes(2); return w.done(); },
         10, "zip: invalid deflate length symbol"},
        {"length symbol 287", [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol(287); w.pad_bytes(2); return w.done(); },
         10, "zip: invalid deflate length symbol"},
        // The fixed code's 32 five-bit distance codes include 30 and 31, which name no distance.
        {"fixed distance code 30",
         [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol('a'); w.fixed_symbol(257); w.code(30, 5); w.pad_bytes(2); return w.done(); },
         10, "zip: invalid deflate distance symbol"},
        {"fixed distance code 31",
         [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol('a'); w.fixed_symbol(257); w.code(31, 5); w.pad_bytes(2); return w.done(); },
         10, "zip: invalid deflate distance symbol"},
        {"distance before the data",
         [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol('a'); w.fixed_symbol(257); w.code(1, 5); w.pad_bytes(2); return w.done(); },
         10, "zip: deflate distance before start of data"},
        {"literal past the size",
         [] { BitWriter w; w.bits(1, 1); w.bits(1, 2); w.fixed_symbol('a'); w.fixed_symbol('b'); w.fixed_symbol(256); return w.done(); },
         1, "zip: member is larger than its directory size"},
        {"match past the size", [&] { return good; }, 100, "zip: member is larger than its directory size"},
        {"stored past the size", [] { return Bytes{0x01, 0x03, 0x00, 0xFC, 0xFF, 1, 2, 3}; }, 2,
         "zip: member is larger than its directory size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inflate_error(c.stream(), c.expected_size), c.error);
    }
}

TEST(Inflate, IgnoresBytesAfterTheFinalBlockAndReadsMultipleBlocks) {
    BitWriter w;
    w.bits(0, 1);  // not final: stored block "ab"
    w.bits(0, 2);
    // The three header bits fill one byte with zeros above them. A stored block's length starts at
    // the next byte boundary, so whole bytes can be appended directly.
    Bytes s = w.done();
    // Length 2, its complement 0xFFFD, then the data. The block ends on a byte boundary, which is
    // why a fresh `BitWriter` can write the next one.
    s.insert(s.end(), {0x02, 0x00, 0xFD, 0xFF, 'a', 'b'});
    BitWriter f;  // final fixed block "c" + copy of "abc" at distance 3
    f.bits(1, 1);
    f.bits(1, 2);
    f.fixed_symbol('c');
    f.fixed_symbol(257);  // length 3
    // Distance codes 0 to 3 stand for distances 1 to 4 without extra bits. After "abc" the copy
    // reaches back to the 'a' of the stored block, so history must carry over from one block to
    // the next.
    f.code(2, 5);         // distance 3
    f.fixed_symbol(256);
    const Bytes tail = f.done();
    s.insert(s.end(), tail.begin(), tail.end());
    // These two bytes lie behind the final block's end symbol and must neither add output nor
    // cause a refusal.
    s.insert(s.end(), {0xDE, 0xAD});
    EXPECT_EQ(qel::zip::inflate(s.data(), s.size(), 6), text_bytes("abcabc"));
}

// The archive is given as bytes; the path is there for the messages, which the expected texts
// quote as "roms/set.zip".
std::string member_error(const Bytes& archive, const std::string& member) {
    try {
        qel::read_zip_member_from_bytes(archive, "roms/set.zip", member);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

struct ArchiveCase {
    const char* what;
    std::function<Bytes()> archive;
    const char* member;
    std::string error;
};

TEST(ZipReader, EveryRefusalOfAnArchiveInMemory) {
    const Bytes rom = text_bytes(std::string(4000, 'r') + "sound");
    auto one = [&](ZipEntry e) { return build_zip({std::move(e)}).bytes; };
    // The patched offsets are ZIP header fields. From the end record, 10 is the total entry count
    // and 16 the directory offset; from a directory entry, 28 is the name length and 42 the local
    // header offset. Offset 28 of the archive is the extra-field length of the first local header,
    // which starts at byte 0. Patching after `build_zip` leaves the other fields consistent, so
    // each case has one fault.
    const std::vector<ArchiveCase> cases = {
        {"empty file", [] { return Bytes{}; }, "a.bin", "zip: file too small: roms/set.zip"},
        {"21 bytes", [] { return Bytes(21, 0); }, "a.bin", "zip: file too small: roms/set.zip"},
        {"no end record", [] { return Bytes(5000, 0x50); }, "a.bin", "zip: no end-of-directory record in roms/set.zip"},
        {"end record hidden behind more than a comment",
         [&] {
             Bytes b = build_zip({{"a.bin", rom}}).bytes;
             // One byte more than `EndRecordIsFoundAtTheFarEndOfItsSearch` appends. The two tests
             // together pin the length of the search, so a change to it must alter both.
             b.insert(b.end(), 65537, 0);  // beyond the longest comment the search allows
             return b;
         },
         "a.bin", "zip: no end-of-directory record in roms/set.zip"},
        {"empty archive", [] { return build_zip({}).bytes; }, "a.bin", "zip: a.bin not found in roms/set.zip"},
        {"name differs in case", [&] { return one({"A.BIN", rom}); }, "a.bin", "zip: a.bin not found in roms/set.zip"},
        {"name is a prefix", [&] { return one({"a.bin.old", rom}); }, "a.bin", "zip: a.bin not found in roms/set.zip"},
        {"directory offset wrong",
         [&] { auto z = build_zip({{"a.bin", rom}}); qel::import_test::set32(z.bytes, z.end_at + 16, 3); return z.bytes; },
         "a.bin", "zip: corrupt directory in roms/set.zip"},
        {"directory offset past the end",
         [&] { auto z = build_zip({{"a.bin", rom}}); qel::import_test::set32(z.bytes, z.end_at + 16, 0xFFFFFFF0u); return z.bytes; },
         "a.bin", "zip: corrupt directory in roms/set.zip"},
        {"more entries than the directory holds",
         [&] { auto z = build_zip({{"x.bin", rom}}); qel::import_test::set16(z.bytes, z.end_at + 10, 2); return z.bytes; },
         "a.bin", "zip: corrupt directory in roms/set.zip"},
        {"name runs past the end",
         [&] { auto z = build_zip({{"a.bin", rom}}); qel::import_test::set16(z.bytes, z.directory_offsets[0] + 28, 0xFFFF); return z.bytes; },
         "a.bin", "zip: corrupt directory name in roms/set.zip"},
        {"local header offset past the end",
         [&] { auto z = build_zip({{"a.bin", rom}}); qel::import_test::set32(z.bytes, z.directory_offsets[0] + 42, 0xFFFFFFFFu); return z.bytes; },
         "a.bin", "zip: corrupt local header for a.bin"},
        {"local header signature wrong",
         [&] { auto z = build_zip({{"a.bin", rom}}); z.bytes[0] ^= 1; return z.bytes; },
         "a.bin", "zip: corrupt local header for a.bin"},
        {"claims more than 64 MiB",
         [&] { ZipEntry e{"a.bin", rom}; e.uncompressed_size = 67108865; return one(e); },
         "a.bin", "zip: member data out of range: a.bin"},
        {"data runs past the end",
         [&] { ZipEntry e{"a.bin", rom}; e.compressed_size = 0x7FFFFFFF; return one(e); },
         "a.bin", "zip: member data out of range: a.bin"},
        {"local extra field pushes the data out",
         [&] { auto z = build_zip({{"a.bin", rom}}); qel::import_test::set16(z.bytes, 28, 0xFFFF); return z.bytes; },
         "a.bin", "zip: member data out of range: a.bin"},
        {"stored sizes differ",
         [&] { ZipEntry e{"a.bin", rom, 0}; e.uncompressed_size = std::uint32_t(rom.size() - 1); return one(e); },
         "a.bin", "zip: stored member size mismatch: a.bin"},
        {"method 12", [&] { return one({"a.bin", rom, 12}); }, "a.bin", "zip: unsupported compression method for a.bin"},
        {"method 14", [&] { return one({"a.bin", rom, 14}); }, "a.bin", "zip: unsupported compression method for a.bin"},
        {"stored CRC wrong",
         [&] { ZipEntry e{"a.bin", rom, 0}; e.crc = 0x12345678; return one(e); },
         "a.bin", "zip: size or CRC mismatch for a.bin"},
        {"deflate CRC wrong",
         [&] { ZipEntry e{"a.bin", rom}; e.crc = 0; return one(e); },
         "a.bin", "zip: size or CRC mismatch for a.bin"},
        {"inflates short of its size",
         [&] { ZipEntry e{"a.bin", rom}; e.uncompressed_size = std::uint32_t(rom.size() + 1); return one(e); },
         "a.bin", "zip: size or CRC mismatch for a.bin"},
        {"inflates past its size",
         [&] { ZipEntry e{"a.bin", rom}; e.uncompressed_size = std::uint32_t(rom.size() - 1); return one(e); },
         "a.bin", "zip: member is larger than its directory size"},
        {"empty member with a CRC",
         [&] { ZipEntry e{"a.bin", {}, 0}; e.crc = 1; return one(e); },
         "a.bin", "zip: size or CRC mismatch for a.bin"},
        {"deflate stream cut short",
         [&] {
             ZipEntry e{"a.bin", rom};
             Bytes s = qel::import_test::zlib_deflate(rom);
             s.resize(s.size() / 2);
             // The directory's compressed size follows the cut payload, while CRC and uncompressed
             // size still describe all of `rom`. The range checks therefore pass and the fault is
             // left for `inflate` to find.
             e.payload = s;
             return one(e);
         },
         "a.bin", "zip: deflate stream is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(member_error(c.archive(), c.member), c.error);
    }
}

TEST(ZipReader, TakesMembersFromAnArchive) {
    std::mt19937_64 rng(3);
    const Bytes sound = sample(rng, 32768, 7);
    const Bytes eprom = sample(rng, 524288, 200);
    const Bytes other = text_bytes("readme");
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string comment;
    };
    ZipEntry with_fields{"marlosio.bin", sound};
    with_fields.extra = "UT\x05\x00\x01\x02\x03\x04\x05";
    with_fields.comment = "entry comment";
    const std::vector<Case> cases = {
        {"deflate members", {{"readme.txt", other}, {"marlosio.bin", sound}, {"tolvank.bin", eprom}}, ""},
        {"stored members", {{"marlosio.bin", sound, 0}, {"tolvank.bin", eprom, 0}}, ""},
        {"longest archive comment", {{"marlosio.bin", sound}, {"tolvank.bin", eprom, 0}}, std::string(65535, 'c')},
        {"extra fields and entry comments", {with_fields, {"tolvank.bin", eprom}}, "set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In each archive "tolvank.bin" comes after at least one other entry, so finding it means
        // stepping over a preceding entry by its name, extra and comment lengths.
        const Bytes archive = build_zip(c.entries, c.comment).bytes;
        EXPECT_EQ(qel::read_zip_member_from_bytes(archive, "set.zip", "marlosio.bin"), sound);
        EXPECT_EQ(qel::read_zip_member_from_bytes(archive, "set.zip", "tolvank.bin"), eprom);
    }
    // An empty member is a success with no bytes, not a missing member. Its counterpart with a
    // wrong CRC is refused in the test above.
    const Bytes empty_member = build_zip({{"empty.bin", {}, 0}}).bytes;
    EXPECT_TRUE(qel::read_zip_member_from_bytes(empty_member, "set.zip", "empty.bin").empty());
}

// An archive of more than 65,535 entries is either ZIP64, whose true counts
// this reader does not read, or one whose 16-bit count wrapped; neither is
// taken for a set without the member, which sits past the count. One entry
// fewer than the count can hold is read.
TEST(ZipReader, AnArchiveOfMoreEntriesThanItsCountHoldsIsRefusedAsWhatItIs) {
    const Bytes rom = text_bytes(std::string(4000, 'r') + "sound");
    // 70,001 entries are counted as 70,001 - 65,536 = 4,465. The wanted member is the last one,
    // far behind that count, so a reader trusting the count would report it as not found.
    const qel::import_test::ZipLayout crowded = qel::import_test::build_crowded_zip(70000, {"marlosio.bin", rom});
    // `as_zip64` takes its layout by value, so `crowded` keeps its wrapped count for the next
    // check.
    EXPECT_EQ(member_error(qel::import_test::as_zip64(crowded, 70001).bytes, "marlosio.bin"),
              "zip: roms/set.zip is a ZIP64 archive");
    EXPECT_EQ(member_error(crowded.bytes, "marlosio.bin"),
              "zip: the directory of roms/set.zip holds more entries than its end record counts");
    // 65,534 members and the last make 65,535, the largest count the field holds and also the
    // value 0xFFFF that `as_zip64` writes. The count alone cannot mark an archive as ZIP64, and
    // this one must be read normally.
    const Bytes full = qel::import_test::build_crowded_zip(65534, {"marlosio.bin", rom}).bytes;
    EXPECT_EQ(qel::read_zip_member_from_bytes(full, "set.zip", "marlosio.bin"), rom);
    EXPECT_EQ(member_error(full, "tolvank.bin"), "zip: tolvank.bin not found in roms/set.zip");
}

TEST(ZipReader, EndRecordIsFoundAtTheFarEndOfItsSearch) {
    const Bytes rom = text_bytes("member bytes");
    Bytes archive = build_zip({{"a.bin", rom}}).bytes;
    // The record itself declares no comment, so the reader has to accept trailing bytes that the
    // record does not account for.
    archive.insert(archive.end(), 65536, 0);  // the record now starts 65,558 bytes before the end
    EXPECT_EQ(qel::read_zip_member_from_bytes(archive, "set.zip", "a.bin"), rom);
}

// Damaged archives of every kind end in a "zip: " refusal or in the right
// bytes; never in a crash, a read outside the archive or another exception.
TEST(ZipReader, FuzzedArchivesAreRefusedCleanly) {
    std::mt19937_64 rng(99);
    const Bytes sound = sample(rng, 32768, 9);
    const Bytes eprom = sample(rng, 20000, 200);
    // One wanted member is deflated and the other stored, so damage reaches both ways of reading.
    const Bytes clean = build_zip({{"readme.txt", text_bytes("x")}, {"marlosio.bin", sound}, {"tolvank.bin", eprom, 0}}).bytes;
    int refused = 0, read = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes archive = clean;
        const int kind = int(rng() % 3);
        if (kind == 0) {
            for (int n = 1 + int(rng() % 4); n--;) archive[rng() % archive.size()] = std::uint8_t(rng());
        } else if (kind == 1) {
            // Damage near the directory and the end record, where the offsets live.
            const std::size_t tail = std::min<std::size_t>(archive.size(), 200);
            for (int n = 1 + int(rng() % 3); n--;) archive[archive.size() - 1 - rng() % tail] = std::uint8_t(rng());
        } else {
            archive.resize(rng() % archive.size());
        }
        for (const char* member : {"marlosio.bin", "tolvank.bin"}) {
            try {
                const Bytes out = qel::read_zip_member_from_bytes(archive, "set.zip", member);
                // A read that succeeds must give the undamaged content. Success is common when the
                // damage hits another member, which is why both are tried on the same archive.
                ASSERT_EQ(out, std::string(member) == "marlosio.bin" ? sound : eprom) << "round " << round;
                ++read;
            } catch (const std::runtime_error& e) {
                ASSERT_EQ(std::string(e.what()).rfind("zip: ", 0), 0u) << e.what();
                ++refused;
            }
        }
    }
    // The 4,000 rounds make 8,000 reads. The floors show that both outcomes occur often enough to
    // mean something.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(read, 100);
}

TEST(ZipReader, ReadsArchiveFilesAndRefusesOversizedOnes) {
    qel::import_test::ScratchDir dir;
    const Bytes sound = text_bytes(std::string(32768, 's'));
    const std::string zip = dir.file("tolvank.zip");
    qel::import_test::write_bytes(zip, build_zip({{"marlosio.bin", sound}}).bytes);
    EXPECT_EQ(qel::read_zip_member(zip, "marlosio.bin"), sound);

    auto error_of = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    };
    const std::string missing = dir.file("missing.zip");
    EXPECT_EQ(error_of([&] { qel::read_zip_member(missing, "marlosio.bin"); }), "cannot open " + missing);
    // On Linux a directory can be opened for reading and fails only when it is read, yet it must
    // give the same message as a missing file.
    EXPECT_EQ(error_of([&] { qel::read_zip_member(dir.path().string(), "marlosio.bin"); }),
              "cannot open " + dir.path().string());
    const std::string empty = dir.file("empty.zip");
    qel::import_test::write_bytes(empty, {});
    EXPECT_EQ(error_of([&] { qel::read_zip_member(empty, "marlosio.bin"); }), "zip: file too small: " + empty);

    // A member is read from the archive's end and directory, never from the
    // whole file: a disk image passed by mistake is no archive at once.
    const std::string huge = dir.file("huge.img");
    // About 3 GB that take no disk space. The hole reads as zeros, so the search at the end finds
    // no record signature.
    qel::import_test::write_sparse(huge, 3228696576ull);
    EXPECT_EQ(error_of([&] { qel::read_zip_member(huge, "marlosio.bin"); }),
              "zip: no end-of-directory record in " + huge);
    // `read_whole_file` has to refuse by size, where `read_zip_member` above gets as far as
    // looking for the end record of the same file.
    EXPECT_EQ(error_of([&] { qel::read_whole_file(huge); }), huge + " is larger than expected");
    // Exactly at the limit is still read.
    const std::string limit = dir.file("limit.bin");
    // Together with the refusal above this fixes `kZipSizeLimit` as inclusive.
    qel::import_test::write_sparse(limit, qel::kZipSizeLimit);
    EXPECT_EQ(qel::read_whole_file(limit).size(), qel::kZipSizeLimit);
}

}  // namespace

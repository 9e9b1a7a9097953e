// The CHD reader against a table of fixture files from the test writer: both
// map forms, every codec, self references, the refusals (a parent, a damaged
// hunk, a bad map, a cut file, another header version) and the parallel
// decompression of a whole image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/import/chd/chd_image.h"
#include "runtime/import/importer/import_progress.h"
#include "tests/import/chd/chd_writer.h"
#include "tests/import/scratch_dir.h"

namespace qel::chd_test {
namespace {

using import_test::ScratchDir;

// A disk image whose hunks cycle through kinds that suit different codecs:
// zeros, noise, text, a copy of the hunk two before, 16-bit wave samples and
// sparse bytes.
Bytes make_image(std::uint64_t size, std::uint32_t hunk_bytes, std::uint32_t seed = 1) {
    Bytes image(size);
    // The xorshift below would stay at zero for ever if it started there; the seeds used in these
    // tests, 1, 7 and 9, give nonzero states. The same arguments yield the same image on each run.
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    for (std::uint64_t start = 0, k = 0; start < size; start += hunk_bytes, ++k) {
        // Cuts the last hunk short when size is not a multiple of hunk_bytes.
        const std::uint64_t end = std::min<std::uint64_t>(size, start + hunk_bytes);
        for (std::uint64_t i = start; i < end; ++i) {
            const std::uint64_t j = i - start;
            switch (k % 6) {
            case 0: image[i] = 0; break;
            case 1: image[i] = std::uint8_t(next()); break;
            // The text has 37 characters, so the index never reaches the terminating NUL. Adding k
            // shifts the starting letter from one text hunk to the next.
            case 2: image[i] = std::uint8_t("CYLINDER HEAD SECTOR tolvane ashkeep "[(j + k) % 37]); break;
            // Hunk 3 repeats hunk 1 and hunk 9 repeats hunk 7, both noise. The source lies two
            // hunks back and is already filled. These repeats and the zero hunks are what dedupe
            // finds.
            case 3: image[i] = k >= 2 ? image[i - 2ull * hunk_bytes] : 0x55; break;
            case 4: {
                const std::uint64_t s = j / 2;
                // The samples stay between -1000 and 1014. The first sample of hunk 4 is 44 - 1000
                // = -956 before the noise is added, which is 0xFC44 and is stored low byte first
                // as 44 FC.
                const int v = int((s * 37 + k * 11) % 2000) - 1000 + int(next() % 16);
                image[i] = std::uint8_t(j % 2 ? v >> 8 : v);
                break;
            }
            default: image[i] = next() % 11 == 0 ? std::uint8_t(next()) : 0; break;
            }
        }
    }
    return image;
}

// The reader's codec list: each slot's four characters, empty slots left out.
std::string codec_names(const ChdOptions& o) {
    // Without a compressed map the expected list is empty, whatever the codec slots hold.
    if (!o.compressed_map) return "";
    std::string names;
    for (std::uint32_t tag : o.codecs) {
        if (!tag) continue;
        if (!names.empty()) names += ' ';
        // The first character sits in the highest byte of the tag, so the shifts run from 24 down
        // to 0. The slots tag_zlib, tag_huff, 0, 0 give "zlib huff".
        for (int k = 3; k >= 0; --k) names += char(tag >> (8 * k));
    }
    return names;
}

// readable and damaged files both open, but a damaged one fails at a single hunk and in the full
// decompression. refused and needs_parent files must already fail in the ChdImage constructor,
// each with its own message.
enum class Outcome { readable, refused, needs_parent, damaged };

struct Fixture {
    // Serves as the test's name and as the file name, so it must be unique in the table and use
    // only letters, digits and underscores, as GoogleTest demands.
    std::string name;
    std::uint64_t logical_bytes = 0;
    ChdOptions options;
    Outcome outcome = Outcome::readable;
    // Read only when the outcome is damaged; it must name the hunk that the options spoil.
    std::uint32_t damaged_hunk = 0;
    // Copies of whole hunks (to, from) made before writing, for references.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;
    // The image, when make_image's mixture does not fit.
    std::function<Bytes()> image;
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of a dump
// of the struct.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

ChdOptions hard_disk(std::uint32_t hunk_bytes, std::uint64_t logical_bytes) {
    ChdOptions o;
    o.hunk_bytes = hunk_bytes;
    o.unit_bytes = 512;
    // Rounds up to whole sectors: 40 * 4096 - 1000 = 162840 bytes need 319 sectors.
    const std::uint64_t sectors = (logical_bytes + 511) / 512;
    // With one head and one sector per track, the cylinder count equals the sector count.
    o.metadata = {gddd(std::uint32_t(sectors), 1, 1, 512)};
    return o;
}

// The fixture table being built; each add() appends one hard disk fixture.
struct FixtureList {
    std::vector<Fixture> t;
    void add(std::string name, std::uint32_t hunk_bytes, std::uint64_t logical,
             const std::function<void(ChdOptions&)>& set, Outcome outcome = Outcome::readable,
             std::uint32_t damaged = 0) {
        Fixture f;
        f.name = std::move(name);
        f.logical_bytes = logical;
        // The defaults come first so that set can extend or replace them: one fixture appends
        // metadata entries, another drops the geometry entry by assigning a new list.
        f.options = hard_disk(hunk_bytes, logical);
        set(f.options);
        f.outcome = outcome;
        f.damaged_hunk = damaged;
        // The new fixture is now the last element, which lets a caller go on to adjust it through
        // t.back().
        t.push_back(std::move(f));
    }
};

constexpr std::uint64_t k4 = 4096;

// Files the reader must read: every map form, codec, mixture and layout.
void add_readable_fixtures(FixtureList& list) {
    auto add = [&list](auto&&... a) { list.add(std::forward<decltype(a)>(a)...); };
    // A reference to the vector itself stays valid while the vector grows. t.back() has to be
    // taken afresh after each add, because growth may move the elements.
    std::vector<Fixture>& t = list.t;
    // Uncompressed map: raw blocks, zero hunks left out (entry 0).
    add("uncompressed", 4096, 24 * k4, [](ChdOptions& o) { o.compressed_map = false; });
    // The tenth hunk holds only 1536 bytes, so the reader has to fill its other 6656 bytes with
    // zeros.
    add("uncompressed_partial_last_hunk", 8192, 9 * 8192 + 1536, [](ChdOptions& o) {
        o.compressed_map = false;
    });

    // One codec for every hunk.
    add("zlib", 4096, 18 * k4, [](ChdOptions& o) { o.codecs = {tag_zlib}; o.hunks = {{Store::zlib}}; });
    add("lzma", 4096, 18 * k4, [](ChdOptions& o) { o.codecs = {tag_lzma}; o.hunks = {{Store::lzma}}; });
    add("lzma_with_end_marker", 4096, 12 * k4, [](ChdOptions& o) {
        o.codecs = {tag_lzma};
        o.hunks = {{Store::lzma}};
        o.lzma_end_marker = true;
    });
    add("zstd", 4096, 18 * k4, [](ChdOptions& o) { o.codecs = {tag_zstd}; o.hunks = {{Store::zstd}}; });
    add("flac_little_endian", 4096, 18 * k4, [](ChdOptions& o) { o.codecs = {tag_flac}; o.hunks = {{Store::flac}}; });
    add("flac_big_endian", 2048, 18 * 2048, [](ChdOptions& o) {
        o.codecs = {tag_flac};
        o.hunks = {{Store::flac}};
        o.flac_byte_order = 'B';
    });
    add("huff", 4096, 18 * k4, [](ChdOptions& o) { o.codecs = {tag_huff}; o.hunks = {{Store::huff}}; });
    add("raw_hunks_in_compressed_map", 4096, 12 * k4, [](ChdOptions& o) { o.codecs = {tag_zlib}; });

    // Mixtures, with identical hunks turned into self references.
    add("four_slots_mixed_with_self_references", 4096, 40 * k4 - 1000, [](ChdOptions& o) {
        // Here the logical size ends inside a sector: the last hunk has 3096 bytes of data.
        o.codecs = {tag_lzma, tag_zlib, tag_huff, tag_flac};
        o.hunks = {{Store::lzma}, {Store::zlib}, {Store::huff}, {Store::flac}, {Store::raw}, {Store::zlib}, {Store::huff}};
        o.dedupe = true;
        // Appended behind the geometry entry, so the reader has to cope with metadata it does not
        // need for the geometry.
        o.metadata.push_back({tag_idnt, 1, make_image(512, 512, 9)});
        o.metadata.push_back({fourcc("KEY "), 0, Bytes(40, 0x4B)});
    });
    add("zstd_in_slot_3_explicit_references", 4096, 30 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib, tag_huff, tag_lzma, tag_zstd};
        o.hunks = {{Store::zstd}, {Store::zlib}, {Store::raw}, {Store::huff}, {Store::lzma}};
        o.dedupe = true;
        // Keeps the shorthand map types out, so that the references are written in their plain
        // form.
        o.pseudo_types = false;
    });
    add("map_before_data", 4096, 20 * k4, [](ChdOptions& o) {
        o.codecs = {tag_huff, tag_zlib};
        o.hunks = {{Store::huff}, {Store::zlib}, {Store::raw}};
        o.dedupe = true;
        o.map_before_data = true;
    });
    // 300 distinct zlib hunks, then 400 references to hunk 0: long runs of
    // one type (the 8 hi lo form) and the pseudo type "same as last".
    add("long_type_runs", 512, 700 * 512, [](ChdOptions& o) {
        o.hunk_bytes = 512;
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}};
        o.dedupe = true;
    });
    t.back().image = [] {
        Bytes image(700 * 512);
        for (std::size_t i = 0; i < image.size(); ++i) {
            const std::size_t k = i / 512, j = i % 512;
            // The first two bytes hold the hunk's index, low byte first, which makes the 300 hunks
            // distinct; hunk 258 starts with 02 01. From hunk 300 on the bytes come from hunk 0,
            // which is filled by then.
            image[i] = k < 300 ? std::uint8_t(j < 2 ? k >> (8 * j) : (j * 13) ^ (j >> 3) * k) : image[j];
        }
        return image;
    };
    // Widest fields, a flat code of 16 four-bit symbols, a chain of
    // references (2 -> 1 -> 0) and a reference forward (4 -> 6).
    {
        add("wide_fields_flat_code_reference_chains", 4096, 8 * k4, [](ChdOptions& o) {
            o.codecs = {tag_zlib, tag_huff};
            // The number beside Store::self is the hunk referred to. Hunk 2 names hunk 1, itself a
            // reference, so the reader has to follow two steps to reach data. Hunks 4 and 5 name
            // hunks that come later.
            o.hunks = {{Store::zlib}, {Store::self, 0}, {Store::self, 1}, {Store::raw},
                       {Store::self, 6}, {Store::self, 7}, {Store::huff}, {Store::zlib}};
            o.length_bits = 24;
            o.self_bits = 32;
            // Sixteen codes of four bits use up the code space exactly, 16 * 1/16 = 1, so the code
            // is complete.
            o.map_code_lengths = std::array<std::uint8_t, 16>{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
        });
        // Makes the image agree with the references set by hand above. Without these copies a
        // correct reader would return hunk 0 where the image holds something else, and the
        // comparison would fail.
        t.back().copies = {{1, 0}, {2, 0}, {4, 6}, {5, 7}};
    }
    // The largest hunk the format allows, over several 4 MiB batches, the
    // last one cut short by the logical size.
    add("largest_hunks_several_batches", 524288, 12 * 524288 - 4096, [](ChdOptions& o) {
        // Eight hunks of 512 KiB fill a 4 MiB batch, so the twelve hunks make one full batch and
        // one of four hunks, the last of them 4096 bytes short.
        o.codecs = {tag_zstd, tag_zlib};
        o.hunks = {{Store::zstd}, {Store::raw}, {Store::zlib}};
        o.dedupe = true;
    });
}

// Files the reader must refuse or report damaged: parent references, wrong
// CRCs, damaged blocks, cuts, and headers it does not take.
void add_refused_fixtures(FixtureList& list) {
    auto add = [&list](auto&&... a) { list.add(std::forward<decltype(a)>(a)...); };
    add("parent_references", 4096, 16 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}, {Store::parent, 8}, {Store::parent, 8}, {Store::parent, 16}, {Store::parent, 80}};
        o.parent_sha1.fill(0x5A);
    }, Outcome::needs_parent);
    add("parent_uncompressed_map", 4096, 8 * k4, [](ChdOptions& o) {
        o.compressed_map = false;
        o.hunks = {{Store::raw}, {Store::absent}};
        // Only the last of the digest's 20 bytes is set, so a check that looked at the leading
        // bytes alone would miss the parent.
        o.parent_sha1[19] = 1;
    }, Outcome::needs_parent);
    add("wrong_hunk_crc", 4096, 12 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}};
        // This number tells the writer which hunk to spoil, and the one after Outcome::damaged
        // tells the test where to expect the failure. The two must agree.
        o.wrong_crc_hunk = 5;
    }, Outcome::damaged, 5);
    for (auto [name, store, tag] : {std::tuple{"damaged_raw_block", Store::raw, tag_zlib},
                                    std::tuple{"damaged_zlib_block", Store::zlib, tag_zlib},
                                    std::tuple{"damaged_lzma_block", Store::lzma, tag_lzma},
                                    std::tuple{"damaged_zstd_block", Store::zstd, tag_zstd},
                                    std::tuple{"damaged_flac_block", Store::flac, tag_flac},
                                    std::tuple{"damaged_huff_block", Store::huff, tag_huff}}) {
        // The init captures copy the bindings into plain variables, since C++17 does not let a
        // lambda capture a structured binding directly.
        add(name, 4096, 10 * k4, [store = store, tag = tag](ChdOptions& o) {
            o.codecs = {tag};
            o.hunks = {{store}};
            // Hunk 9 has the same content as hunk 7, but dedupe is not turned on here. With it,
            // hunk 9 could refer to the damaged block and fail too, while the test expects a
            // single bad hunk.
            o.corrupt_data_hunk = 7;  // a noise hunk
        }, Outcome::damaged, 7);
    }
    add("wrong_map_crc", 4096, 12 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}};
        o.wrong_map_crc = true;
    }, Outcome::refused);
    add("cut_in_the_map", 4096, 12 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}};
        o.truncate_to = 0;  // set below to the file size less 3
    }, Outcome::refused);
    add("cut_in_the_data", 4096, 12 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        o.hunks = {{Store::zlib}};
        // With the map in front, a cut at the end of the file removes block data and leaves the
        // map whole. The file must still be refused on opening, not later when the hunk is read.
        o.map_before_data = true;
        o.truncate_to = 0;
    }, Outcome::refused);
    // 100 bytes end inside the 124-byte header but keep the signature, so is_chd_file still
    // accepts the file. A nonzero value is used as it stands, without the size calculation in
    // build().
    add("cut_in_the_header", 4096, 4 * k4, [](ChdOptions& o) { o.truncate_to = 100; }, Outcome::refused);
    add("header_version_4", 4096, 8 * k4, [](ChdOptions& o) { o.codecs = {tag_zlib}; o.version = 4; },
        Outcome::refused);
    add("cd_codec_in_a_slot", 4096, 8 * k4, [](ChdOptions& o) {
        // The hunks ask only for zlib, so the refusal has to come from the slot list and not from
        // decoding a block.
        o.codecs = {tag_zlib, tag_huff, tag_lzma, fourcc("cdzl")};
        o.hunks = {{Store::zlib}};
    }, Outcome::refused);
    add("no_geometry_entry", 4096, 8 * k4, [](ChdOptions& o) {
        o.codecs = {tag_zlib};
        // Replaces the whole list, which removes the geometry entry that hard_disk put there.
        o.metadata = {{tag_idnt, 1, Bytes(512, 0x20)}};
    }, Outcome::refused);
    add("codec_after_an_empty_slot", 4096, 8 * k4, [](ChdOptions& o) {
        // The gap is the point of this fixture: a used slot follows an empty one.
        o.codecs = {tag_zlib, 0, tag_huff, 0};
        o.hunks = {{Store::zlib}};
    }, Outcome::refused);
}

std::vector<Fixture> fixtures() {
    FixtureList list;
    add_readable_fixtures(list);
    add_refused_fixtures(list);
    // list.t is a member, so a plain return would copy the whole table.
    return std::move(list.t);
}

// image is the expected content after the copies, file is what the writer reports about its
// output, and path is where the bytes were saved.
struct Built {
    Bytes image;
    ChdFile file;
    std::string path;
};

Built build(const Fixture& f, const ScratchDir& dir) {
    Built b;
    b.image = f.image ? f.image() : make_image(f.logical_bytes, f.options.hunk_bytes);
    const std::uint32_t H = f.options.hunk_bytes;
    // Runs before the image is written, so the file and the expected content both include the
    // copies. The offsets are widened to 64 bits before the multiplication.
    for (auto [to, from] : f.copies)
        std::copy_n(b.image.begin() + std::ptrdiff_t(std::uint64_t(from) * H), H,
                    b.image.begin() + std::ptrdiff_t(std::uint64_t(to) * H));
    // A copy, because the fixture is const and the cut may have to be worked out below.
    ChdOptions o = f.options;
    // An unset value means no cut, while zero asks for one whose place depends on the finished
    // size.
    if (o.truncate_to && *o.truncate_to == 0) {
        // Cut three bytes off the map at the end, or (map first) 2 KiB off the data.
        o.truncate_to.reset();
        // Builds the file once without a cut just to learn its length; the build below then
        // applies the cut. This relies on both builds giving the same length.
        const std::size_t whole = build_chd(b.image, o).bytes.size();
        o.truncate_to = o.map_before_data ? whole - 2048 : whole - 3;
    }
    b.file = build_chd(b.image, o);
    b.path = dir.file(f.name + ".chd");
    save_file(b.path, b.file.bytes);
    return b;
}

// What read_hunk must deliver: a full hunk, with zeros after the end of the image. The index must
// be that of an existing hunk, so that the start lies inside the image.
Bytes padded_hunk(const Bytes& image, std::uint32_t hunk_bytes, std::uint32_t index) {
    Bytes h(hunk_bytes, 0);
    const std::uint64_t start = std::uint64_t(index) * hunk_bytes;
    std::copy(image.begin() + std::ptrdiff_t(start),
              image.begin() + std::ptrdiff_t(std::min<std::uint64_t>(image.size(), start + hunk_bytes)), h.begin());
    return h;
}

// Ends at the opening parenthesis because the reason after it depends on the codec. Hunk 5 of 12
// gives "hunk 5 of 12 is damaged (".
std::string damaged_prefix(std::uint32_t hunk, std::uint32_t count) {
    return "hunk " + std::to_string(hunk) + " of " + std::to_string(count) + " is damaged (";
}

// The import's output, kept in memory.
class MemoryWriter : public import::Writer {
public:
    // There is no offset, so the result is right only if the pieces arrive in image order, even
    // when the hunks are decompressed in parallel.
    void write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    Bytes bytes;
};

class ChdFixture : public testing::TestWithParam<Fixture> {};

TEST_P(ChdFixture, ReaderAgreesWithTheWriter) {
    const Fixture& f = GetParam();
    ScratchDir dir;
    const Built b = build(f, dir);
    const std::uint32_t count = b.file.hunk_count;
    if (f.options.dedupe) {
        // Guards against a fixture that asks for dedupe but has no repeated hunks, which would
        // pass without testing a reference.
        ASSERT_NE(std::count(b.file.stored_as.begin(), b.file.stored_as.end(), Store::self), 0) << "nothing to refer to";
    }
    // Only the signature counts here, so files that the reader goes on to refuse are still
    // recognised as CHD.
    EXPECT_EQ(import::is_chd_file(b.path), b.file.bytes.size() >= 8);

    if (f.outcome == Outcome::needs_parent || f.outcome == Outcome::refused) {
        try {
            import::ChdImage image(b.path);
            FAIL() << "opened";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            if (f.outcome == Outcome::needs_parent) {
                EXPECT_EQ(what, "this CHD is a difference file that needs a parent CHD; use the complete tolvank.chd");
            } else {
                EXPECT_EQ(what.rfind("not a readable CHD (", 0), 0u) << what;
                EXPECT_EQ(what.back(), ')') << what;
            }
        }
        return;
    }

    import::ChdImage image(b.path);
    const import::ChdInfo& info = image.info;
    // Taken over the logical bytes alone, without the zeros that pad the last hunk.
    const std::string raw_sha1 = hex(sha1(b.image));
    EXPECT_EQ(info.version, 5u);
    EXPECT_EQ(info.logical_bytes, f.logical_bytes);
    EXPECT_EQ(info.hunk_bytes, f.options.hunk_bytes);
    EXPECT_EQ(info.hunk_count, count);
    EXPECT_EQ(info.raw_sha1, raw_sha1);
    EXPECT_EQ(info.sha1, hex(b.file.sha1));
    EXPECT_EQ(info.parent_sha1, "");
    EXPECT_EQ(info.codecs, codec_names(f.options));

    // read_hunk gets a bare pointer, so the buffer must have room for a full hunk even when the
    // last one is short.
    Bytes hunk(f.options.hunk_bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (f.outcome == Outcome::damaged && i == f.damaged_hunk) {
            try {
                image.read_hunk(i, hunk.data());
                ADD_FAILURE() << "damaged hunk " << i << " read";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_EQ(what.rfind(damaged_prefix(i, count), 0), 0u) << what;
                EXPECT_EQ(what.back(), ')') << what;
            }
            // The loop goes on after the failure, which shows that one bad hunk does not stop the
            // same ChdImage from reading the others.
            continue;
        }
        // The filler exposes any byte that read_hunk leaves unwritten. Without it, old buffer
        // content could pass for the zeros of an empty hunk or of the padding.
        std::fill(hunk.begin(), hunk.end(), 0xEE);
        image.read_hunk(i, hunk.data());
        ASSERT_EQ(hunk, padded_hunk(b.image, f.options.hunk_bytes, i))
            << "hunk " << i << " stored as " << int(b.file.stored_as[i]);
    }

    import::Progress progress;
    MemoryWriter out;
    if (f.outcome == Outcome::damaged) {
        try {
            import::decompress_chd(b.path, info, out, progress);
            ADD_FAILURE() << "damaged image decompressed";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The error has to name the same hunk as the single read did, even though this path
            // works on many hunks at once.
            EXPECT_EQ(what.rfind(damaged_prefix(f.damaged_hunk, count), 0), 0u) << what;
        }
        return;
    }
    EXPECT_EQ(import::decompress_chd(b.path, info, out, progress), raw_sha1);
    // Progress counts logical bytes, not padded hunks: 162840 for the 40-hunk mixture, not 163840.
    EXPECT_EQ(progress.done_bytes.load(), f.logical_bytes);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(out.bytes == b.image) << "decompressed image differs";
}

INSTANTIATE_TEST_SUITE_P(Table, ChdFixture, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture>& p) { return p.param.name; });

// The header of a small fixture, field by field at the offsets of the CHD
// format description's header table (checked by hand against it): tag,
// length 124, version 5, slots "zlib" "huff" then zeros, logical bytes, map
// offset, metadata offset 124, hunk and unit bytes, then the three digests.
TEST(ChdFixtureHeader, FieldsSitWhereTheFormatPutsThem) {
    ChdOptions o = hard_disk(4096, 3 * 4096);
    o.codecs = {tag_zlib, tag_huff, 0, 0};
    o.hunks = {{Store::zlib}, {Store::huff}};
    Bytes image(3 * 4096);
    // The i >> 9 term changes with every sector, so no two of the three hunks are alike.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i * 7 ^ (i >> 9));
    const ChdFile f = build_chd(image, o);
    const Bytes expected_head = {
        'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0, 0, 0x7C, 0, 0, 0, 5,
        'z', 'l', 'i', 'b', 'h', 'u', 'f', 'f', 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0x30, 0x00};  // logical bytes 12288
    ASSERT_TRUE(std::equal(expected_head.begin(), expected_head.end(), f.bytes.begin()));
    auto be = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        // Reads n bytes with the highest first, the byte order of the header and map fields; 00 00
        // 10 00 gives 4096.
        for (int k = 0; k < n; ++k) v = v << 8 | f.bytes[at + k];
        return v;
    };
    // The map's first four bytes give its compressed length, and 16 bytes of map header precede
    // that data. Counting both back from the end of the file must give the map offset stored at
    // byte 40.
    EXPECT_EQ(be(40, 8), f.bytes.size() - 16 - (be(f.map_offset, 4)));  // the map is last
    EXPECT_EQ(be(48, 8), 124u);
    EXPECT_EQ(be(56, 4), 4096u);
    EXPECT_EQ(be(60, 4), 512u);
    EXPECT_EQ(hex({f.bytes.data() + 64, 20}), hex(sha1(image)));
    // The third digest belongs to the parent and is all zeros when there is none. Its 20 bytes end
    // at 124, the header length.
    EXPECT_EQ(hex({f.bytes.data() + 104, 20}), std::string(40, '0'));
    // Map header: first data offset right after the 16 + 30 byte GDDD entry
    // ("CYLS:24,HEADS:1,SECS:1,BPS:512" and its NUL is 31 bytes: 124 + 47).
    EXPECT_EQ(be(f.map_offset + 4, 6), 124u + 16 + 31);
    // The checksum covers the map after decoding, not its compressed bytes.
    EXPECT_EQ(be(f.map_offset + 10, 2), crc16(f.decoded_map));

    ScratchDir dir;
    save_file(dir.file("h.chd"), f.bytes);
    import::ChdImage chd(dir.file("h.chd"));
    // The same file also goes through the reader, which must leave the two empty slots out.
    EXPECT_EQ(chd.info.codecs, "zlib huff");
    EXPECT_EQ(chd.info.sha1, hex(f.sha1));
}

TEST(ChdFixtureSignature, IsChdFileNeedsAllEightSignatureBytes) {
    ScratchDir dir;
    // "MComprH" is one byte short, and "MComprHX" has the right length but a wrong last byte. The
    // empty string stands for an empty file.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"MComprHD", true}, {"MComprHD and more", true}, {"MComprH", false}, {"MComprHX", false}, {"", false}};
    for (const auto& [text, expected] : cases) {
        save_file(dir.file("f"), Bytes(text.begin(), text.end()));
        EXPECT_EQ(import::is_chd_file(dir.file("f")), expected) << text;
    }
    // A missing file is a plain no from is_chd_file, while the ChdImage constructor throws for it.
    EXPECT_FALSE(import::is_chd_file(dir.file("missing")));
    EXPECT_THROW(import::ChdImage(dir.file("missing")), std::runtime_error);
    try {
        import::ChdImage chd(dir.file("missing"));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot open the file");
    }
}

TEST(ChdFixtureDecompress, CancelStopsWithTheCancelMessage) {
    ScratchDir dir;
    ChdOptions o = hard_disk(4096, 64 * 4096);
    o.codecs = {tag_zlib};
    o.hunks = {{Store::zlib}};
    // The hunk size given to make_image matches the one in the options, so each kind of data fills
    // exactly one hunk.
    const ChdFile f = build_chd(make_image(64 * 4096, 4096), o);
    save_file(dir.file("c.chd"), f.bytes);
    import::ChdImage chd(dir.file("c.chd"));
    import::Progress progress;
    // Set before the work starts, so the result does not depend on how fast the hunks are
    // decompressed.
    progress.cancel = true;
    MemoryWriter out;
    try {
        import::decompress_chd(dir.file("c.chd"), chd.info, out, progress);
        FAIL() << "not cancelled";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The import was cancelled. Nothing was changed.");
    }
}

// A 64 MiB disk of 16,384 hunks in 16 batches, for running under
// ThreadSanitizer; only with QEL_CHD_BIG=1 so that the normal run stays fast.
TEST(ChdFixtureDecompress, BigMixedImageDecompressesInParallel) {
    const char* big = std::getenv("QEL_CHD_BIG");
    // Any value other than "1" skips the test, as does an unset variable.
    if (!big || std::string(big) != "1") GTEST_SKIP() << "set QEL_CHD_BIG=1 to run";
    const std::uint64_t size = 64ull << 20;
    ChdOptions o = hard_disk(4096, size);
    o.codecs = {tag_zstd, tag_zlib, tag_huff, tag_flac};
    o.hunks = {{Store::zstd}, {Store::zlib}, {Store::huff}, {Store::raw}, {Store::flac}, {Store::zstd}, {Store::zstd}};
    o.dedupe = true;
    // make_image measures its repeats in hunks of the size given here, so that size must equal the
    // one in the options for dedupe to find them.
    const Bytes image = make_image(size, 4096, 7);
    const ChdFile f = build_chd(image, o);
    ScratchDir dir;
    save_file(dir.file("big.chd"), f.bytes);
    import::ChdImage chd(dir.file("big.chd"));
    import::Progress progress;
    MemoryWriter out;
    EXPECT_EQ(import::decompress_chd(dir.file("big.chd"), chd.info, out, progress), hex(sha1(image)));
    EXPECT_EQ(progress.done_bytes.load(), size);
    EXPECT_TRUE(out.bytes == image) << "decompressed image differs";
}

}  // namespace
}  // namespace qel::chd_test

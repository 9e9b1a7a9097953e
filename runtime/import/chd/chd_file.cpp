// The CHD version 5 container: header, maps, metadata and hunk reads.
#include "runtime/import/chd/chd_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "runtime/import/chd/chd_codecs.h"
#include "runtime/import/chd/chd_huffman.h"
#include "runtime/import/digest.h"

namespace qel::import::chd {

namespace {

// Opens a CHD version 5 image and reads its hunks by number. The constructor checks the structure
// up front: it parses the header, decodes either form of map into one MapEntry per hunk, then
// walks the metadata for the disk geometry. read_hunk relies on that, following at most one self
// reference before read_stored copies, zero-fills or decompresses the data and checks the CRC-16
// where the map has one. The kind of a ChdError separates a bad structure, damaged data and a
// needed parent. Reads share block_ and the codecs, so read_hunk calls on one ChdFile must not
// overlap.
[[noreturn]] void invalid(const std::string& text) { throw ChdError(ChdError::Kind::invalid, text); }
[[noreturn]] void damaged(const std::string& text) { throw ChdError(ChdError::Kind::damaged, text); }

// Reads a big-endian number of up to 8 bytes; the format also has fields of 3 and 6 bytes. The
// bytes 00 01 02 give 0x102 = 258.
std::uint64_t be(const std::uint8_t* p, unsigned bytes) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

std::string num(std::uint64_t v) { return std::to_string(v); }

std::string hex16(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// Table for a CRC-16 with polynomial 0x1021, highest bit first: entry i is the remainder of the
// byte i after eight shifts. For i = 1 the value 0x0100 reaches 0x8000 after seven shifts, and the
// eighth gives 0x1021.
struct Crc16Table {
    std::uint16_t t[256];
    Crc16Table() {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t c = std::uint16_t(i << 8);
            for (int k = 0; k < 8; ++k) c = std::uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
    }
};
const Crc16Table crc_table;

// Printable form of text read from the file, for messages.
std::string shown(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\0') t.pop_back();
    std::string s;
    // The text comes from the file, so it is cut to 64 characters and unprintable bytes become
    // '?', which keeps control characters out of messages.
    for (char c : t.substr(0, 64)) s += (c >= 0x20 && c <= 0x7E) ? c : '?';
    if (t.size() > 64) s += "...";
    return s;
}

const char* const kTypeNames[] = {"codec 0", "codec 1", "codec 2", "codec 3", "raw", "self", "parent"};

}  // namespace

// The crc argument is the starting value, so a checksum can be carried over several pieces, as
// read_map_fields does entry by entry.
std::uint16_t crc16(const void* data, std::size_t size, std::uint16_t crc) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) crc = std::uint16_t(crc << 8) ^ crc_table.t[(crc >> 8) ^ p[i]];
    return crc;
}

std::string hex_text(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

bool Header::has_parent() const {
    return std::any_of(parent_sha1.begin(), parent_sha1.end(), [](std::uint8_t b) { return b != 0; });
}

// b holds the first size bytes of the file, while file_size is its real length, used to check
// offsets. Later code relies on what is refused here: a hunk or unit size of 0, offsets past the
// end and unknown codecs.
Header parse_header(const std::uint8_t* b, std::size_t size, std::uint64_t file_size) {
    if (size < 8 || std::memcmp(b, "MComprHD", 8) != 0) invalid("the file does not start with the MComprHD signature");
    if (size < 16) invalid("the file is " + num(size) + " bytes long and ends inside its header");
    Header h;
    h.length = std::uint32_t(be(b + 8, 4));
    h.version = std::uint32_t(be(b + 12, 4));
    if (h.version != 5) invalid("the header is version " + num(h.version) + "; only version 5 is understood");
    if (h.length != kHeaderBytes) invalid("the header length is " + num(h.length) + " bytes, not the 124 of version 5");
    if (size < kHeaderBytes) invalid("the file is " + num(size) + " bytes long and ends inside its 124-byte header");
    for (int i = 0; i < 4; ++i) h.compressors[i] = std::uint32_t(be(b + 16 + 4 * i, 4));
    h.logical_bytes = be(b + 32, 8);
    h.map_offset = be(b + 40, 8);
    h.metadata_offset = be(b + 48, 8);
    h.hunk_bytes = std::uint32_t(be(b + 56, 4));
    h.unit_bytes = std::uint32_t(be(b + 60, 4));
    std::memcpy(h.raw_sha1.data(), b + 64, 20);
    std::memcpy(h.sha1.data(), b + 84, 20);
    std::memcpy(h.parent_sha1.data(), b + 104, 20);

    if (h.hunk_bytes == 0) invalid("the hunk size is 0");
    if (h.unit_bytes == 0) invalid("the unit size is 0");
    if (h.hunk_bytes % h.unit_bytes != 0)
        invalid("the hunk size " + num(h.hunk_bytes) + " is not a multiple of the unit size " + num(h.unit_bytes));
    if (h.hunk_bytes > kMaxHunkBytes)
        invalid("the hunk size " + num(h.hunk_bytes) + " is larger than the 524288 bytes this reader understands");
    if (h.logical_bytes == 0) invalid("the logical size is 0, so the image has no hunks");
    // Rounds up without an addition that could overflow: 10000 bytes in hunks of 4096 give 2 + 1 =
    // 3 hunks, the last one partly used. The limit is checked before the count is narrowed to 32
    // bits.
    const std::uint64_t hunks = h.logical_bytes / h.hunk_bytes + (h.logical_bytes % h.hunk_bytes != 0);
    if (hunks > kMaxHunkCount)
        invalid("the image has " + num(hunks) + " hunks, more than the " + num(kMaxHunkCount) + " this reader handles");
    h.hunk_count = std::uint32_t(hunks);
    // Slots are filled from the front: a used slot after an empty one is refused.
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t tag = h.compressors[i];
        if (tag == 0) continue;
        if (i > 0 && h.compressors[i - 1] == 0)
            invalid("codec slot " + num(i) + " names " + tag_text(tag) + " after an empty slot");
        if (!codec_supported(tag))
            invalid("codec slot " + num(i) + " names " + tag_text(tag) + ", a codec this reader does not support");
    }
    // With the map offset below file_size, later code can subtract it from the file size without
    // wrapping.
    if (h.map_offset >= file_size)
        invalid("the map offset " + num(h.map_offset) + " lies outside the file of " + num(file_size) + " bytes");
    if (h.metadata_offset != 0 && h.metadata_offset >= file_size)
        invalid("the metadata offset " + num(h.metadata_offset) + " lies outside the file of " + num(file_size) + " bytes");
    if (h.has_parent())
        throw ChdError(ChdError::Kind::needs_parent, "the image needs the parent image " + hex_text(h.parent_sha1.data(), 20));
    return h;
}

// Lays an entry out as the 12 big-endian bytes over which the map's CRC-16 runs: type, 3 bytes of
// length, 6 of offset and 2 of CRC. A length of 0x1234 is stored as 00 12 34.
std::array<std::uint8_t, 12> entry_bytes(const MapEntry& e) {
    std::array<std::uint8_t, 12> b{};
    b[0] = e.type;
    for (int i = 0; i < 3; ++i) b[1 + i] = std::uint8_t(e.length >> (16 - 8 * i));
    for (int i = 0; i < 6; ++i) b[4 + i] = std::uint8_t(e.offset >> (40 - 8 * i));
    b[10] = std::uint8_t(e.crc >> 8);
    b[11] = std::uint8_t(e.crc);
    return b;
}

namespace {

// The compressed map's header: the bit stream's size, the first data
// offset, the decoded map's CRC-16 and the three field widths.
struct MapHeader {
    std::uint64_t stream_bytes = 0, first_offset = 0;
    std::uint16_t crc = 0;
    unsigned length_bits = 0, self_bits = 0, parent_bits = 0;
};

MapHeader read_map_header(const std::uint8_t* map, std::size_t size) {
    if (size < 16) invalid("the map header runs past the end of the file");
    MapHeader m;
    m.stream_bytes = be(map, 4);
    m.first_offset = be(map + 4, 6);
    m.crc = std::uint16_t(be(map + 10, 2));
    m.length_bits = map[12], m.self_bits = map[13], m.parent_bits = map[14];
    if (m.stream_bytes > size - 16)
        invalid("the map's " + num(m.stream_bytes) + "-byte bit stream runs past the end of the file");
    // The widths are limited to what an entry can hold: 24 bits is the 3-byte length and 48 bits
    // the 6-byte offset in entry_bytes.
    if (m.length_bits > 24)
        invalid("the map's length fields are " + num(m.length_bits) + " bits wide; at most 24 are understood");
    if (m.self_bits > 32)
        invalid("the map's self-reference fields are " + num(m.self_bits) + " bits wide; at most 32 are understood");
    if (m.parent_bits > 48)
        invalid("the map's parent-reference fields are " + num(m.parent_bits) + " bits wide; at most 48 are understood");
    return m;
}

// The map's Huffman code: 4-bit code lengths, with 1 as the escape for runs.
HuffmanCode read_map_code(BitReader& bits) {
    std::uint8_t lengths[16] = {};
    try {
        unsigned n = 0;
        while (n < 16) {
            // A 4-bit value other than 1 is a length. After the escape, a second 1 means a single
            // length of 1; another value is repeated by the next 4 bits plus 3, so 1, 5, 2 gives
            // five symbols the length 5.
            const unsigned v = unsigned(bits.read(4));
            if (v != 1) {
                lengths[n++] = std::uint8_t(v);
                continue;
            }
            const unsigned w = unsigned(bits.read(4));
            if (w == 1) {
                lengths[n++] = 1;
                continue;
            }
            const unsigned run = unsigned(bits.read(4)) + 3;
            if (run > 16 - n) invalid("a run in the map's code lengths goes past the 16 symbols");
            std::memset(lengths + n, int(w), run);
            n += run;
        }
    } catch (const BitStreamEnd&) {
        invalid("the map's bit stream ends inside its code lengths");
    }
    HuffmanCode code;
    try {
        code.build(lengths, 16, 8);
    } catch (const std::runtime_error& e) {
        invalid(std::string("the map's code is unusable (") + e.what() + ")");
    }
    return code;
}

// First pass: one type per hunk, with runs of the last type. The table
// grows as the type stream delivers hunks, so that a header promising many
// hunks over a short stream costs no memory.
std::vector<MapEntry> read_map_types(BitReader& bits, const HuffmanCode& code, std::uint32_t count) {
    std::vector<MapEntry> entries;
    entries.reserve(std::min<std::uint32_t>(count, 1u << 16));
    std::uint32_t i = 0;
    try {
        // A run with no type before it repeats type 0.
        std::uint8_t last = 0;
        while (i < count) {
            const unsigned s = code.decode(bits);
            std::uint32_t repeat;
            // Symbols 7 and 8 are runs and never become a type themselves. After 7, one more
            // symbol gives 3 to 18 repeats.
            if (s == 7) {
                repeat = code.decode(bits) + 3;
            } else if (s == 8) {
                // hi is decoded in a statement of its own because the two symbols must leave the
                // stream in this order. hi = 2 and a low symbol of 5 give 32 + 5 + 19 = 56
                // repeats.
                const unsigned hi = code.decode(bits);
                repeat = 16 * hi + code.decode(bits) + 19;
            } else {
                entries.emplace_back().type = last = std::uint8_t(s);
                ++i;
                continue;
            }
            // A run past the last hunk is cut at the hunk count.
            for (const std::uint32_t end = count - i < repeat ? count : i + repeat; i < end; ++i) entries.emplace_back().type = last;
        }
    } catch (const BitStreamEnd&) {
        invalid("the map's bit stream ends inside the hunk types, at hunk " + num(i));
    } catch (const std::runtime_error& e) {
        invalid(std::string("the map's type stream ") + e.what() + ", at hunk " + num(i));
    }
    return entries;
}

// Second pass: the fields of each hunk, resolving the pseudo types; the
// decoded entries' CRC-16 must be the header's.
void read_map_fields(BitReader& bits, const MapHeader& m, const Header& h, std::vector<MapEntry>& entries) {
    const std::uint32_t count = h.hunk_count;
    const std::uint64_t units_per_hunk = h.hunk_bytes / h.unit_bytes;
    // Stored hunks lie back to back from first_offset, so the map gives only lengths and cur
    // supplies the offsets. From 1000, a compressed block of 300 bytes and a raw hunk of 4096 lie
    // at 1000 and 1300, and the next starts at 5396.
    std::uint64_t cur = m.first_offset, last_self = 0, last_parent = 0;
    std::uint16_t crc = 0xFFFF;
    std::uint32_t i = 0;
    try {
        for (i = 0; i < count; ++i) {
            MapEntry& e = entries[i];
            const std::uint8_t t = e.type;
            switch (t) {
                case 0: case 1: case 2: case 3:
                    e.length = std::uint32_t(bits.read(m.length_bits));
                    e.crc = std::uint16_t(bits.read(16));
                    e.offset = cur;
                    cur += e.length;
                    break;
                case 4:
                    e.crc = std::uint16_t(bits.read(16));
                    e.length = h.hunk_bytes;
                    e.offset = cur;
                    cur += h.hunk_bytes;
                    break;
                // In a self reference, offset holds a hunk number, not a file position.
                case 5:
                    e.offset = last_self = bits.read(m.self_bits);
                    break;
                case 6:
                    e.offset = last_parent = bits.read(m.parent_bits);
                    break;
                // Types 9 and 10 take no bits from the stream: they repeat the last target or move
                // to the one after it. After a type 5 entry for hunk 40, the sequence 10, 10, 9
                // gives 41, 42, 42.
                case 9:
                    e.type = kTypeSelf;
                    e.offset = last_self;
                    break;
                case 10:
                    e.type = kTypeSelf;
                    e.offset = ++last_self;
                    break;
                // Parent offsets count units. Type 11 points at the same place in the parent: hunk
                // 3 with 8 units per hunk gives 24. A type 13 after it goes one hunk further, to
                // 32.
                case 11:
                    e.type = kTypeParent;
                    e.offset = last_parent = i * units_per_hunk;
                    break;
                case 12:
                    e.type = kTypeParent;
                    e.offset = last_parent;
                    break;
                case 13:
                    e.type = kTypeParent;
                    e.offset = last_parent += units_per_hunk;
                    break;
                // Types 14 and 15 end up here, since the first pass lets them through.
                default:
                    invalid("hunk " + num(i) + " has map type " + num(t) + ", which is not a type");
            }
            // The CRC covers the entry after its pseudo type was replaced but before
            // resolve_self_references changes offsets, so this pass has to run first.
            const auto eb = entry_bytes(e);
            crc = crc16(eb.data(), eb.size(), crc);
        }
    } catch (const BitStreamEnd&) {
        invalid("the map's bit stream ends inside the entry of hunk " + num(i));
    }
    if (crc != m.crc) invalid("the decoded map's CRC-16 is " + hex16(crc) + " but the map header says " + hex16(m.crc));
}

// Each entry names a codec slot in use, data inside the file, a hunk that
// exists, and a parent only where the file has one.
void check_map_entries(const std::vector<MapEntry>& entries, const Header& h, std::uint64_t file_size) {
    const std::uint32_t count = h.hunk_count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const MapEntry& e = entries[i];
        const std::string which = "hunk " + num(i);
        if (e.type < 4) {
            if (h.compressors[e.type] == 0) invalid(which + " uses codec slot " + num(e.type) + ", which is empty");
            if (e.length == 0) invalid(which + " has a compressed length of 0");
        }
        // The offset is compared first so that the subtraction from file_size cannot wrap.
        if (e.type <= kTypeRaw && (e.offset > file_size || e.length > file_size - e.offset))
            invalid(which + "'s data (" + num(e.length) + " bytes at offset " + num(e.offset) + ") lies past the end of the file");
        if (e.type == kTypeSelf) {
            // resolve_self_references uses these offsets as indices, so each must name an existing
            // entry.
            if (e.offset >= count) invalid(which + " repeats hunk " + num(e.offset) + ", which does not exist");
            if (e.offset == i) invalid(which + " repeats itself");
        }
        if (e.type == kTypeParent && !h.has_parent()) invalid(which + " refers to a parent image, but the file has none");
    }
}

// Resolves chains of self references to the stored hunk they end at.
void resolve_self_references(std::vector<MapEntry>& entries) {
    const std::uint32_t count = std::uint32_t(entries.size());
    std::vector<std::uint8_t> state(count, 0);  // 1 on the current chain, 2 resolved
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (entries[i].type != kTypeSelf || state[i] == 2) continue;
        chain.clear();
        // Follows references from i until it meets a hunk that is not a self reference or one
        // already resolved. Meeting an entry of the current chain again means a loop, which would
        // otherwise never end.
        std::uint32_t j = i;
        while (entries[j].type == kTypeSelf && state[j] != 2) {
            if (state[j] == 1) invalid("the self references from hunk " + num(i) + " form a loop");
            state[j] = 1;
            chain.push_back(j);
            j = std::uint32_t(entries[j].offset);
        }
        // j is the end of the chain, or a resolved entry that already holds it. With 9 to 4 to 2
        // and hunk 2 stored, entry 4 is set to 2 first, and 9 then copies 2 from it.
        const std::uint64_t target = entries[j].type == kTypeSelf ? entries[j].offset : j;
        for (std::uint32_t k : chain) {
            entries[k].offset = target;
            state[k] = 2;
        }
    }
}

}  // namespace

// One BitReader runs on from the code lengths to the types and then the fields, so these passes
// must keep their order. The entries are checked before the self references are resolved, because
// that step trusts their offsets.
std::vector<MapEntry> decode_compressed_map(const std::uint8_t* map, std::size_t size, const Header& h,
                                            std::uint64_t file_size) {
    const MapHeader m = read_map_header(map, size);
    BitReader bits(map + 16, std::size_t(m.stream_bytes));
    const HuffmanCode code = read_map_code(bits);
    std::vector<MapEntry> entries = read_map_types(bits, code, h.hunk_count);
    read_map_fields(bits, m, h, entries);
    check_map_entries(entries, h, file_size);
    resolve_self_references(entries);
    return entries;
}

// Accepts just the four keys in this order, each with a number from 1 to 4294967295, and returns
// nullopt for other text. CYLS:1024,HEADS:16,SECS:63,BPS:512 gives 1024, 16, 63 and 512.
std::optional<Geometry> parse_geometry(const std::string& text) {
    std::string s = text;
    while (!s.empty() && s.back() == '\0') s.pop_back();
    static const char* const keys[4] = {"CYLS:", ",HEADS:", ",SECS:", ",BPS:"};
    std::uint32_t values[4];
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t len = std::strlen(keys[k]);
        if (s.compare(at, len, keys[k]) != 0) return std::nullopt;
        at += len;
        std::uint64_t v = 0;
        const std::size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // v is at most 0xFFFFFFFF before this step, so the 64-bit sum cannot overflow before
            // the check.
            v = v * 10 + unsigned(s[at] - '0');
            if (v > 0xFFFFFFFFu) return std::nullopt;
            ++at;
        }
        if (at == start || v == 0) return std::nullopt;
        values[k] = std::uint32_t(v);
    }
    if (at != s.size()) return std::nullopt;
    return Geometry{values[0], values[1], values[2], values[3]};
}

ChdFile::ChdFile(std::FILE* file) : file_(file), fd_(fileno(file)) {
    struct stat st {};
    if (fstat(fd_, &st) != 0) invalid(std::string("cannot query the file's size (") + std::strerror(errno) + ")");
    file_size_ = std::uint64_t(st.st_size);
    std::uint8_t head[kHeaderBytes];
    // A file shorter than the header is read as far as it goes, so that parse_header can say what
    // is wrong with it.
    const std::size_t got = std::size_t(std::min<std::uint64_t>(file_size_, kHeaderBytes));
    read_at(0, head, got);
    header_ = parse_header(head, got, file_size_);

    if (header_.compressed()) {
        if (header_.map_offset > file_size_ - 16) invalid("the map header runs past the end of the file");
        std::uint8_t mh[16];
        read_at(header_.map_offset, mh, 16);
        const std::uint64_t stream = be(mh, 4);
        // The stream size comes from the file, so it is held against the file's length before
        // memory is allocated for it.
        if (stream > file_size_ - header_.map_offset - 16)
            invalid("the map's " + num(stream) + "-byte bit stream runs past the end of the file");
        std::vector<std::uint8_t> map(std::size_t(16 + stream));
        std::memcpy(map.data(), mh, 16);
        read_at(header_.map_offset + 16, map.data() + 16, std::size_t(stream));
        map_ = decode_compressed_map(map.data(), map.size(), header_, file_size_);
    } else {
        read_uncompressed_map();
    }
    read_metadata_list();
    block_.reserve(header_.hunk_bytes);
}

ChdFile::~ChdFile() = default;

// pread may deliver fewer bytes than asked or be interrupted, so it is repeated until size bytes
// are in; a return of 0 is the end of the file and counts as damage. The file position is left
// alone.
void ChdFile::read_at(std::uint64_t offset, void* out, std::size_t size) const {
    auto* p = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            damaged("cannot read " + num(size) + " bytes at offset " + num(offset) + " of the file (" +
                    (n < 0 ? std::string(std::strerror(errno)) : std::string("the file ends early")) + ")");
        done += std::size_t(n);
    }
}

// This map has one 4-byte block number per hunk, counted in hunks from the start of the file:
// block 3 with hunks of 4096 bytes is offset 12288. Block 0 means that nothing is stored and the
// hunk reads as zeros.
void ChdFile::read_uncompressed_map() {
    const std::uint64_t count = header_.hunk_count;
    if (count * 4 > file_size_ - header_.map_offset)
        invalid("the map of " + num(count) + " hunks at offset " + num(header_.map_offset) + " runs past the end of the file");
    std::vector<std::uint8_t> raw(std::size_t(count * 4));
    read_at(header_.map_offset, raw.data(), raw.size());
    map_.resize(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t block = be(raw.data() + 4 * i, 4);
        MapEntry& e = map_[std::size_t(i)];
        if (block == 0) {
            e.type = kTypeZero;
            continue;
        }
        // The map holds no CRC, so this type makes read_stored skip that check.
        e.type = kTypeRawUnchecked;
        e.length = header_.hunk_bytes;
        e.offset = block * header_.hunk_bytes;
        if (e.offset > file_size_ || header_.hunk_bytes > file_size_ - e.offset)
            invalid("hunk " + num(i) + "'s block " + num(block) + " lies past the end of the file");
    }
}

// Walks a linked list of 16-byte entry headers, each followed by its data and holding the offset
// of the next; 0 ends it. The set of seen offsets and the limit of 1024 make the walk end on a
// list that loops or runs on.
void ChdFile::read_metadata_list() {
    std::set<std::uint64_t> seen;
    std::optional<MetadataEntry> gddd;
    for (std::uint64_t at = header_.metadata_offset; at != 0;) {
        if (!seen.insert(at).second) invalid("the metadata list loops back to offset " + num(at));
        if (seen.size() > 1024) invalid("the metadata list has more than 1024 entries");
        if (at > file_size_ || file_size_ - at < 16)
            invalid("the metadata entry at offset " + num(at) + " runs past the end of the file");
        std::uint8_t b[16];
        read_at(at, b, 16);
        MetadataEntry m;
        m.tag = std::uint32_t(be(b, 4));
        m.flags = b[4];
        m.length = std::uint32_t(be(b + 5, 3));
        m.data_offset = at + 16;
        if (m.length > file_size_ - m.data_offset)
            invalid("the data of the metadata entry at offset " + num(at) + " runs past the end of the file");
        metadata_.push_back(m);
        if (m.tag == fourcc("GDDD") && !gddd) gddd = m;
        at = be(b + 8, 8);
    }
    if (!gddd) invalid("the image has no GDDD geometry entry, so it is not a hard-disk image");
    const auto data = read_metadata(*gddd);
    const std::string text(data.begin(), data.end());
    const auto g = parse_geometry(text);
    if (!g) invalid("the GDDD geometry text \"" + shown(text) + "\" is not of the form CYLS:c,HEADS:h,SECS:s,BPS:b");
    geometry_ = *g;
    // Four 32-bit factors can come close to 2 to the power of 128; in 64 bits the product could
    // wrap and match by chance.
    const unsigned __int128 bytes = (unsigned __int128)g->cylinders * g->heads * g->sectors * g->bytes_per_sector;
    if (bytes != header_.logical_bytes) {
        geometry_note_ = "the geometry " + shown(text) + " describes a different size than the logical " +
                         num(header_.logical_bytes) + " bytes; reads follow the logical size";
    }
}

std::vector<std::uint8_t> ChdFile::read_metadata(const MetadataEntry& entry) const {
    std::vector<std::uint8_t> data(entry.length);
    read_at(entry.data_offset, data.data(), data.size());
    return data;
}

// out must have room for hunk_bytes. A self reference needs one step only, because
// resolve_self_references has pointed it at the end of its chain.
void ChdFile::read_hunk(std::uint32_t index, std::uint8_t* out) {
    if (index >= header_.hunk_count) damaged("the hunk number is out of range");
    const MapEntry& e = map_[index];
    if (e.type == kTypeSelf) {
        const auto target = std::uint32_t(e.offset);
        try {
            read_stored(map_[target], out);
        } catch (const ChdError& err) {
            damaged(std::string(err.what()) + ", in hunk " + num(target) + " which it repeats");
        }
        return;
    }
    read_stored(e, out);
}

void ChdFile::read_stored(const MapEntry& e, std::uint8_t* out) {
    const std::uint32_t hunk = header_.hunk_bytes;
    switch (e.type) {
        case kTypeZero:
            std::memset(out, 0, hunk);
            return;
        case kTypeRawUnchecked:
            read_at(e.offset, out, hunk);
            return;
        case kTypeRaw:
            read_at(e.offset, out, hunk);
            break;
        case 0: case 1: case 2: case 3: {
            block_.resize(e.length);
            read_at(e.offset, block_.data(), e.length);
            // Codecs are made on first use, one per slot, and kept so that their contexts serve
            // later hunks. parse_header and check_map_entries have already refused unsupported
            // tags and empty slots.
            auto& codec = codecs_[e.type];
            try {
                if (!codec) codec = make_codec(header_.compressors[e.type], hunk);
                codec->decode(block_.data(), block_.size(), out, hunk);
            } catch (const std::runtime_error& err) {
                damaged(err.what());
            }
            break;
        }
        default:
            damaged(std::string("its map entry is of type ") + (e.type < 7 ? kTypeNames[e.type] : "unknown"));
    }
    // The CRC is taken over the decoded hunk, not the stored block, so it also catches data that
    // decodes without an error but to wrong bytes. Zero and unchecked hunks have returned before
    // this point.
    const std::uint16_t crc = crc16(out, hunk);
    if (crc != e.crc) damaged("its CRC-16 is " + hex16(crc) + " but the map says " + hex16(e.crc));
}

}  // namespace qel::import::chd

// ZIP member reader: the end record, the central directory and the one
// member asked for are read (an archive file never whole), members are found
// by their base name wherever they sit in the archive, stored and Deflate
// members by a small bit-at-a-time RFC 1951 decoder. Members are small
// (32 KiB and 512 KiB), so clarity wins over speed here.
#include "runtime/import/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50u;
constexpr std::uint32_t kDirectorySignature = 0x02014B50u;
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kEndSearchSpan = 65558;  // end record plus the longest comment, and one

std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

constexpr int kMaxBits = 15;

// A canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 320> symbol{};
};

Huffman build(const std::uint8_t* lengths, int n) {
    Huffman h;
    for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
    h.count[0] = 0;
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = std::uint16_t(offset[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) h.symbol[offset[lengths[s]]++] = std::uint16_t(s);
    return h;
}

class Inflater {
public:
    Inflater(const std::uint8_t* data, std::size_t size, std::uint64_t limit)
        : data_(data), size_(size), limit_(limit) {
        // Deflate gives at most 1032 bytes per input byte (a 258-byte match
        // in two bits), so a damaged size field does not reserve beyond that.
        out_.reserve(std::size_t(std::min<std::uint64_t>(limit, std::uint64_t(size) * 1032 + 258)));
    }

    std::vector<std::uint8_t> run() {
        bool last = false;
        while (!last) {
            last = bits(1);
            switch (bits(2)) {
                case 0: stored(); break;
                case 1: codes(fixed_literals(), fixed_distances()); break;
                case 2: dynamic(); break;
                default: fail("zip: invalid deflate block type");
            }
        }
        return std::move(out_);
    }

private:
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit_pos_ >= std::uint64_t(size_) * 8) fail("zip: deflate stream is truncated");
            v |= std::uint32_t((data_[bit_pos_ >> 3] >> (bit_pos_ & 7)) & 1) << i;
            ++bit_pos_;
        }
        return v;
    }

    void put(std::uint8_t b) {
        if (out_.size() >= limit_) fail("zip: member is larger than its directory size");
        out_.push_back(b);
    }

    int decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            code |= int(bits(1));
            const int count = h.count[len];
            if (code - count < first) return h.symbol[std::size_t(index + (code - first))];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        fail("zip: invalid deflate code");
    }

    void stored() {
        std::uint64_t at = (bit_pos_ + 7) / 8;
        if (at + 4 > size_) fail("zip: stored block is truncated");
        const std::uint16_t len = get16(data_ + at);
        const std::uint16_t nlen = get16(data_ + at + 2);
        at += 4;
        if (len != std::uint16_t(~nlen) || at + len > size_) fail("zip: stored block is corrupt");
        for (std::uint32_t i = 0; i < len; ++i) put(data_[at + i]);
        bit_pos_ = (at + len) * 8;
    }

    static const Huffman& fixed_literals() {
        static const Huffman h = [] {
            std::uint8_t lengths[288];
            for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            return build(lengths, 288);
        }();
        return h;
    }

    // All 32 five-bit codes, as the fixed code defines them: symbols 30 and 31
    // decode and are then refused as distances.
    static const Huffman& fixed_distances() {
        static const Huffman h = [] {
            std::uint8_t lengths[32];
            for (auto& l : lengths) l = 5;
            return build(lengths, 32);
        }();
        return h;
    }

    void dynamic() {
        const int hlit = int(bits(5));
        const int hdist = int(bits(5));
        const int hclen = int(bits(4));
        if (hlit > 29 || hdist > 29) fail("zip: invalid deflate table sizes");
        static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint8_t code_lengths[19] = {};
        for (int i = 0; i < hclen + 4; ++i) code_lengths[order[i]] = std::uint8_t(bits(3));
        const Huffman lencode = build(code_lengths, 19);

        const int nlen = hlit + 257, ndist = hdist + 1;
        std::uint8_t lengths[320] = {};
        int index = 0;
        while (index < nlen + ndist) {
            const int sym = decode(lencode);
            if (sym < 16) {
                lengths[index++] = std::uint8_t(sym);
                continue;
            }
            std::uint8_t value = 0;
            int repeat = 0;
            if (sym == 16) {
                if (index == 0) fail("zip: invalid deflate repeat");
                value = lengths[index - 1];
                repeat = 3 + int(bits(2));
            } else if (sym == 17) {
                repeat = 3 + int(bits(3));
            } else {
                repeat = 11 + int(bits(7));
            }
            if (index + repeat > nlen + ndist) fail("zip: deflate code lengths overflow");
            while (repeat--) lengths[index++] = value;
        }
        codes(build(lengths, nlen), build(lengths + nlen, ndist));
    }

    void codes(const Huffman& literals, const Huffman& distances) {
        static constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                          15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::uint16_t distance_base[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr std::uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = decode(literals);
            if (sym < 256) {
                put(std::uint8_t(sym));
                continue;
            }
            if (sym == 256) return;
            sym -= 257;
            if (sym >= 29) fail("zip: invalid deflate length symbol");
            const std::uint32_t length = length_base[sym] + bits(length_extra[sym]);
            const int dsym = decode(distances);
            if (dsym >= 30) fail("zip: invalid deflate distance symbol");
            const std::uint32_t distance = distance_base[dsym] + bits(distance_extra[dsym]);
            if (distance > out_.size()) fail("zip: deflate distance before start of data");
            for (std::uint32_t i = 0; i < length; ++i) put(out_[out_.size() - distance]);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t limit_;
    std::uint64_t bit_pos_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace

namespace zip {
std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size, std::uint64_t expected_size) {
    return Inflater(data, size, expected_size).run();
}
}  // namespace zip

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    // Nothing past the limit is read, so a huge file given by mistake (a 3 GB
    // disk image) is refused without reading it, and a FIFO or a device
    // never holds the start up.
    FileRead read = read_bounded_file(path, kZipSizeLimit);
    switch (read.fault) {
    case FileReadFault::none: return std::move(read.bytes);
    case FileReadFault::too_large: throw std::runtime_error(path + " is larger than expected");
    case FileReadFault::not_regular:
    case FileReadFault::cannot_open: throw std::runtime_error("cannot open " + path);
    case FileReadFault::cannot_read: break;
    }
    throw std::runtime_error("cannot read " + path);
}

namespace {

// Where the archive's bytes come from: an open file read by ranges, or an
// archive already in memory. `read` is false when the range cannot be read
// whole.
class ZipBytes {
public:
    virtual ~ZipBytes() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t at, std::uint64_t length, std::vector<std::uint8_t>& out) const = 0;
};

class MemoryBytes final : public ZipBytes {
public:
    explicit MemoryBytes(const std::vector<std::uint8_t>& b) : b_(b) {}
    std::uint64_t size() const override { return b_.size(); }
    bool read(std::uint64_t at, std::uint64_t length, std::vector<std::uint8_t>& out) const override {
        if (at > b_.size() || length > b_.size() - at) return false;
        out.assign(b_.begin() + std::ptrdiff_t(at), b_.begin() + std::ptrdiff_t(at + length));
        return true;
    }

private:
    const std::vector<std::uint8_t>& b_;
};

class FileBytes final : public ZipBytes {
public:
    FileBytes(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, std::uint64_t length, std::vector<std::uint8_t>& out) const override {
        if (at > size_ || length > size_ - at) return false;
        out.resize(std::size_t(length));
        std::uint64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_.get(), out.data() + done, std::size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::uint64_t(n);
        }
        return true;
    }

private:
    UniqueFd fd_;
    std::uint64_t size_;
};

[[noreturn]] void refuse(ZipError::Kind kind, const std::string& text, const std::string& stored = {},
                         std::uint32_t method = 0) {
    throw ZipError(kind, text, stored, method);
}

// The directory entry of the first member whose base name is `member`.
struct Entry {
    std::string stored;
    std::uint16_t method = 0;
    std::uint32_t crc = 0, compressed = 0, uncompressed = 0, local = 0;
};

bool base_name_is(const std::uint8_t* name, std::size_t length, const std::string& member) {
    std::size_t base = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\') base = i + 1;
    return length - base == member.size() && std::equal(member.begin(), member.end(), name + base);
}

Entry find_entry(const ZipBytes& zip, const std::string& zip_path, const std::string& member) {
    using K = ZipError::Kind;
    const std::uint64_t size = zip.size();
    if (size < kEndRecordBytes) refuse(K::not_a_zip, "zip: file too small: " + zip_path);
    // The end record, and the longest comment before the file's end.
    const std::uint64_t tail_at = size > kEndSearchSpan ? size - kEndSearchSpan : 0;
    std::vector<std::uint8_t> tail;
    if (!zip.read(tail_at, size - tail_at, tail)) refuse(K::not_a_zip, "zip: file too small: " + zip_path);
    std::uint64_t end = tail.size() - kEndRecordBytes;
    while (get32(tail.data() + end) != kEndSignature) {
        if (end == 0) refuse(K::no_directory, "zip: no end-of-directory record in " + zip_path);
        --end;
    }
    const std::uint8_t* record = tail.data() + end;
    const std::uint16_t entries = get16(record + 10);
    const std::uint32_t directory_size = get32(record + 12);
    const std::uint32_t directory_at = get32(record + 16);
    if (directory_at == 0xFFFFFFFFu || std::uint64_t(directory_at) + directory_size > size ||
        directory_size > kZipDirectoryLimit)
        refuse(K::zip64_or_damaged, "zip: corrupt directory in " + zip_path);
    std::vector<std::uint8_t> directory;
    if (!zip.read(directory_at, directory_size, directory))
        refuse(K::directory_unreadable, "zip: cannot read the directory of " + zip_path);

    const std::uint8_t* base = directory.data();
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + 46 > directory.size() || get32(base + at) != kDirectorySignature)
            refuse(K::directory, "zip: corrupt directory in " + zip_path);
        const std::uint16_t name_len = get16(base + at + 28);
        const std::uint16_t extra_len = get16(base + at + 30);
        const std::uint16_t comment_len = get16(base + at + 32);
        if (at + 46 + name_len > directory.size())
            refuse(K::directory, "zip: corrupt directory name in " + zip_path);
        if (base_name_is(base + at + 46, name_len, member)) {
            Entry e;
            e.stored.assign(reinterpret_cast<const char*>(base + at + 46), name_len);
            e.method = get16(base + at + 10);
            e.crc = get32(base + at + 16);
            e.compressed = get32(base + at + 20);
            e.uncompressed = get32(base + at + 24);
            e.local = get32(base + at + 42);
            return e;
        }
        at += 46ull + name_len + extra_len + comment_len;
    }
    refuse(K::not_found, "zip: " + member + " not found in " + zip_path);
}

ZipMember take_member(const ZipBytes& zip, const std::string& zip_path, const std::string& member) {
    using K = ZipError::Kind;
    const Entry e = find_entry(zip, zip_path, member);
    const std::string& stored = e.stored;
    std::vector<std::uint8_t> local;
    if (!zip.read(e.local, 30, local) || get32(local.data()) != kLocalSignature)
        refuse(K::local_header, "zip: corrupt local header for " + stored, stored);
    const std::uint64_t data_at = std::uint64_t(e.local) + 30 + get16(local.data() + 26) + get16(local.data() + 28);
    // Neither the member nor its stored bytes may be larger than an archive
    // the program accepts, so a damaged size never asks for more memory.
    if (e.uncompressed > kZipSizeLimit || e.compressed > kZipSizeLimit || data_at + e.compressed > zip.size())
        refuse(K::out_of_range, "zip: member data out of range: " + stored, stored);
    if (e.method != 0 && e.method != 8)
        refuse(K::method, "zip: unsupported compression method for " + stored, stored, e.method);
    std::vector<std::uint8_t> packed;
    if (!zip.read(data_at, e.compressed, packed)) refuse(K::unreadable, "zip: cannot read " + stored, stored);

    ZipMember out;
    out.stored_name = stored;
    out.directory_crc = e.crc;
    if (e.method == 8) {
        try {
            out.bytes = zip::inflate(packed.data(), packed.size(), e.uncompressed);
        } catch (const std::runtime_error& x) {
            refuse(K::does_not_decompress, x.what(), stored);
        }
        if (out.bytes.size() != e.uncompressed)
            refuse(K::does_not_decompress, "zip: size or CRC mismatch for " + stored, stored);
    } else {
        if (e.compressed != e.uncompressed) refuse(K::does_not_decompress, "zip: stored member size mismatch: " + stored, stored);
        out.bytes = std::move(packed);
    }
    return out;
}

std::vector<std::uint8_t> checked(ZipMember m) {
    if (import::crc32(m.bytes.data(), m.bytes.size(), 0) != m.directory_crc)
        refuse(ZipError::Kind::crc_mismatch, "zip: size or CRC mismatch for " + m.stored_name, m.stored_name);
    return std::move(m.bytes);
}

FileBytes open_archive(const std::string& zip_path) {
    UniqueFd fd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refuse(ZipError::Kind::cannot_open, "cannot open " + zip_path);
    return FileBytes(std::move(fd), std::uint64_t(st.st_size));
}

}  // namespace

ZipError::ZipError(Kind k, const std::string& text, std::string stored, std::uint32_t m)
    : std::runtime_error(text), kind(k), stored_name(std::move(stored)), method(m) {}

ZipMember take_zip_member(const std::string& zip_path, const std::string& member) {
    return take_member(open_archive(zip_path), zip_path, member);
}

std::vector<std::uint8_t> read_zip_member_from_bytes(const std::vector<std::uint8_t>& archive,
                                                     const std::string& zip_path, const std::string& member) {
    return checked(take_member(MemoryBytes(archive), zip_path, member));
}

std::vector<std::uint8_t> read_zip_member(const std::string& zip_path, const std::string& member) {
    return checked(take_zip_member(zip_path, member));
}

}  // namespace qel

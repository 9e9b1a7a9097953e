// ZIP member reader: the end record, the central directory and the one
// member asked for are read (an archive file never whole), members are found
// by their base name wherever they sit in the archive, and Deflate members
// are inflated by zlib's raw inflate into a buffer no larger than the
// directory's size, its refusals worded as the reader's own.
#include "runtime/import/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50u;
constexpr std::uint32_t kDirectorySignature = 0x02014B50u;
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
// The ZIP64 end record's locator, which a ZIP64 archive puts just before its
// end record.
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50u;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kEndSearchSpan = 65558;  // end record plus the longest comment, and one

std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// zlib's words for a damaged stream, in the reader's own.
std::string damage_text(const char* zlib_message) {
    static constexpr std::pair<const char*, const char*> kTexts[] = {
        {"invalid block type", "zip: invalid deflate block type"},
        {"invalid stored block lengths", "zip: stored block is corrupt"},
        {"too many length or distance symbols", "zip: invalid deflate table sizes"},
        {"invalid bit length repeat", "zip: invalid deflate repeat"},
        {"invalid literal/length code", "zip: invalid deflate length symbol"},
        {"invalid distance code", "zip: invalid deflate distance symbol"},
        {"invalid distance too far back", "zip: deflate distance before start of data"},
        {"invalid code lengths set", "zip: invalid deflate code"},
        {"invalid literal/lengths set", "zip: invalid deflate code"},
        {"invalid distances set", "zip: invalid deflate code"},
        {"invalid code -- missing end-of-block", "zip: invalid deflate code"},
    };
    const std::string said = zlib_message ? zlib_message : "";
    for (const auto& [zlib, ours] : kTexts)
        if (said == zlib) return ours;
    // Any other damage, as zlib names it.
    return "zip: invalid deflate code" + (said.empty() ? std::string() : " (" + said + ")");
}

// One raw inflate of zlib's; ended when it goes out of scope.
class RawInflate {
public:
    RawInflate() {
        if (inflateInit2(&z_, -15) != Z_OK) fail("zip: cannot set up the deflate decoder");
    }
    ~RawInflate() { inflateEnd(&z_); }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;
    z_stream& z() { return z_; }

private:
    z_stream z_{};
};

}  // namespace

namespace zip {
std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size, std::uint64_t expected_size) {
    // Deflate gives at most 1032 bytes per input byte (a 258-byte match in
    // two bits), so a damaged size field never reserves beyond that.
    const std::uint64_t most = std::min<std::uint64_t>(expected_size, std::uint64_t(size) * 1032 + 258);
    if (size > kZipSizeLimit) fail("zip: member data out of range");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(most));
    std::uint8_t spare = 0;
    RawInflate decoder;
    z_stream& z = decoder.z();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.empty() ? &spare : out.data();
    z.avail_out = uInt(out.size());
    int rc = ::inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END && rc != Z_DATA_ERROR && z.avail_out == 0) {
        // The buffer is full: one more byte tells a stream that ends here
        // from one that holds more than its directory size.
        z.next_out = &spare;
        z.avail_out = 1;
        rc = ::inflate(&z, Z_FINISH);
        if (z.avail_out == 0) fail("zip: member is larger than its directory size");
    }
    if (rc == Z_DATA_ERROR) fail(damage_text(z.msg));
    if (rc == Z_MEM_ERROR) fail("zip: out of memory while inflating");
    if (rc != Z_STREAM_END) fail("zip: deflate stream is truncated");
    out.resize(std::size_t(z.total_out));
    return out;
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
    // A ZIP64 archive (more than 65,535 entries, or members past 4 GiB) keeps
    // its true counts in records this reader does not read: an arcade ROM set
    // is a plain ZIP, so it is refused as what it is, not as a set whose
    // members are missing.
    std::vector<std::uint8_t> locator;
    if (tail_at + end >= kZip64LocatorBytes && zip.read(tail_at + end - kZip64LocatorBytes, 4, locator) &&
        get32(locator.data()) == kZip64LocatorSignature)
        refuse(K::zip64_or_damaged, "zip: " + zip_path + " is a ZIP64 archive");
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
    // Entries past the end record's count (a count that wrapped at 65,536)
    // might hold the member: the directory is refused, not the member.
    if (at < directory.size())
        refuse(K::directory, "zip: the directory of " + zip_path + " holds more entries than its end record counts");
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

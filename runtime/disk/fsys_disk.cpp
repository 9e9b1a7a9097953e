// Kestro fsys: volume header, file table, inode headers and the directory index.
#include "runtime/disk/fsys_disk.h"

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <limits>

namespace qel {
namespace {

// Opens a raw disk image, checks its whole file system once in the constructor, and then serves
// file data by path or inode. The constructor goes from boot sector to volume header to file
// table, parses every inode's header, and walks the directories from the root into a path-sorted
// list with a hash index over it. Lookups normalize the given path, find its entry and map the
// byte range through the inode's extents. All disk bytes pass through read_raw, which checks
// bounds. Broken structures throw FsysError, and the index does not change after construction.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

// The order of the steps matters: read_raw needs image_size_ for its bounds check, read_header
// needs a parsed table header, and index_tree needs the full headers_ vector. A throw anywhere
// leaves no half-built disk behind.
FsysDisk::FsysDisk(const std::string& path, unsigned copy, ReadFn read, WriteFn write)
    : read_(std::move(read)), write_(std::move(write)), copy_(copy) {
    if (copy > 2) throw FsysError("copy must be 0, 1 or 2");

    // The image size always comes from the file, even when reads go elsewhere.
    // Only a regular file is opened: a FIFO would wait for a writer.
    std::error_code status_ec;
    const std::filesystem::file_status status = std::filesystem::status(path, status_ec);
    // A path that does not exist passes this test and is reported by the failed open below.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw FsysError("the disk image is not a regular file");
    stream_.open(path, std::ios::binary | std::ios::in);
    if (!stream_) throw FsysError("could not open disk image");
    stream_.seekg(0, std::ios::end);
    const std::streamoff end = stream_.tellg();
    if (end < 0) throw FsysError("could not determine disk size");
    image_size_ = static_cast<std::uint64_t>(end);
    if (image_size_ % kSectorBytes != 0) throw FsysError("raw disk is not sector aligned");

    std::uint8_t boot[4];
    read_raw(0, boot, 4);
    if (le32(boot) != kBootSignature) throw FsysError("missing TRAP signature; raw .img required");

    std::uint8_t volume[kSectorBytes];
    read_raw(kSectorBytes, volume, kSectorBytes);
    if (le32(volume + 0x00) != kVolumeSignature0 || le32(volume + 0x38) != kVolumeSignature1)
        throw FsysError("unsupported fsys volume header");
    for (int c = 0; c < 3; ++c) {
        table_sectors_[c] = le32(volume + 0x44 + 4 * c);
        volume_extra_[c] = le32(volume + 0x50 + 4 * c);
    }

    // Index 0 makes parse_header expect the file table's own signature instead of an inode's.
    const FsysHeader table = parse_header(table_sectors_[copy_], 0);
    // Each inode takes 12 bytes, one 32-bit header sector for each of three copies. The minimum of
    // 36 bytes gives three inodes, so kRootInode (2) exists when it is checked below; the maximum
    // of 786432 gives 65536.
    if (table.size < kMinFileTableBytes || table.size > kMaxFileTableBytes || table.size % 12 != 0)
        throw FsysError("invalid file table size");
    std::vector<std::uint8_t> raw(table.size);
    read_header(table, 0, raw.data(), raw.size());
    const std::size_t inodes = raw.size() / 12;
    file_table_.resize(inodes);
    for (std::size_t i = 0; i < inodes; ++i)
        for (int c = 0; c < 3; ++c) file_table_[i][c] = le32(raw.data() + 12 * i + 4 * c);
    // Inode 0 is the file table itself, so its three sectors must equal those in the volume
    // header.
    if (file_table_[0] != table_sectors_) throw FsysError("file table self-reference mismatch");

    headers_.reserve(inodes);
    // Only the chosen copy's column is followed. A zero sector there throws, even if another copy
    // has a header for that inode.
    for (std::size_t i = 0; i < inodes; ++i)
        headers_.push_back(parse_header(file_table_[i][copy_], static_cast<std::uint32_t>(i)));
    if (headers_[kRootInode].type != kTypeDirectory) throw FsysError("root inode is not a directory");

    {
        IndexWalk walk;
        index_tree(kRootInode, "/", walk);
    }
    // Sorting moves the entries, so the positions that index_tree stored in path_index_ while it
    // looked for duplicates no longer hold. The index is rebuilt from the sorted order.
    std::sort(entries_.begin(), entries_.end(),
              [](const FsysEntry& a, const FsysEntry& b) { return a.path < b.path; });
    path_index_.clear();
    path_index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) path_index_[entries_[i].path] = i;
}

const FsysHeader& FsysDisk::header(std::uint32_t inode) const {
    if (inode >= headers_.size()) throw FsysError("inode outside file table");
    return headers_[inode];
}

// Reads one header sector and checks it fully, so that read_header can rely on its extents: each
// lies inside the image, and a replica that has any covers the whole file size.
FsysHeader FsysDisk::parse_header(std::uint32_t sector, std::uint32_t index) const {
    if (sector == 0) throw FsysError("missing inode header " + std::to_string(index));
    std::uint8_t raw[kSectorBytes];
    read_raw(std::uint64_t(sector) * kSectorBytes, raw, kSectorBytes);

    FsysHeader h;
    h.index = index;
    h.sector = sector;
    h.signature = le32(raw + 0x000);
    const std::uint32_t expected = index == 0 ? kFileTableSignature : kInodeSignature;
    if (h.signature != expected)
        throw FsysError("invalid inode signature at sector " + std::to_string(sector));
    h.size = le32(raw + 0x004);
    h.allocated_sectors = le32(raw + 0x008);
    h.generation = raw[0x00C];
    h.type = raw[0x00D];
    if (h.type != kTypeFile && h.type != kTypeDirectory) throw FsysError("unsupported inode type");

    bool any_extent = false;
    for (int r = 0; r < 3; ++r) {
        // Each replica has 20 slots of 8 bytes, so the three lists start at bytes 24, 184 and 344
        // and end at 504, inside the sector.
        const std::uint8_t* slots = raw + 0x018 + r * kMaxExtents * 8;
        bool seen_empty = false;
        std::uint64_t total_sectors = 0;
        for (std::uint32_t s = 0; s < kMaxExtents; ++s) {
            const FsysExtent e{le32(slots + 8 * s), le32(slots + 8 * s + 4)};
            // An all-zero slot ends the list. The remaining slots are still read, because a used
            // slot after an empty one makes the header malformed.
            if (e.start == 0 && e.count == 0) {
                seen_empty = true;
                continue;
            }
            if (e.start == 0 || e.count == 0 || seen_empty) throw FsysError("malformed extent chain");
            // 64-bit: start + count may pass 2^32 sectors.
            if ((std::uint64_t(e.start) + e.count) * kSectorBytes > image_size_)
                throw FsysError("file extent outside image");
            total_sectors += e.count;
            h.replicas[r].push_back(e);
        }
        if (!h.replicas[r].empty()) {
            any_extent = true;
            if (total_sectors * kSectorBytes < h.size) throw FsysError("incomplete allocated data replica");
        }
    }
    // A file without extents is accepted only when its size is 0. The allocation is compared in
    // bytes: a size of 1000 needs at least 2 allocated sectors.
    if ((!any_extent && h.size != 0) || std::uint64_t(h.allocated_sectors) * kSectorBytes < h.size)
        throw FsysError("insufficient allocated inode storage");
    return h;
}

// Copies file bytes from `offset` on, clipped to the file size, and returns how many were copied;
// a range starting at or past the end gives 0. Length 0 returns before the null check, so the data
// pointer of an empty vector is fine here.
std::uint64_t FsysDisk::read_header(const FsysHeader& header, std::uint64_t offset, void* destination,
                                    std::uint64_t length) const {
    if (length == 0 || offset >= header.size) return 0;
    if (destination == nullptr) throw FsysError("null file read destination");
    const std::uint64_t count = std::min<std::uint64_t>(length, header.size - offset);

    const std::vector<FsysExtent>* chosen = &header.replicas[copy_];
    // When the chosen copy lists no extents, the first replica that has some supplies the data.
    if (chosen->empty())
        for (const auto& replica : header.replicas)
            if (!replica.empty()) {
                chosen = &replica;
                break;
            }

    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t done = 0;
    std::uint64_t skip = offset;
    for (const FsysExtent& e : *chosen) {
        const std::uint64_t bytes = std::uint64_t(e.count) * kSectorBytes;
        // Whole extents before the offset are skipped. With extents of 2 and 4 sectors and offset
        // 1500, the first takes 1024 off, and reading starts 476 bytes into the second. Later
        // extents are read from their start, since skip is then 0.
        if (skip >= bytes) {
            skip -= bytes;
            continue;
        }
        const std::uint64_t piece = std::min(bytes - skip, count - done);
        read_raw(std::uint64_t(e.start) * kSectorBytes + skip, out + done, piece);
        done += piece;
        skip = 0;
        if (done == count) return count;
    }
    throw FsysError("incomplete extent chain for inode " + std::to_string(header.index));
}

void FsysDisk::read_raw(std::uint64_t offset, void* destination, std::uint64_t length) const {
    // Comparing the length with what remains after the offset avoids a 64-bit wrap that offset +
    // length could have.
    if (offset > image_size_ || length > image_size_ - offset) throw FsysError("disk read outside image");
    if (length == 0) return;
    // The supplied reader is called without the stream lock, so concurrent reads reach it
    // concurrently.
    if (read_) {
        read_(offset, destination, length);
        return;
    }
    // Seek and read share one stream position, so they must stay under the same lock.
    std::lock_guard<std::mutex> lock(stream_mutex_);
    // Error bits left by an earlier failed read would make this seek and read fail too.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    stream_.read(static_cast<char*>(destination), static_cast<std::streamsize>(length));
    if (!stream_ || static_cast<std::uint64_t>(stream_.gcount()) != length)
        throw FsysError("short disk read at " + std::to_string(offset));
}

// Adds `path` to the entries and, for a directory, descends depth first into its children.
// walk.ancestors holds the directories on the current branch only, which is why each normal return
// erases the inode: the same directory may appear on another branch, but not inside itself.
void FsysDisk::index_tree(std::uint32_t inode, const std::string& path, IndexWalk& walk) {
    if (inode >= headers_.size()) throw FsysError("inode outside file table");
    if (path_index_.count(path) != 0) throw FsysError("duplicate path " + path);
    if (entries_.size() >= kMaxIndexedEntries)
        throw FsysError("directory tree lists more than " + std::to_string(kMaxIndexedEntries) +
                        " paths");
    const FsysHeader& h = headers_[inode];
    path_index_.emplace(path, entries_.size());
    entries_.push_back(FsysEntry{path, inode, h.size, h.type == kTypeDirectory, h.generation});
    if (h.type != kTypeDirectory) return;

    // A directory with 64 ancestors is still entered; one with 65 is refused, which bounds the
    // recursion.
    if (walk.ancestors.size() > kMaxAncestors || walk.ancestors.count(inode) != 0)
        throw FsysError("cyclic or excessively deep directory");
    walk.ancestors.insert(inode);
    auto child_path = [&path](const std::string& name) {
        return path == "/" ? "/" + name : path + "/" + name;
    };

    auto listed = walk.listed.find(inode);
    if (listed != walk.listed.end()) {
        // Already checked on its first visit; only the paths are new.
        for (const Child& child : listed->second) index_tree(child.inode, child_path(child.name), walk);
        walk.ancestors.erase(inode);
        return;
    }

    if (h.size > kMaxDirectoryBytes) throw FsysError("unreasonably large directory");
    std::vector<std::uint8_t> data(h.size, 0);
    read_header(h, 0, data.data(), data.size());

    std::vector<Child> children;
    std::size_t off = 0;
    const std::size_t size = data.size();
    while (off < size) {
        const std::size_t left = size - off;
        const std::uint8_t* e = data.data() + off;
        if (left < 4) throw FsysError("truncated directory entry");
        // An entry is a 24-bit little-endian inode, a generation byte, a length byte and the name
        // with its NUL. The name "AB" has length 3 and makes an entry of 8 bytes.
        const std::uint32_t child = std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16;
        const std::uint8_t generation = e[3];
        if (child == 0 && generation == 0) {
            if (std::any_of(e, static_cast<const std::uint8_t*>(data.data() + size), [](std::uint8_t b) { return b != 0; }))
                throw FsysError("nonzero data after directory terminator");
            break;
        }
        // Past this check at least 5 bytes remain, so e[4] can be read and left - 5 cannot wrap.
        if (left == 4) throw FsysError("truncated directory name length");
        const std::size_t name_length = e[4];  // counts the terminating NUL
        if (name_length == 0 || name_length > left - 5) throw FsysError("invalid directory name length");
        const char* name_bytes = reinterpret_cast<const char*>(e + 5);
        if (e[5 + name_length - 1] != 0 || std::memchr(name_bytes, 0, name_length - 1) != nullptr)
            throw FsysError("invalid name terminator");
        const std::string name(name_bytes, name_length - 1);
        // normalize_path splits at both separators, so a name containing one could never be looked
        // up.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos)
            throw FsysError("invalid directory path component");
        if (child >= headers_.size()) throw FsysError("inode outside file table");
        if (generation != headers_[child].generation) throw FsysError("stale directory entry generation");
        // These two are checked like other entries but not followed, since they lead back up the
        // tree and would trip the cycle check.
        if (name != "." && name != "..") {
            index_tree(child, child_path(name), walk);
            children.push_back(Child{name, child});
        }
        off += 5 + name_length;
    }
    walk.listed.emplace(inode, std::move(children));
    walk.ancestors.erase(inode);
}

// Turns a path into the form the index uses, with case kept. Empty parts and "." vanish, and ".."
// removes the part before it. A leading "d0" is dropped only as the first non-empty part:
// "d0\A\.\B/../C" becomes "/A/C", while "./d0" stays "/d0".
std::string FsysDisk::normalize_path(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw FsysError("NUL in path");
    std::vector<std::string_view> kept;
    bool first = true;
    std::size_t pos = 0;
    // pos may equal the size after a trailing separator, which yields one empty part; a part that
    // reaches the end sets pos past the size and stops the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        const bool was_first = first;
        first = false;
        if (was_first && part == "d0") continue;
        if (part == ".") continue;
        if (part == "..") {
            if (kept.empty()) throw FsysError("path traverses above volume root");
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return "/";
    std::string out;
    for (const auto& part : kept) {
        out += '/';
        out += part;
    }
    return out;
}

const FsysEntry& FsysDisk::find(std::string_view text) const {
    const std::string path = normalize_path(text);
    const auto it = path_index_.find(path);
    if (it == path_index_.end()) throw FsysError("file not found: " + path);
    return entries_[it->second];
}

// May return fewer bytes than asked for near the end of the file, and 0 past it, so callers must
// use the returned count.
std::uint64_t FsysDisk::pread(std::string_view text, std::uint64_t offset, void* destination,
                              std::uint64_t length) const {
    const FsysEntry& entry = find(text);
    if (entry.directory) throw FsysError("file read requested on directory");
    return read_header(header(entry.inode), offset, destination, length);
}

std::vector<std::uint8_t> FsysDisk::read_file(std::string_view text, std::uint64_t offset,
                                              std::uint64_t max_length) const {
    const FsysEntry& entry = find(text);
    if (entry.directory) throw FsysError("file read requested on directory");
    // The limit below applies to the clipped length, so a huge max_length is fine for a small
    // file. A 300-byte file read from offset 100 with max_length 1000 gives 200 bytes.
    const std::uint64_t available = offset < entry.size ? entry.size - offset : 0;
    const std::uint64_t length = std::min(max_length, available);
    if (length > kReadFileLimit) throw FsysError("read limit exceeded; use pread in chunks");
    std::vector<std::uint8_t> out(length, 0);
    read_header(header(entry.inode), offset, out.data(), length);
    return out;
}

}  // namespace qel

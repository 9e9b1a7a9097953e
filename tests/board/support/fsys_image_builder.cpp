// Test fixture: writes small Kestro fsys disk images at test time.
#include "tests/board/support/fsys_image_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace qel::test {
namespace {

// Turns a description of files and directories into the bytes of a disk image, then lets a test
// patch that image and write it out. The add and set calls only record inodes; build() works out
// every sector position first and then fills in headers and data. An inode's number is its index
// in inodes_, so the order of the add calls decides the numbers. Integers are stored low byte
// first.
void put32_at(std::vector<std::uint8_t>& v, std::size_t off, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(off + i) = std::uint8_t(x >> (8 * i));
}

}  // namespace

void BuiltImage::put32(std::uint64_t offset, std::uint32_t v) { put32_at(bytes, offset, v); }

std::uint32_t BuiltImage::get32(std::uint64_t offset) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// Patches all three header copies, so they keep agreeing with one another. To make a single copy
// differ, call put32 with header_offset(inode, copy) plus the field.
void BuiltImage::put_header32(std::uint32_t inode, std::uint32_t field, std::uint32_t v) {
    for (unsigned c = 0; c < 3; ++c) put32(header_offset(inode, c) + field, v);
}

void BuiltImage::put_header8(std::uint32_t inode, std::uint32_t field, std::uint8_t v) {
    for (unsigned c = 0; c < 3; ++c) put8(header_offset(inode, c) + field, v);
}

void BuiltImage::put_extent(std::uint32_t inode, unsigned replica, unsigned slot, std::uint32_t start,
                            std::uint32_t count) {
    // Each replica's table takes 160 bytes from 0x18 on, 20 slots of 8 bytes. Replica 1, slot 2
    // gives 24 + 160 + 16 = 200. Keep slot below 20, as slot 20 of replica 0 is the same place as
    // slot 0 of replica 1.
    const std::uint32_t field = 0x18 + replica * 160 + slot * 8;
    put_header32(inode, field, start);
    put_header32(inode, field + 4, count);
}

void BuiltImage::write(const std::string& path, std::uint64_t file_size) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create fixture image " + path);
    std::size_t done = 0;
    // One write call may accept only part of the buffer, so the loop resumes at done. A return of
    // zero counts as failure too, which keeps the loop from spinning.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write fixture image " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    // Only a size beyond the built bytes has an effect; the default of 0 leaves the file at
    // exactly bytes.size(). The added tail reads back as zeros.
    if (file_size > bytes.size() && ::ftruncate(fd, static_cast<off_t>(file_size)) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot extend fixture image " + path);
    }
    ::close(fd);
}

// The inode number takes three bytes, low first, and the length byte counts the closing zero.
// Inode 2, generation 1, name "." gives 02 00 00 01 02 2E 00. Names must stay within 254
// characters for the length to fit its byte.
std::vector<std::uint8_t> dir_entry(std::uint32_t inode, std::uint8_t generation, const std::string& name) {
    std::vector<std::uint8_t> e{std::uint8_t(inode), std::uint8_t(inode >> 8), std::uint8_t(inode >> 16),
                                generation, std::uint8_t(name.size() + 1)};
    for (const char c : name) e.push_back(static_cast<std::uint8_t>(c));
    e.push_back(0);
    return e;
}

// These calls must come first and in this order, because kRoot and build() rely on the numbers 0
// and 2. The root is its own parent, so its ".." entry leads back to itself.
FsysImageBuilder::FsysImageBuilder() {
    add_inode(4, 2);  // 0: file table
    add_inode(4, 2);  // 1: reserved, empty
    add_inode(2, 2);  // 2: root directory
}

// Doesn't list the new inode in its parent; callers add that entry themselves. The dots setting is
// copied now, so a later set_dot_entries reaches only the root and inodes added afterwards.
std::uint32_t FsysImageBuilder::add_inode(std::uint8_t type, std::uint32_t parent) {
    Inode n;
    n.type = type;
    n.parent = parent;
    n.dots = dot_entries_;
    inodes_.push_back(std::move(n));
    return static_cast<std::uint32_t>(inodes_.size() - 1);
}

std::uint32_t FsysImageBuilder::add_dir(std::uint32_t parent, const std::string& name) {
    const std::uint32_t id = add_inode(2, parent);
    inodes_.at(parent).children.push_back({name, id});
    return id;
}

std::uint32_t FsysImageBuilder::add_file(std::uint32_t parent, const std::string& name,
                                         std::vector<std::uint8_t> data) {
    const std::uint32_t id = add_inode(4, parent);
    inodes_[id].data = std::move(data);
    inodes_.at(parent).children.push_back({name, id});
    return id;
}

// Leaves the inode's own parent alone, so a directory reached by a second path still has its first
// parent in "..". The number isn't checked here, but the inode must exist by the time build()
// runs.
void FsysImageBuilder::link(std::uint32_t parent, const std::string& name, std::uint32_t inode) {
    inodes_.at(parent).children.push_back({name, inode});
}

void FsysImageBuilder::set_raw_directory(std::uint32_t inode, std::vector<std::uint8_t> data) {
    inodes_.at(inode).raw_directory = true;
    inodes_.at(inode).data = std::move(data);
}

void FsysImageBuilder::set_replicas(std::uint32_t inode, std::array<bool, 3> present) {
    inodes_.at(inode).present = present;
}

void FsysImageBuilder::set_replica_data(std::uint32_t inode, unsigned replica, std::vector<std::uint8_t> data) {
    inodes_.at(inode).replica_override.at(replica) = std::move(data);
}

void FsysImageBuilder::set_generation(std::uint32_t inode, std::uint8_t generation) {
    inodes_.at(inode).generation = generation;
}

void FsysImageBuilder::set_directory_padding(std::uint32_t inode, std::uint32_t bytes) {
    inodes_.at(inode).padding = bytes;
}

// Each one lengthens the file table by 12 bytes and adds three header sectors. The table outgrows
// its first sector at 43 inodes, 516 bytes.
void FsysImageBuilder::add_unlisted_inodes(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) add_inode(4, 2);
}

// Generations are looked up at build time, so set_generation also shows in the entries naming that
// inode, even when called after they were added. A raw listing returns early, without dots,
// children or padding.
std::vector<std::uint8_t> FsysImageBuilder::directory_data(std::uint32_t inode) const {
    const Inode& d = inodes_[inode];
    if (d.raw_directory) return d.data;
    std::vector<std::uint8_t> out;
    auto append = [&out](const std::vector<std::uint8_t>& e) { out.insert(out.end(), e.begin(), e.end()); };
    if (d.dots) {
        append(dir_entry(inode, d.generation, "."));
        append(dir_entry(d.parent, inodes_[d.parent].generation, ".."));
    }
    for (const Link& c : d.children) append(dir_entry(c.inode, inodes_[c.inode].generation, c.name));
    out.resize(out.size() + d.padding, 0);
    return out;
}

BuiltImage FsysImageBuilder::build() const {
    const std::uint32_t n = inode_count();
    BuiltImage img;
    img.header_sector.resize(n);
    img.data_sector.resize(n);
    // Sectors 0 and 1 are filled separately below, so headers start at 2, with the three copies of
    // an inode side by side: inode 2 gets sectors 8, 9 and 10.
    for (std::uint32_t i = 0; i < n; ++i)
        for (unsigned c = 0; c < 3; ++c) img.header_sector[i][c] = 2 + 3 * i + c;

    std::vector<std::vector<std::uint8_t>> data(n);
    // Inode 0's content is generated here: 12 bytes per inode, holding its three header sector
    // numbers. The loop filling the other inodes starts at 1 so that it doesn't overwrite this
    // table.
    data[0].resize(std::size_t(n) * 12);
    for (std::uint32_t i = 0; i < n; ++i)
        for (unsigned c = 0; c < 3; ++c) put32_at(data[0], 12 * i + 4 * c, img.header_sector[i][c]);
    for (std::uint32_t i = 1; i < n; ++i) data[i] = inodes_[i].type == 2 ? directory_data(i) : inodes_[i].data;

    std::uint32_t next = 2 + 3 * n;
    // The byte pointers refer into data or into the builder's overrides. Neither may be resized
    // before the final copy, or the pointers would dangle.
    struct Placed {
        std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 3> extents;
        std::array<const std::vector<std::uint8_t>*, 3> bytes{};
    };
    std::vector<Placed> placed(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Rounds up to whole sectors: 512 bytes need 1, 513 need 2. An empty inode is skipped, so
        // its data_sector stays 0 and it gets no extents.
        const std::uint32_t sectors = std::uint32_t((data[i].size() + 511) / 512);
        if (sectors == 0) continue;
        for (unsigned r = 0; r < 3; ++r) {
            if (!inodes_[i].present[r]) continue;
            const auto& over = inodes_[i].replica_override[r];
            // An empty override means none was given. Size and extents still come from data[i], so
            // a shorter override leaves zeros at the end and a longer one is cut at the last
            // allotted sector.
            placed[i].bytes[r] = over.empty() ? &data[i] : &over;
            img.data_sector[i][r] = next;
            std::uint32_t left = sectors;
            // With a limit of 2, three sectors placed from 100 become extents (100, 2) and (103,
            // 1), and next ends at 105. Without a limit they form one extent (100, 3) with no gap.
            while (left > 0) {
                const std::uint32_t take = extent_sectors_ ? std::min(left, extent_sectors_) : left;
                placed[i].extents[r].push_back({next, take});
                next += take + (extent_sectors_ ? 1 : 0);
                left -= take;
            }
            if (placed[i].extents[r].size() > 20) throw std::logic_error("fixture inode needs over 20 extents");
        }
    }
    img.bytes.assign(std::size_t(std::max(next, min_sectors_)) * 512, 0);

    img.bytes[0] = 'T';
    img.bytes[1] = 'R';
    img.bytes[2] = 'A';
    img.bytes[3] = 'P';
    img.put32(512 + 0x00, 0xFEEDF00D);
    img.put32(512 + 0x38, 0xFE1DFAED);
    // Sector 1 records where the three header copies of the file table are, from which every other
    // header can be found.
    for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x44 + 4 * c, img.header_sector[0][c]);

    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t sectors = std::uint32_t((data[i].size() + 511) / 512);
        // The copies come out identical. Size and sector count are written even for a replica that
        // isn't present; only its extent slots stay zero.
        for (unsigned c = 0; c < 3; ++c) {
            const std::uint64_t h = img.header_offset(i, c);
            img.put32(h + 0x000, i == 0 ? 0xF00DFACE : 0xC0EDBABE);
            img.put32(h + 0x004, std::uint32_t(data[i].size()));
            img.put32(h + 0x008, sectors);
            img.put8(h + 0x00C, inodes_[i].generation);
            img.put8(h + 0x00D, inodes_[i].type);
            for (unsigned r = 0; r < 3; ++r)
                for (std::size_t s = 0; s < placed[i].extents[r].size(); ++s) {
                    img.put32(h + 0x18 + r * 160 + s * 8, placed[i].extents[r][s].first);
                    img.put32(h + 0x18 + r * 160 + s * 8 + 4, placed[i].extents[r][s].second);
                }
        }
        for (unsigned r = 0; r < 3; ++r) {
            const auto* bytes = placed[i].bytes[r];
            if (bytes == nullptr) continue;
            std::size_t done = 0;
            for (const auto& [start, count] : placed[i].extents[r]) {
                // The final extent is usually only partly used: 1500 bytes in extents of two
                // sectors copy as 1024 and then 476, and the rest of the sector keeps its zeros.
                const std::size_t take = std::min<std::size_t>(std::size_t(count) * 512, bytes->size() - done);
                std::copy_n(bytes->begin() + done, take, img.bytes.begin() + std::size_t(start) * 512);
                done += take;
            }
        }
    }
    return img;
}

FsysImageBuilder standard_image() {
    FsysImageBuilder b;
    // Has to precede the add calls, or the directories below would lack their dot entries. The
    // inodes then number from CODE as 3 to README as 10.
    b.set_dot_entries(true);
    const std::uint32_t code = b.add_dir(FsysImageBuilder::kRoot, "CODE");
    const std::uint32_t data = b.add_dir(FsysImageBuilder::kRoot, "DATA");
    // 1500 bytes take three sectors with the last one partly filled, while aux.bin fills its one
    // sector exactly.
    std::vector<std::uint8_t> program(1500);
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = std::uint8_t(i * 7 + 3);
    b.add_file(code, "vmunix", program);
    b.add_file(code, "aux.bin", std::vector<std::uint8_t>(512, 0xA5));
    const std::uint32_t a = b.add_dir(data, "A");
    b.add_file(a, "deep.txt", {'d', 'e', 'e', 'p'});
    b.add_file(data, "b.txt", {'b'});
    b.add_file(FsysImageBuilder::kRoot, "README", {'h', 'i', '\n'});
    return b;
}

}  // namespace qel::test

// Test fixture: writes small Kestro fsys disk images at test time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

// A laid-out image and where its pieces went, so tests can damage one field.
struct BuiltImage {
    std::vector<std::uint8_t> bytes;
    // Per inode: header sector in copy 0, 1, 2.
    std::vector<std::array<std::uint32_t, 3>> header_sector;
    // Per inode and replica: first data sector (0 when the replica is empty).
    std::vector<std::array<std::uint32_t, 3>> data_sector;

    std::uint64_t header_offset(std::uint32_t inode, unsigned copy = 0) const {
        return std::uint64_t(header_sector.at(inode)[copy]) * 512;
    }
    std::uint64_t data_offset(std::uint32_t inode, unsigned replica = 0) const {
        return std::uint64_t(data_sector.at(inode)[replica]) * 512;
    }
    void put8(std::uint64_t offset, std::uint8_t v) { bytes.at(offset) = v; }
    void put32(std::uint64_t offset, std::uint32_t v);
    std::uint32_t get32(std::uint64_t offset) const;
    // Writes every header copy of an inode's 32-bit field at `field`.
    void put_header32(std::uint32_t inode, std::uint32_t field, std::uint32_t v);
    void put_header8(std::uint32_t inode, std::uint32_t field, std::uint8_t v);
    // Sets extent slot `slot` of `replica` in every header copy of `inode`.
    void put_extent(std::uint32_t inode, unsigned replica, unsigned slot, std::uint32_t start,
                    std::uint32_t count);
    // Writes the image; a larger `file_size` extends it sparsely.
    void write(const std::string& path, std::uint64_t file_size = 0) const;
};

// One entry of a directory listing as the disk stores it.
std::vector<std::uint8_t> dir_entry(std::uint32_t inode, std::uint8_t generation, const std::string& name);

class FsysImageBuilder {
public:
    static constexpr std::uint32_t kRoot = 2;

    FsysImageBuilder();

    std::uint32_t add_dir(std::uint32_t parent, const std::string& name);
    std::uint32_t add_file(std::uint32_t parent, const std::string& name, std::vector<std::uint8_t> data);
    // A further directory entry naming an existing inode (a second path, a loop).
    void link(std::uint32_t parent, const std::string& name, std::uint32_t inode);
    // Adds "." and ".." entries to every directory built from here on.
    void set_dot_entries(bool on) {
        dot_entries_ = on;
        inodes_[kRoot].dots = on;
    }
    // Replaces a directory's generated listing with these bytes.
    void set_raw_directory(std::uint32_t inode, std::vector<std::uint8_t> data);
    // Which data replicas an inode stores (all three by default).
    void set_replicas(std::uint32_t inode, std::array<bool, 3> present);
    // Gives one replica different bytes of the same size.
    void set_replica_data(std::uint32_t inode, unsigned replica, std::vector<std::uint8_t> data);
    void set_generation(std::uint32_t inode, std::uint8_t generation);
    // Splits data into extents of at most this many sectors with a gap after each.
    void set_extent_sectors(std::uint32_t sectors) { extent_sectors_ = sectors; }
    // Extra inodes at the end of the file table (zero-size files nobody lists).
    void add_unlisted_inodes(std::uint32_t count);
    // Pads the image to at least this many sectors.
    void set_min_sectors(std::uint32_t sectors) { min_sectors_ = sectors; }
    // Trailing zero bytes after a directory's generated listing.
    void set_directory_padding(std::uint32_t inode, std::uint32_t bytes);

    std::uint32_t inode_count() const { return static_cast<std::uint32_t>(inodes_.size()); }
    BuiltImage build() const;

private:
    struct Link {
        std::string name;
        std::uint32_t inode;
    };
    struct Inode {
        std::uint8_t type = 4;
        std::uint8_t generation = 1;
        std::vector<std::uint8_t> data;
        std::array<std::vector<std::uint8_t>, 3> replica_override;
        std::array<bool, 3> present{true, true, true};
        std::vector<Link> children;
        bool raw_directory = false;
        bool dots = false;
        std::uint32_t parent = 2;
        std::uint32_t padding = 0;
    };
    std::uint32_t add_inode(std::uint8_t type, std::uint32_t parent);
    std::vector<std::uint8_t> directory_data(std::uint32_t inode) const;

    std::vector<Inode> inodes_;
    bool dot_entries_ = false;
    std::uint32_t extent_sectors_ = 0;
    std::uint32_t min_sectors_ = 0;
};

// The builder's standard image: /CODE/vmunix, /CODE/aux.bin, /DATA/A/deep.txt,
// /DATA/b.txt, /README, with "." and "..".
FsysImageBuilder standard_image();

}  // namespace qel::test

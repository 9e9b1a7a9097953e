// Kestro fsys: read-only reader of the game disk's own file system.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel {

class FsysError : public std::runtime_error {
public:
    explicit FsysError(const std::string& message) : std::runtime_error(message) {}
    explicit FsysError(const char* message) : std::runtime_error(message) {}
};

struct FsysExtent {
    std::uint32_t start = 0;  // first sector
    std::uint32_t count = 0;  // sectors
};

struct FsysHeader {
    std::uint32_t index = 0;   // inode number
    std::uint32_t sector = 0;  // sector the header was read from
    std::uint32_t signature = 0;
    std::uint32_t size = 0;    // bytes of data
    std::uint32_t allocated_sectors = 0;
    std::uint8_t generation = 0;
    std::uint8_t type = 0;     // 2 directory, 4 file
    std::array<std::vector<FsysExtent>, 3> replicas;
};

struct FsysEntry {
    std::string path;  // "/" or "/A/B"
    std::uint32_t inode = 0;
    std::uint32_t size = 0;
    bool directory = false;
    std::uint8_t generation = 0;
};

class FsysDisk {
public:
    using ReadFn = std::function<void(std::uint64_t offset, void* destination, std::uint64_t length)>;
    using WriteFn = std::function<void(std::uint64_t offset, const void* source, std::uint64_t length)>;

    static constexpr std::uint32_t kSectorBytes = 512;
    static constexpr std::uint32_t kBootSignature = 0x50415254;  // "TRAP"
    static constexpr std::uint32_t kVolumeSignature0 = 0xFEEDF00D;
    static constexpr std::uint32_t kVolumeSignature1 = 0xFE1DFAED;
    static constexpr std::uint32_t kFileTableSignature = 0xF00DFACE;
    static constexpr std::uint32_t kInodeSignature = 0xC0EDBABE;
    static constexpr std::uint8_t kTypeDirectory = 2;
    static constexpr std::uint8_t kTypeFile = 4;
    static constexpr std::uint32_t kMaxExtents = 20;
    static constexpr std::uint32_t kMinFileTableBytes = 36;
    static constexpr std::uint32_t kMaxFileTableBytes = 786432;
    static constexpr std::uint32_t kRootInode = 2;
    static constexpr std::size_t kMaxAncestors = 64;
    static constexpr std::uint32_t kMaxDirectoryBytes = 16u << 20;
    static constexpr std::uint64_t kReadFileLimit = 256ull << 20;
    // A directory reachable under several paths is listed under each, so a
    // crafted disk whose directories list each other many times over could
    // multiply the path list without bound; indexing stops past this many.
    static constexpr std::size_t kMaxIndexedEntries = 1u << 20;

    FsysDisk(const std::string& path, unsigned copy, ReadFn read = {}, WriteFn write = {});
    FsysDisk(const FsysDisk&) = delete;
    FsysDisk& operator=(const FsysDisk&) = delete;

    std::uint64_t image_size() const { return image_size_; }
    const std::vector<FsysEntry>& entries() const { return entries_; }
    std::size_t inode_count() const { return headers_.size(); }

    const FsysHeader& header(std::uint32_t inode) const;
    std::uint64_t read_header(const FsysHeader& header, std::uint64_t offset, void* destination,
                              std::uint64_t length) const;
    void read_raw(std::uint64_t offset, void* destination, std::uint64_t length) const;
    FsysHeader parse_header(std::uint32_t sector, std::uint32_t index) const;

    static std::string normalize_path(std::string_view text);
    const FsysEntry& find(std::string_view text) const;
    std::uint64_t pread(std::string_view text, std::uint64_t offset, void* destination,
                        std::uint64_t length) const;
    std::vector<std::uint8_t> read_file(std::string_view text, std::uint64_t offset,
                                        std::uint64_t max_length) const;

private:
    struct Child {
        std::string name;
        std::uint32_t inode;
    };
    struct IndexWalk {
        std::unordered_set<std::uint32_t> ancestors;
        // Children of directories already read once; a directory reached again
        // under another path is not re-read or re-checked.
        std::unordered_map<std::uint32_t, std::vector<Child>> listed;
    };
    void index_tree(std::uint32_t inode, const std::string& path, IndexWalk& walk);

    mutable std::ifstream stream_;
    mutable std::mutex stream_mutex_;
    ReadFn read_;
    WriteFn write_;  // kept for callers that pass one; the reader never writes
    unsigned copy_ = 0;
    std::uint64_t image_size_ = 0;
    std::array<std::uint32_t, 3> table_sectors_{};
    std::array<std::uint32_t, 3> volume_extra_{};
    std::vector<std::array<std::uint32_t, 3>> file_table_;
    std::vector<FsysHeader> headers_;
    std::vector<FsysEntry> entries_;
    std::unordered_map<std::string, std::size_t> path_index_;
};

}  // namespace qel

// High-definition movie packs: the movie folder, its manifest "enhanced.ini"
// and the pack files ".qelmv" ("QELMOVP1": one WebP picture per frame,
// "QELMOVP2": AV1 frames with a key-frame table), read and decoded to RGBA.
// A pack is outside input: every size and offset is checked against the
// file and a memory budget before anything is allocated for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Dav1dContext;

namespace qel::movies {

struct MovieEnv;

inline constexpr const char* kManifestName = "enhanced.ini";
inline constexpr const char* kPackExtension = ".qelmv";
inline constexpr std::uint32_t kMaxPackFrames = 100000;
inline constexpr std::uint32_t kMaxPackSide = 8192;
inline constexpr std::uint64_t kMaxFramePayload = 64ull << 20;
// Default memory budget of one reader: the tables of the longest pack and one
// decoded picture of the largest size.
inline constexpr std::uint64_t kDefaultPackBudget =
    4ull * kMaxPackSide * kMaxPackSide + 12ull * (kMaxPackFrames + 1ull);

// The movie folder: QEL_MOVIE_DIR, else "hd_movies" beside the program.
std::filesystem::path enhanced_folder();
std::filesystem::path enhanced_folder(const MovieEnv& env);

struct EnhancedSet {
    std::filesystem::path folder;
    std::map<std::string, std::uint32_t> movies;       // movie name -> frame count
    std::map<std::string, std::string> other_values;   // every other key
};

// Reads the folder's manifest; true when it lists at least one movie whose
// pack is present with the listed size. `set` changes only on success.
bool load_enhanced(const std::filesystem::path& folder, EnhancedSet& set, std::string* error);

// The 64-byte pack header.
struct PackHeader {
    std::array<char, 8> magic{};
    std::uint32_t version = 0;
    std::uint32_t frame_count = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t codec = 0;  // "AV01" in version 2
};
inline constexpr std::uint32_t kCodecAv1 = 0x31305641;  // "AV01"

// One 4:2:0 picture's planes (strides in bytes; samples are bytes up to 8
// bits, 16-bit words above).
struct YuvPlanes {
    const void* y = nullptr;
    const void* u = nullptr;
    const void* v = nullptr;
    std::ptrdiff_t y_stride = 0;
    std::ptrdiff_t uv_stride = 0;
    int width = 0;
    int height = 0;
    int bit_depth = 8;
};

// Full-range BT.709 to RGBA with centred chroma upsampling; alpha 255.
void convert_yuv420_to_rgba(const YuvPlanes& picture, std::uint8_t* dst, std::uint64_t stride);

class PackReader {
public:
    PackReader();
    ~PackReader();
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    // The most memory the reader may take for one pack: its tables and one
    // decoded picture (width x height x 4). Applies to the next open.
    void set_memory_budget(std::uint64_t bytes) { budget_ = bytes; }

    bool open(const std::filesystem::path& path, std::string* error);
    bool is_open() const { return open_; }
    const PackHeader& header() const { return header_; }
    std::uint32_t frame_count() const { return open_ ? header_.frame_count : 0; }

    bool read(std::uint32_t index, std::vector<std::uint8_t>& out);
    // Decodes into width x height RGBA pixels, row y at dst + y x stride.
    bool decode_rgba(std::uint32_t index, std::uint8_t* dst, std::uint64_t stride);
    bool decode_av1(std::uint32_t index, std::uint8_t* dst, std::uint64_t stride);

    // AV1 frames handed to the decoder so far (for checking seeks).
    std::uint64_t frames_sent() const { return frames_sent_; }

private:
    bool fail_open(std::string* error, const std::string& message);
    void drop_pending();
    void restart_failed();

    std::ifstream file_;
    PackHeader header_{};
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint32_t> key_flags_;
    bool open_ = false;
    std::uint64_t budget_ = kDefaultPackBudget;
    std::vector<std::uint8_t> buffer_;

    struct Av1State;
    std::unique_ptr<Av1State> av1_;
    std::uint64_t frames_sent_ = 0;
};

}  // namespace qel::movies

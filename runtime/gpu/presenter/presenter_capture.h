// The presenter's captures and dumps: one frame written as a PPM picture
// (HDR outputs converted to 8-bit sRGB), unchanged with a short header
// (".raw"), the HUD-free test files, and the frame dump stream of
// box-downscaled pictures. Every file is checked with the run's output
// guard and written to a temporary name that is moved over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/device/types.h"

namespace qel {
class DurableFile;
class OutputPathGuard;
}  // namespace qel

namespace qel::gpu {

// Output-guard roles of the presenter's files.
inline constexpr const char* kCaptureRole = "presenter capture";
inline constexpr const char* kDumpRole = "presenter frame dump";
inline constexpr const char* kTraceRole = "presenter trace";

// A read-back picture: `height` rows `row_pitch` bytes apart.
struct CapturedPixels {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0, height = 0, row_pitch = 0;
    Format format = Format::r8g8b8a8_unorm;
};

// A half float as a float; infinities and not-a-numbers read as 65504
// with their sign.
float half_to_float(std::uint16_t half);
// One channel in 0..1 as an sRGB-ish byte: round(v^(1/2.2) x 255).
std::uint8_t encode_display_byte(float v);
// ST 2084 code (0..1023) to nits.
double pq_to_nits(std::uint32_t code);

// The 8-bit RGB of one pixel for a PPM capture.
void ppm_pixel(const std::uint8_t* pixel, Format format, OutputFormat output, float paper_white_nits,
               std::uint8_t rgb[3]);

// A ".raw" capture path: at least five characters, ending in ".raw" exactly.
bool is_raw_capture_path(const std::string& path);

// The bytes of a capture file: PPM, or for ".raw" paths the raw form.
std::vector<std::uint8_t> capture_file_bytes(const std::string& path, const CapturedPixels& pixels,
                                             OutputFormat output, float paper_white_nits);
// The bytes of a HUD-free test file ("QELRGBA w h\n" and RGBA rows).
std::vector<std::uint8_t> rgba_file_bytes(const CapturedPixels& pixels);
// Pixels of a blue-first 8-bit target (a window's image) in red-first
// order, copied into `storage`; any other pixels as they are.
CapturedPixels in_rgba_order(const CapturedPixels& pixels, std::vector<std::uint8_t>& storage);
// The same for read-back words (red in the low byte afterwards).
void words_in_rgba_order(std::vector<std::uint32_t>& words, Format format);
// "PATH.N.SUFFIX".
std::string hud_free_file_name(const std::string& capture_path, std::uint64_t frame_number, const char* suffix);

// Checks `path` with `guard` under `role` (without a guard: no symbolic
// link, no protected folder) and writes `bytes` to a temporary name moved
// over it. False (with `error`) on failure.
bool write_guarded_file(const std::string& path, const char* role, const OutputPathGuard* guard,
                        const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);

// The box downscale of an RGBA8 picture by `scale` (1..16): w/s by h/s
// RGB pixels, each the rounded mean of its s by s block.
std::vector<std::uint8_t> box_downscale(const CapturedPixels& pixels, std::uint32_t scale, std::uint32_t& out_width,
                                        std::uint32_t& out_height);

// The values of one dump record besides the pixels.
struct DumpRecordInfo {
    std::uint32_t frame = 0;
    double time = 0.0;
    std::uint32_t state = 0, field = 0;
    bool fresh = false;
    std::uint64_t identity = 0;
};
constexpr std::size_t kDumpRecordHeaderBytes = 38;

// The frame dump stream. Records go to a temporary file beside the target,
// which is moved over the target when the dump is closed (or destroyed, or
// the process ends with the dump still open), so an older dump stays whole
// until the new one is complete. A record and the close never overlap.
class FrameDump {
public:
    // Throws std::runtime_error when the guard refuses `path` or the
    // temporary file cannot be made.
    FrameDump(const std::string& path, std::uint32_t scale, const OutputPathGuard* guard);
    ~FrameDump();
    FrameDump(const FrameDump&) = delete;
    FrameDump& operator=(const FrameDump&) = delete;

    // Appends the record of one RGBA8 back buffer; write errors are
    // counted, not thrown.
    void append(const DumpRecordInfo& info, const CapturedPixels& pixels);
    // Moves the stream over the target; false (with the reason) on failure.
    bool close(std::string* error = nullptr);

    std::uint32_t scale() const { return scale_; }
    std::uint64_t records() const { return records_; }
    std::uint64_t write_errors() const { return write_errors_; }

private:
    std::mutex mutex_;
    std::unique_ptr<DurableFile> file_;
    std::uint32_t scale_;
    std::vector<std::uint8_t> pixels_, previous_;
    std::uint64_t records_ = 0, write_errors_ = 0;
};

// One dump record as the file holds it (for readers and tests).
struct DumpRecord {
    std::uint32_t frame = 0;
    double time = 0.0;
    std::uint32_t state = 0, field = 0;
    bool fresh = false, same = false;
    std::uint16_t width = 0, height = 0;
    std::uint64_t identity = 0;
    std::vector<std::uint8_t> pixels;  // empty when `same`
};
// Parses a dump stream; throws std::runtime_error on a truncated or
// foreign record.
std::vector<DumpRecord> read_frame_dump(const std::filesystem::path& path);

}  // namespace qel::gpu

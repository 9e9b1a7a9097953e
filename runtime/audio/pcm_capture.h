// PCM capture: records the sound board's blocks exactly as the board made
// them (rate, frame count, samples in the board's channel order) into a
// QELPCM1 file, bounded by a frame limit and made of complete blocks only.
//
// File: "QELPCM1\0", then the 32-bit words 2 (samples per frame), 1, 0 and 16
// (bits per sample); then blocks of rate numerator, rate denominator and frame
// count F (32-bit each) followed by F frames of two signed 16-bit samples. All
// little-endian; no trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

class PcmCapture {
public:
    // Checks `path` as an "audio capture" output with a copy of `guard` (a
    // fresh guard when null; the caller's is never changed), then creates the
    // file and writes its header. Throws std::invalid_argument for an empty
    // path or a zero limit and std::runtime_error when the file is refused or
    // cannot be created or written.
    PcmCapture(const std::string& path, std::size_t frame_limit, const OutputPathGuard* guard);
    // Closes an unfinished file without reporting errors.
    ~PcmCapture() = default;
    PcmCapture(const PcmCapture&) = delete;
    PcmCapture& operator=(const PcmCapture&) = delete;

    // Appends one block of `frames` interleaved stereo frames. Zero frames
    // write nothing. A block that does not fit under the limit is refused
    // whole, so the file always ends with a complete block.
    void write(const short* samples, std::size_t frames, unsigned rate_num, unsigned rate_den);
    // Flushes and closes once; later calls do nothing. Throws
    // "PCM capture flush failed" or "PCM capture close failed".
    void finish();

    std::size_t frame_limit() const { return frame_limit_; }
    uint64_t frames_written() const { return frames_written_; }
    uint64_t blocks_written() const { return blocks_written_; }
    bool closed() const { return closed_; }

private:
    void put32(unsigned value);

    std::ofstream out_;
    std::size_t frame_limit_;
    uint64_t frames_written_ = 0;
    uint64_t blocks_written_ = 0;
    bool closed_ = false;
};

}  // namespace qel

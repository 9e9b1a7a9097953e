// PCM capture: the QELPCM1 writer of the board's sound blocks.
#include "runtime/audio/pcm_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"

namespace qel {
namespace {

// Writes sound blocks to a capture file as little-endian bytes, whatever the host's byte order.
// The constructor checks the path, creates the file and writes the header; write() then appends
// blocks until finish() closes the stream. Stream errors are turned into exceptions, and the frame
// and block counters move only after a block was written without error.
constexpr char kMagic[8] = {'Q', 'E', 'L', 'P', 'C', 'M', '1', '\0'};
// Samples are converted to bytes in pieces of this many frames.
constexpr std::size_t kChunkFrames = 4096;

}  // namespace

PcmCapture::PcmCapture(const std::string& path, std::size_t frame_limit, const OutputPathGuard* guard)
    : frame_limit_(frame_limit) {
    if (path.empty() || frame_limit == 0)
        throw std::invalid_argument("PCM capture needs a path and a positive frame limit");
    // A copy, because add_output() registers the path and the caller's guard must stay as it was.
    OutputPathGuard checked = guard ? *guard : *run_guard();
    checked.add_output(path, "audio capture");
    checked.validate_output(path, "audio capture");

    if (!open_output_stream(out_, path, OutputMode::replace))
        throw std::runtime_error(std::string("cannot create PCM capture ") + path + " (" +
                                 (errno == EPERM ? "not a regular file" : std::strerror(errno)) + ")");
    out_.write(kMagic, sizeof kMagic);
    put32(2);
    put32(1);
    put32(0);
    put32(16);
    if (!out_) throw std::runtime_error("PCM capture header write failed");
}

void PcmCapture::put32(unsigned value) {
    // Lowest byte first: 48000 (0xBB80) is written as 80 BB 00 00.
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out_.write(bytes, sizeof bytes);
}

void PcmCapture::write(const short* samples, std::size_t frames, unsigned rate_num, unsigned rate_den) {
    if (closed_) throw std::runtime_error("PCM capture is already closed");
    if (frames == 0) return;
    // The block header holds the frame count in 32 bits, so a larger count could not be recorded.
    if (frames > 0xFFFFFFFFull || samples == nullptr || rate_num == 0 || rate_den == 0)
        throw std::invalid_argument("invalid PCM capture block");
    // Subtracting cannot wrap, since frames_written_ never exceeds the limit. With a limit of 1000
    // and 900 written, a block of 101 is refused before any of its bytes go out.
    if (frames > frame_limit_ - frames_written_)
        throw std::runtime_error("PCM capture frame limit reached before the next complete block");

    put32(rate_num);
    put32(rate_den);
    put32(static_cast<unsigned>(frames));
    char bytes[kChunkFrames * 4];
    // Stops at the first failed piece; the check after the loop reports it.
    for (std::size_t done = 0; done < frames && out_;) {
        const std::size_t n = std::min(kChunkFrames, frames - done);
        for (std::size_t i = 0; i < n * 2; ++i) {
            // Unsigned, so that the shift brings in no sign bits: -2 becomes 0xFFFE and is stored
            // as FE FF.
            const auto sample = static_cast<uint16_t>(samples[done * 2 + i]);
            bytes[i * 2] = static_cast<char>(sample & 0xFF);
            bytes[i * 2 + 1] = static_cast<char>(sample >> 8);
        }
        out_.write(bytes, static_cast<std::streamsize>(n * 4));
        done += n;
    }
    if (!out_) throw std::runtime_error("PCM capture block write failed");
    frames_written_ += frames;
    blocks_written_ += 1;
}

void PcmCapture::finish() {
    if (closed_) return;
    out_.flush();
    if (!out_) throw std::runtime_error("PCM capture flush failed");
    out_.close();
    if (!out_) throw std::runtime_error("PCM capture close failed");
    // Set last, so a failed flush or close does not count as closed.
    closed_ = true;
}

}  // namespace qel

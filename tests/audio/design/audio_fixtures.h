// Test fixtures for the sound-design tests: a scratch folder, audio files
// written with libsndfile, raw Opus containers made with libopus, and small
// little-endian byte builders for sound packs.
#pragma once

#include <opus/opus.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::test {

// Owns a folder from construction to destruction, so whatever a test writes there goes away with
// it. Pass it by reference: a copy's destructor would remove the folder while the original still
// uses it.
class ScratchDir {
public:
    ScratchDir() {
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the serial number
        // keeps several folders within one process apart.
        path_ = std::filesystem::temp_directory_path() /
                ("qel_sound_design_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        // Process ids come round again, so a folder left by a run that ended early may have this
        // name; its files must not leak into this test.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // With an error code the removal does not throw on a file system error; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path const& path() const { return path_; }
    // Only builds the path and creates nothing, which is why tests can also use it to name a
    // missing file.
    std::string file(std::string const& name) const { return (path_ / name).string(); }
    std::string write(std::string const& name, std::string const& text) const {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is returned.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

// A sine tone of `frames` frames (every channel the same), amplitude `amp`.
inline std::vector<float> tone(std::size_t frames, unsigned channels, double rate, double hz = 440.0,
                               float amp = 0.5f) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        auto v = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        // Interleaved layout: frame 5 of a stereo tone fills elements 10 and 11.
        for (unsigned c = 0; c < channels; ++c) s[i * channels + c] = v;
    }
    return s;
}

inline void write_audio(std::string const& path, int format, unsigned rate, unsigned channels,
                        std::vector<float> const& samples) {
    // When writing, libsndfile takes rate, channels and format from this struct, so all three must
    // be set before the open.
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle after a failed open; a null one asks libsndfile for the error of that
    // last open.
    if (!f) throw std::runtime_error("cannot write test audio " + path + ": " + sf_strerror(nullptr));
    // The count is in frames, not floats: 9600 stereo samples are 4800 frames.
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    // Closing flushes the data and completes the header, so the file can be read only after this.
    sf_close(f);
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_bytes(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Ogg Vorbis bytes of interleaved 16-bit-range floats at `rate`.
inline std::string ogg_vorbis_bytes(std::string const& scratch_file, unsigned rate, unsigned channels,
                                    std::vector<float> const& samples) {
    // Encoding goes through a real file, which is overwritten, so callers may use one scratch name
    // again and again.
    write_audio(scratch_file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, channels, samples);
    return read_bytes(scratch_file);
}

// Appends values to `data` low byte first. The wider writers all end in u8, so the result does not
// depend on the host's byte order, and each returns the object so that calls can be chained.
struct Bytes {
    std::string data;
    Bytes& u8(std::uint8_t v) { return data.push_back(static_cast<char>(v)), *this; }
    // A pre-skip of 312 is 0x0138 and is stored as 38 01.
    Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // Stores the float's bit pattern, not its rounded value: 1.0f is 0x3F800000 and gives 00 00 80
    // 3F.
    Bytes& f32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& raw(std::string const& s) { return data += s, *this; }
    Bytes& i16s(std::vector<std::int16_t> const& s) {
        for (auto v : s) u16(static_cast<std::uint16_t>(v));
        return *this;
    }
};

// A raw Opus container: pre-skip, channels, then `packets` 20 ms packets of a tone.
inline std::string opus_container(unsigned channels, std::uint16_t pre_skip, unsigned packets, int frame = 960,
                                  std::vector<int>* frame_sizes = nullptr) {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, static_cast<int>(channels), OPUS_APPLICATION_AUDIO, &err);
    if (!enc) throw std::runtime_error("cannot create an Opus encoder");
    Bytes b;
    // The header takes 2 + 2 + 4 = 8 bytes. Each packet then has a two-byte length before its
    // data, so the first packet's data begins at byte 10.
    b.u16(pre_skip).u16(static_cast<std::uint16_t>(channels)).u32(packets);
    std::size_t at = 0;
    for (unsigned k = 0; k < packets; ++k) {
        // When given, `frame_sizes` replaces `frame` and needs one entry for each packet.
        int n = frame_sizes ? (*frame_sizes)[k] : frame;
        std::vector<opus_int16> pcm(static_cast<std::size_t>(n) * channels);
        // `at` runs on across packets, so the tone continues without a jump in phase where one
        // packet meets the next.
        for (int i = 0; i < n; ++i, ++at) {
            auto v = static_cast<opus_int16>(8000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(at) / 48000));
            for (unsigned c = 0; c < channels; ++c) pcm[static_cast<std::size_t>(i) * channels + c] = v;
        }
        unsigned char out[4000];
        int len = opus_encode(enc, pcm.data(), n, out, sizeof out);
        // opus_encode returns a negative code on failure, which must not be cast to a packet
        // length.
        if (len < 1) throw std::runtime_error("opus_encode failed");
        b.u16(static_cast<std::uint16_t>(len)).raw(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len)));
    }
    opus_encoder_destroy(enc);
    return b.data;
}

}  // namespace qel::test

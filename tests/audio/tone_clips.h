// Tone clips for whole runs that listen to the program: a WAV file of a
// sine tone, SDL's disk audio output read back, and the energy of one
// frequency in it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qel::test {

// A 16-bit WAV file of a tone at 48 kHz.
inline void write_tone_wav(const std::filesystem::path& path, unsigned channels, double seconds, double hz) {
    const std::size_t frames = static_cast<std::size_t>(seconds * 48000.0);
    std::vector<std::int16_t> pcm(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<std::int16_t>(8000.0 * std::sin(6.283185307 * hz * double(i) / 48000.0));
    const auto data = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(48000);
    u32(48000 * 2 * channels);
    u16(static_cast<std::uint16_t>(2 * channels));
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(pcm.data()), data);
}

// SDL's disk audio output: interleaved 32-bit float stereo at 48 kHz (the
// format the output path opens the device with); the left channel.
inline std::vector<float> left_channel(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> left;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
    return left;
}

// The energy of `samples` at `hz` (Goertzel, over windows of 0.1 s).
inline double tone_energy(const std::vector<float>& samples, double hz) {
    constexpr std::size_t kWindow = 4800;
    const double k = 2.0 * std::cos(6.283185307 * hz / 48000.0);
    double total = 0.0;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = at; i < at + kWindow; ++i) {
            const double s0 = samples[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        total += s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    return total;
}

}  // namespace qel::test

// Audio file decoding and rate conversion for the sound map's clips.
#include "runtime/audio/design/clips/audio_decode.h"

#include <sndfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace qel {
namespace {

// Turns an audio file into interleaved floats at the rate and channel count the caller asks for.
// decode_audio_file checks the path, probes the file's own rate to work out how many input frames
// are needed, and lets read_vorbis or read_sndfile fill a Source up to that limit. The channels
// are then converted, the rate after them, and the result is cut to the frame limit. Leftover
// audio travels along as a flag, which ends as truncated or, when the caller set no limit, as an
// error.
constexpr unsigned kMinRate = 4000;
constexpr unsigned kMaxRate = 384000;
constexpr unsigned kMaxChannels = 8;
constexpr std::uint64_t kMaxSeconds = 600;

// A file whose first Ogg page carries a Vorbis identification header.
bool is_ogg_vorbis(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head);
    auto n = static_cast<std::size_t>(in.gcount());
    // 35 bytes is the least that can match: a 27-byte Ogg page header, one segment length and the
    // seven bytes of the Vorbis marker. A file that cannot be opened gives n = 0 and is left to
    // libsndfile.
    if (n < 35 || std::memcmp(head, "OggS", 4) != 0) return false;
    std::string_view page(head, n);
    return page.find("\x01vorbis") != std::string_view::npos;
}

// The file's audio as interleaved floats at its own rate and channel count.
struct Source {
    unsigned channels = 0;
    unsigned rate = 0;
    std::vector<float> samples;
    bool more = false;  // frames remain beyond what was read
};

// unsupported means the library could not open the file; format means it opened, but its channel
// count or rate lies outside the limits above. decode_audio_file words its error by this.
enum class OpenResult { ok, unsupported, format };

OpenResult read_vorbis(std::string const& path, std::uint64_t frame_limit, Source& src) {
    int err = 0;
    stb_vorbis* v = stb_vorbis_open_filename(path.c_str(), &err, nullptr);
    if (!v) return OpenResult::unsupported;
    stb_vorbis_info info = stb_vorbis_get_info(v);
    // Checked before the channel count sizes the chunk buffer and before the rate is used as a
    // divisor later on.
    if (info.channels < 1 || static_cast<unsigned>(info.channels) > kMaxChannels ||
        info.sample_rate < kMinRate || info.sample_rate > kMaxRate) {
        stb_vorbis_close(v);
        return OpenResult::format;
    }
    src.channels = static_cast<unsigned>(info.channels);
    src.rate = info.sample_rate;
    std::vector<float> chunk(4096 * src.channels);
    std::uint64_t frames = 0;
    for (;;) {
        int want = 4096;
        // The last argument counts floats over all channels, while the result counts frames.
        int got = stb_vorbis_get_samples_float_interleaved(v, info.channels, chunk.data(), want * info.channels);
        if (got <= 0) break;
        // The subtraction cannot wrap, because the loop ends as soon as frames reaches
        // frame_limit.
        std::uint64_t keep = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), frame_limit - frames);
        src.samples.insert(src.samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(keep * src.channels));
        frames += keep;
        if (keep < static_cast<std::uint64_t>(got) || frames >= frame_limit) {
            // A partly kept chunk proves that audio is left over. If the limit falls exactly on a
            // chunk's end, one more frame is tried. With a limit of 5000, a full second chunk
            // keeps 904 of its 4096 frames, so more is true.
            src.more = keep < static_cast<std::uint64_t>(got) ||
                       stb_vorbis_get_samples_float_interleaved(v, info.channels, chunk.data(), info.channels) > 0;
            break;
        }
    }
    stb_vorbis_close(v);
    return OpenResult::ok;
}

OpenResult read_sndfile(std::string const& path, std::uint64_t frame_limit, Source& src) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the cleared
    // struct.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return OpenResult::unsupported;
    // The rate is signed here, so the negative test has to come before the casts.
    if (info.channels < 1 || static_cast<unsigned>(info.channels) > kMaxChannels || info.samplerate < 0 ||
        static_cast<unsigned>(info.samplerate) < kMinRate || static_cast<unsigned>(info.samplerate) > kMaxRate) {
        sf_close(f);
        return OpenResult::format;
    }
    src.channels = static_cast<unsigned>(info.channels);
    src.rate = static_cast<unsigned>(info.samplerate);
    std::vector<float> chunk(4096 * src.channels);
    std::uint64_t frames = 0;
    for (;;) {
        // Unlike the stb_vorbis call, this one counts in frames both ways, so the probe for
        // leftover audio below asks for 1.
        sf_count_t got = sf_readf_float(f, chunk.data(), 4096);
        if (got <= 0) break;
        std::uint64_t keep = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), frame_limit - frames);
        src.samples.insert(src.samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(keep * src.channels));
        frames += keep;
        if (keep < static_cast<std::uint64_t>(got) || frames >= frame_limit) {
            src.more = keep < static_cast<std::uint64_t>(got) || sf_readf_float(f, chunk.data(), 1) > 0;
            break;
        }
    }
    sf_close(f);
    return OpenResult::ok;
}

// Channel conversion: to mono the average of all channels; from mono every
// channel gets the one; otherwise channels are taken in order (extra ones
// dropped, missing ones silent).
std::vector<float> convert_channels(std::vector<float> const& in, unsigned from, unsigned to) {
    if (from == to) return in;
    // from must not be 0; both readers guarantee 1 to 8 channels. Samples of an incomplete last
    // frame are dropped.
    std::size_t frames = in.size() / from;
    std::vector<float> out(frames * to, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        float const* s = &in[i * from];
        float* d = &out[i * to];
        if (to == 1) {
            float sum = 0.0f;
            for (unsigned c = 0; c < from; ++c) sum += s[c];
            d[0] = sum / static_cast<float>(from);
        } else if (from == 1) {
            for (unsigned c = 0; c < to; ++c) d[c] = s[0];
        } else {
            for (unsigned c = 0; c < std::min(from, to); ++c) d[c] = s[c];
        }
    }
    return out;
}

}  // namespace

// Each output frame is a weighted sum of the input frames around its position, with weights from a
// precomputed windowed sinc. Both rates must be nonzero. Input beyond either end counts as
// silence, and the first output frame sits exactly on the first input frame, so no delay is added.
std::vector<float> resample_audio(std::vector<float> const& in, unsigned channels, unsigned from_rate,
                                  unsigned to_rate) {
    if (from_rate == to_rate || channels == 0 || in.empty()) return in;
    constexpr int kTaps = 16;         // per side, at the lower of the two rates
    constexpr int kPhases = 512;
    std::size_t in_frames = in.size() / channels;
    double ratio = static_cast<double>(to_rate) / from_rate;
    // In units of the input's Nyquist frequency. When the rate goes down, the cutoff follows the
    // output rate to hold back aliasing; the 5 percent margin leaves room for the filter's slope.
    double cutoff = std::min(1.0, ratio) * 0.95;
    // Going down, the kernel widens to keep its 16 lobes per side: 48000 to 24000 gives ratio 0.5,
    // half 32 and a table of 32769 entries.
    int half = static_cast<int>(std::ceil(kTaps / std::min(1.0, ratio)));
    // Kernel table over [-half, half] input samples, Blackman window.
    std::vector<float> table(static_cast<std::size_t>(2 * half * kPhases + 1));
    for (std::size_t i = 0; i < table.size(); ++i) {
        double x = static_cast<double>(i) / kPhases - half;
        double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x * cutoff) / (std::numbers::pi * x * cutoff);
        double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / half) + 0.08 * std::cos(2 * std::numbers::pi * x / half);
        // Scaling by cutoff keeps the gain near 1 at low frequencies, whatever the ratio.
        table[i] = static_cast<float>(sinc * w * cutoff);
    }
    auto out_frames = static_cast<std::size_t>(std::floor(static_cast<double>(in_frames) * ratio));
    std::vector<float> out(out_frames * channels, 0.0f);
    std::vector<double> acc(channels);
    for (std::size_t o = 0; o < out_frames; ++o) {
        double t = static_cast<double>(o) / ratio;
        auto centre = static_cast<long>(std::floor(t));
        double frac = t - static_cast<double>(centre);
        std::fill(acc.begin(), acc.end(), 0.0);
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= static_cast<long>(in_frames)) continue;
            double x = static_cast<double>(k - centre) - frac;  // in (-half, half]
            double pos = (x + half) * kPhases;
            auto idx = static_cast<std::size_t>(pos);
            // Reached when frac is 0 and k is centre + half: x is then the table's last point,
            // which has no neighbour to interpolate with. The window is zero there, so nothing is
            // lost.
            if (idx + 1 >= table.size()) continue;
            double f = pos - static_cast<double>(idx);
            double w = table[idx] + (table[idx + 1] - table[idx]) * f;
            float const* s = &in[static_cast<std::size_t>(k) * channels];
            for (unsigned c = 0; c < channels; ++c) acc[c] += w * s[c];
        }
        for (unsigned c = 0; c < channels; ++c) out[o * channels + c] = static_cast<float>(acc[c]);
    }
    return out;
}

bool decode_audio_file(std::string const& path, DecodedAudio& out, std::string& error, unsigned rate,
                       unsigned channels, std::uint64_t max_frames) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) full = path;
    std::string p = full.lexically_normal().string();
    // Only a path that names nothing is missing; anything else that does not
    // decode (a folder, an unreadable or corrupt file) is unsupported.
    if (!std::filesystem::exists(std::filesystem::symlink_status(full, ec)) && !std::filesystem::exists(full, ec)) {
        error = "cannot open " + path;
        return false;
    }
    // A folder, FIFO or device is no audio file; a FIFO would also hold the
    // open for ever.
    if (!std::filesystem::is_regular_file(full, ec)) {
        error = "unsupported or corrupt audio file " + path;
        return false;
    }
    bool unlimited = max_frames == 0;
    // Read enough input frames for max_frames output frames plus one more,
    // with room for the resampler's rounding.
    auto input_limit = [&](unsigned src_rate) -> std::uint64_t {
        unsigned r = rate ? rate : src_rate;
        std::uint64_t want = unlimited ? kMaxSeconds * r : max_frames;
        long double n = static_cast<long double>(want + 1) * src_rate / r;
        return static_cast<std::uint64_t>(std::ceil(n)) + 2;
    };
    Source src;
    OpenResult res;
    // The frame limit depends on the file's own rate, so the file is probed first.
    unsigned probe_rate = 0;
    if (is_ogg_vorbis(p)) {
        int err = 0;
        if (stb_vorbis* v = stb_vorbis_open_filename(p.c_str(), &err, nullptr)) {
            probe_rate = stb_vorbis_get_info(v).sample_rate;
            stb_vorbis_close(v);
        }
        // The floor of 1 keeps input_limit from dividing by zero when the probe found no rate and
        // the caller asked for the file's own.
        res = read_vorbis(p, input_limit(std::max(probe_rate, 1u)), src);
    } else {
        SF_INFO info{};
        if (SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info)) {
            probe_rate = info.samplerate > 0 ? static_cast<unsigned>(info.samplerate) : 0;
            sf_close(f);
        }
        res = read_sndfile(p, input_limit(std::max(probe_rate, 1u)), src);
    }
    if (res == OpenResult::unsupported) {
        error = "unsupported or corrupt audio file " + path;
        return false;
    }
    unsigned out_channels = channels ? channels : src.channels;
    unsigned out_rate = rate ? rate : src.rate;
    // The requested rate and channel count must meet the same limits as the file's. Up to this
    // point a failure leaves out untouched.
    if (res == OpenResult::format || out_channels < 1 || out_channels > kMaxChannels || out_rate < kMinRate ||
        out_rate > kMaxRate) {
        error = "unusable audio format in " + path;
        return false;
    }
    out.channels = out_channels;
    out.sample_rate = out_rate;
    out.samples.clear();
    out.truncated = false;
    std::vector<float> conv = convert_channels(src.samples, src.channels, out_channels);
    // Frees the source samples before the resampler allocates its own buffers, which lowers the
    // peak memory for long files.
    src.samples.clear();
    src.samples.shrink_to_fit();
    out.samples = resample_audio(conv, out_channels, src.rate, out_rate);
    std::uint64_t limit = unlimited ? kMaxSeconds * out_rate : max_frames;
    std::uint64_t frames = out.samples.size() / out_channels;
    bool more = src.more || frames > limit;
    if (frames > limit) out.samples.resize(limit * out_channels);
    if (more) {
        // Without a caller's limit, audio past 600 seconds is refused rather than cut; with one,
        // the cut is a success marked by truncated.
        if (unlimited) {
            out.samples.clear();
            error = "audio file longer than 10 minutes: " + path;
            return false;
        }
        out.truncated = true;
    }
    // Also catches a clip too short to survive the conversion: one frame going from 48000 to 24000
    // Hz rounds down to none.
    if (out.samples.empty()) {
        error = "no audio frames in " + path;
        return false;
    }
    return true;
}

}  // namespace qel

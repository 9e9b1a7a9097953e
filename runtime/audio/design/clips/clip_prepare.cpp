// Rule clip and bed clip preparation of the sound map.
#include "runtime/audio/design/clips/clip_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel {
namespace {

// Shapes decoded float audio into the 16-bit clips that sound map lines refer to by index.
// ClipPreparer builds a key from the path and settings, and on a miss runs the decoder, passes the
// result to shape_rule_clip or shape_bed_clip, and appends the clip to its list. The index is then
// stored under the key and added to the rule or bed, so a repeated file with the same settings
// costs one lookup. A file that cannot be used gives a warning and no index, leaving the caller to
// deal with an empty clip list.
constexpr unsigned kRate = 48000;

// An absolute file path replaces the folder, as the path operator / does.
std::string joined(std::filesystem::path const& folder, std::string const& file) {
    return (folder / std::filesystem::path(file)).string();
}

}  // namespace

// Full scale is 32767 on both sides, the same factor bed_frame_at divides by. Fractions are cut
// towards zero: 0.5 gives 16383.
std::int16_t to_pcm16(float x) {
    if (x < -1.0f) return -32767;
    x = std::min(x, 1.0f);
    float v = std::trunc(x * 32767.0f);
    v = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(v);
}

bool shape_rule_clip(std::vector<float> const& samples, unsigned channels, bool truncated, float max_seconds,
                     bool normalize, std::vector<std::int16_t>& pcm) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    if (samples.empty() || channels == 0 || peak <= 0.000001f) return false;
    std::size_t frames = samples.size() / channels;
    // A frame counts as sound once any channel reaches 1/500 of the clip's own peak, so trimming
    // works the same for quiet and loud files.
    float threshold = peak * 0.002f;
    std::size_t first = frames, end = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            if (std::fabs(samples[i * channels + c]) >= threshold) {
                if (first == frames) first = i;
                end = i + 1;
                break;
            }
        }
    }
    // Keeps 5 ms before the first sound so that the fade-in does not eat the attack.
    std::size_t start = first >= 240 ? first - 240 : 0;
    auto limit = static_cast<std::size_t>(std::max(max_seconds, 0.05f) * 48000.0f);
    bool cut = end - start > limit;
    std::size_t kept = cut ? limit : end - start;
    std::vector<float> part(samples.begin() + static_cast<long>(start * channels),
                            samples.begin() + static_cast<long>((start + kept) * channels));
    // 2 ms linear fade-in from exactly 0; clips shorter than that fade over their whole length.
    std::size_t fin = std::min<std::size_t>(96, kept);
    for (std::size_t i = 0; i < fin; ++i) {
        float f = static_cast<float>(i) / static_cast<float>(fin);
        for (unsigned c = 0; c < channels; ++c) part[i * channels + c] *= f;
    }
    // A clip that stops in the middle of its sound fades over 125 ms, one that ended by itself
    // over 5 ms. j counts back from the last frame, which becomes 0, and squaring makes the curve
    // drop faster at first.
    std::size_t fout = std::min<std::size_t>((cut || truncated) ? 6000 : 240, kept);
    for (std::size_t j = 0; j < fout; ++j) {
        float f = static_cast<float>(j) / static_cast<float>(fout);
        std::size_t i = kept - 1 - j;
        for (unsigned c = 0; c < channels; ++c) part[i * channels + c] *= f * f;
    }
    if (normalize) {
        // Measures the loudest 50 ms rather than the whole clip, so a long quiet tail does not
        // raise the gain. energy is a running sum: each new frame is added and the one 2400 frames
        // back is removed.
        constexpr std::size_t kWindow = 2400;
        double energy = 0.0, best = 0.0;
        float p = 0.0f;
        for (std::size_t i = 0; i < kept; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                double v = part[i * channels + c];
                energy += v * v;
                p = std::max(p, std::fabs(part[i * channels + c]));
            }
            if (i >= kWindow) {
                for (unsigned c = 0; c < channels; ++c) {
                    double v = part[(i - kWindow) * channels + c];
                    energy -= v * v;
                }
            }
            best = std::max(best, energy);
        }
        double loudness = std::sqrt(best / (static_cast<double>(channels) * static_cast<double>(std::min(kept, kWindow))));
        if (loudness > 1e-7 && p > 1e-7f) {
            auto a = static_cast<float>(0.1259 / loudness);
            // The smaller gain wins. Loudness 0.2 with peak 0.5 gives min(0.6295, 1.7826) =
            // 0.6295; loudness 0.02 with the same peak gives min(6.295, 1.7826), which puts the
            // peak at 0.8913.
            float g = std::min(a, 0.8913f / p);
            for (float& v : part) v *= g;
        }
    }
    pcm.resize(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) pcm[i] = to_pcm16(part[i]);
    return true;
}

bool shape_bed_clip(std::vector<float> const& samples, std::vector<std::int16_t>& pcm) {
    std::size_t s = samples.size();
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    // 384000 interleaved stereo samples are 192000 frames, or 4 seconds.
    if (s < 384000 || peak <= 0.00001f) return false;
    double sum = 0.0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    double loudness = std::sqrt(sum / static_cast<double>(s));
    auto gain = static_cast<float>(0.1 / std::max(loudness, 1e-7));
    std::size_t n = s / 2;
    std::size_t xf = std::min<std::size_t>(n / 4, 96000);
    // The last xf frames are cut off and blended into the start. Ten seconds (480000 frames) give
    // xf 96000 and a loop of 384000 frames. Output frame 0 is source frame m, which directly
    // follows the loop's last frame m - 1, so the wrap has no jump.
    std::size_t m = n - xf;
    pcm.resize(m * 2);
    for (std::size_t i = 0; i < m; ++i) {
        for (unsigned c = 0; c < 2; ++c) {
            float v;
            if (i < xf) {
                // Sine and cosine weights keep their squares adding up to 1, so the blend does not
                // dip in level.
                float a = (static_cast<float>(i) / static_cast<float>(xf)) * 3.1415927f * 0.5f;
                v = (samples[i * 2 + c] * std::sin(a) + samples[(m + i) * 2 + c] * std::cos(a)) * gain;
            } else {
                v = samples[i * 2 + c] * gain;
            }
            float mag = std::fabs(v);
            // Above 0.7 the level bends smoothly towards 0.8913 instead of clipping; 1.0 becomes
            // about 0.875.
            if (mag > 0.7f) v = std::copysign(0.7f + 0.1913f * std::tanh((mag - 0.7f) / 0.1913f), v);
            pcm[i * 2 + c] = to_pcm16(v);
        }
    }
    return true;
}

ClipPreparer::ClipPreparer(std::filesystem::path folder, std::vector<std::string>* warnings, Decoder decoder)
    : folder_(std::move(folder)), warnings_(warnings), decoder_(decoder) {}

void ClipPreparer::warn(std::string text) {
    if (warnings_) warnings_->push_back(std::move(text));
}

void ClipPreparer::add_rule_file(std::string const& file, unsigned channels, float max_seconds, bool normalize,
                                 Rule& rule) {
    std::string p = joined(folder_, file);
    char tail[64];
    std::snprintf(tail, sizeof tail, "|%u|%.3f|%d", channels, static_cast<double>(max_seconds), normalize ? 1 : 0);
    std::string key = p + tail;
    if (auto it = keys_.find(key); it != keys_.end()) {
        rule.clips.push_back(it->second);
        return;
    }
    DecodedAudio audio;
    std::string error;
    // One extra second is decoded so that silence trimmed from the front does not shorten the
    // clip: max 2 reads up to 144000 frames.
    float seconds = max_seconds + 1.0f;
    auto max_frames = static_cast<std::uint64_t>(static_cast<double>(seconds) * 48000.0);
    if (!decoder_(p, audio, error, kRate, channels, max_frames)) {
        warn(error);
        return;
    }
    Clip clip;
    clip.channels = channels;
    if (!shape_rule_clip(audio.samples, channels, audio.truncated, max_seconds, normalize, clip.pcm)) {
        warn("silent file " + p);
        return;
    }
    auto index = static_cast<std::int32_t>(clips_.size());
    clips_.push_back(std::move(clip));
    // Only successes are remembered, so a bad file named twice is tried and warned about twice.
    keys_[key] = index;
    rule.clips.push_back(index);
}

void ClipPreparer::add_bed_file(std::string const& file, float limit_seconds, Bed& bed) {
    std::string p = joined(folder_, file);
    // The prefix keeps bed keys apart from rule keys, since both share keys_ while their indices
    // point into different lists.
    std::string key = "bed|" + p + "|" + std::to_string(limit_seconds);
    if (auto it = keys_.find(key); it != keys_.end()) {
        bed.clips.push_back(it->second);
        return;
    }
    DecodedAudio audio;
    std::string error;
    auto max_frames = static_cast<std::uint64_t>(limit_seconds * 48000.0f);
    if (!decoder_(p, audio, error, kRate, 2, max_frames)) {
        warn(error);
        return;
    }
    BedClip clip;
    if (!shape_bed_clip(audio.samples, clip.pcm)) {
        warn("ambience too short or silent: " + p);
        return;
    }
    auto index = static_cast<std::int32_t>(bed_clips_.size());
    bed_clips_.push_back(std::move(clip));
    keys_[key] = index;
    bed.clips.push_back(index);
}

}  // namespace qel

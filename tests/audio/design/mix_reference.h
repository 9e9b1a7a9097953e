// Mix references: the output of a test scene summarised and compared with a
// stored summary by a stated tolerance, never bit for bit. The sound engine
// works its gains, filters, swells and reverb out with sinf, cosf, expf,
// powf, hypotf and exp, which another libm, another variant of one (glibc
// picks FMA or plain code by the CPU) or another CPU may round differently by
// an ulp; that moves a mix by a few parts in a hundred thousand at most,
// while a change to the mixer that can be heard (a gain 1 % off, a voice lost
// or moved by a frame, another filter or reverb setting) moves it by far more.
//
// A summary holds, per window of frames, each channel's mean, RMS level and
// peak; every so many frames the frame itself; and counters of the scene
// (voices started, voices stolen, ...). The counters and the number of frames
// come from integer and plain float work alone and must match exactly.
//
// A mismatch or a missing reference leaves <name>.mix (the scene's summary)
// in the findings folder, with the note naming the references' folder; after
// review, tools/accept_goldens.sh copies it over the reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/golden_findings.h"

namespace qel::test {

// One window of a stereo mix: [first, first + frames).
struct MixWindow {
    std::size_t first = 0, frames = 0;
    double mean[2] = {0, 0};
    double rms[2] = {0, 0};
    double peak[2] = {0, 0};  // the largest magnitude
};

// A frame kept as it is.
struct MixFrame {
    std::size_t at = 0;
    double value[2] = {0, 0};
};

using MixCounters = std::vector<std::pair<std::string, std::uint64_t>>;

struct MixSummary {
    std::size_t frames = 0;  // stereo frames of the mix
    std::size_t window = 0;  // frames per window (the last may have fewer)
    std::size_t every = 0;   // frames 0, every, 2 * every, ... are kept
    MixCounters counters;
    std::vector<MixWindow> windows;
    std::vector<MixFrame> kept;
};

inline std::size_t steps_in(std::size_t frames, std::size_t step) { return (frames + step - 1) / step; }

// The summary of `stereo` (interleaved left, right).
inline MixSummary summarise_mix(const std::vector<float>& stereo, std::size_t window, std::size_t every,
                                MixCounters counters = {}) {
    if (window == 0 || every == 0) throw std::invalid_argument("a mix summary needs a window and a step");
    MixSummary s;
    s.frames = stereo.size() / 2;
    s.window = window;
    s.every = every;
    s.counters = std::move(counters);
    for (std::size_t first = 0; first < s.frames; first += window) {
        MixWindow w;
        w.first = first;
        w.frames = std::min(window, s.frames - first);
        for (std::size_t c = 0; c < 2; ++c) {
            double sum = 0.0, energy = 0.0, peak = 0.0;
            for (std::size_t i = first; i < first + w.frames; ++i) {
                const double x = stereo[i * 2 + c];
                sum += x;
                energy += x * x;
                peak = std::max(peak, std::fabs(x));
            }
            w.mean[c] = sum / double(w.frames);
            w.rms[c] = std::sqrt(energy / double(w.frames));
            w.peak[c] = peak;
        }
        s.windows.push_back(w);
    }
    for (std::size_t at = 0; at < s.frames; at += every) s.kept.push_back({at, {stereo[at * 2], stereo[at * 2 + 1]}});
    return s;
}

// The summary as the text of a reference file.
inline std::string mix_summary_text(const MixSummary& s) {
    std::ostringstream o;
    o << "# A mix summary: frames, window length and step of the kept frames; the counters;\n"
      << "# per window its first frame and each channel's mean, RMS level and peak (w first\n"
      << "# mean-l mean-r rms-l rms-r peak-l peak-r); the kept frames (f frame left right).\n";
    o << "frames " << s.frames << "\nwindow " << s.window << "\nevery " << s.every << "\n";
    for (const auto& [name, value] : s.counters) o << "count " << name << " " << value << "\n";
    o << std::setprecision(9);
    for (const MixWindow& w : s.windows)
        o << "w " << w.first << " " << w.mean[0] << " " << w.mean[1] << " " << w.rms[0] << " " << w.rms[1] << " "
          << w.peak[0] << " " << w.peak[1] << "\n";
    for (const MixFrame& f : s.kept) o << "f " << f.at << " " << f.value[0] << " " << f.value[1] << "\n";
    return o.str();
}

// Reads a reference file's text; false with `error` naming the line where it
// does not read or does not hang together.
inline bool parse_mix_summary(const std::string& text, MixSummary& out, std::string& error) {
    MixSummary s;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    const auto bad = [&](const std::string& what) {
        error = "line " + std::to_string(line_no) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_no;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        bool read = false;
        if (key == "frames") {
            read = static_cast<bool>(words >> s.frames);
        } else if (key == "window") {
            read = static_cast<bool>(words >> s.window) && s.window > 0;
        } else if (key == "every") {
            read = static_cast<bool>(words >> s.every) && s.every > 0;
        } else if (key == "count") {
            std::pair<std::string, std::uint64_t> c;
            read = static_cast<bool>(words >> c.first >> c.second);
            s.counters.push_back(c);
        } else if (key == "w") {
            MixWindow w;
            read = static_cast<bool>(words >> w.first >> w.mean[0] >> w.mean[1] >> w.rms[0] >> w.rms[1] >>
                                     w.peak[0] >> w.peak[1]);
            if (read && (s.window == 0 || w.first != s.windows.size() * s.window || w.first >= s.frames))
                return bad("window at frame " + std::to_string(w.first) + " out of place");
            w.frames = std::min(s.window, s.frames - w.first);
            s.windows.push_back(w);
        } else if (key == "f") {
            MixFrame f;
            read = static_cast<bool>(words >> f.at >> f.value[0] >> f.value[1]);
            if (read && (s.every == 0 || f.at != s.kept.size() * s.every || f.at >= s.frames))
                return bad("kept frame " + std::to_string(f.at) + " out of place");
            s.kept.push_back(f);
        } else {
            return bad("unknown entry \"" + key + "\"");
        }
        std::string rest;
        if (!read || (words >> rest)) return bad("does not read as a \"" + key + "\" entry");
    }
    if (s.window == 0 || s.every == 0) return bad("no window length or step of the kept frames");
    if (s.windows.size() != steps_in(s.frames, s.window) || s.kept.size() != steps_in(s.frames, s.every))
        return bad(std::to_string(s.windows.size()) + " windows and " + std::to_string(s.kept.size()) +
                   " kept frames for " + std::to_string(s.frames) + " frames");
    out = std::move(s);
    return true;
}

// How far a measure of a window or a kept sample may be from the reference:
// a share of the reference window's RMS level, plus a floor for quiet ones.
struct MixTolerance {
    double relative = 1e-3;
    double floor = 2e-5;
};

struct MixDifference {
    std::vector<std::string> exact;  // what must match exactly and does not
    std::size_t measures = 0;        // the window measures and kept samples compared
    std::size_t failing = 0;         // those beyond the tolerance
    double worst = 0.0;              // the largest difference, as a share of its tolerance
    std::string worst_said;          // which, and its values
};

inline MixDifference compare_mixes(const MixSummary& reference, const MixSummary& actual, const MixTolerance& t) {
    MixDifference d;
    const auto must = [&](const char* what, std::size_t ref, std::size_t got) {
        if (ref != got)
            d.exact.push_back(std::string(what) + " " + std::to_string(got) + ", the reference " + std::to_string(ref));
    };
    must("frames", reference.frames, actual.frames);
    must("window", reference.window, actual.window);
    must("kept-frame step", reference.every, actual.every);
    for (const auto& [name, value] : reference.counters) {
        const auto it = std::find_if(actual.counters.begin(), actual.counters.end(),
                                     [&](const auto& c) { return c.first == name; });
        if (it == actual.counters.end()) d.exact.push_back("no counter " + name);
        else if (it->second != value) must(("counter " + name).c_str(), value, it->second);
    }
    for (const auto& [name, value] : actual.counters) {
        if (std::none_of(reference.counters.begin(), reference.counters.end(),
                         [&](const auto& c) { return c.first == name; }))
            d.exact.push_back("counter " + name + " " + std::to_string(value) + ", not in the reference");
    }
    if (!d.exact.empty() || reference.windows.size() != actual.windows.size() ||
        reference.kept.size() != actual.kept.size())
        return d;
    const char* const kSide[2] = {"left", "right"};
    const auto check = [&](double ref, double got, double level, const std::string& what) {
        ++d.measures;
        const double allowed = t.relative * level + t.floor;
        const double gap = std::fabs(got - ref);
        const double share = std::isnan(gap) ? HUGE_VAL : gap / allowed;  // a NaN is as far as can be
        if (share > 1.0) ++d.failing;
        if (share > d.worst) {
            d.worst = share;
            std::ostringstream said;
            said << std::setprecision(9) << what << ": " << got << " against " << ref << " (tolerance " << allowed
                 << ")";
            d.worst_said = said.str();
        }
    };
    for (std::size_t i = 0; i < reference.windows.size(); ++i) {
        const MixWindow& r = reference.windows[i];
        const MixWindow& a = actual.windows[i];
        const std::string where = " of window " + std::to_string(i) + " (frames " + std::to_string(r.first) +
                                  " to " + std::to_string(r.first + r.frames - 1) + ")";
        for (std::size_t c = 0; c < 2; ++c) {
            check(r.mean[c], a.mean[c], r.rms[c], std::string("the ") + kSide[c] + " mean" + where);
            check(r.rms[c], a.rms[c], r.rms[c], std::string("the ") + kSide[c] + " RMS level" + where);
            check(r.peak[c], a.peak[c], r.rms[c], std::string("the ") + kSide[c] + " peak" + where);
        }
    }
    for (std::size_t i = 0; i < reference.kept.size(); ++i) {
        const MixFrame& r = reference.kept[i];
        const MixWindow& w = reference.windows[r.at / reference.window];
        for (std::size_t c = 0; c < 2; ++c)
            check(r.value[c], actual.kept[i].value[c], w.rms[c],
                  std::string("the ") + kSide[c] + " sample of frame " + std::to_string(r.at));
    }
    return d;
}

// Whether the mix summarised in `actual` matches the reference <name>.mix in
// the references' folder. A mismatch or a missing or unreadable reference
// leaves <name>.mix (the summary of this run) in the findings folder; a match
// removes it.
inline ::testing::AssertionResult matches_mix_reference(const std::string& name, const MixSummary& actual,
                                                        const GoldenFolders& folders, const MixTolerance& tolerance) {
    namespace fs = std::filesystem;
    const fs::path reference_file = folders.goldens / (name + ".mix");
    const fs::path finding = folders.output / (name + ".mix");
    std::error_code ec;
    fs::remove(finding, ec);
    const auto keep = [&] {
        leave_golden_source_note(folders.output, folders.goldens);
        std::ostringstream said;
        std::ofstream(finding) << mix_summary_text(actual);
        if (!fs::exists(finding)) said << " (this run's summary could not be written to " << finding.string() << ")";
        else
            said << "; this run's summary is " << finding.string() << " (after review, tools/accept_goldens.sh "
                 << "takes it in)";
        return said.str();
    };
    std::ifstream in(reference_file);
    if (!in) return ::testing::AssertionFailure() << "no mix reference " << reference_file.string() << keep();
    std::ostringstream text;
    text << in.rdbuf();
    MixSummary reference;
    std::string error;
    if (!parse_mix_summary(text.str(), reference, error))
        return ::testing::AssertionFailure() << "the mix reference " << reference_file.string()
                                             << " does not read: " << error << keep();
    const MixDifference d = compare_mixes(reference, actual, tolerance);
    if (!d.exact.empty()) {
        std::string said;
        for (const std::string& e : d.exact) said += (said.empty() ? "" : "; ") + e;
        return ::testing::AssertionFailure() << name << " differs from its reference " << reference_file.string()
                                             << ": " << said << keep();
    }
    if (d.failing > 0) {
        std::ostringstream said;  // at the stream's usual precision
        said << name << ": " << d.failing << " of " << d.measures << " measures differ from the reference "
             << reference_file.string() << " by more than " << tolerance.relative * 100.0
             << " % of their window's RMS level plus " << tolerance.floor << "; the furthest is " << d.worst_said;
        return ::testing::AssertionFailure() << said.str() << keep();
    }
    if (d.worst_said.empty()) return ::testing::AssertionSuccess() << name << ": " << d.measures << " measures, all equal";
    return ::testing::AssertionSuccess() << name << ": the furthest of " << d.measures << " measures is "
                                         << d.worst_said;
}

}  // namespace qel::test

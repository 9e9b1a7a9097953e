// Golden pictures: a drawn frame compared with its stored PNG by a tolerance
// per colour channel and a largest fraction of pixels outside it (GPU float
// output differs a little between drivers and CPUs, so never bit for bit).
// On failure the drawn picture, the golden and a difference picture are
// written to the test's output folder, with a note naming the goldens'
// folder, so that tools/accept_goldens.sh can take a reviewed picture in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/scene_source/previews/preview_image.h"
#include "tests/support/golden_findings.h"

namespace qel::test {

struct GoldenTolerance {
    int channel = 6;                 // largest difference of a channel, of 255
    double failing_fraction = 0.004;  // of the pixels, that may exceed it
};

struct PictureDifference {
    bool same_size = false;
    std::size_t pixels = 0, failing = 0;
    int worst = 0;  // the largest channel difference
    int worst_x = 0, worst_y = 0;
    // The golden dimmed to a quarter, with every failing pixel magenta.
    previews::Image picture;
};

inline int picture_channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

// Red, green and blue of `actual` against `golden` (alpha is not compared).
inline PictureDifference compare_pictures(const previews::Image& golden, const previews::Image& actual,
                                          int channel_tolerance) {
    PictureDifference d;
    d.same_size = golden.width == actual.width && golden.height == actual.height &&
                  golden.pixels.size() == actual.pixels.size() &&
                  golden.pixels.size() == std::size_t(golden.width) * std::size_t(golden.height);
    if (!d.same_size) return d;
    d.pixels = golden.pixels.size();
    d.picture.width = golden.width;
    d.picture.height = golden.height;
    d.picture.pixels.resize(d.pixels);
    for (std::size_t i = 0; i < d.pixels; ++i) {
        int gap = 0;
        for (int c = 0; c < 3; ++c)
            gap = std::max(gap, std::abs(picture_channel(golden.pixels[i], c) - picture_channel(actual.pixels[i], c)));
        if (gap > d.worst) {
            d.worst = gap;
            d.worst_x = int(i % std::size_t(golden.width));
            d.worst_y = int(i / std::size_t(golden.width));
        }
        std::uint32_t shown = 0xFF000000u;
        if (gap > channel_tolerance) {
            ++d.failing;
            shown = 0xFFFF00FFu;
        } else {
            for (int c = 0; c < 3; ++c) shown |= std::uint32_t(picture_channel(golden.pixels[i], c) / 4) << (8 * c);
        }
        d.picture.pixels[i] = shown;
    }
    return d;
}

// Whether `actual` matches the golden picture `name`. A mismatch or a
// missing golden leaves <name>.png (the drawn picture), <name>.golden.png
// and <name>.diff.png in the output folder; a match removes them.
inline ::testing::AssertionResult matches_golden(const std::string& name, const previews::Image& actual,
                                                 const GoldenFolders& folders, const GoldenTolerance& tolerance) {
    namespace fs = std::filesystem;
    const fs::path golden_file = folders.goldens / (name + ".png");
    const fs::path drawn = folders.output / (name + ".png");
    const fs::path golden_copy = folders.output / (name + ".golden.png");
    const fs::path diff = folders.output / (name + ".diff.png");
    std::error_code ec;
    for (const fs::path& p : {drawn, golden_copy, diff}) fs::remove(p, ec);
    previews::Image opaque = actual;
    for (std::uint32_t& p : opaque.pixels) p |= 0xFF000000u;
    const auto keep = [&](const previews::Image* golden, const PictureDifference* d) {
        leave_golden_source_note(folders.output, folders.goldens);
        std::ostringstream said;
        if (!previews::write_png(drawn.string(), opaque)) said << " (the drawn picture could not be written)";
        if (golden != nullptr) previews::write_png(golden_copy.string(), *golden);
        if (d != nullptr && !d->picture.pixels.empty()) previews::write_png(diff.string(), d->picture);
        said << "; the drawn picture is " << drawn.string()
             << " (after review, tools/accept_goldens.sh takes it in)";
        return said.str();
    };
    previews::Image golden;
    std::string error;
    if (!previews::decode_png(golden_file.string(), golden, error))
        return ::testing::AssertionFailure() << "no golden picture " << golden_file.string() << ": " << error
                                             << keep(nullptr, nullptr);
    const PictureDifference d = compare_pictures(golden, opaque, tolerance.channel);
    if (!d.same_size)
        return ::testing::AssertionFailure() << name << ": the drawn picture is " << actual.width << "x"
                                             << actual.height << ", the golden " << golden.width << "x"
                                             << golden.height << keep(&golden, nullptr);
    const double allowed = tolerance.failing_fraction * double(d.pixels);
    if (double(d.failing) > allowed)
        return ::testing::AssertionFailure()
               << name << ": " << d.failing << " of " << d.pixels << " pixels differ from the golden by more than "
               << tolerance.channel << " (at most " << std::size_t(allowed) << " may); the largest difference is "
               << d.worst << " at " << d.worst_x << "," << d.worst_y << keep(&golden, &d);
    return ::testing::AssertionSuccess() << name << ": " << d.failing << " pixels outside the tolerance, largest "
                                         << "difference " << d.worst;
}

}  // namespace qel::test

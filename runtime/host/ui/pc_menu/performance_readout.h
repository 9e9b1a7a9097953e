// The Enhancements tab's GPU cost readout as lines of text: what was
// measured in play, the video memory in use, the estimate for the draft
// settings (the cost model's reference figures, scaled to this PC once it
// has measured itself) and whether it fits the frame that the display and
// the frame cap allow. Pure: the menu gathers the inputs and draws the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

// The figures of a test's --test-menu-perf ("k=v;k=v"): w, h, ms (scene now), hz,
// play_ms, play_fps, vram_gb, budget_gb, gpu; other keys and parts without
// "=" are skipped, unreadable numbers read 0.
MenuPerformance parse_test_performance(const std::string& text);

struct ReadoutLine {
    std::string key;  // "applying", "measured", "vram", "preview", "estimate", "warning", "fits"
    std::string label;
    std::string text;
    int colour = 3;  // palette index: 3 text, 4 secondary, 5 muted, 15 danger
    bool full_width = false;
};

struct ReadoutInputs {
    MenuPerformance figures;
    bool figures_read = false;  // the copy holds the host's (or the test's) figures
    bool game_behind = false;   // the game runs behind the menu (or its backdrop shows)
    // More than 0.8 s since the last live-preview send, or the test figures.
    bool settled = true;
    // The game behind the menu shows exactly the draft (the live preview of
    // it, no highlighted entry, no before/after peek).
    bool live = false;
    bool previewing = false;  // a live preview of unsaved settings is on
    bool peeking = false;
    const PcSettings* draft = nullptr;
    const PcSettings* saved = nullptr;
    // The cost model: GPU milliseconds of the 3D scene at a pixel count.
    std::function<double(const PcSettings&, double pixels)> scene_gpu_ms;
};

std::vector<ReadoutLine> readout_lines(const ReadoutInputs& in);

}  // namespace qel::pc_menu

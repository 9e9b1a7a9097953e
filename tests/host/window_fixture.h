// Window helpers of the window-layer tests: an SDL-path platform window of a
// given size, keys injected through SDL's event queue or held in its
// keyboard state, and the 512x384 quadrant test pattern with a read of the
// presented picture.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/platform.h"
#include "runtime/host/platform/platform_environment.h"
#include "runtime/host/present/presentation_rect.h"
#include "runtime/host/present/presenter.h"
#include "runtime/settings/pc_settings.h"

namespace qel::test {

// The platform's options with the SDL renderer path as its presenter.
inline Platform::Options sdl_window_options() {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    o.environment.presenter = "sdl";
    return o;
}

inline PcSettings window_settings(int width, int height) {
    PcSettings s;
    s.width = width;
    s.height = height;
    s.vsync = false;
    s.ambient_light = false;  // the bars beside the picture stay black, as the placement checks read them
    return s;
}

// A press and release of `sc` (with the key code `sym`, which typed text
// reads) in the platform's window.
inline void push_key(Platform& p, SDL_Scancode sc, SDL_Keycode sym = SDLK_UNKNOWN) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(p.native_window());
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

// Holds a key down in SDL's keyboard state (injected events do not change
// it), as a hand holds it across passes; released when the holder goes.
class HeldKey {
public:
    explicit HeldKey(SDL_Scancode sc) : state_(const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))), sc_(sc) {
        state_[sc_] = 1;
    }
    ~HeldKey() { state_[sc_] = 0; }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

private:
    Uint8* state_;
    SDL_Scancode sc_;
};

// Pumps and presents for at least `seconds` of real time (what the
// interface does over time, such as the menu's fade-in, runs on the real
// clock) and at least `passes` times, so that a loaded machine still gives
// every queued event its pass and every due picture its present; then, while
// an interface change is not all on the screen (a new font atlas still built
// on its worker, which takes seconds on a loaded machine, or still going up
// over several frames), on until it is and `passes` more, so that the
// picture read next shows the interface as last asked for. That wait is
// bounded by passes, not time.
inline void run_for(Platform& p, double seconds, int passes = 3) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto pass = [&] {
        p.pump();
        p.present_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (int n = 0; n < passes || std::chrono::steady_clock::now() < end; ++n) pass();
    bool waited = false;
    for (int n = 0; n < 1000 && p.interface_change_going_up(); ++n) {
        pass();
        waited = true;
    }
    if (waited)
        for (int n = 0; n < passes; ++n) pass();
}

constexpr int kPatternWidth = 512;
constexpr int kPatternHeight = 384;
// Frame words: red in bits 0-7. Alpha 0 on purpose: the arcade's alpha byte
// is meaningless and must not make the picture transparent.
constexpr std::uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000, kWhite = 0x00FFFFFF;

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
inline std::vector<std::uint32_t> test_pattern() {
    constexpr int w = kPatternWidth, h = kPatternHeight;
    std::vector<std::uint32_t> p(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
    return p;
}

// The presented picture's colour at (x, y), without its alpha byte.
inline std::uint32_t rgb(const PresentedPicture& p, float x, float y) {
    return p.at(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFFu;
}

// Checks that the test pattern fills `r` of `shot`: its quadrants, with
// `exact_edges` (nearest filtering) its computed edges and no further, and
// black bars outside it.
inline void expect_pattern_in(const PresentedPicture& shot, const PresentationRect& r, bool exact_edges) {
    const float left = r.x + r.width * 0.25f, right = r.x + r.width * 0.75f;
    const float top = r.y + r.height * 0.25f, bottom = r.y + r.height * 0.75f;
    EXPECT_EQ(rgb(shot, left, top), kRed);
    EXPECT_EQ(rgb(shot, right, top), kGreen);
    EXPECT_EQ(rgb(shot, left, bottom), kBlue);
    EXPECT_EQ(rgb(shot, right, bottom), kWhite);
    if (exact_edges) {
        EXPECT_EQ(rgb(shot, r.x + 1, top), kRed);
        EXPECT_EQ(rgb(shot, r.x + r.width - 2, bottom), kWhite);
        EXPECT_EQ(rgb(shot, left, r.y + 1), kRed);
        EXPECT_EQ(rgb(shot, right, r.y + r.height - 2), kWhite);
    }
    if (r.x >= 2) {
        EXPECT_EQ(rgb(shot, r.x - 2, top), 0u) << "black bar left";
        EXPECT_EQ(rgb(shot, r.x + r.width + 1, bottom), 0u) << "black bar right";
    }
    if (r.y >= 2) {
        EXPECT_EQ(rgb(shot, left, r.y - 2), 0u) << "black bar above";
        EXPECT_EQ(rgb(shot, right, r.y + r.height + 1), 0u) << "black bar below";
    }
}

// A binary PPM (P6, 255) as a picture; empty when the file is not one.
inline PresentedPicture read_ppm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    PresentedPicture pic;
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return pic;
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rgb.size() != std::size_t(w) * h * 3) return pic;
    pic.width = w;
    pic.height = h;
    pic.pixels.resize(std::size_t(w) * h);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i)
        pic.pixels[i] = rgb[3 * i] | (rgb[3 * i + 1] << 8) | (rgb[3 * i + 2] << 16) | 0xFF000000u;
    return pic;
}

// What the pause screen's backdrop leaves of a grey game level `v` at
// window pixel (x, y) of a w x h window near its top-left corner: the
// whole-view dim (170), the left edge's shade (110 fading out over 0.22 w)
// and the embers' darkening at the left (90 over 0.12 w) and top (90 over
// 0.14 h) edges; the game picture must show through it exactly so dimmed.
inline double pause_corner(double v, double x, double y, double w, double h) {
    const auto under = [](double level, double alpha) { return level * (1 - alpha / 255); };
    const double cx = x + 0.5, cy = y + 0.5;
    v = under(v, 170);
    v = under(v, 110 * (1 - cx / (0.22 * w)));
    v = under(v, 90 * (1 - cx / (0.12 * w)));
    return under(v, 90 * (1 - cy / (0.14 * h)));
}

// A point on the pause screen's stone panel at a 640 x 480 window (scale
// 0.8): 9 pixels inside its left edge, among the unselected rows, where it
// is neither text nor ornament; the panel shades from (34,26,27) at its top
// to (15,11,13) at its bottom.
inline constexpr int kPauseStoneX = 171, kPauseStoneY = 240;
inline bool on_pause_stone(std::uint32_t c) {
    const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
    return r >= 14 && r <= 35 && g >= 10 && g <= 27 && b >= 12 && b <= 28;
}

// The window's picture kept as `name`.ppm in the folder QEL_TEST_PICTURES
// names, when it names one (for looking at what a test saw).
inline void keep_picture(const PresentedPicture& pic, const std::string& name) {
    const char* folder = std::getenv("QEL_TEST_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::ofstream ppm(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    ppm << "P6\n" << pic.width << " " << pic.height << "\n255\n";
    for (const std::uint32_t c : pic.pixels) ppm << char(c) << char(c >> 8) << char(c >> 16);
}

}  // namespace qel::test

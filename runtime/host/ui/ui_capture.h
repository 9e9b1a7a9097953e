// Interface captures: the window's picture with the interface drawn over it,
// read back from SDL's renderer before it is presented and written as a
// binary PPM. Every path is first checked with the run's output guard; the
// file is written under a temporary name and moved over the target. Each
// capture reports "UI capture PATH: saved" or "...: failed" on its stream.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace qel {
class OutputPathGuard;
}

namespace qel::ui {

// Reads the picture to save as rows of packed RGB; false when there is none.
using CaptureReader = std::function<bool(int& width, int& height, std::vector<std::uint8_t>& rgb)>;

// Checks `path` with the guard, reads the picture and writes it to `path`;
// false (and the "failed" line) when the guard refuses the path, the read
// fails or the file cannot be written. Never throws.
bool save_ui_capture(const CaptureReader& read, const std::string& path, const OutputPathGuard* guard,
                     std::ostream& out);
// The same with the renderer's whole target.
bool save_ui_capture(SDL_Renderer* renderer, const std::string& path, const OutputPathGuard* guard, std::ostream& out);

// The role interface captures are registered and checked under.
inline constexpr const char* kUiCaptureRole = "ui capture";

}  // namespace qel::ui

// Title theme: the game disk's castle music ("/audio/streams/castle1.s.raw",
// raw 16-bit stereo at 31,250 Hz) read on a background task at start-up and
// handed to the title music once it is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <iosfwd>
#include <string>
#include <vector>

namespace qel {

constexpr const char* kTitleThemePath = "/audio/streams/castle1.s.raw";
constexpr std::uint32_t kTitleThemeRate = 31250;
constexpr float kTitleThemeReferenceGain = 0.034669653f;

// What decides whether a run reads the title theme at all.
struct TitleThemeConditions {
    bool window_run = false;           // a window run that will play (no settings menu, no import pending)
    bool pure_play = false;            // no diagnostic option on the command line
    bool title_screen = false;         // --title-screen (a diagnostic run that shows the title)
    bool native_boot = false;          // the board boots from its own ROMs, not imported state
    bool input_replay = false;         // an input replay drives the run
    bool background_preparer = false;  // this process prepares a fast boot for another one
    bool no_title_theme = false;       // QEL_NO_TITLE_THEME is set
};
// True when the theme is read: a window run that plays, in pure play or with
// --title-screen, with native boot, no input replay, not a background
// preparer and without QEL_NO_TITLE_THEME.
bool title_theme_wanted(const TitleThemeConditions& c);

// The file's bytes as samples when it holds at least 125,000 bytes: whole
// stereo frames only (a trailing odd sample or byte is dropped). False and
// `out` untouched when it is shorter.
bool title_theme_samples(const std::vector<std::uint8_t>& bytes, std::vector<std::int16_t>& out);
// Reads the theme from the game disk image at `disk_path`; false (and `out`
// untouched) when the disk or the file cannot be read or the file is short.
bool title_theme_read(const std::string& disk_path, std::vector<std::int16_t>& out);
// Starts the read on a thread of its own; the future gives the samples
// (empty when there is no theme).
std::future<std::vector<std::int16_t>> start_title_theme_read(const std::string& disk_path);

// The main loop's step: when `theme` is ready, takes it (the future becomes
// invalid); non-empty samples print "Menu music: castle1.s (<seconds> s)"
// and go to `install` with the theme's rate and reference gain. True when
// the future was taken.
bool hand_over_title_theme(std::future<std::vector<std::int16_t>>& theme, std::ostream& out,
                           const std::function<void(std::vector<std::int16_t>, std::uint32_t, float)>& install);

}  // namespace qel

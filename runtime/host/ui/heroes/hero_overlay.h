// The hero overlay's service side, on the main thread: once per main-loop
// pass it turns what the hero roster noted on the run thread into files of
// the heroes folder (a text file of display values per saved hero, and a
// 320 x 180 portrait PNG cut from an interface capture that a loader thread
// decodes; the capture is a working file of the cache folder, removed once
// read or when the run ends), and, while QEL_HERO_UI_CAPTURE names a folder, it asks for
// interface captures of the select and title screens. It also holds the
// frame cache that overlay drawing reads instead of locking the roster, and
// the two text layout routines that overlay drawing uses.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "runtime/heroes/hero_roster.h"
#include "runtime/heroes/portrait_pictures.h"
#include "runtime/platform/options/pack_switches.h"

struct ImFont;

namespace qel::hero_overlay {

using hero_roster::Image;

// What the service asks of the window.
class Host {
public:
    virtual ~Host() = default;
    // After a later presented frame the window writes it to `path` as a PPM.
    virtual void request_capture(const std::string& path) = 0;
    virtual int front_end_screen() const = 0;  // 1 the title screen
    virtual bool front_end_confirming() const = 0;
    virtual std::uint32_t game_status() const = 0;  // bit 0x100: the game's mode word in 0x8000..0x8008
};

inline constexpr int kPortraitWidth = 320, kPortraitHeight = 180;
// A stored picture serves the portraits of saves for this long.
inline constexpr double kPictureReuseSeconds = 900.0;
// A requested capture that has not appeared by then is given up.
inline constexpr double kCaptureGiveUpSeconds = 10.0;
// Longest file stem made from a hero key.
inline constexpr std::size_t kMaxStem = 64;

struct FrameCache {
    hero_roster::Snapshot snapshot;
    double taken_at = -1.0;
};

struct ServiceState {
    bool ui_capture_checked = false;
    std::string capture_path;
    std::vector<std::string> capture_names;
    double capture_requested_at = 0.0;
    // Captures given up that the window may still write: removed when they
    // come. The captures folder and the heroes folder are swept of older
    // runs' captures once each.
    std::vector<std::string> abandoned_captures;
    std::vector<std::string> swept_folders;
    Image picture;
    double picture_at = -1.0;
    std::future<Image> loader;
    std::vector<std::string> pending_names;
    std::vector<std::string> deferred_names;
    std::map<std::string, int> gold_by_key;
    std::map<std::string, int> player_by_key;
    std::int64_t seen_revision = -1;
    std::vector<std::string> seen_keys;
    std::map<std::string, std::int64_t> picture_times;  // file times of the title's loaded pictures
    std::string ui_capture_dir;
    double count_since = -1.0;
    double title_since = -1.0;
    int select_count = 0;
    bool title_shot = false;
    bool details_shot = false;
    // The title capture asked for last: when, and its file's time before the
    // ask (none: no file), so that its writing shows as a change. The window
    // writes it at its next presented frame, which a loaded machine may draw
    // long after the ask; the view changes only once it is written.
    double shot_asked_at = -1.0;
    bool shot_file_before = false;
    std::filesystem::file_time_type shot_time_before{};
    std::array<bool, 5> select_shot{};
    int mask_now = 0;
    double mask_since = -1.0;
    std::array<bool, 16> mask_done{};
    std::uint64_t title_refreshes = 0;  // times the title pictures were marked for reloading
};

// The overlay's state and its passes. The program keeps one (`overlay()`);
// tests make their own.
class Overlay {
public:
    // `heroes_folder` gives the folder of the hero files ("" for none),
    // `captures_folder` the folder of the capture working files ("" for
    // none: no portrait is captured); `out` takes the service's lines.
    Overlay(std::function<std::string()> heroes_folder, std::function<std::string()> captures_folder,
            std::ostream& out);

    // One pass at `now` (steady seconds).
    void service(Host& host, double now);
    // The run ends and the window is gone: the capture loader is waited for
    // (it removes what it read) and no capture asked for stays behind.
    void end_run();
    // Refreshes the frame cache when more than 12 ms have passed.
    const FrameCache& snap(double now);
    // True when the select screen shows and a player stands on it.
    bool select_wanted(double now);

    ServiceState& state() { return s_; }
    // Waits for a capture loader that still runs (tests).
    void wait_for_loader();

private:
    void notes(const std::string& folder);
    void capture_arrival(double now);
    // The capture is a working file: none stays behind, in the captures
    // folder nor in the heroes folder (where earlier versions wrote it).
    void remove_working_captures(const std::string& captures, const std::string& heroes);
    void capture_result(const std::string& folder, double now);
    void capture_requests(Host& host, const std::string& folder, const std::string& captures, double now);
    void select_captures(Host& host, double now);
    void title_captures(Host& host, double now);
    // Asks for the title capture `name` in the capture folder; whether the
    // window has written it since (or it was given up).
    void ask_title_shot(Host& host, const std::string& name, double now);
    bool title_shot_written(const std::string& name, double now) const;
    void write_pictures(const std::string& folder, const std::vector<std::string>& keys, const Image& picture);
    void refresh_title_pictures();

    std::function<std::string()> heroes_folder_;
    std::function<std::string()> captures_folder_;
    std::ostream& out_;
    FrameCache cache_;
    ServiceState s_;
};

// The program's overlay, over the host facts' save folder and standard output.
Overlay& overlay();
// The save folder of the host facts with "heroes" appended; "" without one.
std::string heroes_folder();
// The cache folder's "hero_captures"; "" without a cache folder.
std::string captures_folder();
// The name of the capture of request `id` in the captures folder, with this
// process's id: copies of the program sharing a cache folder keep apart.
std::string capture_name(std::uint64_t id);

// A file stem from a hero key that guest data made: every character but
// A-Z, a-z, 0-9, '_' and '-' becomes '_', at most kMaxStem of them; "" for
// an empty key. The stem never holds a separator or "..".
std::string file_stem(const std::string& key);
// `folder`/stem + `suffix`, or "" when the key gives no stem.
std::string hero_file(const std::string& folder, const std::string& key, const std::string& suffix);
// The text file of display values; nothing when both are negative. False
// when it was due and could not be written (the old file stays).
bool write_note(const std::string& path, int gold, int player);

// The capture loader's work: reads the PPM (20 reads, 50 ms apart when they
// fail), cuts dark borders, scales to 320 x 180 with the crop at 0.3 of the
// spare height and removes the file, read or not; empty when it could not
// be read.
Image load_capture(const std::string& path, const std::function<void()>& pause);

// The 64 class faces (colour c, class i at c x 16 + i), 128 x 128 each, read
// from the select-screen banks of the disk image: the HUD pack's
// replacement when it has one, else EPX twice. Empty where a face is missing.
std::vector<Image> load_class_faces(const std::string& disk_path, const PackSwitches& packs);

// Text layout over a width measure: `fit` shortens with "...", `wrap`
// breaks at white space into at most `max_lines` lines (>= 1).
using Measure = std::function<float(const std::string&)>;
std::string fit(const Measure& measure, std::string text, float width);
std::vector<std::string> wrap(const Measure& measure, const std::string& text, float width, std::uint64_t max_lines);
// The same measured with an ImGui font at a pixel size.
std::string fit(ImFont* font, float size, std::string text, float width);
std::vector<std::string> wrap(ImFont* font, float size, const std::string& text, float width,
                              std::uint64_t max_lines);

}  // namespace qel::hero_overlay

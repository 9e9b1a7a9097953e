// The Hall of Heroes' portraits: one 400 x 1040 picture for each of the 42
// roster entries, built on a worker thread (the classes from the game's
// character-select pictures on the disk image, replaced by the HUD pack's
// art where it has some; the code characters from their art named in the
// HUD pack's codechars.txt), the selected entry first and then outwards.
// The main thread takes finished portraits into two interface textures: an
// atlas of 14 x 3 cells of 200 x 520 (the thumbnails) and the large picture
// of the selected entry. The cache lives for the whole process and is
// rebuilt when the texture packs change.
#pragma once

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/ui/held_texture.h"
#include "runtime/platform/options/pack_switches.h"

namespace qel {

struct RosterEntry;

namespace hall_portraits {

inline constexpr int kSlots = 42;
inline constexpr int kWidth = 400, kHeight = 1040;              // a portrait
inline constexpr int kCellWidth = 200, kCellHeight = 520;       // a thumbnail
inline constexpr int kAtlasColumns = 14, kAtlasRows = 3;
inline constexpr int kAtlasWidth = kCellWidth * kAtlasColumns;  // 2800
inline constexpr int kAtlasHeight = kCellHeight * kAtlasRows;   // 1560

// The select-picture numbers of each class's portrait; its base picture is
// the number + 76.
inline constexpr int kSelectColYel[16] = {70, 66, 74, 3, 10, 31, 52, 27, 43, 14, 23, 58, 47, 62, 35, 19};

// Pixels are packed RGBA, red in the lowest byte.
struct Portrait {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

struct PortraitSlot {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool ready = false;
    bool use_class_portrait = false;  // a code character without art: its class's portrait shows
    double shown_at = 0;              // interface time at which it became ready
};

struct DecodedPortrait {
    std::int32_t slot = 0;
    std::uint64_t revision = 0;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool missing = false;  // a code character whose art did not load
};

struct PortraitCache {
    PortraitSlot slots[kSlots];
    ui::HeldTexture atlas;
    ui::HeldTexture large;
    std::int32_t large_slot = -1;
    double large_time = 0;
    std::uint64_t revision = 0;
    std::atomic<std::uint64_t> worker_revision{0};
    std::atomic<std::int32_t> wanted_slot{0};
    std::mutex results_lock;
    std::vector<DecodedPortrait> results;
    std::thread worker;
};

// The process-wide cache.
PortraitCache& portrait_cache();

// A hero picture of a x b standing for a 128 x 256 area and an optional base
// picture of c x d for the 128 x 64 area under it, cut to the window x 6..106,
// y 44..304 at four pixels a unit: 400 x 1040 opaque pixels. Empty when the
// hero picture is missing or has no size.
Portrait compose_portrait(const std::uint32_t* hero, std::int32_t a, std::int32_t b, const std::uint32_t* base,
                          std::int32_t c, std::int32_t d);

// The order the worker builds the slots in: nearest to `wanted` (clamped to
// 0..41) first, the lower slot first at equal distance.
std::vector<int> worker_order(int wanted);

// Starts the worker of the HD packs' switches `packs` (their revision names
// it) over the disk image at `disk_path`.
void start_portrait_worker(const PackSwitches& packs, const std::string& disk_path);

// The main thread's step once a frame (inside an interface frame): a new
// worker when the texture packs changed, at most four finished portraits
// into the atlas, and the selected entry's large picture.
void update_portraits(const RosterEntry* selected, float frame_time);

// The slot whose portrait an entry shows: its class's for a code character
// without art of its own.
int shown_slot(const RosterEntry& entry);

// Draws the entry's thumbnail into p0..p1 at `brightness` (0..1), fading in
// over 0.25 s after it became ready; false when there is none to draw.
bool draw_thumb(ImDrawList* list, const RosterEntry& entry, ImVec2 p0, ImVec2 p1, float brightness, double now);

// The large texture's id for drawing (null when not made).
ImTextureID large_texture();

// Stops and joins the worker; the next Hall frame starts a new one (the
// program's end).
void stop_portrait_worker();
// That, and every portrait forgotten (tests).
void reset_portraits();

}  // namespace hall_portraits
}  // namespace qel

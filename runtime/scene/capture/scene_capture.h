// SceneCapture: turns the game's RAM into a SceneFrame on the run thread, with
// the guest stopped where the game has built its frame. It walks the scene
// graph from its root, reads the transparency lists, the special nodes, the
// text and the player blocks, and keeps a table that follows each scene-graph
// node across captures so later stages can tell a continuing object from a
// new one in the same place. It never writes guest RAM and never fails.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/scene/gore_hooks.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/limbs/limb_tracker.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene {

// Guest RAM layout of the game's scene, as byte offsets into RAM.
namespace ram_layout {
constexpr uint32_t kSceneRoot = 0x157298;
constexpr uint32_t kGameState = 0x21CC00;
constexpr uint32_t kVblank = 0x21CC94;
constexpr uint32_t kLevel = 0x21CF04;
constexpr uint32_t kLevelTable = 0x22C290;
constexpr uint32_t kLevelRecordSize = 320;
constexpr uint32_t kCamera = 0x24AF60;
constexpr uint32_t kLightCount = 0x21D1C8;
constexpr uint32_t kLightTable = 0x2446A0;
constexpr uint32_t kFallbackLight = 0x244ED0;
constexpr uint32_t kModelSetCount = 0x21D1E8;
constexpr uint32_t kModelSetTable = 0x247F30;
constexpr uint32_t kTextureRecordTable = 0x249B30;
constexpr uint32_t kPlayerBlocks = 0x21E3F0;
constexpr uint32_t kPlayerBlockSize = 0x964;
constexpr uint32_t kAlphaCount0 = 0x21D19C;
constexpr uint32_t kAlphaList0 = 0x237E60;
constexpr uint32_t kAlphaCount1 = 0x21D190;
constexpr uint32_t kAlphaList1 = 0x23BE60;
constexpr uint32_t kColorRows = 0x23FFA0;
constexpr uint32_t kTextCountA = 0x208758;
constexpr uint32_t kTextCountB = 0x20875C;
constexpr uint32_t kTextRecords = 0x2053C8;
constexpr uint32_t kFontTable = 0x204330;
constexpr uint32_t kFontBlankAdvance = 0x204380;
constexpr uint32_t kForcedBlitSet = 0x192500;
constexpr uint32_t kForcedBlitRecord = 0x192504;
constexpr uint32_t kForcedBlitFrame = 0x19250C;
constexpr uint32_t kMarkedBlitRecord = 0x155638;
constexpr uint32_t kHeroExtra = 0x21CC6C;
}  // namespace ram_layout

// Limits of one capture.
constexpr uint32_t kMaxObjects = 65535;
constexpr uint32_t kMaxWalkDepth = 400;
constexpr uint32_t kTrackSlots = 16384;
constexpr uint32_t kTrackResetAbove = 8192;
constexpr uint32_t kMaxAlphaPerList = 255;
constexpr uint32_t kMaxLights = 16;
constexpr uint32_t kMaxPolysPerList = 256;
constexpr uint32_t kMaxBlitsPerList = 400;
constexpr uint32_t kMaxTextRecords = 300;
constexpr uint32_t kMaxTextChars = 200;
constexpr uint32_t kFonts = 20;

// Guest record sizes the range rule is applied with.
constexpr uint32_t kNodeSize = 0x6C;
constexpr uint32_t kModelHeaderSize = 0x8C;

class SceneCapture {
public:
    // One followed scene-graph node.
    struct Track {
        uint32_t key = 0;          // node pointer, 0 = empty
        uint32_t identity = 0;     // node word +0x10
        uint32_t serial = 0;
        uint32_t identity_2 = 0;   // node word +0x18
        uint64_t last_sequence = 0;
        float view_position[3] = {};
        uint32_t part = 0;
        uint32_t prev_part = 0;
        uint64_t switch_sequence = 0;
        uint8_t blend_length = 0;
    };

    SceneCapture();

    // Fills `frame` from the 8 MiB RAM at `ram`; `every_object` takes drawable
    // nodes whether or not the game marked them for drawing.
    void capture(const uint8_t* ram, SceneFrame& frame, bool every_object);
    // Tracking, gore and limb state start over.
    void reset();
    // The node's track entry, inserted when new (resets first when the table
    // is more than half full).
    Track& track(uint32_t node);
    void rebuild_draw_order(SceneFrame& frame) const { scene::rebuild_draw_order(frame); }

    // Capture sequence number; the live hand-over also bumps it at a skipped
    // game frame so objects are not continuous across the gap.
    uint64_t sequence = 0;
    // Capture the players' hidden weapon nodes.
    bool replace_weapons = false;

    GoreTracker& gore_tracker() { return gore_; }
    LimbTracker& limb_tracker() { return limbs_; }
    uint32_t track_count() const { return track_count_; }

private:
    struct Walk {
        const GuestRam* ram;
        SceneFrame* frame;
        bool every_object;
    };
    void read_state(const GuestRam& ram, SceneFrame& frame) const;
    void read_lights(const GuestRam& ram, SceneFrame& frame) const;
    void build_forced_nodes(const GuestRam& ram);
    void clear_visited();
    bool mark_visited(uint32_t node);
    void walk(const Walk& w, uint32_t first, const Mat34& parent, uint32_t depth, bool ancestor, bool scaled);
    void append_object(const Walk& w, uint32_t node, const Mat34& world_raw, const Mat34& world, const Mat34& local,
                       const Vec3& scale, uint8_t billboard, uint8_t billboard_raw, uint32_t depth, bool ancestor,
                       bool scaled);
    void track_object(SceneObject& o, SceneFrame& frame);
    void read_alpha_lists(const GuestRam& ram, SceneFrame& frame);
    void read_special_nodes(const GuestRam& ram, SceneFrame& frame);
    void read_poly_list(const GuestRam& ram, SceneFrame& frame, const OtherNode& node) const;
    void read_particle_system(const GuestRam& ram, SceneFrame& frame, const OtherNode& node) const;
    void read_sprite(const GuestRam& ram, SceneFrame& frame, const OtherNode& node);
    void read_blit_list(const GuestRam& ram, SceneFrame& frame, const OtherNode& node, uint16_t list) const;
    void read_text(const GuestRam& ram, SceneFrame& frame) const;
    void read_heroes(const GuestRam& ram, SceneFrame& frame) const;

    std::vector<Track> tracks_;
    uint32_t track_count_ = 0;
    std::vector<uint32_t> visited_;
    std::vector<uint32_t> visited_words_;
    GoreTracker gore_;
    LimbTracker limbs_;
    std::vector<std::pair<uint32_t, uint16_t>> alpha_by_node_;
    uint32_t forced_nodes_[4] = {};
    uint32_t forced_count_ = 0;
};

}  // namespace qel::scene

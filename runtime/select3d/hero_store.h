// HeroStore: the heroes' models and animations loaded into a synthetic 8 MiB
// guest RAM image laid out like the game's own RAM (model tables, a node
// area, a file area), so that the scene readers work on it as on live RAM.
// Every hero becomes a HeroRig: a tree of the game's 112-byte scene-graph
// nodes under one root. Every offset and count read from a file is checked
// against the file and the image (the scene's range rule for guest records,
// scene::model_sets::usable); a damaged file is refused with a text in
// `error`, nothing is thrown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/assets/file_source.h"
#include "runtime/scene/assets/model_sets.h"
#include "runtime/scene/capture/scene_capture.h"
#include "runtime/scene/scene_frame.h"

namespace qel::select3d {

// The image's layout: RAM offsets of the game's tables and the two areas.
namespace layout {
constexpr uint32_t kRamSize = 0x800000;
constexpr uint32_t kGuestBase = 0x80000000u;
constexpr uint32_t kModelCount = scene::ram_layout::kModelSetCount;
constexpr uint32_t kPlayerRecords = scene::ram_layout::kPlayerBlocks;
constexpr uint32_t kPlayerRecordSize = scene::ram_layout::kPlayerBlockSize;
// The model-set records; the scene's texture lookup reads their directory
// names at +0x10.
constexpr uint32_t kModelSets = scene::model_sets::kNameTable - 0x10;
constexpr uint32_t kModelSetSize = scene::model_sets::kNameBytes;
constexpr uint32_t kModelImages = scene::ram_layout::kModelSetTable;
constexpr uint32_t kModelTables = scene::ram_layout::kTextureRecordTable;
constexpr uint32_t kModelNames = 0x24A760;
constexpr uint32_t kNodeArea = 0x80290000u;
constexpr uint32_t kNodeAreaEnd = 0x802F0000u;
constexpr uint32_t kFileArea = 0x80300000u;
constexpr uint32_t kFileAreaEnd = 0x807F0000u;
constexpr uint32_t kNodeSize = 112;
constexpr uint32_t kMaxModels = 256;
// objects.rom: header, object records, second table.
constexpr uint32_t kModelHeader = 0x68;
constexpr uint32_t kObjectRecord = 140;
constexpr uint32_t kSecondRecord = 80;
constexpr uint32_t kMaxObjects = 4096;
constexpr uint32_t kNameEntry = 24;
// anim.rom: header, entries, sets, keys block, sequences, tree records.
constexpr uint32_t kAnimMinSize = 52;
constexpr uint32_t kAnimEntry = 36;
constexpr uint32_t kMaxAnimEntries = 64;
constexpr uint32_t kAnimSet = 56;
constexpr uint32_t kKeysBlock = 28;
constexpr uint32_t kSequence = 48;
constexpr uint32_t kTreeRecord = 60;
constexpr uint32_t kMaxTreeNodes = 512;
// Scene-graph node flags.
constexpr uint32_t kHidden = 0x1;
constexpr uint32_t kBranchCut = 0x2;
constexpr uint32_t kScaled = 0x8;
constexpr uint32_t kBuilt = 0x800;
}  // namespace layout

struct HeroRig {
    struct Node {
        uint32_t address = 0;
        int32_t parent = -1;
        int32_t kind = 0;
        int32_t track = 0;  // first track header, 0 = none
        int32_t flip = 0;   // first flip record, 0 = none
        std::array<float, 3> pivot{};
        bool has_object = false;
        std::string name;
    };
    struct Seq {
        std::string name;
        int32_t frames = 0;
        int32_t fps = 30;
    };

    int32_t hero_class = 0;
    int32_t colour = 0;
    int32_t level = 0;  // decade × 10
    bool ok = false;
    std::string error;
    int32_t model = -1;
    uint32_t root = 0;
    std::vector<Node> nodes;
    uint32_t weapon_node = 0;
    uint32_t glow_node = 0;
    std::vector<Seq> seqs;
    int32_t ready_seq = -1;
    int32_t victory_seq = -1;
    uint32_t keys = 0;
    float height = 0;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};

    int find_seq(const char* name) const;
};

class HeroStore {
public:
    struct AnimFile {
        std::string path;
        uint32_t address = 0;
    };

    HeroStore();

    std::vector<uint8_t> ram;
    uint32_t next_free = layout::kFileArea;
    uint32_t next_node = layout::kNodeArea;
    uint32_t model_count = 0;
    std::string error;
    std::vector<AnimFile> anim_files;
    std::vector<std::unique_ptr<HeroRig>> rigs;

    // One word of the image; the address lies in 0x80000000..0x807FFFFC.
    void w32(uint32_t address, uint32_t value);
    void wf(uint32_t address, float value);
    uint32_t r32(uint32_t address) const;
    float rf(uint32_t address) const;
    scene::GuestRam guest() const { return scene::GuestRam{ram.data()}; }

    // Bump allocation in the file area; 0 when it is exhausted.
    uint32_t alloc(uint32_t size, uint32_t align);
    int load_model(scene::FileSource& files, const std::string& dir);
    uint32_t load_anim(scene::FileSource& files, const std::string& path);
    int find_object(int model, const std::string& name) const;
    uint32_t new_node(uint32_t parent, int object, int model);
    bool build(scene::FileSource& files, HeroRig& rig);
    HeroRig* hero(scene::FileSource& files, int hero_class, int colour, int level);
    void bind_player(int player, const HeroRig* rig);

    // Writes the rig's pose at time t (frames) of a sequence into its nodes.
    void pose(HeroRig& rig, int sequence, float t, const std::array<float, 12>& root);
    // Walks the posed tree into scene objects (those with a mesh).
    void collect(const HeroRig& rig, const std::array<float, 12>& parent, const std::array<float, 12>& camera,
                 std::vector<scene::SceneObject>& out) const;

private:
    bool fail(std::string text);
    // Reserves room for a file of `size` bytes and reads it there.
    uint32_t read_file(scene::FileSource& files, const std::string& path, int64_t size);
    bool fail_rig(HeroRig& rig, std::string text);
    // The image's string of at most n bytes at a guest address (NUL ends it).
    std::string text(uint32_t address, uint32_t n) const;
    uint32_t model_image(int model) const;
    uint32_t object_count(int model) const;
};

}  // namespace qel::select3d

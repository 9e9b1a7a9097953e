// The prop library: the models of the loaded prop packs, found by name, and
// the per-frame matching of the game's pickup items to them. Each frame the
// renderer calls scan_items (the item table in guest RAM), gather for every
// scene object that find knows, then finish; while drawing, match says which
// model stands for an object, or that the object is hidden. A pack file ("QELPROP1") is outside input: every count and size is checked
// against its bounds and against the bytes left in the file before anything
// is allocated, and each refusal is one clear message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/renderer/props/prop_model.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"
#include "runtime/scene/scene_frame.h"

namespace qel::props {

namespace pack_limits {
constexpr std::uint32_t kMaxModels = 256;
constexpr std::uint32_t kMaxNames = 32;
constexpr std::uint32_t kNameBytes = 16;
constexpr std::uint32_t kMaxVertices = 200000;
constexpr std::uint32_t kMaxIndices = 600000;
constexpr std::uint32_t kMaxTextureSide = 4096;
constexpr std::uint32_t kWebpSlack = 4096;  // encoded size may exceed the raw size by this much
}  // namespace pack_limits

// Model flag bits.
namespace prop_flags {
constexpr std::uint32_t kSmallCard = 0x0001;   // cards of at most 4 triangles; solid meshes only when not flat
constexpr std::uint32_t kMultiPart = 0x0002;   // item meshes of more than 4 triangles, placed by their icon
constexpr std::uint32_t kNoSpin = 0x0004;
constexpr std::uint32_t kFlipReverse = 0x0008;
constexpr std::uint32_t kPulseUp = 0x0010;
constexpr std::uint32_t kPulseDown = 0x0020;
constexpr std::uint32_t kWobble = 0x0040;
constexpr std::uint32_t kIconWidthLimit = 0x0080;
constexpr std::uint32_t kKeepGameDraw = 0x0100;  // also drawn as the game draws it; unchosen parts stay
constexpr std::uint32_t kBillboardCard = 0x0200;
constexpr std::uint32_t kPart = 0x0400;
constexpr std::uint32_t kBoxFit = 0x0800;
constexpr std::uint32_t kOtherKinds = 0x1000;    // also for items of kinds 2 and 10
inline std::uint32_t part_tris(std::uint32_t flags) { return (flags >> 16) & 0xFFu; }
inline std::uint32_t part_occurrence(std::uint32_t flags) { return (flags >> 24) & 0xFu; }
}  // namespace prop_flags

// Where an item's scene nodes lead: the item's model and its root node.
struct NodeEntry {
    const PropModel* model = nullptr;
    std::uint32_t root = 0;
};

// A running flipbook animation of the game.
struct Flip {
    std::uint32_t frames = 0;
    std::uint32_t ticks = 0;
    std::uint32_t current = 0;
};

// The card chosen to stand for an item.
struct CardPick {
    std::uint32_t object = 0;
    float centre = 0;  // world height of the card's centre
    float height = 0;  // world height of the card
    float area = 0;    // local height x width
};

// A multi-part item: its parts this frame and, after finish, its box.
struct Icon {
    struct Part {
        scene::Mat34 matrix{};
        const scene::Mesh* mesh = nullptr;  // valid for the frame (the geometry cache's mesh)
    };
    std::uint32_t main = 0;
    std::size_t main_tris = 0;
    std::vector<Part> parts;
    scene::Mat34 main_matrix{};
    std::array<float, 3> bottom{};
    float height = 0.001f;
    float width = 0.001f;
    float heading = 0;
};

// The prop log level from QEL_SCENE_PROPS_LOG's value (null: unset): 0 when
// unset, else the value's number, any value below 2 (text too) giving 1.
int props_log_level(const char* value);

class PropLibrary {
public:
    // Reads one pack. With `clear` every model and both name indices are
    // emptied first; without it the pack's models are appended. On a failing
    // record the models of earlier records stay, the failing one is dropped,
    // `error` (when given) receives the message and false is returned.
    bool load_pack(const std::string& path, bool clear, std::string* error);

    // The model the name index gives (the first model loaded with that name).
    const PropModel* by_name(const std::string& name) const;
    // The part models (flag 0x400) that carry a name, in load order; null when none.
    const std::vector<const PropModel*>* group(const std::string& name) const;

    std::size_t size() const { return models_.size(); }
    const PropModel& model(std::size_t index) const { return *models_[index]; }
    // The model a prop texture id names, or null.
    const PropModel* model_of_texture(std::uint32_t texture_id) const;

    void set_log_level(int level) { log_level_ = level; }

    // Reads the item table and the flipbooks at frame time t (seconds; negative: no time).
    void scan_items(const scene::GuestRam& ram, float t);
    const NodeEntry* find(const scene::SceneObject& object) const;
    static bool replaces(const PropModel& model, const scene::SceneObject& object, const scene::Mesh& mesh);
    // Records the object for finish; the mesh must live until finish.
    void gather(const scene::SceneObject& object, const scene::Mesh& mesh);
    void finish();
    // The model to draw instead of the object, or null; `hide`: draw nothing;
    // `icon`: the model is placed by its item's icon.
    const PropModel* match(const scene::SceneObject& object, const scene::Mesh& mesh, bool& hide,
                           const Icon*& icon) const;
    // The inventory log (log level 2 or more): one line for each distinct
    // look of an object of a named item, with its placement and triangles
    // from level 3 on. Lines go to `log_sink`, else to standard error.
    void note(const scene::SceneObject& object, const scene::Mesh& mesh);
    std::function<void(const std::string&)> log_sink;

    // Whether the mesh shows a running flipbook: phase 0..2 cycles, rate in cycles per second.
    bool flip_turn(const scene::Mesh& mesh, float& phase, float& rate) const;

    // The objects whose game draw a prop replaces, and those also drawn as the game draws them.
    const std::unordered_set<std::uint32_t>& covered() const { return covered_; }
    const std::unordered_set<std::uint32_t>& covered_twice() const { return covered_twice_; }
    // The first-seen time of the item the object belongs to, or none (false).
    bool first_seen(const scene::SceneObject& object, float& time) const;

    // The world matrix of a model drawn for an object at frame time t
    // (negative: no time): fitted to the game mesh's height (or the icon's),
    // standing on its foot, turning, pulsing, popping in, tilted towards the
    // eye (the last three floats of `camera`) and kept in step with a flipbook.
    scene::Mat34 place(const PropModel& model, const scene::SceneObject& object, const scene::Mesh& mesh, float t,
                       const scene::Mat34& camera, const Icon* icon) const;
    // The world matrix of a part model fitted to one part of an item.
    static scene::Mat34 part_world(const PropModel& model, const scene::Mat34& matrix, const scene::Mesh& mesh);

private:
    void add_model(std::unique_ptr<PropModel> model);

    std::vector<std::unique_ptr<PropModel>> models_;
    std::unordered_map<std::string, std::size_t> name_index_;
    std::unordered_map<std::string, std::vector<const PropModel*>> name_groups_;

    void scan_flips(const scene::GuestRam& ram);
    void enter(const scene::GuestRam& ram, std::uint32_t root, const NodeEntry& entry);
    void enter_inventory(const scene::GuestRam& ram, std::uint32_t root, const std::string& name);
    void say(const std::string& line) const;

    int log_level_ = 0;
    std::unordered_map<std::uint32_t, const std::vector<const PropModel*>*> item_groups_;
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::size_t, std::uint32_t>>> part_lists_;
    std::unordered_map<std::uint32_t, const PropModel*> part_choices_;
    std::unordered_map<std::uint32_t, NodeEntry> nodes_;
    std::unordered_map<std::uint32_t, Icon> icons_;
    std::unordered_map<std::uint32_t, CardPick> picks_;
    std::unordered_set<std::uint32_t> covered_;
    std::unordered_set<std::uint32_t> covered_twice_;
    std::unordered_set<std::uint32_t> item_nodes_;
    std::unordered_map<std::uint32_t, std::string> inventory_names_;  // log level 2 or more
    std::unordered_set<std::string> printed_inventory_;
    std::unordered_map<std::uint32_t, float> first_seen_;
    float last_scan_ = -1.0f;
    bool primed_ = false;
    std::unordered_map<std::uint32_t, Flip> flips_;
    std::uint32_t flip_clock_ = 0;
    float tick_length_ = 0;
};

}  // namespace qel::props

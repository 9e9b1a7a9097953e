// The world-sound scan in the renderer's frame: after the fluid frame has
// begun (its level type and flow table are read here) the scan walks the
// frame's objects, every fourth frame, and publishes the world-sound
// sources for the sound engine.
#include "runtime/renderer/core/plugs/world_sound_plug.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/core/texture_facts.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/renderer/resources/scene_resources.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/surfaces/fluid_frame.h"
#include "runtime/renderer/surfaces/fluid_keys.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;
// A set whose names could not be read is asked again after this many frames.
constexpr std::uint64_t kNameRetryFrames = 30;
// Bit 28 of an object's flags: it has a colour row, its fluid slot.
constexpr std::uint32_t kFluidSlotFlag = 1u << 28;

}  // namespace

world_sound::SceneFrameView world_sound_frame(const scene::SceneFrame& frame) {
    world_sound::SceneFrameView v;
    world_sound_frame(frame, v);
    return v;
}

void world_sound_frame(const scene::SceneFrame& frame, world_sound::SceneFrameView& v) {
    v.time = frame.state.ram_21cf58;
    v.level_word = frame.level.level;
    v.draw_order = frame.draw_order;
    v.objects.resize(frame.objects.size());
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        const scene::SceneObject& o = frame.objects[i];
        world_sound::SceneObjectView& out = v.objects[i];
        out.node = o.node;
        out.lod = o.part;
        out.flags = o.flags;
        out.lod_class = o.part_marked ? static_cast<std::int8_t>(o.part_byte) : std::int8_t{-1};
        out.inherited = o.ancestor_deferred != 0;
        out.fluid_slot = (o.flags & kFluidSlotFlag) ? int(o.color_index) : -1;
        out.radius = o.model_04;
        out.transform = o.world;
    }
    v.heroes_read = frame.heroes_valid;
    v.generators.clear();
    for (std::size_t k = 0; k < v.heroes.size(); ++k) {
        const scene::HeroRecord& h = frame.heroes[k];
        v.heroes[k].active = frame.heroes_valid && h.valid != 0;
        const std::array<float, 3> place = scene::hero_place(h);
        std::copy(place.begin(), place.end(), v.heroes[k].pos);
    }
    if (frame.gore.full) {
        for (const gore::GeneratorGlow& g : frame.gore.full->generator_glows) {
            world_sound::SceneFrameView::Generator out;
            std::copy(g.pos, g.pos + 3, out.centre);
            out.radius = g.size;
            v.generators.push_back(out);
        }
    }
}

world_sound::Mesh world_sound_mesh(const scene::Mesh& mesh) {
    world_sound::Mesh out;
    out.positions.resize(mesh.positions.size() / 3);
    for (std::size_t i = 0; i < out.positions.size(); ++i)
        out.positions[i] = {mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
    out.tris.reserve(mesh.tris.size());
    for (const scene::MeshTri& t : mesh.tris) {
        world_sound::MeshTri w;
        w.v[0] = t.vert0, w.v[1] = t.vert1, w.v[2] = t.vert2;
        w.tid = t.texture;
        w.lightmap = t.lightmap;
        out.tris.push_back(w);
    }
    return out;
}

// What the kinds read of a texture: its name from its set's name list, the
// fluid caches' lava and water tests, the texture entry's mean colour and
// content key, and the fluid frame's realm as the level type.
class WorldSoundPlug::Facts final : public world_sound::TextureFacts {
public:
    Facts(SceneRenderer::Impl& r, const std::uint64_t& frames) : r_(r), frames_(frames) {}

    // The frame's RAM; a new level forgets the sets' names (another
    // level's model sets take the same numbers).
    void begin(const scene::GuestRam& ram) {
        ram_ = ram;
        const std::uint32_t level = level_word();
        if (level != level_) sets_.clear();
        level_ = level;
    }

    std::string name(unsigned tid, bool& unavailable) override {
        if (tid == kNoTexture || r_.texture_facts == nullptr || !r_.texture_facts->has_supply()) return "-";
        const std::uint32_t set = tid >> 16;
        auto it = sets_.find(set);
        if (it == sets_.end() || (it->second.names.empty() && frames_ >= it->second.read_at + kNameRetryFrames)) {
            SetNames n{r_.texture_facts->names_of(set), frames_};
            it = sets_.insert_or_assign(set, std::move(n)).first;
        }
        if (it->second.names.empty()) {
            unavailable = true;
            return "?";
        }
        const std::uint32_t index = tid & 0xFFFFu;
        return index < it->second.names.size() ? it->second.names[index] : std::string("?");
    }
    bool lava(unsigned tid) override {
        return view() != nullptr && r_.fluid_caches.tid_lava(*view(), tid);
    }
    bool water(unsigned tid) override {
        return view() != nullptr && r_.fluid_caches.tid_water(*view(), tid);
    }
    int level_type() const override {
        return r_.fluid_frame ? r_.fluid_frame->realm() : -1;
    }
    Entry entry(unsigned tid) override {
        Entry e;
        if (!r_.resources || ram_.base == nullptr) return e;
        Tex scratch;
        const Tex* t = r_.resources->textures().texture_ref(ram_, tid, scratch, true);
        if (t == nullptr || !t->valid) return e;
        e.ready = true;
        std::copy(t->mean_color, t->mean_color + 3, e.mean);
        e.hash = t->content_key;
        return e;
    }
    bool water_hash(std::uint64_t hash) const override { return surfaces::fluid_hash::is_water(hash); }
    bool has_texture_source() const override { return r_.texture_facts != nullptr && r_.texture_facts->has_supply(); }
    std::vector<std::string> texture_names(unsigned model_set) override {
        return r_.texture_facts != nullptr ? r_.texture_facts->names_of(model_set) : std::vector<std::string>{};
    }
    std::uint32_t level_word() const override {
        return ram_.base != nullptr ? ram_.u32(kLevelWordOffset) : 0;
    }

    static constexpr std::uint32_t kLevelWordOffset = 0x21CBE8;

private:
    struct SetNames {
        std::vector<std::string> names;
        std::uint64_t read_at = 0;
    };
    surfaces::FluidTextures* view() {
        return r_.fluid_textures && r_.fluid_textures->has_source() ? r_.fluid_textures.get() : nullptr;
    }

    SceneRenderer::Impl& r_;
    const std::uint64_t& frames_;
    scene::GuestRam ram_;
    std::unordered_map<std::uint32_t, SetNames> sets_;
    std::uint32_t level_ = 0;
};

// The meshes of the frame's objects (copied once per decoded mesh) and the
// fluid frame's flow table.
class WorldSoundPlug::World final : public world_sound::SceneWorld {
public:
    World(WorldSoundPlug& plug, const scene::GuestRam& ram, const scene::SceneFrame& frame,
          const world_sound::SceneFrameView& view)
        : plug_(plug), ram_(ram), frame_(frame), views_(view.objects.data()) {}

    const world_sound::Mesh* mesh(const world_sound::SceneObjectView& object) override {
        if (!plug_.r_.object_services) return nullptr;
        const scene::SceneObject* o = object_of(object);
        if (o == nullptr) return nullptr;
        const scene::Mesh* m = plug_.r_.object_services->mesh_of(ram_, *o);
        if (m == nullptr) return nullptr;
        auto it = plug_.meshes_.find(m);
        if (it == plug_.meshes_.end()) it = plug_.meshes_.emplace(m, world_sound_mesh(*m)).first;
        return &it->second;
    }
    bool slot_flows(int slot) override {
        const surfaces::FluidFrame* f = plug_.r_.fluid_frame.get();
        if (f == nullptr || slot < 0 || slot >= surfaces::FlowState::kSlots) return false;
        const std::array<float, 2> v = f->flow().velocity(slot);
        return v[0] != 0.0f || v[1] != 0.0f;
    }

private:
    // The captured object a view was made from (the views keep the
    // objects' order).
    const scene::SceneObject* object_of(const world_sound::SceneObjectView& view) const {
        const std::size_t at = std::size_t(&view - views_);
        return views_ != nullptr && at < frame_.objects.size() ? &frame_.objects[at] : nullptr;
    }

    WorldSoundPlug& plug_;
    const scene::GuestRam& ram_;
    const scene::SceneFrame& frame_;
    const world_sound::SceneObjectView* views_;
};

WorldSoundPlug::WorldSoundPlug(SceneRenderer::Impl& renderer, std::string dump_path, std::string names_path)
    : r_(renderer), facts_(std::make_unique<Facts>(r_, frames_)) {
    scanner_ = std::make_unique<world_sound::WorldSoundScanner>(*facts_, std::move(dump_path));
    if (!names_path.empty()) scanner_->kinds().set_names_log(std::move(names_path));
}

WorldSoundPlug::~WorldSoundPlug() = default;

void WorldSoundPlug::scan(const scene::GuestRam& ram, const scene::SceneFrame& frame) {
    ++frames_;
    facts_->begin(ram);
    // Only a frame that is walked is copied whole, into the room of the
    // frame walked before.
    world_sound::SceneFrameView idle;
    world_sound::SceneFrameView& view = scanner_->scans_next() ? view_ : idle;
    if (&view == &view_) world_sound_frame(frame, view_);
    view.level_word = ram.base != nullptr ? ram.u32(Facts::kLevelWordOffset) : frame.level.level;
    World world(*this, ram, frame, view);
    scanner_->scan(view, world);
}

void WorldSoundPlug::forget_mesh(const scene::Mesh* mesh) {
    auto it = meshes_.find(mesh);
    if (it == meshes_.end()) return;
    scanner_->forget_mesh(&it->second);
    meshes_.erase(it);
}

CorePlugs::CorePlugs(SceneRenderer::Impl& r) : r_(r) {}

CorePlugs::~CorePlugs() = default;

void CorePlugs::configure_world_sound() {
    world_sound_ = std::make_unique<WorldSoundPlug>(r_, r_.levels.world_sound_dump, r_.levels.world_sound_names);
    // The renderer outlives its plugs: a mesh forgotten after them finds none.
    if (r_.resources)
        r_.resources->meshes().on_forget([&r = r_](const scene::Mesh* mesh) {
            if (r.core_plugs && r.core_plugs->world_sound_) r.core_plugs->world_sound_->forget_mesh(mesh);
        });
}

void CorePlugs::world_sound_scan(const scene::GuestRam& ram, const scene::SceneFrame& frame) {
    if (world_sound_) world_sound_->scan(ram, frame);
}

}  // namespace qel::scene_render

// The renderer's fluid state across frames: the caches of which textures
// are lava, water, goo or glass (content tests retried every 90 frames),
// the frame step (frame count, realm, scrolling-texture flow), the lava
// and water boxes gathered from the scene's meshes, and the water boxes
// published to the sound engine.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/surfaces/fluids.h"
#include "runtime/scene/assets/mesh.h"

namespace qel::scene_render::surfaces {

constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;

// What the fluid caches ask of the renderer about a texture id.
class FluidTextures {
public:
    virtual ~FluidTextures() = default;
    // False when the renderer has no texture source (nothing is cached then).
    virtual bool has_source() = 0;
    struct Name {
        std::string text;  // "?" while the bank's names are unknown, "-" for none
        bool pending = false;
    };
    virtual Name name(std::uint32_t tid) = 0;
    // The names of a texture bank (tid >> 16) as its name list holds them.
    virtual std::vector<std::string> bank_names(std::uint32_t bank) = 0;
    virtual std::uint8_t effect_class(std::uint32_t tid) = 0;
    // The texture from the renderer's cache, prepared when needed.
    struct Content {
        bool ready = false;
        std::uint8_t surface_code = 0;  // of its material-pack entry (0: none)
        std::uint64_t content_key = 0;
    };
    virtual Content content(std::uint32_t tid) = 0;
};

class FluidCaches {
public:
    // The fluid frame's count and realm, read by the retry and ice rules.
    void set_frame(std::uint32_t frame_number, int realm) { frame_ = frame_number, realm_ = realm; }

    bool tid_lava(FluidTextures& t, std::uint32_t tid);
    bool tid_water(FluidTextures& t, std::uint32_t tid);  // never in the ice realm
    bool named_water(FluidTextures& t, std::uint32_t tid);
    std::uint8_t goo_kind(FluidTextures& t, std::uint32_t tid);
    bool named_glass(FluidTextures& t, std::uint32_t tid);

    // The draw rule for a textured draw with a ready texture that the
    // renderer's own tests do not exclude; `level` answers whether its
    // triangles of the texture are level (asked only for water by name or
    // by the cache). A decided kind is stored in the fluid kind cache.
    template <class Level>
    FluidDrawResult draw_rule(FluidTextures& t, std::uint32_t tid, Level&& level) {
        FluidDrawFacts f;
        f.effect_class = t.effect_class(tid);
        f.named_water = named_water(t, tid);
        f.goo = goo_kind(t, tid);
        const FluidTextures::Content c = t.content(tid);
        f.surface_code = c.surface_code;
        f.content_key = c.content_key;
        f.realm = realm_;
        f.cached = cached(tid);
        f.level = !(f.named_water || f.cached == FluidKind::water) || level();
        const FluidDrawResult r = fluid_draw_rule(f);
        if (r.store != FluidKind::none) kinds_[tid] = r.store;
        return r;
    }

    FluidKind cached(std::uint32_t tid) const;
    // Stores a kind the renderer's draw rule decided (none: nothing).
    void store(std::uint32_t tid, FluidKind kind) {
        if (tid != kNoTexture && kind != FluidKind::none) kinds_[tid] = kind;
    }
    // Empties every cache but the glass cache.
    void forget_textures();
    void forget_glass() { glass_.clear(); }
    void forget_kinds() { kinds_.clear(); }
    std::size_t kinds() const { return kinds_.size(); }

private:
    bool content_test(FluidTextures& t, std::uint32_t tid, std::unordered_map<std::uint32_t, std::uint32_t>& misses,
                      std::uint8_t code, bool (*in_list)(std::uint64_t), FluidKind kind);

    std::uint32_t frame_ = 0;
    int realm_ = -1;
    std::unordered_map<std::uint32_t, FluidKind> kinds_;
    std::unordered_map<std::uint32_t, std::uint32_t> lava_misses_, water_misses_;
    std::unordered_map<std::uint32_t, bool> named_water_;
    std::unordered_map<std::uint32_t, std::uint8_t> goo_;
    std::unordered_map<std::uint32_t, std::vector<bool>> glass_;
};

// The water boxes the sound engine reads: it copies them under the mutex
// and takes new boxes when the revision differs from the one it saw.
struct WaterHints {
    std::int32_t level = 0;
    std::uint32_t revision = 0;
    std::uint32_t count = 0;
    std::array<FlBox, kWaterBoxes> boxes{};
};
namespace surface_hints {
// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
extern WaterHints g_water;
extern std::mutex g_water_mutex;
// A copy taken under the mutex.
WaterHints water();
// Publishes the frame's water boxes (at most kWaterBoxes) with the game's
// level number, under the mutex, as a new revision.
void publish_water(const std::vector<FlBox>& boxes, std::int32_t level);
}  // namespace surface_hints

// One object of the frame for the box walk: its mesh (null: none) and its
// object-to-world matrix (the view's camera-to-world times the object's).
struct FluidObject {
    const scene::Mesh* mesh = nullptr;
    std::array<float, 12> world{};
};

struct FluidFrameOptions {
    int water_quality = 0;  // 0 off .. 3
    bool water_pass = false;
    bool exact = false;     // either exact mode
    int living_fog = 0;
    bool flow_log = false;  // QEL_SCENE_FLUID_LOG set and not empty
};

class FluidFrame {
public:
    explicit FluidFrame(FluidFrameOptions options) : options_(options) {}

    // The frame step before any draw. `offsets` are the 20 flow slots'
    // current texture offsets; log lines are appended to `log`. The boxes
    // are gathered from `objects` in draw order and the water boxes are
    // published with `level` (the game's level number).
    void begin(double time, const FlowState::Offsets& offsets, int realm, FluidCaches& caches, FluidTextures& textures,
               const std::vector<FluidObject>& objects, std::int32_t level, std::string* log = nullptr);

    std::uint32_t frame_number() const { return frame_; }
    int realm() const { return realm_; }
    const FlowState& flow() const { return flow_; }
    const std::vector<FlBox>& lava_boxes() const { return lava_; }
    const std::vector<FlBox>& water_boxes() const { return water_; }

    // The cached basis of (mesh, tid), or an invalid one.
    const FluidUvBasis& uv_basis(const scene::Mesh* mesh, std::uint32_t tid);
    // The draw's flow vector (world xz velocity, then distance travelled)
    // for a texture that scrolls with `slot` (negative or above 19: none)
    // at scale step `step`, drawn with texture-coordinate scale (su, sv).
    std::array<float, 4> flow_of(bool texture_ready, int slot, unsigned step, float su, float sv,
                                 const scene::Mesh* mesh, const float world[12], std::uint32_t tid);
    // Empties the per-mesh texture lists and the bases.
    void forget_meshes();
    // Forgets one mesh's list and bases (the mesh is going away, and a new
    // one may come at its address).
    void forget_mesh(const scene::Mesh* mesh);
    std::size_t cached_meshes() const { return texture_lists_.size(); }
    std::size_t cached_bases() const { return bases_.size(); }
    // Whether this frame's boxes are gathered (the objects are needed).
    bool builds_boxes() const;

private:
    void build_boxes(FluidCaches& caches, FluidTextures& textures, const std::vector<FluidObject>& objects,
                     std::int32_t level);
    const std::vector<std::uint32_t>& textures_of(const scene::Mesh& mesh);

    struct UvKey {
        const scene::Mesh* mesh;
        std::uint32_t tid;
        bool operator==(const UvKey&) const = default;
    };
    struct UvKeyHash {
        std::size_t operator()(const UvKey& k) const {
            return std::hash<const void*>()(k.mesh) ^ (std::size_t{k.tid} * 0x9E3779B97F4A7C15ull);
        }
    };

    FluidFrameOptions options_;
    std::uint32_t frame_ = 0;
    int realm_ = -1;
    FlowState flow_;
    std::vector<FlBox> lava_, water_;
    std::unordered_map<const scene::Mesh*, std::vector<std::uint32_t>> texture_lists_;
    std::unordered_map<UvKey, FluidUvBasis, UvKeyHash> bases_;
};

}  // namespace qel::scene_render::surfaces

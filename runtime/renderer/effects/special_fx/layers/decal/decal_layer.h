// The decal layer: short-lived marks on the ground where strong effects
// happen (scorch, frost, cracks, rings, comic stars). Each new strong
// emitter spawns at most one decal from the 4 x 4 atlas "decals.png"; a
// decal fades in, lives a few seconds and fades out, and is drawn in the
// surface stage as a box projected onto the scene depth, on near-horizontal
// surfaces only, darkening or tinting what lies under it and adding glow.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/effects/special_fx/layers/assets/atlas.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"

namespace qel::spfx {

// The fixed look of an atlas cell.
enum class TintSource : std::uint8_t { core, rim, smoke };
struct CellLook {
    TintSource tint;
    float glow;
    float shade;
};
extern const CellLook kCellLook[16];

// The cell of a recipe decal name; -1 for a name not in the table.
[[nodiscard]] int decal_by_name(const char* name);

// One decal as the shaders read it: 7 float4.
struct DecalGpu {
    float c[4];    // view-space centre, cell
    float ax[4];   // view image of world x (unit), half
    float ay[4];   // view image of world up (unit), depth
    float az[4];   // view image of world z (unit), half
    float col[4];  // tint, opacity
    float prm[4];  // glow strength, rotation, shade strength, 0
    float gc[4];   // glow colour, 0
};
static_assert(sizeof(DecalGpu) == 112);

struct DecalCB {
    float vproj[4];
    float scr[4];  // game width, height, near, decals drawn
    float tgt[4];
    float tm[4];   // jitter x, y, layer time, 0
    float upv[4];  // world up in view space
};
static_assert(sizeof(DecalCB) == 80);

class DecalLayer final : public SpfxLayer {
public:
    struct Live {
        float pos[3] = {};
        float half = 0.0f;
        float depth = 0.0f;
        float birth = 0.0f;
        float life = 0.0f;
        float rotation = 0.0f;
        float strength = 0.0f;
        float fade = -1.0f;
        float tint[3] = {};
        float glow[3] = {};
        std::uint8_t cell = 0;
    };

    DecalLayer();
    ~DecalLayer() override;
    const char* name() const override { return "decals"; }
    std::uint32_t id() const override { return layer_id::decals; }
    std::uint32_t stages() const override { return stage::surface; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void resolve(gpu::CommandList& list, std::uint32_t slot) override;
    double read_ms(std::uint32_t slot) override;
    void shutdown() override;

    // Tests and tools: the switches, the cap and the atlas picture.
    void set_env(const LayerEnv& env) { env_ = env; }
    void set_cap(std::uint32_t cap) { cap_ = cap; }
    void set_high(bool high) { high_ = high; }
    void set_picture(Image picture) { picture_ = std::move(picture); }
    [[nodiscard]] const std::vector<Live>& live() const { return live_; }
    [[nodiscard]] const std::vector<DecalGpu>& drawn() const { return gpu_; }
    [[nodiscard]] const DecalCB& constants() const { return cb_; }
    [[nodiscard]] float time() const { return time_; }

private:
    int cell_for(const SpfxEmitter& e, const SpfxRecipe& r, std::uint32_t h);

    gpu::Device* device_ = nullptr;
    gpu::RootSignature root_;
    gpu::Pipeline pso_;
    Atlas atlas_;
    LayerTimer timer_{true};
    Image picture_;  // replaces "decals.png" when set
    bool high_ = false;
    std::uint32_t cap_ = 32;
    LayerEnv env_;
    float time_ = 0.0f;
    float last_reburst_ = 0.0f;
    std::uint64_t frame_ = 0;
    DecalCB cb_{};
    std::vector<Live> live_;
    std::vector<DecalGpu> gpu_;
    std::unordered_map<std::uint64_t, std::uint64_t> seen_;
    std::set<std::string> reported_;
};

// The decal shader text (VSDecal, PSDecal) and its root signature.
[[nodiscard]] const char* decal_shader_text();
[[nodiscard]] gpu::RootSignatureDesc decal_root_desc();

}  // namespace qel::spfx

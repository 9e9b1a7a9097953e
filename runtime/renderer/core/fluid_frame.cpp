// The renderer's side of the fluid frame: the surfaces' fluid caches and
// fluid frame, fed with the renderer's texture names, effect classes and
// prepared textures. The frame step gathers the scene's lava and water
// surfaces into world boxes (lava glow and water caustics in the scene
// shader) and publishes the water boxes to the sound engine; the draw rule
// of the object pass keeps its kinds in the same caches.
#include <algorithm>
#include <cstdio>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/surfaces/character.h"

namespace qel::scene_render {

namespace {

// What the fluid caches read of a texture, from the frame being recorded.
class FluidTextureView final : public surfaces::FluidTextures {
public:
    explicit FluidTextureView(SceneRenderer::Impl& r) : r_(r) {}

    bool has_source() override {
        return r_.resources != nullptr && r_.resources->supply() != nullptr && r_.texture_facts != nullptr;
    }
    // The names come once per texture set; a texture without one has none
    // (the set's list is not asked again until the caches are flushed).
    Name name(std::uint32_t tid) override {
        const std::string text = r_.texture_facts->light().name(tid);
        return {text.empty() ? std::string("-") : text, false};
    }
    std::vector<std::string> bank_names(std::uint32_t bank) override { return r_.texture_facts->names_of(bank); }
    std::uint8_t effect_class(std::uint32_t tid) override {
        return r_.texture_facts != nullptr ? r_.texture_facts->light().effect_class(tid) : 0;
    }
    Content content(std::uint32_t tid) override {
        if (r_.request == nullptr || r_.resources == nullptr) return {};
        Tex scratch;
        const Tex* t = r_.resources->textures().texture_ref(r_.request->ram, tid, scratch, true);
        if (t == nullptr || !t->valid) return {};
        // Material word 14 holds the pack entry's surface code.
        const std::uint8_t code = t->material_srv != 0 ? std::uint8_t(std::uint32_t(t->material[14])) : 0;
        return {true, code, t->content_key};
    }

private:
    SceneRenderer::Impl& r_;
};

}  // namespace

void SceneRenderer::Impl::make_fluid_frame() {
    fluid_textures = std::make_unique<FluidTextureView>(*this);
    surfaces::FluidFrameOptions fo;
    fo.water_quality = levels.water;
    fo.water_pass = water_pass;
    fo.exact = options.exact565 != 0;
    fo.living_fog = options.living_fog;
    fo.flow_log = !levels.fluid_log.empty();
    fluid_frame = std::make_unique<surfaces::FluidFrame>(fo);
    if (object_pass) object_pass->fluid_kinds().share(fluid_caches);
}

void SceneRenderer::Impl::fluid_frame_step(const FrameRequest& req, int realm) {
    fluid_values = FluidValues{};
    fluid_values.realm = realm;
    if (!fluid_frame) return;
    surfaces::FlowState::Offsets offsets{};
    for (std::size_t k = 0; k < offsets.size() && k < req.flows.size(); ++k)
        offsets[k] = {req.flows[k].u_offset, req.flows[k].v_offset};
    std::vector<surfaces::FluidObject> objects;
    if (fluid_frame->builds_boxes()) {
        const scene::SceneFrame& frame = *req.frame;
        objects.reserve(frame.draw_order.size());
        for (const std::uint16_t index : frame.draw_order) {
            if (index >= frame.objects.size()) continue;
            const scene::SceneObject& o = frame.objects[index];
            objects.push_back({object_services->mesh_of(req.ram, o), scene::mat_concat(req.view.camera, o.view)});
        }
    }
    const std::int32_t level_number =
        req.ram.base != nullptr ? std::int32_t(req.ram.u32(surfaces::character::kLevelNumber)) : 0;
    std::string log;
    fluid_frame->begin(req.values.time, offsets, realm, fluid_caches, *fluid_textures, objects, level_number, &log);
    if (!log.empty()) std::fputs(log.c_str(), stderr);
    const std::vector<surfaces::FlBox>& lava = fluid_frame->lava_boxes();
    const std::vector<surfaces::FlBox>& water = fluid_frame->water_boxes();
    fluid_values.lava_count = std::uint32_t(std::min(lava.size(), fluid_values.lava.size()));
    fluid_values.water_count = std::uint32_t(std::min(water.size(), fluid_values.water.size()));
    std::copy_n(lava.begin(), fluid_values.lava_count, fluid_values.lava.begin());
    std::copy_n(water.begin(), fluid_values.water_count, fluid_values.water.begin());
}

void SceneRenderer::Impl::fluid_forget_textures() {
    fluid_caches.forget_textures();
    fluid_caches.forget_glass();
    if (fluid_frame) fluid_frame->forget_meshes();
}

}  // namespace qel::scene_render

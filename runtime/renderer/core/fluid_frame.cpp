// The fluid frame's boxes: the scene's lava and water surfaces gathered
// into a few world boxes (lava glow and water caustics in the scene shader),
// from the textures that are lava or water by their effect class, name,
// material-pack surface code or content key.
#include <algorithm>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/fluid_frame.h"
#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kRetryFrames = surfaces::kFluidRetryFrames;

bool recent_miss(const std::unordered_map<std::uint32_t, std::uint32_t>& misses, std::uint32_t tid,
                 std::uint32_t frame) {
    const auto it = misses.find(tid);
    return it != misses.end() && frame - it->second < kRetryFrames;
}

}  // namespace

bool SceneRenderer::Impl::fluid_tid_lava(const FrameRequest& req, std::uint32_t tid) {
    if (tid == texture_id::kNone) return false;
    auto& kinds = object_pass->fluid_kinds().map();
    if (const auto it = kinds.find(tid); it != kinds.end()) return it->second == rules::fluid_kind::lava;
    if (texture_facts->light().effect_class(tid) == surfaces::kEffectClassLava) {
        kinds[tid] = rules::fluid_kind::lava;
        return true;
    }
    if (recent_miss(lava_misses, tid, fluid_frame_number)) return false;
    Tex scratch;
    const Tex* t = resources->textures().texture_ref(req.ram, tid, scratch, true);
    if (t == nullptr || !t->valid) return false;
    lava_misses[tid] = fluid_frame_number;
    const bool pack = t->material_srv != 0 && std::uint32_t(t->material[14]) == surfaces::kSurfaceCodeLava;
    if (!pack && !surfaces::fluid_hash::is_lava(t->content_key)) return false;
    kinds[tid] = rules::fluid_kind::lava;
    return true;
}

bool SceneRenderer::Impl::fluid_tid_water(const FrameRequest& req, std::uint32_t tid, int realm) {
    if (tid == texture_id::kNone || realm == surfaces::kIceRealm) return false;
    auto& kinds = object_pass->fluid_kinds().map();
    if (const auto it = kinds.find(tid); it != kinds.end()) return it->second == rules::fluid_kind::water;
    if (texture_facts->named_water(tid)) {
        kinds[tid] = rules::fluid_kind::water;
        return true;
    }
    if (recent_miss(water_misses, tid, fluid_frame_number)) return false;
    Tex scratch;
    const Tex* t = resources->textures().texture_ref(req.ram, tid, scratch, true);
    if (t == nullptr || !t->valid) return false;
    water_misses[tid] = fluid_frame_number;
    const bool pack = t->material_srv != 0 && std::uint32_t(t->material[14]) == surfaces::kSurfaceCodeWater;
    if (!pack && !surfaces::fluid_hash::is_water(t->content_key)) return false;
    kinds[tid] = rules::fluid_kind::water;
    return true;
}

void SceneRenderer::Impl::fluid_boxes(const FrameRequest& req, int realm) {
    const bool exact = options.exact565 != 0;
    if (!((levels.water >= 2 && water_pass) || (!exact && options.living_fog > 0))) return;
    surfaces::FluidCells lava(surfaces::kLavaCell), water(surfaces::kWaterCell);
    const scene::SceneFrame& frame = *req.frame;
    for (const std::uint16_t index : frame.draw_order) {
        if (index >= frame.objects.size()) continue;
        const scene::SceneObject& o = frame.objects[index];
        const scene::Mesh* mesh = object_services->mesh_of(req.ram, o);
        if (mesh == nullptr || mesh->tris.empty() || mesh->positions.empty()) continue;
        auto found = fluid_mesh_textures.find(mesh);
        if (found == fluid_mesh_textures.end()) {
            if (fluid_mesh_textures.size() > 4096) fluid_mesh_textures.clear();
            std::vector<std::uint32_t> ids;
            for (const scene::MeshTri& t : mesh->tris)
                if (t.texture != texture_id::kNone && std::find(ids.begin(), ids.end(), t.texture) == ids.end())
                    ids.push_back(t.texture);
            found = fluid_mesh_textures.emplace(mesh, std::move(ids)).first;
        }
        std::vector<std::uint32_t> lava_ids, water_ids;
        for (const std::uint32_t id : found->second) {
            if (lava_ids.size() < 4 && fluid_tid_lava(req, id)) lava_ids.push_back(id);
            else if (water_ids.size() < 4 && fluid_tid_water(req, id, realm)) water_ids.push_back(id);
        }
        if (lava_ids.empty() && water_ids.empty()) continue;
        const scene::Mat34 world = scene::mat_concat(req.view.camera, o.view);
        const std::size_t verts = mesh->positions.size() / 3;
        for (const scene::MeshTri& t : mesh->tris) {
            const bool is_lava = std::find(lava_ids.begin(), lava_ids.end(), t.texture) != lava_ids.end();
            const bool is_water =
                !is_lava && std::find(water_ids.begin(), water_ids.end(), t.texture) != water_ids.end();
            if ((!is_lava && !is_water) || t.vert0 >= verts || t.vert1 >= verts || t.vert2 >= verts) continue;
            float p[3][3];
            const std::uint32_t v[3] = {t.vert0, t.vert1, t.vert2};
            for (int k = 0; k < 3; ++k) {
                const scene::Vec3 local = {mesh->positions[3 * v[k]], mesh->positions[3 * v[k] + 1],
                                           mesh->positions[3 * v[k] + 2]};
                scene::Vec3 w;
                scene::mat_xform(world, local, w);
                std::copy(w.begin(), w.end(), p[k]);
            }
            if (is_lava) lava.add(p[0], p[1], p[2], false);
            else water.add(p[0], p[1], p[2], true);
        }
    }
    const std::vector<surfaces::FlBox> lava_boxes = lava.boxes(surfaces::kLavaBoxes);
    const std::vector<surfaces::FlBox> water_boxes = water.boxes(surfaces::kWaterBoxes);
    fluid_values.lava_count = std::uint32_t(lava_boxes.size());
    fluid_values.water_count = std::uint32_t(water_boxes.size());
    std::copy(lava_boxes.begin(), lava_boxes.end(), fluid_values.lava.begin());
    std::copy(water_boxes.begin(), water_boxes.end(), fluid_values.water.begin());
    // The sound engine hears the water where the boxes are.
    surfaces::surface_hints::publish_water(water_boxes, req.ram.base != nullptr
                                                            ? std::int32_t(req.ram.u32(surfaces::character::kLevelNumber))
                                                            : 0);
}

}  // namespace qel::scene_render

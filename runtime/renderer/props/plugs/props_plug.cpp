// The prop library in the renderer: the prop packs found and loaded at
// start-up (with their companion material packs opened beside them), the
// models' textures served to the texture cache under their prop ids (the
// item scan, gathering and finish run with the scans before the objects,
// core/plugs/pre_pass_plug.cpp).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/props/prop_loading.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/renderer/props/plugs/props_switches.h"
#include "runtime/renderer/surfaces/plugs/surfaces_switches.h"

namespace qel::scene_render {
std::string program_folder() { return own_program_folder().string(); }

void SceneRenderer::Impl::init_props(const Environment& environment) {
    prop_library = std::make_unique<props::PropLibrary>();
    const PropsSwitches switches = PropsSwitches::read(environment);
    const int log = props::props_log_level(switch_text(switches.log));
    prop_library->set_log_level(log);
    prop_log_level = log;
    props::PropLoadSettings s;
    s.exact565 = options.exact565 != 0;
    s.props = switch_on(record->pickup_models.value, false);
    s.world_props = switch_on(record->world_props.value, false);
    s.world_option = options.props;
    s.pickup_pack = switch_text(switches.pickup_pack);
    s.world_pack = switch_text(switches.world_pack);
    s.executable_folder = program_folder();
    // Each loaded pack's material pack beside it (the same name, ".qelmat"),
    // opened only while the authored material maps are on; its maps serve
    // the pack's model textures after the main pack's (material_steps).
    const bool maps = options.materials != 0 && surface_systems && surface_systems->pack_state.level != 0;
    s.open_companion = [this, maps](const std::string& pack_path, bool world) -> std::string {
        if (!maps) return {};
        auto pack = std::make_shared<surfaces::MaterialPack>();
        const std::string companion = props::companion_material_path(pack_path);
        std::string error;
        if (!pack->open(companion, &error)) {
            if (prop_log_level > 0) std::fprintf(stderr, "scene renderer: props maps: %s\n", error.c_str());
            return {};
        }
        (world ? world_material_pack : pickup_material_pack) = std::move(pack);
        return ", maps " + companion;
    };
    const props::PropLoadResult loaded = props::load_props(*prop_library, s);
    props_on = loaded.loaded;
    prop_status = loaded.status;
    if ((levels.render_debug || SurfacesSwitches::read(environment).material_log) && !prop_status.empty())
        std::fprintf(stderr, "scene renderer: %s\n", prop_status.c_str());
}

bool SceneRenderer::Impl::prop_texels(std::uint32_t id, const std::uint8_t*& rgba, std::uint32_t& width,
                                      std::uint32_t& height) const {
    if (!prop_library) return false;
    const props::PropModel* model = prop_library->model_of_texture(id);
    if (model == nullptr || model->pixels.empty()) return false;
    rgba = model->pixels.data();
    width = model->texture_width;
    height = model->texture_height;
    return true;
}

}  // namespace qel::scene_render

// Every variant of every built-in shader compiles: one row per file, entry
// point and set of defines the program compiles it with, so that a broken
// shader fails here and not when the program starts. A new shader file needs
// rows (the last test says which file has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute_shader.h"
#include "runtime/rt/passes/rt_shaders.h"
#include "runtime/rt/passes/volume/rt_volume.h"
#include "runtime/rt/passes/volume/rt_volume_shaders.h"
#include "runtime/rt/passes/rt_water.h"

namespace qel::gpu {
namespace {

using Defines = std::vector<std::pair<std::string, std::string>>;

struct Variant {
    std::string file;  // by its path from the source root
    std::string entry;
    std::string profile;  // "vs_5_0", "ps_5_0", "cs_5_0", ...; a GLSL file's stage
    Defines defines;
    std::vector<RegisterBinding> bindings;  // a GLSL file's BINDING_* places
    bool storage_buffers = false;           // SPIR-V 1.3, as structured buffers need
};

struct Entry {
    const char* entry;
    const char* profile;
};

// One define's values; a value of nullptr leaves it undefined.
struct Axis {
    const char* name;
    std::vector<const char*> values;
};

// Every combination of the axes' values.
std::vector<Defines> product(const std::vector<Axis>& axes) {
    std::vector<Defines> sets{{}};
    for (const Axis& axis : axes) {
        std::vector<Defines> next;
        for (const Defines& set : sets) {
            for (const char* value : axis.values) {
                Defines d = set;
                if (value != nullptr) d.emplace_back(axis.name, value);
                next.push_back(std::move(d));
            }
        }
        sets = std::move(next);
    }
    return sets;
}

class Table {
public:
    // Each entry point of `file` with each set of defines.
    Table& add(const std::string& file, const std::vector<Entry>& entries, const std::vector<Defines>& sets = {{}},
               bool storage_buffers = false) {
        for (const Entry& e : entries)
            for (const Defines& d : sets) rows_.push_back({file, e.entry, e.profile, d, {}, storage_buffers});
        return *this;
    }
    Table& add(Variant v) {
        rows_.push_back(std::move(v));
        return *this;
    }
    std::vector<Variant> rows() const { return rows_; }

private:
    std::vector<Variant> rows_;
};

// A traced pass's blob as a row: its macros ("NAME" or "NAME=value") and,
// for a GLSL file, the ENTRY_<entry> switch and its root signature's places.
Variant traced_row(const rt::RtShaderEntry& e, const char* file, const RootSignatureDesc& root) {
    Variant v{file, e.entry, e.profile, {}, binding_layout(root), true};
    for (const std::string macro : e.macros) {
        const std::size_t eq = macro.find('=');
        v.defines.emplace_back(macro.substr(0, eq), eq == std::string::npos ? "1" : macro.substr(eq + 1));
    }
    if (e.ray_queries) v.defines.emplace_back("ENTRY_" + std::string(e.entry), "1");
    return v;
}

// The table. Rows are grouped by the folder that owns the shader.
std::vector<Variant> all_variants() {
    Table t;

    // The presenter and the GPU Voodoo renderer.
    t.add("runtime/gpu/presenter/presenter.hlsl",
          {{"vs_blit", "vs_5_0"}, {"ps_blit", "ps_5_0"}, {"ps_layer", "ps_5_0"}, {"vs_ui", "vs_5_0"},
           {"ps_ui", "ps_5_0"}, {"ps_encode_pq", "ps_5_0"}, {"ps_ambient_sample", "ps_5_0"}, {"ps_ambient", "ps_5_0"}});
    t.add("runtime/gpu/voodoo/voodoo_pixel.hlsl", {{"vs_main", "vs_5_0"}, {"ps_main", "ps_5_0"}});
    t.add("runtime/gpu/voodoo/voodoo_scanout.hlsl", {{"vs_scanout", "vs_5_0"}, {"ps_scanout", "ps_5_0"}});
    // The post chain's native pipeline.
    t.add("runtime/gpu/post/post.hlsl", {{"vs", "vs_5_0"}, {"ps", "ps_5_0"}, {"ps_beam", "ps_5_0"}});
    // The shader-preset runtime's scaling copy, over the places its root
    // signature gives: the picture at t0, a bilinear sampler at s0.
    RootSignatureDesc copy_root;
    copy_root.parameters.push_back({RootParameter::Kind::table, 0, 1, Visibility::pixel});
    copy_root.samplers.push_back({0, Filter::linear, AddressMode::clamp, Visibility::pixel});
    copy_root.input_layout = true;
    t.add({"runtime/gpu/post/presets/preset_copy_vs.glsl", "main", "vs_5_0", {}, binding_layout(copy_root)});
    t.add({"runtime/gpu/post/presets/preset_copy_ps.glsl", "main", "ps_5_0", {}, binding_layout(copy_root)});
    // The 3D hero select's resolve of its supersampled stage.
    t.add("runtime/select3d/renderer/resolve.hlsl", {{"vs", "vs_5_0"}, {"ps", "ps_5_0"}});

    // The effects: every entry at each sample count the scene may have, and
    // the pickup pixel shader once per effect kind.
    const Axis samples{"FX_SAMPLES", {"1", "2", "4", "8"}};
    t.add("runtime/renderer/effects/remade_game_effects/gpu/fx.hlsl",
          {{"CSSim", "cs_5_0"}, {"CSClear", "cs_5_0"}, {"VSParticle", "vs_5_0"}, {"PSParticle", "ps_5_0"},
           {"PSParticleMask", "ps_5_0"}, {"VSDecal", "vs_5_0"}, {"PSDecal", "ps_5_0"}},
          product({samples}), true);
    t.add("runtime/renderer/effects/remade_game_effects/gpu/pickup.hlsl", {{"VSPickup", "vs_5_0"}, {"PSPickupMask", "ps_5_0"}},
          product({samples}), true);
    t.add("runtime/renderer/effects/remade_game_effects/gpu/pickup.hlsl", {{"PSPickup", "ps_5_0"}},
          product({samples, {"PFX_KIND", {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                          "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"}}}),
          true);

    // The atmosphere: the screen-space fog and contact shadows, the froxel
    // fog's passes (FOG_MS for a multisampled scene; FOG_DUAL for the second
    // colour output), exposure by tone mode, the grade, and the sky with its
    // compute passes over every switch of sky_macros.
    const std::string atmosphere = "runtime/renderer/atmosphere/gpu/";
    const Axis fog_ms{"FOG_MS", {nullptr, "1"}}, fog_dual{"FOG_DUAL", {nullptr, "1"}};
    t.add(atmosphere + "fog/fog.hlsl", {{"VSFogFull", "vs_5_0"}, {"PSContactSS", "ps_5_0"}});
    t.add(atmosphere + "fog/fog.hlsl", {{"PSFogApply", "ps_5_0"}}, product({fog_dual}));
    t.add(atmosphere + "fog/fog_noise_init.hlsl", {{"CSFogNoiseInit", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_scene_tiles.hlsl", {{"CSFogScene", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_bright.hlsl", {{"CSFogBright", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_splat.hlsl", {{"CSFogSplat", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_map.hlsl", {{"CSFogMap", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_flow.hlsl", {{"CSFogFlow", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_inject.hlsl", {{"CSFogInjectSS", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_integrate.hlsl", {{"CSFogIntegrate", "cs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_apply.hlsl", {{"VSFogFull", "vs_5_0"}}, product({fog_ms}));
    t.add(atmosphere + "fog/fog_apply.hlsl", {{"PSFogApply", "ps_5_0"}}, product({fog_ms, fog_dual}));
    t.add(atmosphere + "exposure.hlsl",
          {{"VSExposure", "vs_5_0"}, {"PSExposureMeter", "ps_5_0"}, {"CSExposureMeter", "cs_5_0"},
           {"PSExposureBright", "ps_5_0"}, {"PSExposureBlur", "ps_5_0"}},
          product({{"XP_MODE", {"0"}}}));
    t.add(atmosphere + "exposure.hlsl", {{"PSExposureTone", "ps_5_0"}}, product({{"XP_MODE", {"0", "1", "2"}}}));
    t.add(atmosphere + "grade.hlsl", {{"VSGrade", "vs_5_0"}, {"PSGrade", "ps_5_0"}});
    const Axis sky_ms{"SKY_MS", {nullptr, "1"}}, sky_debug{"SKY_DEBUG_VIEW", {nullptr, "1"}},
        sky_half{"SKY_CLOUD_HALF", {nullptr, "1"}}, sky_panorama{"SKY_PANORAMA", {nullptr, "1"}};
    t.add(atmosphere + "sky/sky.hlsl",
          {{"VSSky", "vs_5_0"}, {"PSSkyBackground", "ps_5_0"}, {"PSSkyAerialEmpty", "ps_5_0"},
           {"PSSkyAerialSurface", "ps_5_0"}},
          product({sky_ms, sky_panorama, sky_half, sky_debug}), true);
    t.add(atmosphere + "sky/sky_clouds.hlsl", {{"CSCloudMarch", "cs_5_0"}, {"CSCloudResolve", "cs_5_0"}},
          product({sky_ms, sky_panorama, {"SKY_CLOUD_HALF", {"1"}}}), true);
    t.add(atmosphere + "sky/sky_measure.hlsl", {{"CSSkyMeasure", "cs_5_0"}}, product({sky_ms}), true);
    t.add(atmosphere + "sky/sky_void.hlsl",
          {{"CSSkyVoidScan", "cs_5_0"}, {"CSSkyVoidDist", "cs_5_0"}, {"CSSkyVoidMask", "cs_5_0"}}, product({sky_ms}),
          true);
    t.add({atmosphere::kFogInjectTracedFile, "CSFogInject", "cs_6_6", {},
           binding_layout(atmosphere::fog_rays_root_signature()), true});

    // The traced passes: every blob of the lighting's and the volume's
    // tables over the root signature it is compiled with.
    for (const rt::RtShaderEntry& e : rt::rt_shader_table())
        t.add(traced_row(e, e.ray_queries ? rt::rt_files::kTraced : rt::rt_files::kLighting,
                         e.blob == std::string("kCSWater") ? rt::water_root_signature_desc()
                                                           : rt::rt_root_signature_desc()));
    for (const rt::RtShaderEntry& e : rt::volume_shader_table())
        t.add(traced_row(e, e.ray_queries ? rt::rt_files::kVolumeTraced : rt::rt_files::kVolume,
                         rt::volume_root_signature_desc()));

    // The special-effects layers: every entry at each sample count of the
    // scene depth.
    const std::string layers = "runtime/renderer/effects/special_fx/layers/";
    const Axis sp_samples{"SP_SAMPLES", {"1", "2", "4", "8"}};
    t.add(layers + "decal/decal.hlsl", {{"VSDecal", "vs_5_0"}, {"PSDecal", "ps_5_0"}}, product({sp_samples}), true);
    t.add(layers + "particles/particle.hlsl",
          {{"CSSpawnSim", "cs_5_0"}, {"CSClear", "cs_5_0"}, {"VSPart", "vs_5_0"}, {"PSPart", "ps_5_0"},
           {"PSPartMask", "ps_5_0"}},
          product({sp_samples}), true);
    t.add(layers + "lights/light.hlsl", {{"VSLight", "vs_5_0"}, {"PSLight", "ps_5_0"}}, product({sp_samples}), true);
    t.add(layers + "distortion/distortion.hlsl", {{"VSDistort", "vs_5_0"}, {"PSDistort", "ps_5_0"}},
          product({sp_samples}), true);
    t.add(layers + "echo/echo.hlsl",
          {{"VSCapture", "vs_5_0"}, {"PSCapture", "ps_5_0"}, {"VSEcho", "vs_5_0"}, {"PSEcho", "ps_5_0"}},
          product({sp_samples}), true);
    t.add(layers + "ribbons/ribbon.hlsl", {{"VSRibbon", "vs_5_0"}, {"PSRibbon", "ps_5_0"}}, product({sp_samples}),
          true);
    t.add(layers + "rim/rim.hlsl", {{"VSRim", "vs_5_0"}, {"PSRim", "ps_5_0"}}, product({sp_samples}), true);
    t.add(layers + "screen/screen.hlsl",
          {{"VSScreen", "vs_5_0"}, {"PSFlash", "ps_5_0"}, {"PSCompose", "ps_5_0"}, {"VSShafts", "vs_5_0"},
           {"PSShafts", "ps_5_0"}},
          product({sp_samples}), true);

    // The surfaces' ripple simulation.
    t.add("runtime/renderer/surfaces/gpu/ripple.hlsl", {{"CSRippleStep", "cs_5_0"}});
    // The upscale stage's bilinear copy and motion blur.
    t.add("runtime/gpu/upscale/copy.hlsl", {{"main", "cs_5_0"}});
    t.add("runtime/gpu/upscale/motion_blur.hlsl", {{"CSTile", "cs_5_0"}, {"CSNeigh", "cs_5_0"}, {"CSBlur", "cs_5_0"}});

    // The scene shader: each entry point with the defines the renderer
    // compiles it with. The level macros of the compile and the feature
    // switches the assembly puts in front of scene.hlsl are defines here; a
    // feature's switch turns its file and hooks on. Pixel variants run with
    // no feature, every feature, and each feature alone (a feature must not
    // lean on another), their fluid, slime and solid forms with none and
    // every feature, each with and without early depth.
    const std::string scene = "runtime/renderer/shader/scene.hlsl";
    const std::vector<Defines> features = {
        {{"QEL_MATERIAL_MAPS", "1"}},
        {{"QEL_PARALLAX", "1"}},
        {{"QEL_PARALLAX", "1"}, {"QEL_DISPLACE", "1"}},
        {{"QEL_CHARACTER_SHADING", "1"}, {"QEL_CHARACTER_HOOKS", "1"}},
        {{"QEL_SLIME_GLOW", "1"}, {"QEL_SLIME_HOOKS", "1"}},
        {{"QEL_SLIME_SPAWNER", "1"}, {"QEL_SPAWNER_HOOKS", "1"}},
        {{"QEL_FLUIDS", "1"}},
        {{"QEL_WEATHERING", "1"}, {"QEL_WEATHERING_HOOKS", "1"}},
        {{"QEL_WEATHERING", "2"}, {"QEL_WEATHERING_HOOKS", "1"}},
        {{"SKY_BACKDROP_ULTRA", "0"}, {"QEL_SKY_HOOKS", "1"}},
        {{"QEL_MOOD_HOOKS", "1"}},
        {{"QEL_MOOD_HOOKS", "1"}, {"SKY_BACKDROP_ULTRA", "1"}, {"QEL_SKY_HOOKS", "1"}},
    };
    const Defines every = {{"QEL_MATERIAL_MAPS", "1"},     {"QEL_PARALLAX", "1"},       {"QEL_DISPLACE", "1"},
                           {"QEL_CHARACTER_SHADING", "1"}, {"QEL_SLIME_GLOW", "1"},     {"QEL_FLUIDS", "1"},
                           {"QEL_WEATHERING", "2"},        {"SKY_BACKDROP_ULTRA", "1"}, {"QEL_SKY_HOOKS", "1"},
                           {"QEL_CHARACTER_HOOKS", "1"},   {"QEL_SLIME_SPAWNER", "1"},  {"QEL_SPAWNER_HOOKS", "1"},
                           {"QEL_SLIME_HOOKS", "1"},       {"QEL_MOOD_HOOKS", "1"},     {"QEL_WEATHERING_HOOKS", "1"}};
    auto with = [](Defines d, const Defines& more) {
        d.insert(d.end(), more.begin(), more.end());
        return d;
    };
    const std::vector<Entry> pixel = {{"PS", "ps_5_0"}, {"PSRT", "ps_5_0"}};
    std::vector<Defines> pixel_sets = {{}, every};
    pixel_sets.insert(pixel_sets.end(), features.begin(), features.end());
    t.add(scene, pixel, pixel_sets);
    for (const char* form : {"QEL_FLUID_LAVA", "QEL_FLUID_ICE", "QEL_FLUID_MISC", "QEL_SLIME", "QEL_RT_SOLID_POM",
                             "QEL_RT_SOLID_WORLD"})
        for (const Defines& base : {Defines{}, every}) t.add(scene, pixel, {with(base, {{form, "1"}})});
    for (const Defines& base : {Defines{}, every})
        for (const char* form : {"", "QEL_FLUID_LAVA", "QEL_FLUID_ICE", "QEL_FLUID_MISC"})
            t.add(scene, pixel, {with(base, *form ? Defines{{form, "1"}, {"QEL_EARLY_DEPTH", "1"}}
                                                  : Defines{{"QEL_EARLY_DEPTH", "1"}})});
    t.add(scene,
          {{"VS", "vs_5_0"}, {"HS", "hs_5_0"}, {"DS", "ds_5_0"}, {"GSParticle", "gs_5_0"},
           {"GSParticleUltra", "gs_5_0"}, {"PSMask", "ps_5_0"}, {"PSWaterResolve", "ps_5_0"}},
          {{}, every});
    t.add(scene, {{"HSPN", "hs_5_0"}, {"DSPN", "ds_5_0"}},
          {{{"QEL_PN_TESS", "1"}}, with(every, {{"QEL_PN_TESS", "1"}})});
    t.add(scene, {{"PSWater", "ps_5_0"}},
          {{{"QEL_WATER_PASS", "1"}}, with(every, {{"QEL_WATER_PASS", "1"}})});
    t.add(scene,
          {{"VSPost", "vs_5_0"}, {"PSAccum", "ps_5_0"}, {"PSSmoke", "ps_5_0"}, {"PSDown", "ps_5_0"},
           {"PSRatio", "ps_5_0"}, {"PSSmooth", "ps_5_0"}, {"PSApply", "ps_5_0"}, {"PSLoRefresh", "ps_5_0"},
           {"PSSoftDepth", "ps_5_0"}, {"PSSoftDepthMS", "ps_5_0"}, {"PSBloomDown", "ps_5_0"},
           {"PSBloomBlurH", "ps_5_0"}, {"PSBloomBlurV", "ps_5_0"}, {"PSBloomAdd", "ps_5_0"}});
    t.add(scene,
          {{"PSDeliver", "ps_5_0"}, {"PSDeliverMS", "ps_5_0"}, {"PSDownDepth", "ps_5_0"}, {"PSDownDepthMS", "ps_5_0"}},
          {{{"QEL_WRITES_DEPTH", "1"}}});

    return t.rows();
}

std::string test_name(const Variant& v) {
    std::string name = v.file.substr(v.file.rfind('/') + 1) + "_" + v.entry;
    for (const auto& [define, value] : v.defines) name += "_" + define + "_" + value;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class ShaderVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(ShaderVariants, Compile) {
    const Variant& v = GetParam();
    CompileRequest request;
    const std::string text = ShaderFiles().expand(v.file);
    request.source = text;
    request.source_name = v.file;
    request.entry = v.entry;
    request.profile = v.profile;
    request.macros = v.defines;
    request.bindings = v.bindings;
    request.storage_buffers = v.storage_buffers;
    if (v.file.ends_with(".glsl")) request.language = ShaderLanguage::glsl;
    ShaderCode code;
    ASSERT_NO_THROW(code = compile_hlsl(request));
    EXPECT_FALSE(code.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Every, ShaderVariants, ::testing::ValuesIn(all_variants()),
                         [](const ::testing::TestParamInfo<Variant>& info) { return test_name(info.param); });

TEST(ShaderVariantTable, NamesEveryShaderFileOnceAndEachRowOnce) {
    std::set<std::string> in_table, names;
    for (const Variant& v : all_variants()) {
        in_table.insert(v.file);
        EXPECT_TRUE(embedded_shader_file(v.file).has_value()) << v.file << " is not a built-in shader file";
        EXPECT_TRUE(names.insert(test_name(v)).second) << test_name(v) << " is in the table twice";
    }
    for (const EmbeddedShaderFile& f : embedded_shader_files()) {
        // Included files (.hlsli, shared headers) are compiled through the files that include them.
        if (!f.name.ends_with(".hlsl") && !f.name.ends_with(".glsl")) continue;
        EXPECT_TRUE(in_table.contains(std::string(f.name))) << f.name << " has no row in the variant table";
    }
}

}  // namespace
}  // namespace qel::gpu

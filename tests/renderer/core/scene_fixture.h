// Shared pieces of the scene renderer tests: a fixed environment, and the
// caller's output targets on a device.
#pragma once

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/support/eventually.h"

namespace qel::scene_render::test {

// An environment of given variables only.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    Environment lookup() const {
        return [this](const char* name) -> const char* {
            const auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
    }
};

// The shader cache folder the renderer tests share: beside the test
// program, so that every test after the first of a build finds the scene
// shaders compiled.
inline std::string test_shader_cache() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (exe.parent_path() / "scene-shader-cache").string();
}

// Options of a small renderer that reads nothing from the environment.
inline RenderOptions small_options(std::uint32_t width = 64, std::uint32_t height = 48) {
    RenderOptions o;
    o.shader_cache_dir = test_shader_cache();
    o.width = width;
    o.height = height;
    o.special_fx = 0;
    o.water_quality = 0;
    o.rt_level = o.rt_gi_level = o.pt_level = 0;
    return o;
}

// A game disk that only names textures: the names of texture set 3 (the
// frame tests' textures 0x0003xxxx) in index order, none while `named` is
// off, and how often they were asked for. It reads no texels.
struct NamedTextureSet : TextureSupply {
    explicit NamedTextureSet(std::vector<std::string> set_names) : names(std::move(set_names)) {}
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        ++reads;
        return named && set == 3 ? names : std::vector<std::string>{};
    }
    std::vector<std::string> names;
    bool named = true;
    int reads = 0;
};

// The caller's colour, motion and depth targets with their views, and a
// read-back buffer.
struct CallerTargets {
    gpu::Device& device;
    std::uint32_t width, height;
    gpu::Resource colour, motion, depth, layer, readback;
    gpu::DescriptorHeap rtv, dsv;
    OutputTargets views;

    CallerTargets(gpu::Device& d, std::uint32_t w, std::uint32_t h) : device(d), width(w), height(h) {
        using gpu::Format;
        colour = d.create_texture({w, h, Format::r8g8b8a8_unorm, true, gpu::state::render_target, "caller colour"});
        motion = d.create_texture({w, h, Format::r16g16_float, true, gpu::state::render_target, "caller motion"});
        depth = d.create_texture({w, h, Format::d32_float, true, gpu::state::depth_write, "caller depth"});
        layer = d.create_texture({w, h, Format::r8g8b8a8_unorm, true, gpu::state::render_target, "caller layer"});
        rtv = d.create_descriptor_heap(gpu::DescriptorKind::render_target, 3);
        dsv = d.create_descriptor_heap(gpu::DescriptorKind::depth, 1);
        d.write_descriptor(rtv, 0, colour);
        d.write_descriptor(rtv, 1, motion);
        d.write_descriptor(rtv, 2, layer);
        d.write_descriptor(dsv, 0, depth);
        readback = d.create_buffer({std::uint64_t(w) * h * 4, gpu::HeapType::readback, gpu::state::copy_dest, "rb"});
        views.colour = {rtv, 0};
        views.motion = {rtv, 1};
        views.depth = {dsv, 0};
        views.layer = {rtv, 2};
    }
    ~CallerTargets() {
        for (gpu::Resource r : {readback, layer, depth, motion, colour}) device.destroy(r);
        device.destroy(rtv);
        device.destroy(dsv);
    }
};

}  // namespace qel::scene_render::test

namespace qel::scene_render::test {

// One of the caller's 8-bit colour targets (its colour unless given) read
// back after the GPU finished, as 0xAABBGGRR words, rows from the top.
inline std::vector<std::uint32_t> read_colour(gpu::Device& device, CallerTargets& caller, gpu::Resource target = {}) {
    if (!target) target = caller.colour;
    auto list = device.create_command_list();
    const gpu::Fence fence = device.create_fence(0);
    list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(caller.readback, 0, caller.width * 4, target);
    list->barrier(target, gpu::state::copy_source, gpu::state::render_target);
    list->close();
    device.execute(*list);
    device.signal(fence, 1);
    qel::test::require_fence(device, fence, 1, "the colour read-back");
    device.destroy(fence);
    std::vector<std::uint32_t> out(std::size_t(caller.width) * caller.height);
    std::memcpy(out.data(), device.map(caller.readback), out.size() * 4);
    return out;
}

}  // namespace qel::scene_render::test

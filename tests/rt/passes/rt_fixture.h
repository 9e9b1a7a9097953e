// A ray-traced lighting on the recording device for tests: a heap, the
// shared mesh buffers, a composite target, an injected environment and
// clock, and a frame helper that records one frame and returns its lines.
// The passes' code is a stand-in: the recording device only records
// pipelines and dispatches, it never runs them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/rt/passes/rt_lighting.h"

namespace qel::rt::test {

inline gpu::RayTracingFeatures all_features() {
    gpu::RayTracingFeatures f;
    f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
    return f;
}

struct RtWorld {
    static constexpr std::uint32_t kBase = 8;
    static constexpr std::uint32_t kWidth = 64, kHeight = 48;

    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap, rtv;
    gpu::Resource vb, ib, picture;
    std::map<std::string, std::string> env;
    std::vector<std::string> printed;
    double clock_ms = 0;
    double clock_step = 0;  // added at every reading of the clock
    std::unique_ptr<gpu::CommandList> list;
    std::unique_ptr<RtLighting> rt;
    std::uint32_t frame_index = 0;
    std::vector<std::string> shaders_asked;

    RtWorld() {
        device.offer_ray_tracing(all_features());
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 128);
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        vb = device.create_buffer({44 * 100, gpu::HeapType::gpu, gpu::state::common, "vertices"});
        ib = device.create_buffer({4 * 300, gpu::HeapType::gpu, gpu::state::common, "indices"});
        gpu::TextureDesc t{kWidth, kHeight, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "picture"};
        picture = device.create_texture(t);
        device.write_descriptor(rtv, 0, picture);
        list = device.create_command_list();
    }

    RtLighting::Setup setup(bool path_tracing) {
        RtLighting::Setup s;
        s.device = &device;
        s.heap = heap;
        s.base = kBase;
        s.width = kWidth;
        s.height = kHeight;
        s.vertex_buffer = vb;
        s.index_buffer = ib;
        s.path_tracing_allowed = path_tracing;
        s.shaders = [this](std::string_view blob) {
            shaders_asked.emplace_back(blob);
            // Stand-in code: its bytes name the blob.
            return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
        };
        s.env = [this](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        s.now_ms = [this] { return clock_ms += clock_step; };
        s.print = [this](const std::string& text) { printed.push_back(text); };
        return s;
    }
    void make(bool path_tracing) { rt = std::make_unique<RtLighting>(setup(path_tracing)); }

    // One frame with the caller's Params; the lines it recorded.
    std::vector<std::string> frame(const Params& p) {
        rt->begin_frame(frame_index++, 1000000000);
        list->reset();
        list->set_descriptor_heap(heap);
        const gpu::TargetView target{rtv, 0};
        list->set_render_targets(std::span<const gpu::TargetView>(&target, 1), {});
        list->set_viewport({0, 0, float(kWidth), float(kHeight)});
        list->set_scissor({0, 0, std::int32_t(kWidth), std::int32_t(kHeight)});
        const std::size_t setup_lines = 4;
        rt->execute(*list, p);
        list->close();
        const std::size_t before = device.executed().size();
        device.execute(*list);
        std::vector<std::string> lines;
        for (std::size_t i = before + setup_lines; i < device.executed().size(); ++i)
            lines.push_back(device.executed()[i].text);
        return lines;
    }

    // The lines of `lines` that start with one of `ops`.
    static std::vector<std::string> only(const std::vector<std::string>& lines, std::vector<std::string> ops) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            for (const std::string& op : ops)
                if (l.rfind(op, 0) == 0) {
                    out.push_back(l);
                    break;
                }
        return out;
    }

    std::string rid(std::uint32_t target) const { return "r" + std::to_string(rt->target(target).id); }

    static Params params(int level, int gi_level) {
        Params p;
        p.level = level;
        p.gi_level = gi_level;
        p.width = kWidth;
        p.height = kHeight;
        p.window = {4, 2, 60, 42};
        p.screen = {512, 384, 1};
        p.view_rot = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        p.srv = {4, 11, 12, 3};
        p.srv_extra = {1, 13};
        p.history = true;
        return p;
    }
};

}  // namespace qel::rt::test

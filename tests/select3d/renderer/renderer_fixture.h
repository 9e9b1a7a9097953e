// The 3D hero renderer under test: a stage disk image made at test time, a
// clock the test moves, the real disk reader and scene renderer on the
// device the test gives (the scene renderer's shaders in the renderer
// tests' cache), and the failure lines kept instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_renderer.h"
#include "tests/board/support/temp_dir.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/select3d/stage_disk.h"
#include "tests/support/eventually.h"

namespace qel::select3d::test {

struct RendererRig {
    explicit RendererRig(gpu::Device& d) : device(d) {
        disk = dir.file("tolvank.img");
        write_stage_disk(disk);
        Renderer::Hooks h = Renderer::program_hooks();
        h.device = [this]() -> gpu::Device& { return device; };
        h.clock = [this] { return now.load(); };
        auto open = h.open_disk;
        h.open_disk = [this, open](const std::string& path) {
            ++disk_opens;
            return open(path);
        };
        h.build = [this](const scene_render::RenderOptions& o, scene::TextureSource* t, gpu::Device& dev) {
            ++builds;
            last_options = o;
            scene_render::RenderOptions quiet = o;
            quiet.shader_cache_dir = scene_render::test::test_shader_cache();
            quiet.special_fx = 0;
            quiet.water_quality = 0;
            quiet.rt_level = quiet.rt_gi_level = quiet.pt_level = 0;
            if (gate) gate->wait();
            if (!build_error.empty()) throw std::runtime_error(build_error);
            return std::make_unique<scene_render::SceneRenderer>(quiet, t, scene_render::DeviceBinding{&dev});
        };
        h.print = [this](const std::string& line) { printed += line; };
        renderer = std::make_unique<Renderer>(h);
        publish_status(Status{});
        Request none;
        take_request(none);
    }
    ~RendererRig() {
        if (gate_open) gate_open->set_value();
        renderer.reset();
    }

    // A request of the minotaur in column 1 for a picture of w x h.
    Request request(int32_t w = 640, int32_t h = 480) {
        Request r;
        r.serial = ++serial;
        r.disk = disk;
        r.width = w;
        r.height = h;
        r.columns[1].hero_class = kMinotaur;
        r.columns[1].level = 40;
        return r;
    }
    // Publishes `r` and steps until a picture of it is drawn.
    bool draw(const Request& r) {
        return qel::test::eventually([&] {
            publish_request(r);
            renderer->frame(0, 0);
            std::this_thread::yield();
            return status().serial == r.serial && status().ready;
        });
    }
    // Holds the next scene renderer builds until release_builds.
    void hold_builds() {
        gate_open = std::make_unique<std::promise<void>>();
        gate = std::make_unique<std::shared_future<void>>(gate_open->get_future().share());
    }
    void release_builds() {
        gate_open->set_value();
        gate_open.reset();
    }

    gpu::Device& device;
    qel::test::TempDir dir;
    std::string disk;
    std::atomic<double> now{100.0};
    std::atomic<int> disk_opens{0}, builds{0};
    scene_render::RenderOptions last_options;
    std::unique_ptr<std::promise<void>> gate_open;
    std::unique_ptr<std::shared_future<void>> gate;
    std::string printed;
    std::string build_error;  // the scene renderer builds throw this when set
    uint64_t serial = 0;
    std::unique_ptr<Renderer> renderer;
};

}  // namespace qel::select3d::test

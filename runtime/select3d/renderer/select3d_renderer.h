// The 3D hero renderer: draws the select stage into an RGBA texture that
// the presenter composites as an overlay image (texture id
// kOverlayTextureId). It steps on the presenter thread once for each
// overlay frame: it takes the newest request from the hub, opens the game
// disk and builds its scene renderer on worker threads, renders the stage at
// a supersampled size and resolves it into the output texture. Any failure
// turns the 3D heroes off for the rest of the session with one line on
// standard error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/disk/fsys_disk.h"
#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/renderer/core/captured_request.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/scene/assets/fsys_file_source.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/select3d/hero_store.h"
#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_switches.h"

namespace qel {
class Platform;
struct PcSettings;
}  // namespace qel

namespace qel::select3d {

constexpr uint64_t kOverlayTextureId = 0x5E1EC7D000000001ull;

// The output covers the 270 screen rows of the stage; the stage renders at
// `factor` times that size.
struct StageSizes {
    uint32_t output_width = 0, output_height = 0;
    float factor = 1;
    uint32_t render_width = 0, render_height = 0;
};
StageSizes stage_sizes(int32_t width, int32_t height);

// The scene renderer's options for a stage of these settings and size; the
// shader cache folder is `cache` (may be empty).
scene_render::RenderOptions stage_render_options(const RenderSettings& settings, uint32_t width, uint32_t height,
                                                 const std::string& cache);

class Renderer final : public gpu::OverlayTextureSource {
public:
    using RenderSettings = select3d::RenderSettings;
    // What the renderer reaches outside itself; the program's are the
    // shared GPU context, the steady clock, the disk's own file system, the
    // scene renderer and standard error.
    struct Hooks {
        std::function<gpu::Device&()> device;
        std::function<double()> clock;  // seconds
        std::function<std::unique_ptr<FsysDisk>(const std::string& path)> open_disk;
        std::function<std::unique_ptr<scene_render::SceneRenderer>(const scene_render::RenderOptions&,
                                                                   scene::TextureSource*, gpu::Device&)>
            build;
        std::function<void(const std::string& line)> print;
    };
    static Hooks program_hooks();

    explicit Renderer(Hooks hooks = program_hooks());
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Presenter thread: one step per overlay frame; the sizes are ignored.
    void frame(uint32_t width, uint32_t height) override;
    // A published request waits, and the renderer is not off.
    bool frame_wanted() override;
    // The output texture for kOverlayTextureId while a picture is ready.
    gpu::Resource texture(uint64_t id) override;
    // One step with the picture read back (RGBA, red in the low byte);
    // false when no new picture was drawn.
    bool read_back(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height);

    bool off() const;
    // Waits for the workers and the GPU, then gives back every device object.
    void shut_down();

private:
    bool step(bool readback);
    void fail(const std::exception& e);
    void free_all();
    void open_disk(const std::string& path);
    bool disk_ready(const std::string& path);
    void make_pipeline();
    void make_targets(const StageSizes& sizes);
    void release_targets();
    bool ensure_renderer(const RenderSettings& settings);
    bool draw(const Request& request, bool readback, double now);
    void wait_gpu();
    void drop_scene_renderer();

    Hooks hooks_;
    mutable std::mutex lock_;
    // Also read by frame_wanted() without the lock.
    std::atomic<bool> failed_{false};
    // Read by texture() without the lock, on the presenter thread.
    std::atomic<bool> ready_{false};
    gpu::Resource readback_;
    uint32_t readback_pitch_ = 0;
    Status status_;
    double last_request_ = 0;

    std::string disk_path_;
    std::future<std::unique_ptr<FsysDisk>> disk_load_;
    std::unique_ptr<FsysDisk> disk_;
    std::unique_ptr<scene::FsysFileSource> files_;
    std::unique_ptr<scene::TextureSource> textures_;
    std::unique_ptr<HeroStore> store_;

    std::unique_ptr<scene_render::SceneRenderer> scene_;
    std::future<std::unique_ptr<scene_render::SceneRenderer>> build_;
    RenderSettings build_settings_{};
    uint32_t build_width_ = 0, build_height_ = 0;
    RenderSettings scene_settings_{};
    uint32_t scene_width_ = 0, scene_height_ = 0;
    StageSizes sizes_{};
    scene_render::CapturedRequest request_;

    gpu::Device* device_ = nullptr;
    gpu::Resource colour_, second_, depth_, output_;
    gpu::DescriptorHeap rtv_, dsv_, srv_;
    gpu::RootSignature root_;
    gpu::Pipeline pipeline_;
    std::unique_ptr<gpu::CommandList> lists_[2];
    gpu::Fence fence_;
    uint64_t fence_value_ = 0;
    uint64_t allocator_value_[2] = {0, 0};
    int allocator_ = 0;
    bool drawn_once_ = false;
};

// The process's renderer, made when the run starts the program's hero
// renderer (null before, and in a program without it).
Renderer* installed_renderer();
void install_renderer(Renderer* renderer);

// The select screen's draw call; it has no effect.
void draw(const PcSettings& settings, bool wide);

// The capture switches read by the first service pass.
const CaptureSwitches& capture_switches();
// The main loop's pass; it reads the capture switches once and does nothing else.
void service(Platform& platform);

}  // namespace qel::select3d

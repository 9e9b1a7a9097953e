// The presenter's post stage: turns the game picture into the final image
// in the render target through the post chain, with the chosen look's
// shader preset or, without one, the chain's native pipeline. Presets are
// loaded on the stage's own worker thread, so the presenter never waits
// for a file or a shader build; the presenter thread installs what the
// worker prepared, fills the chain's settings for every new picture and
// times the CRT beam simulation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/gpu/post/post_chain.h"

namespace qel::post {

// 0 "off", 1 "clean", 2 "arcade_cabinet", 3 "consumer_tv", 4 "royale",
// 5 "kurozumi", 6 "guest", 7 "guest_hd", 8 "lottes", 9 "zfast", 10 "custom".
using Look = int;
constexpr Look kLookOff = 0, kLookClean = 1, kLookArcadeCabinet = 2, kLookCustom = 10;

const char* look_name(Look look);  // "off" outside 1..10
// The eleven names, "none" for off and the three arcade preset names for
// arcade_cabinet; false (out unchanged) for any other word.
bool parse_look(const std::string& word, Look& out);

struct StageSettings {
    Look look = kLookOff;
    std::string preset;      // the preset file of the look "custom"
    std::uint32_t source = 0;  // how a preset receives the picture: 0 native, 1 high resolution, 2 as is
    bool watch = false;      // reload the loaded preset when its files change (polled every second)
    double display_rate = 0; // Hz for the beam timing; 0: the presenter's
    float aspect = 0;        // source aspect; 0: the picture's own
    bool native_grid = false;
    Settings chain;
    // The user's values of the preset's parameters, by name.
    std::vector<std::pair<std::string, float>> parameters;
};

struct RefreshTiming {
    double position = 0;  // raster position of the beam, in emulated refreshes
    double span = 1.0;    // emulated refreshes per display refresh
};

class PresenterPostStage : public gpu::PostStage {
public:
    struct Init {
        ChainSetup chain;           // the runtime's folder (the program's), the shader caches' folders
        std::string preset_folder;
        StageSettings settings;
    };

    struct Status {
        bool runtime_available = false;
        std::string runtime_version;
        std::string active_preset;
        std::string target_preset;
        bool loading = false;
        std::string last_error;
        std::uint64_t loads = 0, failures = 0, reloads = 0;
        std::vector<Parameter> parameters;
        ChainStats chain_stats;
        std::uint64_t frames = 0, new_images = 0;
        double beam_position = 0, beam_span = 0;
        bool clock_from_presenter = false;
        std::uint64_t resyncs = 0, missed_refreshes = 0;
        OutputColorSpace output_colour_space = OutputColorSpace::sdr;
    };

    // Throws what the chain's construction throws, and std::system_error
    // when the worker cannot be started.
    PresenterPostStage(gpu::Device& device, Init init);
    ~PresenterPostStage() override;

    void configure(const StageSettings& settings);
    StageSettings configuration() const;
    void set_parameter(const std::string& name, float value);
    void clear_parameter(const std::string& name);
    void clear_parameters();
    void reset_history();
    Status status() const;
    bool wait_until_loaded(double seconds);

    void frame(const gpu::FrameTime& time, gpu::CommandList* list, const gpu::GpuImage* image,
               const gpu::GpuImage& picture, const gpu::RenderTarget& target) override;

    // The preset file a look means for an output of that height and colour space.
    static std::string preset_for(Look look, const std::string& folder, const std::string& custom,
                                  std::uint32_t output_height, OutputColorSpace space);
    // The target's DXGI colour space (negative: unknown) or else its format
    // decides.
    static OutputColorSpace color_space_for(gpu::Format format, int colour_space);

    const PostChain& chain() const { return *chain_; }

private:
    struct ParameterOp {
        std::string name;
        std::optional<float> value;
    };

    void worker();
    void apply_pending(std::uint32_t output_height, OutputColorSpace space);
    void request_early(const StageSettings& settings);  // under the lock
    void per_image_settings(const gpu::GpuImage& picture, OutputColorSpace space, const gpu::RenderTarget& target);
    void target_adjustments(Settings& s, const gpu::RenderTarget& target, float upscaler_sharpening);
    RefreshTiming beam_timing(const gpu::FrameTime& time, const gpu::GpuImage* image, const gpu::GpuImage& picture);

    std::unique_ptr<PostChain> chain_;
    std::string preset_folder_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Status status_;

    StageSettings configured_;
    bool pending_ = true;
    StageSettings active_;
    std::vector<ParameterOp> ops_;
    bool clear_all_requested_ = false, reset_requested_ = false;

    std::string requested_path_;
    std::uint64_t request_ = 0;
    std::unique_ptr<PreparedPreset> prepared_;
    std::uint64_t prepared_for_ = 0;
    std::string worker_error_;
    bool failed_ = false;
    std::uint64_t refused_for_ = 0;  // the request the worker last refused
    bool stop_ = false;

    std::string installed_path_;
    bool first_frame_pending_ = false;  // a preset went in: loading ends when this frame is made
    bool requested_once_ = false;
    std::uint32_t output_height_ = 1080;  // the last frame's output
    OutputColorSpace output_space_ = OutputColorSpace::sdr;
    bool dirty_ = true;

    gpu::Resource last_resource_;
    std::uint64_t last_sequence_ = ~0ull;
    std::uint32_t last_width_ = 0, last_height_ = 0;
    std::int32_t last_prescale_ = -1;
    std::uint32_t last_content_width_ = 0, last_content_height_ = 0;
    float last_aspect_ = 0;

    bool beam_valid_ = false;
    double beam_position_ = 0, beam_span_ = 0, beam_last_time_ = 0;
    std::uint64_t missed_ = 0, resyncs_ = 0;
    std::uint64_t frames_ = 0, new_images_ = 0;

    std::thread thread_;
};

}  // namespace qel::post

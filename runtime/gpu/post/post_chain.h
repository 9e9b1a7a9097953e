// The post chain: the last image stage before the presenter composes its
// layers. A new picture is copied (optionally rescaled to the content's
// native height) into the chain's input; every frame then runs the shader
// preset, when one is installed and something changed, and draws the
// result into the output through the native pipeline (placement, curvature,
// corners, bezel, colour adjustment, colour assist, SDR or HDR encoding).
//
// Presets are built by the shader-preset runtime; prepare_preset builds one
// off the rendering thread and install_preset swaps it in without waiting
// for the GPU. Preset failures are results with an error text; device
// failures are std::runtime_error "post_chain: ...".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/post/native_pipeline.h"
#include "runtime/gpu/post/post_types.h"
#include "runtime/gpu/post/preset_watch.h"
#include "runtime/gpu/post/shader_runtime.h"

namespace qel::post {

// One loaded preset: the runtime's chain (null: none), its path, its
// visible parameters and the files it depends on.
struct Chain {
    libra_chain_t handle = nullptr;
    std::string path;
    std::vector<Parameter> parameters;
    std::vector<Watched> watched;
    std::uint32_t colour_space = 0;  // declared by the preset; 0 SDR
    std::uint32_t frames_option = 4;
};

// A preset built away from the rendering thread, waiting to be installed.
// Dropped without being installed, it releases its runtime chain itself.
class PreparedPreset {
public:
    PreparedPreset() = default;
    PreparedPreset(Chain chain, const RuntimeTable& table) : chain_(std::move(chain)), table_(table) {}
    ~PreparedPreset();
    PreparedPreset(const PreparedPreset&) = delete;
    PreparedPreset& operator=(const PreparedPreset&) = delete;

    const std::string& path() const { return chain_.path; }
    const std::vector<Parameter>& parameters() const { return chain_.parameters; }
    Chain& chain() { return chain_; }

private:
    Chain chain_;
    RuntimeTable table_ = substitute_runtime_table();
};

struct ChainSetup {
    std::filesystem::path runtime_folder;  // empty: the program's own folder
    std::string data_root;                 // holds the shader cache; empty: the temporary folder
    std::optional<RuntimeTable> runtime;   // a runtime to use in place of loading the library
    // Without a data folder, where the preset runtime keeps the shaders it
    // compiles: the user's cache, which outlasts the temporary folder (and
    // is the user's own), so that a preset's next start finds them. Empty:
    // beside the native shaders.
    std::filesystem::path user_cache;
};

// The presets' folder in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), as the start environment names it; empty when it names none.
std::filesystem::path user_preset_cache();

class PostChain {
public:
    // The runtime from `runtime_folder`, the shader cache under QEL_DATA_ROOT,
    // else the presets' in the user's cache folder.
    PostChain(gpu::Device& device, const std::filesystem::path& runtime_folder);
    PostChain(gpu::Device& device, ChainSetup setup);
    ~PostChain();
    PostChain(const PostChain&) = delete;
    PostChain& operator=(const PostChain&) = delete;

    bool shader_runtime_available() const { return runtime_available_; }
    const std::string& shader_runtime_version() const { return runtime_text_; }
    const std::string& preset_path() const { return main_.path; }
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    const ChainStats& stats() const { return stats_; }
    std::uint64_t frame_count() const { return inputs_; }
    void set_force_hlsl_pipeline(bool on) { force_hlsl_ = on; }
    void reset_history() { main_history_reset_ = true; }

    // The output presets are made for from now on: its colour space and
    // the paper white and peak in nits the settings give (figures presets
    // read on any output). Safe on another thread while a preset is prepared.
    void set_preset_output(OutputColorSpace space, float paper_white_nits, float peak_nits);

    bool set_preset(const std::string& path, std::string* error = nullptr);
    // Safe on another thread while the chain renders.
    std::unique_ptr<PreparedPreset> prepare_preset(const std::string& path, std::string* error = nullptr) const;
    void install_preset(std::unique_ptr<PreparedPreset> preset);
    static std::uint64_t preset_fingerprint(const std::string& path) { return post::preset_fingerprint(path); }
    bool poll_reload(std::string* error = nullptr);

    void set_parameter(const std::string& name, float value);
    void clear_parameter(const std::string& name);
    void clear_parameters();
    std::vector<Parameter> parameters() const { return main_.parameters; }

    // Copies the picture (its valid width by height of the texture's size;
    // 0 or too large: the whole texture) into the chain's input.
    void process(gpu::CommandList& list, gpu::Resource source, std::uint32_t texture_width,
                 std::uint32_t texture_height, std::uint32_t width = 0, std::uint32_t height = 0);
    void present(gpu::CommandList& list, const Output& output);

    const NativeCounters& native_counters() const { return native_->counters(); }
    std::size_t retired_count() const { return native_->retired_count(); }

private:
    bool build(const std::string& path, std::uint32_t frames_option, Chain& out, std::string* error) const;
    void destroy(Chain& chain);
    bool replace(Chain& chain, const std::string& path, std::uint32_t frames_option, std::string* error);
    void apply_main();
    void set_value(Chain& chain, Parameter& p, float value);
    void set_if_present(Chain& chain, const std::string& name, float value);
    bool run_chain(gpu::CommandList& list, PostTexture& input, std::uint32_t width, std::uint32_t height,
                   std::uint64_t frame);
    bool chain_frame(Chain& chain, gpu::CommandList& list, const PostTexture& source, PostTexture& target,
                     std::uint64_t frame, bool clear_history, std::uint32_t colour_space);

    gpu::Device& device_;
    std::unique_ptr<NativePipeline> native_;
    RuntimeTable runtime_ = substitute_runtime_table();
    bool runtime_available_ = false;
    bool force_hlsl_ = false;
    std::string runtime_text_;
    std::string preset_cache_;  // the shader cache folder handed to the runtime; empty for none
    Settings settings_;
    ChainStats stats_;
    Chain main_;
    std::map<std::string, float> main_overrides_;
    std::uint64_t inputs_ = 0;
    bool main_history_reset_ = true, parameters_pending_ = true;
    bool applied_interlace_ = true, applied_geometry_ = true;
    bool rerun_main_ = true, main_ok_ = false;
    bool chain_output_hdr_ = false;
    std::atomic<std::uint32_t> preset_space_{0};
    std::atomic<float> preset_paper_white_{0}, preset_peak_{0};
    PostTexture* input_ = nullptr;
    std::uint32_t last_width_ = 0, last_height_ = 0;
};

}  // namespace qel::post

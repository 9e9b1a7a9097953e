/*
 * Turns the presentation settings into one post stage for the presenter. Installing, applying and
 * removing each take the mutex; the first two share one path, which reads settings by name from an
 * applied list or the environment, gathers them into a struct that also says whether a stage is
 * needed, and then creates or reconfigures the stage and sets the registry's pointer. The stage is
 * owned here and the registry holds a plain pointer, so that pointer must be cleared before the
 * stage is destroyed.
 */
#include "runtime/gpu/stage_glue/post_glue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/stage_registry.h"
#include "runtime/platform/own_program.h"

namespace qel::gpu {
namespace {

std::mutex g_mutex;
std::unique_ptr<post::PresenterPostStage> g_post;

bool present_log() { return std::getenv("QEL_PRESENT_LOG") != nullptr; }

// strtof yields 0 for empty or wordy text, so "", "abc", "0" and "-5" all give the fallback, while
// "250" gives 250.
float nits(const std::string& text, float fallback) {
    const float v = std::strtof(text.c_str(), nullptr);
    return v > 0 ? v : fallback;  // NaN is not above 0
}

// The error_code overload reports a failed lookup through the status instead of throwing, so a
// missing folder simply gives false.
bool holds_presets(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(folder / "consumer_tv.slangp", ec));
}

// The caller holds g_mutex. A new stage gets its settings through init, an existing one through
// configure, so each call delivers them once.
void apply(const PostPairs* list) {
    const PostGlueSettings wanted = post_glue_settings(list);
    if (!g_post && wanted.needed) {
        post::PresenterPostStage::Init init;
        init.chain.runtime_folder = own_program_folder();
        const char* data_root = std::getenv("QEL_DATA_ROOT");
        init.chain.data_root = data_root ? data_root : "";
        init.preset_folder = post_preset_folder(own_program_folder());
        init.settings = wanted.settings;
        try {
            GpuContext& context = shared_context();
            g_post = std::make_unique<post::PresenterPostStage>(*context.device, std::move(init));
        } catch (const std::exception& e) {
            // The presenter keeps drawing the picture itself.
            std::fprintf(stderr, "POST stage unavailable (%s)\n", e.what());
        }
    } else if (g_post) {
        g_post->configure(wanted.settings);
    }
    // A stage that is not needed only leaves the registry, and the next look reuses it. After a
    // failed creation the pointer is null too, and the next apply tries again.
    set_post_stage(wanted.needed ? g_post.get() : nullptr);
}

}  // namespace

std::string post_setting(const PostPairs* list, const char* name, const char* fallback) {
    if (list)
        for (const auto& [n, v] : *list)
            if (n == name) return v;
    if (const char* v = std::getenv(name)) return v;
    return fallback;
}

PostGlueSettings post_glue_settings(const PostPairs* list) {
    PostGlueSettings out;
    post::StageSettings& s = out.settings;
    post::Look look = post::kLookOff;
    // An unknown word counts as off, whatever parse_look left in the variable.
    if (!post::parse_look(post_setting(list, "QEL_CRT", "off"), look)) look = post::kLookOff;
    s.look = look;
    s.preset = post_setting(list, "QEL_CRT_PRESET", "");
    const std::string source = post_setting(list, "QEL_CRT_SOURCE", "native");
    // An unknown word falls through to 0, the same as "native".
    s.source = source == "as_is" ? 2 : source == "high_res" ? 1 : 0;
    s.watch = false;
    s.chain.beam_simulation = false;
    s.chain.paper_white_nits = nits(post_setting(list, "QEL_HDR_PAPER_WHITE", "200"), 200.0f);
    s.chain.peak_nits = nits(post_setting(list, "QEL_HDR_PEAK", "1000"), 1000.0f);
    // Only the exact word "srgb" gives 0; anything else, misspellings included, gives 2.2.
    s.chain.decode_gamma = post_setting(list, "QEL_HDR_SDR_DECODE", "gamma22") == "srgb" ? 0.0f : 2.2f;
    s.chain.preset_geometry = false;
    s.native_grid = post_setting(list, "QEL_NATIVE_GRID", "0") == "1";
    out.needed = s.look != post::kLookOff || s.native_grid;
    return out;
}

std::string post_preset_folder(const std::filesystem::path& program_folder) {
    if (const char* dir = std::getenv("QEL_CRT_PRESET_DIR")) return dir;
    const std::filesystem::path beside = program_folder / "presets";
    if (holds_presets(beside)) return beside.string();
    // An empty root is passed over, since joining it with "presets" would make a path relative to
    // the working directory.
    if (const char* root = std::getenv("QEL_DATA_ROOT"); root && *root) {
        const std::filesystem::path data = std::filesystem::path(root) / "presets";
        if (holds_presets(data)) return data.string();
    }
    return beside.string();
}

std::string post_report(const post::PresenterPostStage::Status& s) {
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    const std::string head = "POST stage: runtime " + std::string(s.runtime_available ? "available" : "missing") +
                             " (" + s.runtime_version + "); active preset \"" + s.active_preset + "\"; ";
    char tail[512];
    // Only numbers go through the fixed buffer; the version, preset name and error text have no
    // set length and are joined as strings.
    std::snprintf(tail, sizeof tail, "; frames=%llu new images=%llu; beam span %.5f, clock from presenter %d, resyncs "
                  "%llu, missed refreshes %llu\n",
                  u(s.frames), u(s.new_images), s.beam_span, s.clock_from_presenter ? 1 : 0, u(s.resyncs),
                  u(s.missed_refreshes));
    return head + "loads=" + std::to_string(s.loads) + " failures=" + std::to_string(s.failures) +
           (s.last_error.empty() ? "" : "; last error: " + s.last_error) + tail;
}

void install_post_stage() {
    std::lock_guard lock(g_mutex);
    apply(nullptr);
}

void apply_post_settings(const PostPairs& list) {
    std::lock_guard lock(g_mutex);
    apply(&list);
}

void remove_post_stage() {
    std::lock_guard lock(g_mutex);
    // The report reads the live stage, so it comes before the reset.
    if (g_post && present_log()) std::fputs(post_report(g_post->status()).c_str(), stderr);
    set_post_stage(nullptr);
    g_post.reset();
}

}  // namespace qel::gpu

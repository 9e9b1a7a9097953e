/*
 * Offers the preset reader and chain as a table of C-style functions working on opaque handles. A
 * caller creates a preset, may list its parameters, and hands it to create_chain, which uses it
 * up; the chain then draws frames and takes parameter values until it is freed. Failures come back
 * as heap-allocated strings in place of exceptions, with null for success, except that a lost
 * device passes through chain_frame as an exception. The caller releases errors and their copied
 * text through this same table.
 */
#include "runtime/gpu/post/presets/preset_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/post/presets/preset_chain.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

// The caller owns the string behind the handle and gives it back through error_free.
libra_error_t error(const std::string& text) { return new std::string(text); }

// ---- The table's entries -----------------------------------------------

std::uint64_t abi() { return 2; }
std::uint64_t api() { return 4; }

libra_error_t create_preset(const char* path, void*, const PresetOptions*, libra_preset_t* out) {
    // Cleared first, so the caller holds null and not a stale handle when reading fails.
    if (out) *out = nullptr;
    if (!path || !out) return error("no preset path");
    try {
        *out = new Preset(read_preset(fs::u8path(path)));
        return nullptr;
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

libra_error_t colour_space(libra_preset_t* preset, std::uint32_t* out) {
    if (!preset || !*preset || !out) return error("no preset");
    *out = static_cast<Preset*>(*preset)->colour_space;
    return nullptr;
}

libra_error_t free_preset(libra_preset_t* preset) {
    if (preset) {
        delete static_cast<Preset*>(*preset);
        *preset = nullptr;
    }
    return nullptr;
}

// The names and descriptions point into the preset's own strings and the array is its listed
// member. The list holds until the next call for this preset, or until the preset is freed or
// consumed by create_chain.
libra_error_t runtime_params(libra_preset_t* preset, RuntimeParameterList* out) {
    if (!preset || !*preset || !out) return error("no preset");
    Preset& p = *static_cast<Preset*>(*preset);
    p.listed.clear();
    for (const ShaderParameter& q : p.parameters)
        p.listed.push_back({q.name.c_str(), q.description.c_str(), q.initial, q.minimum, q.maximum, q.step});
    out->parameters = p.listed.data();
    out->length = p.listed.size();
    out->handle = 0;
    return nullptr;
}

// Nothing to release: the array belongs to the preset.
libra_error_t free_params(RuntimeParameterList) { return nullptr; }

// Clears the caller's handle, so a second call returns 1 instead of deleting twice.
std::int32_t error_free(libra_error_t* e) {
    if (!e || !*e) return 1;
    delete static_cast<std::string*>(*e);
    *e = nullptr;
    return 0;
}

// The copy includes the terminating zero and does not depend on the error, which may be freed
// first. It was made with new[], so it has to go back through error_free_string.
std::int32_t error_write(libra_error_t e, char** out) {
    if (!e || !out) return 1;
    const std::string& text = *static_cast<std::string*>(e);
    *out = new char[text.size() + 1];
    std::memcpy(*out, text.c_str(), text.size() + 1);
    return 0;
}

std::int32_t error_free_string(char** text) {
    if (!text || !*text) return 1;
    delete[] *text;
    *text = nullptr;
    return 0;
}

libra_error_t create_chain(libra_preset_t* preset, void* device, const ChainOptions* options, libra_chain_t* out) {
    if (out) *out = nullptr;
    if (!preset || !*preset || !device || !out) return error("no preset or device");
    // From here on the preset is freed on every way out, also when make_chain throws, and the
    // caller's handle is null. When the argument check above refuses, the caller still owns it.
    std::unique_ptr<Preset> owned(static_cast<Preset*>(*preset));
    *preset = nullptr;  // consumed
    try {
        std::optional<fs::path> cache;
        // A null or empty folder name means no cache.
        if (options && options->shader_cache && *options->shader_cache) cache = fs::path(options->shader_cache);
        ChainOutput output;
        // Without options the defaults of ChainOutput stand: SDR, with 0 nits for paper white and
        // peak.
        if (options) {
            output.colour_space = options->output_colour_space;
            output.paper_white_nits = options->paper_white_nits;
            output.peak_nits = options->peak_nits;
        }
        *out = make_chain(*owned, *static_cast<gpu::Device*>(device), cache, output).release();
        return nullptr;
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

libra_error_t chain_frame(libra_chain_t* chain, void* list, std::uint64_t frame_number, RuntimeImage input,
                          RuntimeImage output, const void*, const float*, const FrameOptions* options) {
    if (!chain || !*chain || !list) return error("no chain or command list");
    // Checked before anything is recorded; only the output's size is tested here, not the input's.
    if (input.kind != 0 || output.kind != 2 || output.width == 0 || output.height == 0)
        return error("the frame's images are not a source texture and a render-target view");
    try {
        draw_chain(*static_cast<Chain*>(*chain), *static_cast<gpu::CommandList*>(list), frame_number, input, output,
                   options);
        return nullptr;
    } catch (const gpu::DeviceLost&) {
        // Rethrown unchanged so the caller can tell a lost device from a failed frame. Handlers
        // are tried in order, so this one must stay ahead of the general one.
        throw;
    } catch (const std::exception& e) {
        return error(std::string("preset frame: ") + e.what());
    }
}

libra_error_t free_chain(libra_chain_t* chain) {
    if (chain) {
        // Chain is only declared here, so a plain delete would not know its destructor; the
        // deleter does that work.
        ChainDeleter()(static_cast<Chain*>(*chain));
        *chain = nullptr;
    }
    return nullptr;
}

// Shared lookup of get_param and set_param; null stands for a missing chain, a missing name and an
// unknown name alike.
ShaderParameter* parameter(libra_chain_t* chain, const char* name) {
    if (!chain || !*chain || !name) return nullptr;
    return chain_parameter(*static_cast<Chain*>(*chain), name);
}

// Reads the same field set_param writes: in a chain, initial holds the current value, not just the
// starting one.
libra_error_t get_param(libra_chain_t* chain, const char* name, float* out) {
    const ShaderParameter* q = parameter(chain, name);
    if (!q || !out) return error(std::string("the preset has no parameter ") + (name ? name : ""));
    *out = q->initial;
    return nullptr;
}

// A value within the shader's own range; a value that is no finite number
// is refused.
libra_error_t set_param(libra_chain_t* chain, const char* name, float value) {
    ShaderParameter* q = parameter(chain, name);
    if (!q) return error(std::string("the preset has no parameter ") + (name ? name : ""));
    // Has to come before the clamp, which would let NaN through and turn an infinity into an end
    // of the range. The name is not null here, since the lookup succeeded.
    if (!std::isfinite(value)) return error(std::string("the value of ") + name + " is not a finite number");
    // With a range of 0 to 1, a value of 1.5 is stored as 1 and the call still succeeds.
    q->initial = std::clamp(value, q->minimum, q->maximum);
    return nullptr;
}

}  // namespace

RuntimeTable own_runtime_table() {
    // Starts from the substitute table, so entries not replaced below keep its functions.
    RuntimeTable t = substitute_runtime_table();
    t.abi_version = &abi;
    t.api_version = &api;
    t.preset_create_with_options = &create_preset;
    t.preset_color_space = &colour_space;
    t.preset_free = &free_preset;
    t.preset_get_runtime_params = &runtime_params;
    t.preset_free_runtime_params = &free_params;
    t.error_free = &error_free;
    t.error_write = &error_write;
    t.error_free_string = &error_free_string;
    t.chain_create = &create_chain;
    t.chain_frame = &chain_frame;
    t.chain_free = &free_chain;
    t.chain_get_param = &get_param;
    t.chain_set_param = &set_param;
    t.loaded = true;
    return t;
}

RuntimeLoad own_runtime() {
    RuntimeLoad r;
    r.table = own_runtime_table();
    r.available = true;
    r.text = kOwnRuntimeText;
    return r;
}

}  // namespace qel::post::presets

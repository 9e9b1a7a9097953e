// A stand-in for the shader-preset runtime, as a function table: presets
// are the files the tests write (a missing file fails with the runtime's
// message), every preset declares the parameters and colour space the test
// chose, and each chain keeps its parameter values and counts its frames.
// A test may hook preset creation (to hold the worker) and chain frames (to
// draw something into the output view).
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/post/shader_runtime.h"

namespace qel::post::fake {

struct Chain {
    std::map<std::string, float> values;
    int frames = 0;
};

struct State {
    std::vector<std::pair<std::string, float>> parameters;
    std::uint32_t colour_space = 0;
    std::vector<std::string> sets;  // "name=value" of every parameter set
    int chains_created = 0, chains_freed = 0;
    int frames = 0;
    FrameOptions last_options;
    // The output the last chain was made for, as the chain options said.
    std::uint32_t made_for_space = 0;
    float made_for_paper_white = 0, made_for_peak = 0;
    std::function<void(const std::string& path)> on_create;
    std::function<void(gpu::CommandList&, const RuntimeImage& out)> on_frame;
    std::vector<RuntimeParameter> listed;
    std::mutex mutex;
};

inline State& state() {
    static State s;
    return s;
}

inline libra_error_t error(const std::string& text) { return new std::string(text); }

inline libra_error_t create(const char* path, void*, const PresetOptions* options, libra_preset_t* out) {
    if (state().on_create) state().on_create(path);
    if (!options || options->version != 5 || options->flags[0] != 1 || options->flags[1] != 1)
        return error("bad preset options");
    if (!std::filesystem::is_regular_file(path)) return error(std::string("no preset at ") + path);
    *out = new std::string(path);
    return nullptr;
}
inline libra_error_t colour_space(libra_preset_t*, std::uint32_t* out) {
    *out = state().colour_space;
    return nullptr;
}
inline libra_error_t preset_free(libra_preset_t* preset) {
    delete static_cast<std::string*>(*preset);
    *preset = nullptr;
    return nullptr;
}
inline libra_error_t params(libra_preset_t*, RuntimeParameterList* out) {
    std::lock_guard lock(state().mutex);
    auto& listed = state().listed;
    listed.clear();
    for (auto& [name, value] : state().parameters)
        listed.push_back({name.c_str(), nullptr, value, 0.0f, 2000.0f, 0.1f});
    out->parameters = listed.data();
    out->length = listed.size();
    return nullptr;
}
inline libra_error_t free_params(RuntimeParameterList) { return nullptr; }
inline std::int32_t error_free(libra_error_t* e) {
    delete static_cast<std::string*>(*e);
    *e = nullptr;
    return 0;
}
inline std::int32_t error_write(libra_error_t e, char** out) {
    const auto* s = static_cast<std::string*>(e);
    *out = new char[s->size() + 1];
    std::memcpy(*out, s->c_str(), s->size() + 1);
    return 0;
}
inline std::int32_t error_free_string(char** text) {
    delete[] *text;
    *text = nullptr;
    return 0;
}
inline libra_error_t chain_create(libra_preset_t* preset, void*, const ChainOptions* options, libra_chain_t* out) {
    if (!options || options->frames_in_flight != 8) return error("bad chain options");
    auto* c = new Chain;
    for (auto& [name, value] : state().parameters) c->values[name] = value;
    delete static_cast<std::string*>(*preset);
    *preset = nullptr;  // consumed, as the runtime may
    *out = c;
    std::lock_guard lock(state().mutex);
    ++state().chains_created;
    state().made_for_space = options->output_colour_space;
    state().made_for_paper_white = options->paper_white_nits;
    state().made_for_peak = options->peak_nits;
    return nullptr;
}
inline libra_error_t chain_frame(libra_chain_t* chain, void* list, std::uint64_t, RuntimeImage, RuntimeImage out,
                                 const void*, const float*, const FrameOptions* options) {
    ++static_cast<Chain*>(*chain)->frames;
    ++state().frames;
    state().last_options = *options;
    if (state().on_frame) state().on_frame(*static_cast<gpu::CommandList*>(list), out);
    return nullptr;
}
inline libra_error_t chain_free(libra_chain_t* chain) {
    delete static_cast<Chain*>(*chain);
    *chain = nullptr;
    std::lock_guard lock(state().mutex);
    ++state().chains_freed;
    return nullptr;
}
inline libra_error_t get_param(libra_chain_t* chain, const char* name, float* out) {
    auto& v = static_cast<Chain*>(*chain)->values;
    if (!v.count(name)) return error("no parameter");
    *out = v[name];
    return nullptr;
}
inline libra_error_t set_param(libra_chain_t* chain, const char* name, float value) {
    auto& v = static_cast<Chain*>(*chain)->values;
    if (!v.count(name)) return error("no parameter");
    v[name] = value;
    std::lock_guard lock(state().mutex);
    char text[96];
    std::snprintf(text, sizeof text, "%s=%g", name, value);
    state().sets.push_back(text);
    return nullptr;
}
inline std::uint64_t abi() { return 2; }
inline std::uint64_t api() { return 4; }

// The table with every used entry filled and marked loaded; the state is
// reset for the test.
inline RuntimeTable table() {
    State& s = state();
    s.parameters.clear();
    s.colour_space = 0;
    s.sets.clear();
    s.chains_created = s.chains_freed = s.frames = 0;
    s.on_create = nullptr;
    s.on_frame = nullptr;
    RuntimeTable t = substitute_runtime_table();
    t.abi_version = &abi;
    t.api_version = &api;
    t.preset_create_with_options = &create;
    t.preset_color_space = &colour_space;
    t.preset_free = &preset_free;
    t.preset_get_runtime_params = &params;
    t.preset_free_runtime_params = &free_params;
    t.error_free = &error_free;
    t.error_write = &error_write;
    t.error_free_string = &error_free_string;
    t.chain_create = &chain_create;
    t.chain_frame = &chain_frame;
    t.chain_free = &chain_free;
    t.chain_get_param = &get_param;
    t.chain_set_param = &set_param;
    t.loaded = true;
    return t;
}

// The value the chain behind `handle` holds for `name`.
inline float value(libra_chain_t handle, const std::string& name) { return static_cast<Chain*>(handle)->values[name]; }

}  // namespace qel::post::fake

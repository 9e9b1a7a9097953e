/*
 * Fills a RuntimeTable with the functions of a librashader library found at run time, or hands
 * back the program's own runtime when no such file exists. Loading starts from a table of
 * do-nothing functions and overwrites the slots whose symbols resolve, so a slot stays callable
 * either way. describe_runtime then decides from the reported versions whether the table is
 * usable. frame_options packs the per-frame settings into a byte record, and runtime_error_text
 * turns an error handle into text and frees it.
 */
#include "runtime/gpu/post/shader_runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "runtime/gpu/post/presets/preset_runtime.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/platform/files/trusted_library.h"

namespace qel::post {
namespace {

// Like the functions below that return libra_error_t, this reports no error by returning null.
// Success therefore does not prove that a preset exists: the handle is null.
libra_error_t no_preset(const char*, void*, const PresetOptions*, libra_preset_t* out) {
    if (out) *out = nullptr;
    return nullptr;
}
libra_error_t no_colour_space(libra_preset_t*, std::uint32_t* out) {
    if (out) *out = 0;
    return nullptr;
}
libra_error_t no_op_preset(libra_preset_t*) { return nullptr; }
libra_error_t no_params(libra_preset_t*, RuntimeParameterList* out) {
    if (out) *out = {};
    return nullptr;
}
libra_error_t no_free_params(RuntimeParameterList) { return nullptr; }
std::int32_t no_error_free(libra_error_t*) { return 1; }
// Nonzero means that no text was written, which makes runtime_error_text keep its general message.
std::int32_t no_error_write(libra_error_t, char**) { return 1; }
std::int32_t no_error_string(char**) { return 1; }
libra_error_t no_chain(libra_preset_t*, void*, const ChainOptions*, libra_chain_t* out) {
    if (out) *out = nullptr;
    return nullptr;
}
libra_error_t no_frame(libra_chain_t*, void*, std::uint64_t, RuntimeImage, RuntimeImage, const void*, const float*,
                       const FrameOptions*) {
    return nullptr;
}
libra_error_t no_chain_free(libra_chain_t* chain) {
    if (chain) *chain = nullptr;
    return nullptr;
}
libra_error_t no_get(libra_chain_t*, const char*, float*) { return nullptr; }
libra_error_t no_set(libra_chain_t*, const char*, float) { return nullptr; }
std::uint64_t no_version() { return 0; }
std::intptr_t no_call() { return 0; }
std::intptr_t no_print() { return 1; }

// The position ties each name to its slot in resolved_only, so the order and the count must match
// that array.
constexpr const char* kResolvedOnly[22] = {
    "libra_preset_ctx_create", "libra_preset_ctx_free", "libra_preset_ctx_set_core_name",
    "libra_preset_ctx_set_content_dir", "libra_preset_ctx_set_param", "libra_preset_ctx_set_runtime",
    "libra_preset_ctx_set_core_rotation", "libra_preset_ctx_set_user_rotation",
    "libra_preset_ctx_set_screen_orientation", "libra_preset_ctx_set_allow_rotation",
    "libra_preset_ctx_set_view_aspect_orientation", "libra_preset_ctx_set_core_aspect_orientation",
    "libra_preset_create", "libra_preset_create_with_context", "libra_preset_set_param", "libra_preset_get_param",
    "libra_preset_print", "libra_error_errno", "libra_error_print", "libra_d3d12_filter_chain_create_deferred",
    "libra_d3d12_filter_chain_get_active_pass_count", "libra_d3d12_filter_chain_set_active_pass_count"};

// A symbol that is not found leaves the slot as it was. The type comes from the slot alone, so the
// compiler cannot notice a name paired with the wrong slot.
template <class F>
void take(void* library, const char* name, F& slot) {
    if (void* p = dlsym(library, name)) slot = reinterpret_cast<F>(p);
}

// Copies bytes because the record is a plain byte array, with the fields at fixed offsets.
void put_u32(FrameOptions& o, std::size_t at, std::uint32_t v) { std::memcpy(o.bytes + at, &v, 4); }
void put_f32(FrameOptions& o, std::size_t at, float v) { std::memcpy(o.bytes + at, &v, 4); }

}  // namespace

FrameOptions frame_options(bool clear_history, std::uint32_t subframes, std::uint32_t subframe_index,
                           float display_aspect, float refresh_hz, std::uint32_t colour_space, float paper_white,
                           bool frame_flag) {
    FrameOptions o;
    const std::uint64_t version = 5;
    std::memcpy(o.bytes, &version, 8);
    o.bytes[8] = clear_history ? 1 : 0;
    put_u32(o, 12, 1);
    put_u32(o, 16, 0);
    put_u32(o, 20, subframes < 1 ? 1 : subframes);
    // The caller counts subframes from 0, the record from 1: index 0 is written as 1.
    put_u32(o, 24, subframe_index + 1);
    put_f32(o, 28, display_aspect);
    put_f32(o, 32, refresh_hz);
    // Whole milliseconds per frame: 60 Hz gives 16.67, rounded to 17. Rates below 1 count as 1, so
    // 0 Hz gives 1000 instead of a division by zero.
    put_u32(o, 36, static_cast<std::uint32_t>(std::lround(1000.0f / std::max(1.0f, refresh_hz))));
    put_u32(o, 40, colour_space);
    put_f32(o, 44, paper_white);
    put_u32(o, 48, frame_flag ? 1 : 0);
    return o;
}

RuntimeTable substitute_runtime_table() {
    RuntimeTable t{};
    t.abi_version = &no_version;
    t.api_version = &no_version;
    t.preset_create_with_options = &no_preset;
    t.preset_color_space = &no_colour_space;
    t.preset_free = &no_op_preset;
    t.preset_get_runtime_params = &no_params;
    t.preset_free_runtime_params = &no_free_params;
    t.error_free = &no_error_free;
    t.error_write = &no_error_write;
    t.error_free_string = &no_error_string;
    t.chain_create = &no_chain;
    t.chain_frame = &no_frame;
    t.chain_free = &no_chain_free;
    t.chain_get_param = &no_get;
    t.chain_set_param = &no_set;
    for (std::size_t i = 0; i < t.resolved_only.size(); ++i)
        t.resolved_only[i] = std::strcmp(kResolvedOnly[i], "libra_error_print") == 0
                                 ? reinterpret_cast<void*>(&no_print)
                                 : reinterpret_cast<void*>(&no_call);
    t.loaded = false;
    return t;
}

RuntimeLoad describe_runtime(const RuntimeTable& table) {
    RuntimeLoad r;
    r.table = table;
    // The version functions are asked only of a loaded table.
    if (!table.loaded) {
        r.text = std::string(kRuntimeLibrary) + " has no usable C API";
        return r;
    }
    const std::uint64_t abi = table.abi_version(), api = table.api_version();
    r.text = "librashader ABI " + std::to_string(abi) + " API " + std::to_string(api);
    // The ABI must match exactly, while a newer API is accepted: ABI 2 with API 3 is described in
    // the text but not available.
    r.available = abi == 2 && api >= 4;
    return r;
}

RuntimeLoad load_runtime(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? own_program_folder() : folder;
    const std::filesystem::path file = dir / kRuntimeLibrary;
    RuntimeLoad r;
    std::string why;
    void* library = nullptr;
    // An absent library is named so; one that is there must pass the
    // trust check before it is opened.
    // Without a runtime library beside the program, the program's own runs.
    if (::access(file.c_str(), F_OK) != 0) return presets::own_runtime();
    // A file that is present but refused or fails to open ends in an error text; it does not fall
    // back to the program's own runtime.
    if (library_trusted(file, &why)) {
        // RTLD_NOW makes unresolved symbols fail here and not at a later call. The handle stays
        // open because the table points into the library.
        library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may return null, from which a std::string must not be built.
            const char* e = ::dlerror();
            why = e ? e : "unknown error";
        }
    }
    if (!library) {
        r.text = std::string(kRuntimeLibrary) + " not found or not loadable (" + why + ")";
        return r;
    }
    RuntimeTable t = substitute_runtime_table();
    take(library, "libra_instance_abi_version", t.abi_version);
    take(library, "libra_instance_api_version", t.api_version);
    // The other functions are taken only after the ABI matches, since their signatures depend on
    // it. If the version symbol is absent, no_version answers 0 and the table stays unloaded.
    if (t.abi_version() == 2) {
        take(library, "libra_preset_create_with_options", t.preset_create_with_options);
        take(library, "libra_preset_color_space", t.preset_color_space);
        take(library, "libra_preset_free", t.preset_free);
        take(library, "libra_preset_get_runtime_params", t.preset_get_runtime_params);
        take(library, "libra_preset_free_runtime_params", t.preset_free_runtime_params);
        take(library, "libra_error_free", t.error_free);
        take(library, "libra_error_write", t.error_write);
        take(library, "libra_error_free_string", t.error_free_string);
        take(library, "libra_d3d12_filter_chain_create", t.chain_create);
        take(library, "libra_d3d12_filter_chain_frame", t.chain_frame);
        take(library, "libra_d3d12_filter_chain_free", t.chain_free);
        take(library, "libra_d3d12_filter_chain_get_param", t.chain_get_param);
        take(library, "libra_d3d12_filter_chain_set_param", t.chain_set_param);
        for (std::size_t i = 0; i < t.resolved_only.size(); ++i)
            if (void* p = dlsym(library, kResolvedOnly[i])) t.resolved_only[i] = p;
        t.loaded = true;
    }
    return describe_runtime(t);
}

std::string runtime_error_text(const RuntimeTable& table, libra_error_t error) {
    std::string text = "librashader error";
    char* message = nullptr;
    if (table.error_write(error, &message) == 0 && message) {
        // The text is copied before the library frees its buffer.
        text = message;
        table.error_free_string(&message);
    }
    // The handle is used up here, so the caller must not use its own copy of error afterwards.
    table.error_free(&error);
    return text;
}

}  // namespace qel::post

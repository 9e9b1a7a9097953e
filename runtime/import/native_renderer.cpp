// Native renderer interface: argument checks, the installed back end and the
// process-wide data pack. Both are held by shared references taken under
// their own mutex and released before the back end runs, so a back end may
// read the pack (or be uninstalled) while one of its calls is in flight.
#include "runtime/import/native_renderer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "runtime/import/content_pack.h"

namespace qel::render {
namespace {

constexpr std::uint64_t kLargestDraw = 67108864;
constexpr const char* kNoBackend = "QEL native renderer has no installed backend";

// process-wide: the one native renderer the board's picture reaches through the C boundary, which takes no run
std::atomic<bool> g_native_mode{false};  // the run's record asks for the native renderer
thread_local std::string t_error;
thread_local std::int64_t t_frame = -1;

std::mutex& backend_mutex() {
    // process-wide: the one native renderer the board's picture reaches through the C boundary, which takes no run
    static std::mutex m;
    return m;
}
std::shared_ptr<RendererBackend>& installed() {
    // process-wide: the one native renderer the board's picture reaches through the C boundary, which takes no run
    static std::shared_ptr<RendererBackend> backend;
    return backend;
}

std::mutex& pack_mutex() {
    // process-wide: the one native renderer the board's picture reaches through the C boundary, which takes no run
    static std::mutex m;
    return m;
}
std::shared_ptr<const mods::DataPack>& pack() {
    // process-wide: the one native renderer the board's picture reaches through the C boundary, which takes no run
    static std::shared_ptr<const mods::DataPack> p = std::make_shared<const mods::DataPack>();
    return p;
}

int fail(const char* text) {
    t_error = text;
    return 0;
}

// The installed back end for one call, or null with the thread's error set.
std::shared_ptr<RendererBackend> backend_for_call() {
    std::shared_ptr<RendererBackend> b;
    {
        std::lock_guard<std::mutex> lock(backend_mutex());
        b = installed();
    }
    if (!b) t_error = kNoBackend;
    return b;
}

bool complete_topology(const qel_native_draw* d) {
    if (!d || !d->vertices || d->vertex_count < 1 || d->vertex_count > kLargestDraw) return false;
    switch (d->topology) {
    case 0: return d->vertex_count % 3 == 0;
    case 1:
    case 2: return d->vertex_count >= 3;
    default: return false;
    }
}

}  // namespace

NativeRendererAdapter::NativeRendererAdapter(std::unique_ptr<RendererBackend> backend) : backend_(std::move(backend)) {
    if (!backend_) throw std::invalid_argument("native renderer backend is required");
}

void NativeRendererAdapter::install(std::unique_ptr<RendererBackend> backend) {
    if (!backend) throw std::invalid_argument("native renderer backend is required");
    std::lock_guard<std::mutex> lock(backend_mutex());
    if (installed()) throw std::logic_error("a native renderer backend is already installed");
    installed() = std::shared_ptr<RendererBackend>(std::move(backend));
}

void NativeRendererAdapter::uninstall() {
    std::shared_ptr<RendererBackend> last;
    {
        std::lock_guard<std::mutex> lock(backend_mutex());
        last.swap(installed());
    }
    // Destroyed here, outside the mutex, unless a call still holds it.
}

void set_native_renderer_error(const char* text) { t_error = text ? text : ""; }

void set_native_renderer_mode(bool native) noexcept { g_native_mode.store(native, std::memory_order_release); }

std::shared_ptr<const mods::DataPack> current_data_pack() {
    std::lock_guard<std::mutex> lock(pack_mutex());
    return pack();
}

}  // namespace qel::render

using namespace qel::render;

extern "C" {

int qel_renderer_mode_read(void) { return g_native_mode.load(std::memory_order_acquire) ? 1 : 0; }

int qel_native_renderer_enabled(void) { return qel_renderer_mode_read(); }

int qel_native_renderer_set_state(const void* state) {
    if (!state) return fail("native renderer state is null");
    const auto b = backend_for_call();
    return b ? b->set_state(state) : 0;
}

int qel_native_renderer_upload_texture(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t format, std::uint32_t mip_count, const void* bytes,
                                       std::uint64_t byte_count) {
    if (width == 0 || height == 0 || mip_count == 0 || !bytes || byte_count == 0)
        return fail("native renderer texture upload is empty");
    const auto b = backend_for_call();
    if (!b) return 0;
    // The pack is held by reference for the call, not locked: the back end
    // may read data entries (or a new pack may be loaded) meanwhile.
    const std::shared_ptr<const qel::mods::DataPack> p = current_data_pack();
    if (const qel::mods::TextureReplacement* r = p->texture(id))
        return b->upload_texture(id, r->width, r->height, r->format, r->mip_count, r->bytes.data(), r->bytes.size());
    return b->upload_texture(id, width, height, format, mip_count, bytes, byte_count);
}

int qel_native_renderer_bind_texture(std::uint32_t unit, std::uint32_t id) {
    if (unit >= 2) return fail("native renderer texture unit is out of range");
    const auto b = backend_for_call();
    return b ? b->bind_texture(unit, id) : 0;
}

int qel_native_renderer_draw(const qel_native_draw* draw) {
    if (!complete_topology(draw)) return fail("native renderer draw is not a complete triangle topology");
    const auto b = backend_for_call();
    return b ? b->draw(draw) : 0;
}

int qel_native_renderer_swap(std::uint32_t target, std::uint64_t frame) {
    const std::uint64_t n = frame != 0 ? frame : static_cast<std::uint64_t>(t_frame < 0 ? 0 : t_frame) + 1;
    t_frame = static_cast<std::int64_t>(n);
    const auto b = backend_for_call();
    return b ? b->swap(target, n) : 0;
}

int qel_native_renderer_reset(void) {
    const auto b = backend_for_call();
    if (b) b->reset();
    t_frame = -1;
    return b ? 1 : 0;
}

int qel_native_renderer_load_data_pack(const char* path) {
    if (!path || path[0] == '\0') return fail("native renderer data pack path is empty");
    auto loaded = std::make_shared<qel::mods::DataPack>();
    std::string error;
    // Read and verified outside the mutex; only the swap is guarded.
    if (!loaded->load(path, error)) {
        t_error = error;
        return 0;
    }
    std::shared_ptr<const qel::mods::DataPack> old;
    {
        std::lock_guard<std::mutex> lock(pack_mutex());
        old = std::move(pack());
        pack() = std::move(loaded);
    }
    return 1;
}

void qel_native_renderer_clear_data_pack(void) {
    auto empty = std::make_shared<const qel::mods::DataPack>();
    std::shared_ptr<const qel::mods::DataPack> old;
    std::lock_guard<std::mutex> lock(pack_mutex());
    old = std::move(pack());
    pack() = std::move(empty);
}

int qel_data_pack_read(const char* key, void* buffer, std::uint64_t capacity, std::uint64_t* size) {
    if (!key || !size) return fail("data pack read arguments are incomplete");
    const std::shared_ptr<const qel::mods::DataPack> p = current_data_pack();
    const qel::mods::DataReplacement* d = p->data(key);
    if (!d) return fail("data pack key was not found");
    *size = d->bytes.size();
    if (buffer && capacity >= d->bytes.size() && !d->bytes.empty()) std::memcpy(buffer, d->bytes.data(), d->bytes.size());
    return 1;
}

const char* qel_native_renderer_error(void) { return t_error.c_str(); }

}  // extern "C"

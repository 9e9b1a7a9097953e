// Native renderer interface: the C boundary through which a native renderer
// back end plugs into the program, and the process-wide content data pack
// whose texture replacements and data blobs reach that back end through it.
// Every entry point answers 1 on success and 0 on failure, leaving the
// reason in the calling thread's error text (qel_native_renderer_error).
// The program installs no back end itself.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {

// The draw description a back end receives. Only the leading fields are
// fixed here; everything after the topology belongs to the back end.
struct qel_native_draw {
    const void* vertices;
    std::uint64_t vertex_count;
    std::uint32_t topology;  // 0 triangle list, 1 strip, 2 fan
};

// 1 when the run's renderer record gives QEL_RENDERER exactly "native"
// (as the run said with set_native_renderer_mode; 0 before it did).
int qel_renderer_mode_read(void);
int qel_native_renderer_enabled(void);

int qel_native_renderer_set_state(const void* state);
// A pack replacement for `id` replaces every other argument.
int qel_native_renderer_upload_texture(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t format, std::uint32_t mip_count, const void* bytes,
                                       std::uint64_t byte_count);
int qel_native_renderer_bind_texture(std::uint32_t unit, std::uint32_t id);
int qel_native_renderer_draw(const qel_native_draw* draw);
// `frame` 0 asks for the thread's next frame number.
int qel_native_renderer_swap(std::uint32_t target, std::uint64_t frame);
int qel_native_renderer_reset(void);

// Loads a pack folder or manifest; on failure the previous pack stays.
int qel_native_renderer_load_data_pack(const char* path);
void qel_native_renderer_clear_data_pack(void);
// Reports the entry's size and copies it when `buffer` holds at least that much.
int qel_data_pack_read(const char* key, void* buffer, std::uint64_t capacity, std::uint64_t* size);

// The calling thread's last failure ("" when none).
const char* qel_native_renderer_error(void);
}

namespace qel::mods {
class DataPack;
}

namespace qel::render {

// A native renderer back end. A 0 result is a failure; the back end may set
// the thread's error text with set_native_renderer_error. Calls may arrive
// from several threads at once.
class RendererBackend {
public:
    virtual ~RendererBackend() = default;
    virtual int set_state(const void* state) = 0;
    virtual int upload_texture(std::uint32_t id, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                               std::uint32_t mip_count, const void* bytes, std::uint64_t byte_count) = 0;
    virtual int bind_texture(std::uint32_t unit, std::uint32_t id) = 0;
    virtual int draw(const qel_native_draw* draw) = 0;
    virtual int swap(std::uint32_t target, std::uint64_t frame) = 0;
    virtual void reset() = 0;
};

// Owns one back end; install() makes one the process's installed back end.
class NativeRendererAdapter {
public:
    // Throws std::invalid_argument for a null back end.
    explicit NativeRendererAdapter(std::unique_ptr<RendererBackend> backend);
    RendererBackend& backend() const { return *backend_; }

    // Throws std::invalid_argument for a null back end and std::logic_error
    // when one is installed already.
    static void install(std::unique_ptr<RendererBackend> backend);
    // The back end is destroyed when its last call in flight returns.
    static void uninstall();

private:
    std::unique_ptr<RendererBackend> backend_;
};

// Sets the calling thread's error text (for back ends).
void set_native_renderer_error(const char* text);

// The run's board assembly says, from the run's renderer record, whether
// the game is drawn by a native renderer; qel_renderer_mode_read answers it.
void set_native_renderer_mode(bool native) noexcept;

// The process-wide pack as it stands now; it stays valid while held, even
// when another pack is loaded meanwhile. Never null.
std::shared_ptr<const mods::DataPack> current_data_pack();

}  // namespace qel::render

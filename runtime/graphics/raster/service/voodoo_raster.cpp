// Voodoo2 raster service: the public operations, each opening the device
// floating-point environment where it can reach drawing or a float conversion.
#include "runtime/graphics/raster/service/voodoo_raster.h"

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "runtime/graphics/raster/work/device_fp_env.h"

namespace qel::graphics {

using setup_math::ScopedDeviceEnvironment;

// The environment is a local, so it is already open while Impl and the renderer inside it are
// built, and closes only after impl_ holds the result.
VoodooRaster::VoodooRaster() {
    ScopedDeviceEnvironment env;
    impl_ = std::make_unique<Impl>();
}

VoodooRaster::~VoodooRaster() {
    ScopedDeviceEnvironment env;
    // Reset explicitly, because members are destroyed after the body's locals: left to the
    // implicit destruction, Impl would be torn down with the environment already closed.
    impl_.reset();
}

uint32_t VoodooRaster::write_register(uint16_t encoding, uint32_t value) {
    // Opening the environment costs more than a plain store.
    if (impl_->store_passive(encoding, value)) return 0;
    // A refused store_passive has changed nothing, so the write can start afresh here. Plain
    // stores still skip the environment; a command such as sDrawTriCMD (encoding 0x1A8: FBI bit 8,
    // index 0xA8) falls through to the path below.
    if (impl_->store_only(encoding)) return impl_->write_register(encoding, value);
    ScopedDeviceEnvironment env;
    return impl_->write_register(encoding, value);
}

uint32_t VoodooRaster::read_register(uint16_t offset) {
    ScopedDeviceEnvironment env;
    return impl_->read_register(offset);
}

uint32_t VoodooRaster::register_value(uint32_t bank, uint8_t index) const { return impl_->register_value(bank, index); }

// Points into Impl, which is created once and kept until the destructor, so callers may hold the
// pointer for the service's life but not beyond it.
const uint32_t* VoodooRaster::fbi_registers() const { return impl_->fbi.reg; }

void VoodooRaster::set_device_register(uint8_t index, uint32_t value, bool recompute) {
    ScopedDeviceEnvironment env;
    impl_->set_device_register(index, value, recompute);
}

void VoodooRaster::set_device_layout(const DeviceLayout& layout) {
    ScopedDeviceEnvironment env;
    impl_->set_device_layout(layout);
}

VoodooRaster::DeviceLayout VoodooRaster::device_layout() const { return impl_->device_layout(); }

// A view of the live memory, taken without draining: call flush() first if queued triangles must
// be visible in it.
std::span<uint8_t> VoodooRaster::framebuffer_storage() { return {impl_->fb_memory.data(), impl_->fb_memory.size()}; }

void VoodooRaster::set_render_options(uint32_t workers, uint32_t filter) {
    ScopedDeviceEnvironment env;
    impl_->set_render_options(workers, filter);
}

void VoodooRaster::set_pixel_mode(PixelMode mode) {
    ScopedDeviceEnvironment env;
    impl_->set_pixel_mode(mode);
}

VoodooRaster::PixelMode VoodooRaster::pixel_mode() const { return impl_->renderer->pixel_mode; }

void VoodooRaster::flush() {
    ScopedDeviceEnvironment env;
    impl_->drain();
}

// These four read the current values without waiting for queued drawing.
uint8_t VoodooRaster::displayed_buffer() const { return uint8_t(impl_->fb.front); }
uint64_t VoodooRaster::skipped_triangles() const { return impl_->renderer->skipped_triangles; }
uint64_t VoodooRaster::draws() const { return impl_->draw_count; }
uint64_t VoodooRaster::swaps() const { return impl_->swap_count; }

void VoodooRaster::write_lfb(uint32_t offset, uint32_t data, uint32_t lanes) {
    ScopedDeviceEnvironment env;
    impl_->write_lfb(offset, data, lanes);
}

uint32_t VoodooRaster::read_lfb(uint32_t offset) {
    ScopedDeviceEnvironment env;
    return impl_->read_lfb(offset);
}

void VoodooRaster::write_texture(uint32_t offset, uint32_t data) {
    ScopedDeviceEnvironment env;
    impl_->write_texture(offset, data);
}

void VoodooRaster::complete_swap(uint32_t value, uint32_t vblanks) {
    ScopedDeviceEnvironment env;
    // Enters the buffer rotation directly instead of going through write_register.
    impl_->swap_pixels(value, vblanks);
}

void VoodooRaster::state(qel::StateArchive& archive) {
    ScopedDeviceEnvironment env;
    impl_->state(archive);
}

std::vector<uint32_t> VoodooRaster::gpu_checkpoint() {
    ScopedDeviceEnvironment env;
    return impl_->gpu_checkpoint();
}

int64_t VoodooRaster::replay(const qel::glide::Packet& packet) {
    ScopedDeviceEnvironment env;
    // The result is computed before env is destroyed, so the whole packet runs inside one
    // environment.
    return impl_->replay(packet);
}

}  // namespace qel::graphics

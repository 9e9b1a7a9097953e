// Voodoo2 graphics device object: construction and board reset of its state,
// the diagnostic switches it reads, and the public entry points that lead
// into the state.
#include "runtime/graphics/voodoo/voodoo_device.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"
#include "runtime/graphics/voodoo/voodoo_switches.h"

namespace qel::graphics {
namespace {

// Power-on values of the init registers, in the order they are written.
constexpr std::pair<uint8_t, uint32_t> kInitRegisters[] = {
    {voodoo_reg::fbiInit0, 0x00000410}, {voodoo_reg::fbiInit1, 0x00201102}, {voodoo_reg::fbiInit2, 0x80000040},
    {voodoo_reg::fbiInit3, 0x001E4000}, {voodoo_reg::fbiInit4, 0x00000001},
};

}  // namespace

void voodoo_fail(const std::string& text) { throw std::runtime_error("Voodoo2 device: " + text); }

// process-wide: the one device state that feeds the GPU renderer
std::atomic<VoodooDevice::Impl*> VoodooDevice::Impl::live_owner{nullptr};

VoodooDevice::Impl::Impl(Callbacks callbacks_in, const raster_work::RenderConfig& config_in)
    : callbacks(std::move(callbacks_in)),
      config(config_in),
      raster(),
      command_fifo(raster.framebuffer_storage()),
      pci_fifo(),
      memory_fifo(std::span<uint8_t>{}),
      decoder(glide::Limits{0x10000, 7}) {
    frame_end_event = Time{}.plus(frame_period);
    top_of_frame_event = frame_end_event;

    dump = voodoo_dump(config);
    live = dump != nullptr ? dump->live() : nullptr;

    frame_request.cpu_readable = true;
    frame_request_pending = false;

    const VoodooSwitches settings = read_voodoo_switches();
    stats_override_mask = settings.stats_zero_mask;
    stats_override_after = settings.stats_zero_after;
    stats_override_value = settings.stats_value;
    progress_file = settings.progress_file;

    VoodooRaster::DeviceLayout layout;
    layout.row_pixels = 0;
    layout.color_offsets[0] = layout.color_offsets[1] = layout.color_offsets[2] = 0;
    layout.aux_offset = 0xFFFFFFFFu;
    layout.front_buffer = 0;
    layout.back_buffer = 1;
    layout.lfb_stride_shift = 10;
    layout.y_origin = 0;
    raster.set_device_layout(layout);

    for (const auto& [index, value] : kInitRegisters) raster.set_device_register(index, value, false);

    // Power-on ramp: the colour bytes run 0, 8, 16, 24, 33, ... 247, 255.
    for (uint32_t i = 0; i < clut.size(); ++i) {
        const uint32_t v = std::min<uint32_t>(255, 8 * i + ((8 * i) >> 5));
        clut[i] = (i << 24) | (v << 16) | (v << 8) | v;
    }

    // GPU-only rendering leaves the pixels to the GPU renderer; without one
    // (none in this build, or it could not start) the software pipeline
    // draws, or every picture would hold only what the CPU wrote itself.
    if (config.mode == 2 && live != nullptr)
        raster.set_pixel_mode(config.stats_exact ? VoodooRaster::PixelMode::tests_only
                                                 : VoodooRaster::PixelMode::count_only);

    if (live != nullptr) {
        // The process's GPU renderer draws at this state's scale (a reset
        // after another record was handed over).
        dump->ask_scale(unsigned(std::max(1, config.scale)));
        live_owner.exchange(this);
        pending_frame_drain.exchange(&Impl::drain_frames);
    }
    if (dump != nullptr) {
        dump->device_created();
        dump_layout();
    }

    // Graphics reset: clears the raster service's statistics counters and
    // empties the FIFOs.
    raster.write_register(voodoo_reg::nopCMD, 3);
    pci_fifo.clear();
    memory_fifo.clear();
    command_fifo.enabled = false;
}

VoodooDevice::Impl::~Impl() {
    Impl* self = this;
    if (live_owner.compare_exchange_strong(self, nullptr)) pending_frame_drain.exchange(nullptr);
    try {
        if (config.read_stats) print_read_report();
    } catch (...) {
        // The report only prints.
    }
}

VoodooDevice::VoodooDevice(Callbacks callbacks, const raster_work::RenderConfig& config)
    : impl_(std::make_unique<Impl>(std::move(callbacks), config)) {}

VoodooDevice::~VoodooDevice() = default;

void VoodooDevice::reset() { reset(impl_->config); }

void VoodooDevice::reset(const raster_work::RenderConfig& config) {
    Callbacks copy = impl_->callbacks;
    auto fresh = std::make_unique<Impl>(std::move(copy), config);
    // The new state is installed before the old one goes, so the old state's
    // destruction finds the GPU feed already taken over.
    impl_.swap(fresh);
}

const raster_work::RenderConfig& VoodooDevice::render_config() const { return impl_->config; }

void VoodooDevice::follow_render_config(const raster_work::RenderConfig& config) {
    impl_->config.scale = config.scale;
    if (impl_->dump != nullptr) impl_->dump->ask_scale(unsigned(std::max(1, config.scale)));
}

VoodooRaster& VoodooDevice::raster() { return impl_->raster; }

void VoodooDevice::advance(uint64_t bus_ticks) { impl_->advance(bus_ticks); }

uint64_t VoodooDevice::quiet_bus_ticks() const { return impl_->quiet_bus_ticks(); }

bool VoodooDevice::stalled() const { return impl_->stalled; }

const bool* VoodooDevice::stall_flag() const { return &impl_->stalled; }

const uint32_t* VoodooDevice::generation_word() const { return &impl_->event_generation; }

void* VoodooDevice::write_state() const { return impl_.get(); }

uint32_t VoodooDevice::cpu_cycles_until_progress() const { return impl_->cpu_cycles_until_progress(); }

uint32_t VoodooDevice::event_generation() const { return impl_->event_generation; }

void VoodooDevice::stop_live_renderer() {
    pending_frame_drain.exchange(nullptr);
    // The renderer is about to be destroyed: the owning state must not use it.
    if (Impl* owner = Impl::live_owner.exchange(nullptr)) owner->live = nullptr;
    if (VoodooDump* made = voodoo_dump_made()) made->stop_live();
}

}  // namespace qel::graphics

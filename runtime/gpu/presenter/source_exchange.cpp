// Source exchange and DAC tables.
#include "runtime/gpu/presenter/source_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "runtime/gpu/device/gpu_context.h"

namespace qel::gpu {
namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SourceExchange::SourceExchange() = default;

// Textures are released by clear(), which the device's owner calls before
// it destroys the device; the process-wide instance outlives every device.
SourceExchange::~SourceExchange() = default;

void SourceExchange::bind_device(Device* device, std::function<void()> wait_idle) {
    std::lock_guard lock(mutex_);
    device_ = device;
    wait_idle_ = std::move(wait_idle);
}

void SourceExchange::drop_oldest_locked() {
    std::memmove(queue_, queue_ + 1, (queued_ - 1) * sizeof queue_[0]);
    --queued_;
    dropped.fetch_add(1, std::memory_order_relaxed);
}

SourceImage* SourceExchange::begin_write(std::uint32_t width, std::uint32_t height) {
    int chosen = -1;
    Device* device = nullptr;
    std::function<void()> wait_idle;
    {
        std::lock_guard lock(mutex_);
        if (!device_) throw std::runtime_error("source exchange: no GPU device is bound for the picture textures");
        for (int i = 0; i < kSlots && chosen < 0; ++i) {
            const bool queued = std::find(queue_, queue_ + queued_, static_cast<std::uint32_t>(i)) != queue_ + queued_;
            if (!queued && i != current_) chosen = i;
        }
        if (chosen < 0) {
            chosen = static_cast<int>(queue_[0]);
            drop_oldest_locked();
        }
        writing_ = chosen;
        device = device_;
        wait_idle = wait_idle_;
    }
    SourceImage& slot = slots_[chosen];
    if (slot.texture && slot.texture_width >= width && slot.texture_height >= height) return &slot;
    if (slot.texture) {
        if (wait_idle) wait_idle();
        device->destroy(slot.texture);
        slot.texture = {};
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = Format::r8g8b8a8_unorm;
    desc.initial = state::copy_dest;
    desc.name = "source exchange picture";
    slot.texture = device->create_texture(desc);
    slot.texture_width = width;
    slot.texture_height = height;
    slot.readable = false;
    return &slot;
}

void SourceExchange::end_write(SourceImage* image) { end_write_at(image, steady_ns()); }

void SourceExchange::end_write_at(SourceImage* image, std::int64_t now_ns) {
    {
        std::lock_guard lock(mutex_);
        const auto index = static_cast<std::uint32_t>(image - slots_);
        if (index >= kSlots || static_cast<int>(index) != writing_)
            throw std::logic_error("source exchange: end_write of a slot that was not reserved");
        if (last_publish_ != 0 && now_ns - last_publish_ < kBurstNs) bursts.fetch_add(1, std::memory_order_relaxed);
        last_publish_ = now_ns;
        queue_[queued_++] = index;
        writing_ = -1;
        if (queued_ > deepest.load(std::memory_order_relaxed)) deepest.store(queued_, std::memory_order_relaxed);
        published.fetch_add(1, std::memory_order_relaxed);
        if (WakeEvent* wake = wake_event.load()) wake->signal();
    }
}

void SourceExchange::cancel_write(SourceImage* image) {
    std::lock_guard lock(mutex_);
    if (writing_ >= 0 && image == &slots_[writing_]) writing_ = -1;
}

int SourceExchange::writing() const {
    std::lock_guard lock(mutex_);
    return writing_;
}

bool SourceExchange::bound_to(const Device* device) const {
    std::lock_guard lock(mutex_);
    return device_ != nullptr && device_ == device;
}

SourceImage* SourceExchange::acquire(bool* fresh) {
    std::lock_guard lock(mutex_);
    if (fresh) *fresh = false;
    while (queued_ >= kDropDepth) drop_oldest_locked();
    if (queued_ > 0) {
        current_ = static_cast<int>(queue_[0]);
        std::memmove(queue_, queue_ + 1, (queued_ - 1) * sizeof queue_[0]);
        --queued_;
        if (fresh) *fresh = true;
    }
    return current_ < 0 ? nullptr : &slots_[current_];
}

std::uint32_t SourceExchange::waiting() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

void SourceExchange::attach(WakeEvent* wake) {
    std::lock_guard lock(mutex_);
    wake_event = wake;
    attached = true;
}

void SourceExchange::detach() {
    // Writers signal the event under the mutex, so once it is taken here no
    // signal of the old event is still under way.
    std::lock_guard lock(mutex_);
    attached = false;
    wake_event = nullptr;
}

void SourceExchange::clear() {
    std::lock_guard lock(mutex_);
    for (SourceImage& slot : slots_) {
        if (slot.texture && device_) device_->destroy(slot.texture);
        slot = SourceImage{};
    }
    queued_ = 0;
    current_ = -1;
    writing_ = -1;
}

SourceExchange& source_exchange() {
    // process-wide: the exchange between the board's picture and the process's one presenter, which meet nowhere else
    static SourceExchange exchange;
    return exchange;
}

namespace {
// The process's exchange keeps its textures on the shared context's device:
// it is bound when that context is built (waiting on the shared queue's
// drain before a texture goes) and cleared at its teardown once the queue
// is idle. Being made inside the context's build, it outlives the context.
[[maybe_unused]] const bool shared_context_hooked = [] {
    set_shared_context_hooks(
        [](GpuContext& context) {
            const GpuContext* shared = &context;
            source_exchange().bind_device(context.device.get(), [shared] { wait_for_queue_idle(*shared); });
        },
        [] { source_exchange().clear(); });
    return true;
}();
}  // namespace

void DacTables::publish(const std::uint8_t* tables) {
    std::lock_guard lock(mutex_);
    std::memcpy(tables_, tables, kDacTableBytes);
    generation_.fetch_add(1);
}

std::uint64_t DacTables::read(std::uint8_t* out) const {
    if (generation_.load() == 0) return 0;
    std::lock_guard lock(mutex_);
    std::memcpy(out, tables_, kDacTableBytes);
    return generation_.load();
}

namespace {
DacTables& process_dac_tables() {
    // process-wide: the DAC tables are the same for every picture of the process
    static DacTables tables;
    return tables;
}
}  // namespace

void publish_dac_tables(const std::uint8_t* tables) { process_dac_tables().publish(tables); }
std::uint64_t dac_tables(std::uint8_t* out) { return process_dac_tables().read(out); }

}  // namespace qel::gpu

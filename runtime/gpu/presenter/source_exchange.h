// Source exchange: hands the GPU renderer's finished scan-out textures to
// the presenter's thread without a CPU copy. Six texture slots, a queue of
// finished slots (oldest first) and the slot being shown, under one mutex
// that is held only for index bookkeeping. The writer never waits for the
// reader: when all slots are taken the oldest queued picture is dropped.
// The same module keeps the DAC's colour tables for the scene source.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/presenter/wake_event.h"

namespace qel::gpu {

// One slot: an R8G8B8A8 texture of at least the picture's size, created in
// the copy-destination state, and the writer's description of its picture.
struct SourceImage {
    Resource texture;
    std::uint32_t texture_width = 0, texture_height = 0;
    std::uint32_t width = 0, height = 0;                // valid picture size
    std::uint32_t source_width = 0, source_height = 0;  // before the writer's render scale
    std::uint64_t sequence = 0, bus_time = 0, period = 0;
    bool readable = false;  // moved to the shader-readable state by its writer
};

class SourceExchange {
public:
    static constexpr int kSlots = 6;
    // At acquisition, a queue of this many or more is cut to one fewer.
    static constexpr std::uint32_t kDropDepth = 4;
    // Pictures finished closer together than this count as a burst.
    static constexpr std::int64_t kBurstNs = 8'000'000;

    SourceExchange();
    ~SourceExchange();
    SourceExchange(const SourceExchange&) = delete;
    SourceExchange& operator=(const SourceExchange&) = delete;

    // The device the slot textures are made on (the shared context's) and
    // how to wait until its queue is idle before a texture is released.
    void bind_device(Device* device, std::function<void()> wait_idle);

    // Reserves a slot whose texture holds at least `width` by `height`.
    // Throws std::runtime_error when no device is bound (the slot is then
    // not reserved).
    SourceImage* begin_write(std::uint32_t width, std::uint32_t height);
    // Queues the reserved slot as the newest picture and wakes the reader.
    void end_write(SourceImage* image);
    // The same at a given steady-clock time in nanoseconds.
    void end_write_at(SourceImage* image, std::int64_t now_ns);
    // Gives the reservation of `image` back when its writer failed: nothing
    // is queued and the slot is free again. A slot that is not reserved is
    // left alone.
    void cancel_write(SourceImage* image);
    // The reserved slot's index, -1 when none is.
    int writing() const;
    // Whether the slot textures are made on `device`.
    bool bound_to(const Device* device) const;
    // The next queued picture, else the current one again; null when there
    // has never been one. `*fresh` tells whether a new picture was taken.
    SourceImage* acquire(bool* fresh);
    std::uint32_t waiting() const;
    // A presenter attaches with its wake event and detaches before the
    // event goes away; after detach() returns no writer still signals it.
    void attach(WakeEvent* wake);
    void detach();
    // Forgets every picture and releases every texture; counters, `attached`
    // and `wake_event` stay.
    void clear();

    std::atomic<bool> attached{false};
    std::atomic<std::uint64_t> published{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<WakeEvent*> wake_event{nullptr};
    std::atomic<std::uint64_t> bursts{0};
    std::atomic<std::uint64_t> deepest{0};

private:
    void drop_oldest_locked();

    mutable std::mutex mutex_;
    SourceImage slots_[kSlots];
    std::uint32_t queue_[kSlots] = {};
    std::uint32_t queued_ = 0;
    int current_ = -1;
    int writing_ = -1;
    std::int64_t last_publish_ = 0;
    Device* device_ = nullptr;
    std::function<void()> wait_idle_;
};

// The process's exchange.
SourceExchange& source_exchange();

// The DAC's eight 16-byte colour tables. Publishing copies them in and
// raises the generation; reading returns the generation (0: never
// published, and `out` is left alone) and copies them out.
constexpr std::size_t kDacTableBytes = 128;
class DacTables {
public:
    void publish(const std::uint8_t* tables);
    std::uint64_t read(std::uint8_t* out) const;

private:
    mutable std::mutex mutex_;
    std::uint8_t tables_[kDacTableBytes] = {};
    std::atomic<std::uint64_t> generation_{0};
};
// The process's tables.
void publish_dac_tables(const std::uint8_t* tables);
std::uint64_t dac_tables(std::uint8_t* out);

}  // namespace qel::gpu

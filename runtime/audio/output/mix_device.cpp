// Mix device: the one device callback over the bound streams.
#include "runtime/audio/output/mix_device.h"

#include <algorithm>

namespace qel {

// Owns one device handle and sums the bound streams in its callback. open() first calls close(),
// which also drops the bindings, so streams must be bound after a successful open. The callback
// holds the device mutex while each stream takes its own lock.
MixDevice::MixDevice(AudioDeviceApi& api) : api_(api) {}

MixDevice::~MixDevice() { close(); }

bool MixDevice::open(const std::string& name, int channels, std::string& error) {
    close();
    AudioDeviceSpec want{kPreferredRate, channels, kCallbackFrames};
    AudioDeviceSpec have;
    const std::uint32_t id = api_.open(name.empty() ? nullptr : name.c_str(), want, have, &MixDevice::callback, this);
    if (id == 0) {
        error = api_.error();
        return false;
    }
    id_ = id;
    spec_ = have;
    // Started only after spec_ is stored, because the callback reads its rate and channel count
    // there.
    api_.pause(id_, false);
    return true;
}

void MixDevice::close() {
    // Closed before the mutex is taken: a close that waits for a running callback would deadlock
    // if this thread held the lock.
    if (id_ != 0) api_.close(id_);
    id_ = 0;
    spec_ = AudioDeviceSpec{};
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.clear();
}

bool MixDevice::connected() { return id_ != 0 && api_.connected(id_); }

void MixDevice::bind(const std::shared_ptr<AudioStream>& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stream listed twice would be mixed, and its queue consumed, twice per callback.
    if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end()) streams_.push_back(stream);
}

void MixDevice::unbind(const std::shared_ptr<AudioStream>& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

std::uint64_t MixDevice::callbacks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_;
}

void MixDevice::callback(void* user, float* out, int frames) {
    auto* self = static_cast<MixDevice*>(user);
    const int channels = self->spec_.channels;
    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    std::fill(out, out + count, 0.0f);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->callbacks_;
    for (const auto& stream : self->streams_) stream->mix_into(out, frames, self->spec_.rate, channels);
    // Clamped after summing, so two streams at 0.7 give 1.0, not 1.4.
    for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace qel

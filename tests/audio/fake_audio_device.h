// A stand-in for the SDL device calls: devices that can be missing, refuse to
// open, or be unplugged, and a callback the test pulls by hand.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/audio/output/audio_device_api.h"

namespace qel::test {

class FakeAudioDevices final : public AudioDeviceApi {
public:
    std::vector<std::string> names;
    bool refuse_all = false;
    int device_rate = 48000;
    std::uint16_t device_format = 0x8120;  // SDL's 32-bit float, little-endian
    // What the system says of its default device before one is open (none: it says nothing).
    std::optional<AudioDeviceSpec> default_spec;
    int opens = 0;                      // attempts
    std::vector<std::string> opened;    // "" for the default device
    std::vector<std::uint32_t> closed;

    std::vector<std::string> playback_devices() override { return names; }

    std::uint32_t open(const char* name, const AudioDeviceSpec& want, AudioDeviceSpec& have,
                       AudioDeviceCallback callback, void* user) override {
        ++opens;
        if (refuse_all) return 0;
        if (name) {
            bool present = false;
            for (const auto& n : names) present |= n == name;
            if (!present) return 0;
        }
        have = want;
        have.rate = device_rate;
        have.format = device_format;
        const std::uint32_t id = ++next_;
        devices_[id] = Device{callback, user, have, false};
        opened.push_back(name ? name : "");
        current_ = id;
        return id;
    }
    void close(std::uint32_t id) override {
        devices_.erase(id);
        closed.push_back(id);
        if (current_ == id) current_ = 0;
    }
    void pause(std::uint32_t, bool) override {}
    bool connected(std::uint32_t id) override {
        auto it = devices_.find(id);
        return it != devices_.end() && !it->second.lost;
    }
    std::string error() override { return "no audio device"; }
    bool default_playback_spec(AudioDeviceSpec& have) override {
        if (!default_spec) return false;
        have = *default_spec;
        return true;
    }

    // Unplugs the open device.
    void unplug() {
        if (current_) devices_[current_].lost = true;
    }
    bool is_open() const { return current_ != 0; }
    // Runs the open device's callback for `frames` frames.
    std::vector<float> pull(int frames) {
        auto& d = devices_.at(current_);
        std::vector<float> out(static_cast<std::size_t>(frames) * d.spec.channels);
        d.callback(d.user, out.data(), frames);
        return out;
    }

private:
    struct Device {
        AudioDeviceCallback callback;
        void* user;
        AudioDeviceSpec spec;
        bool lost;
    };
    std::map<std::uint32_t, Device> devices_;
    std::uint32_t next_ = 0;
    std::uint32_t current_ = 0;
};

}  // namespace qel::test

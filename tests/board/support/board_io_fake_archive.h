// A minimal symmetric byte archive with the board checkpoint's rules
// (append when saving, copy out with a truncation check when loading).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qel::test {

// Moves device state to and from a flat byte vector through one symmetric call. save_state and
// load_state each build an archive in one direction and pass it to the device's state(), which
// therefore has to visit its fields in the same order both ways. Whether out_bytes is set picks
// the direction.
struct FakeArchive {
    std::vector<uint8_t>* out_bytes = nullptr;
    const std::vector<uint8_t>* in_bytes = nullptr;
    uint64_t position = 0;

    static FakeArchive saving(std::vector<uint8_t>& out) { return FakeArchive{&out, nullptr, 0}; }
    static FakeArchive loading(const std::vector<uint8_t>& in) { return FakeArchive{nullptr, &in, 0}; }

    void bytes(void* data, uint64_t length) {
        if (out_bytes) {
            const auto* p = static_cast<const uint8_t*>(data);
            out_bytes->insert(out_bytes->end(), p, p + length);
        } else {
            // Comparing with the bytes left, instead of adding length to position, keeps a huge
            // length from wrapping round. With 10 bytes stored and position 8, a request for 4
            // exceeds the 2 left and throws before data is touched.
            if (length > in_bytes->size() - position) throw std::runtime_error("truncated checkpoint");
            std::memcpy(data, in_bytes->data() + position, length);
        }
        position += length;
    }
    void finish() const {
        if (!out_bytes && position != in_bytes->size()) throw std::runtime_error("checkpoint trailing bytes");
    }
};

template <class Device>
std::vector<uint8_t> save_state(Device& device) {
    std::vector<uint8_t> bytes;
    FakeArchive ar = FakeArchive::saving(bytes);
    device.state(ar);
    return bytes;
}

template <class Device>
void load_state(Device& device, const std::vector<uint8_t>& bytes) {
    FakeArchive ar = FakeArchive::loading(bytes);
    device.state(ar);
    ar.finish();
}

}  // namespace qel::test

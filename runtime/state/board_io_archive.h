// Helpers with which the board devices describe their checkpoint bodies to a
// symmetric state archive (anything with `bytes(void*, uint64_t)` and an
// `out_bytes` pointer that is null while loading).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace qel::board_io_archive {

template <class Archive>
bool loading(const Archive& ar) {
    return ar.out_bytes == nullptr;
}

template <class Archive, class T>
void value(Archive& ar, T& field) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    ar.bytes(&field, sizeof field);
}

template <class Archive, class T, std::size_t N>
void value(Archive& ar, T (&fields)[N]) {
    for (auto& f : fields) value(ar, f);
}

// Booleans travel as one byte, 0 or 1.
template <class Archive>
void flag(Archive& ar, bool& field) {
    uint8_t byte = field ? 1 : 0;
    ar.bytes(&byte, 1);
    if (byte >= 2) throw std::runtime_error("invalid checkpoint boolean");
    if (loading(ar)) field = byte != 0;
}

}  // namespace qel::board_io_archive

/*
 * Turns bytes into 32-bit words in host byte order and walks them by the word count in the upper
 * half of each instruction's first word; the constructor checks those counts once, so the
 * iterators can step without checking.
 */
#include "runtime/gpu/device/shaders/spirv_reader.h"

#include <cstring>

namespace qel::gpu::spirv {

std::vector<std::uint32_t> module_words(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 * kHeaderWords || bytes.size() % 4 != 0) return {};
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    if (words[0] != kMagic) return {};
    return words;
}

Reader::Reader(std::span<const std::uint32_t> words) : words_(words) {
    if (words.size() < kHeaderWords || words[0] != kMagic) return;
    first_ = stop_ = kHeaderWords;
    while (stop_ < words.size()) {
        const std::size_t count = words[stop_] >> 16;
        // A zero count would loop forever. Returning here leaves stop_ at the last good boundary,
        // so iteration still covers the instructions before it while whole() stays false.
        if (count == 0 || count > words.size() - stop_) return;
        stop_ += count;
    }
    whole_ = true;
}

Instruction Reader::Iterator::operator*() const {
    const std::size_t count = words_[at_] >> 16;
    return {words_[at_] & 0xFFFFu, words_.subspan(at_, count), at_};
}

Reader::Iterator& Reader::Iterator::operator++() {
    at_ += words_[at_] >> 16;
    return *this;
}

}  // namespace qel::gpu::spirv

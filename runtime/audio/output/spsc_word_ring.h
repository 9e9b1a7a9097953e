// Lock-free single-producer single-consumer ring of 32-bit words: carries
// audio records from the run thread to the audio feeder. The indices count
// every word ever written or consumed and never wrap; a word's slot is its
// index AND (capacity - 1). Each index sits on its own cache line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

class SpscWordRing {
public:
    // Throws std::invalid_argument "ring capacity must be a power of two"
    // for a capacity below 2 or not a power of two.
    explicit SpscWordRing(std::uint64_t capacity);
    SpscWordRing(const SpscWordRing&) = delete;
    SpscWordRing& operator=(const SpscWordRing&) = delete;

    std::uint64_t capacity() const { return capacity_; }

    // Producer: words that fit now.
    std::uint64_t free_words() const;
    // Producer: writes the header and payload words as one record and
    // publishes them; false (nothing written) when they do not fit.
    bool push(const std::uint32_t* header, std::uint64_t header_words, const std::uint32_t* payload,
              std::uint64_t payload_words);

    // Consumer: words readable now.
    std::uint64_t readable() const;
    // Consumer: copies `count` words starting `offset` words past the read
    // index (the caller checked they are readable).
    void peek(std::uint32_t* out, std::uint64_t offset, std::uint64_t count) const;
    // Consumer: releases `count` words.
    void advance(std::uint64_t count);

private:
    void copy_in(std::uint64_t at, const std::uint32_t* words, std::uint64_t count);

    std::uint64_t capacity_;
    std::uint64_t mask_;
    struct AlignedFree {
        void operator()(std::uint32_t* words) const;
    };
    std::unique_ptr<std::uint32_t[], AlignedFree> words_;
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace qel

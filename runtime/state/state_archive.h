// Symmetric byte archive of machine checkpoints: one describing routine per
// object runs for both directions; a saving archive appends each value's
// bytes, a loading archive overwrites the value from its read cursor.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qel {

// Chooses the pages of each deferred memory image that apply_deferred
// copies: every page, unless the keeper of the checkpoint's bytes knows
// which of them both sides hold alike already.
class MemoryPageChoice {
public:
    static constexpr uint64_t kPageBytes = 4096;

    // One byte per page of the image at `live` (`length` bytes, at
    // `position` of the archive's bytes), 1 for a page to copy; null copies
    // the whole image. Asked once per image, just before its copy.
    virtual const std::vector<uint8_t>* pages_to_copy(void* live, uint64_t length, uint64_t position) = 0;

protected:
    ~MemoryPageChoice() = default;
};

struct StateArchive {
    static constexpr uint64_t kLimit = 64ull << 20;       // bytes of one archive
    static constexpr uint64_t kContainerLimit = 65536;    // entries of a queue or a map

    std::vector<uint8_t>* out_bytes = nullptr;   // non-null exactly when saving
    const std::vector<uint8_t>* in_bytes = nullptr;
    uint64_t position = 0;
    // Large memory images (see memory()): a loading archive that defers them
    // only records where each is, for apply_deferred() to copy in once the
    // whole checkpoint has been read and accepted; a saving archive that
    // defers them makes their room in the output, for apply_deferred() to
    // copy them into all at once; an archive that skips them (a backup of
    // everything else) neither writes nor reads them.
    bool defer_memories = false;
    bool skip_memories = false;

    static StateArchive saving(std::vector<uint8_t>& out) {
        StateArchive a;
        a.out_bytes = &out;
        return a;
    }
    // Saving over what `out` holds from its first byte on, in its storage
    // (no allocation while the new bytes fit); finish() drops what is left
    // of the old bytes past the new end.
    static StateArchive overwriting(std::vector<uint8_t>& out) {
        StateArchive a = saving(out);
        a.overwrite_ = true;
        return a;
    }
    static StateArchive loading(const std::vector<uint8_t>& in) {
        StateArchive a;
        a.in_bytes = &in;
        return a;
    }

    bool is_loading() const { return out_bytes == nullptr; }

    // The primitive under every value: append or copy out `length` bytes.
    void bytes(void* data, uint64_t length);

    // A large memory image of fixed size: bytes(), or deferred or skipped as
    // the archive says. A describing routine must not read such an image
    // back while loading; what needs it goes to after_memories().
    void memory(void* data, uint64_t length);
    bool defers_memories() const { return is_loading() && defer_memories && !skip_memories; }
    // Loading with deferred memories: runs `step` once they are in place, at
    // once otherwise.
    void after_memories(std::function<void()> step);
    // Copies the deferred memories into place (into the live memories when
    // loading, into the output when saving), all of each or the pages that
    // `choice` names, then runs the steps that wait for them; returns the
    // bytes copied. Nothing here can refuse the checkpoint.
    uint64_t apply_deferred(MemoryPageChoice* choice = nullptr);

    template <class T>
    void value(T& field);

    template <class... T>
    void operator()(T&... fields) {
        (value(fields), ...);
    }

    // Loading: every byte of the input must have been read. Overwriting:
    // the output ends where the archive's bytes end.
    void finish();

    // Steps a value that must agree with the live one (an identity, a
    // profile); a loaded copy that differs fails with `mismatch`.
    template <class T>
    void compared(const T& live, const char* mismatch) {
        T copy = live;
        value(copy);
        if (!(copy == live)) throw std::runtime_error(mismatch);
    }

private:
    template <class T>
    static constexpr bool kPlain = std::is_arithmetic_v<T> || std::is_enum_v<T>;

    void flag(bool& field);
    uint64_t count(uint64_t current, uint64_t limit, const char* text);
    // Overwriting: where the next `length` bytes go in the output (cut to
    // this point when the old bytes end sooner), or null when they are to be
    // appended.
    uint8_t* overwrite_at(uint64_t length);

    bool overwrite_ = false;

    // A deferred image: the live memory and where its bytes are in the
    // input (loading) or in the output vector (saving).
    struct Deferred {
        void* data;
        uint64_t position;
        uint64_t length;
    };
    std::vector<Deferred> deferred_;
    std::vector<std::function<void()>> after_;
};

// Container steps (defined below), declared before value() refers to them.
template <class T, std::size_t N>
void describe_value(StateArchive& ar, std::array<T, N>& field);
template <class T, class A>
void describe_value(StateArchive& ar, std::vector<T, A>& field);
template <class T, class A>
void describe_value(StateArchive& ar, std::deque<T, A>& field);
template <class K, class V, class H, class E, class A>
void describe_value(StateArchive& ar, std::unordered_map<K, V, H, E, A>& field);
template <class K, class V, class C, class A>
void describe_value(StateArchive& ar, std::map<K, V, C, A>& field);

template <class T>
void StateArchive::value(T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        flag(field);
    } else if constexpr (kPlain<T>) {
        bytes(&field, sizeof field);
    } else if constexpr (std::is_array_v<T>) {
        for (auto& element : field) value(element);
    } else {
        describe_value(*this, field);
    }
}

inline void StateArchive::flag(bool& field) {
    uint8_t byte = field ? 1 : 0;
    bytes(&byte, 1);
    if (byte >= 2) throw std::runtime_error("invalid checkpoint boolean");
    if (is_loading()) field = byte != 0;
}

inline uint64_t StateArchive::count(uint64_t current, uint64_t limit, const char* text) {
    uint64_t n = current;
    bytes(&n, sizeof n);
    if (n > limit) throw std::runtime_error(text);
    return n;
}

template <class T, std::size_t N>
void describe_value(StateArchive& ar, std::array<T, N>& field) {
    for (auto& element : field) ar.value(element);
}

template <class T, class A>
void describe_value(StateArchive& ar, std::vector<T, A>& field) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>, "vectors of plain elements only");
    uint64_t n = field.size();
    ar.bytes(&n, sizeof n);
    if (n > StateArchive::kLimit / sizeof(T)) throw std::runtime_error("checkpoint array exceeds limit");
    if (ar.is_loading()) {
        // A count larger than the input left cannot be real; refuse it before
        // allocating for it.
        const uint64_t size = ar.in_bytes ? ar.in_bytes->size() : 0;
        const uint64_t left = size > ar.position ? size - ar.position : 0;
        if (n * sizeof(T) > left) throw std::runtime_error("truncated checkpoint");
        field.resize(static_cast<std::size_t>(n));
    }
    ar.bytes(field.data(), n * sizeof(T));
}

template <class T, class A>
void describe_value(StateArchive& ar, std::deque<T, A>& field) {
    uint64_t n = field.size();
    ar.bytes(&n, sizeof n);
    if (n > StateArchive::kContainerLimit) throw std::runtime_error("checkpoint queue exceeds limit");
    if (ar.is_loading()) field.resize(static_cast<std::size_t>(n));
    for (auto& element : field) ar.value(element);
}

// Keyed map: entries in ascending key order, so equal maps give equal bytes.
template <class K, class V, class Map>
void describe_map(StateArchive& ar, Map& field) {
    uint64_t n = field.size();
    ar.bytes(&n, sizeof n);
    if (n > StateArchive::kContainerLimit) throw std::runtime_error("checkpoint map exceeds limit");
    if (ar.is_loading()) {
        field.clear();
        for (uint64_t i = 0; i < n; ++i) {
            K key{};
            V entry{};
            ar.value(key);
            ar.value(entry);
            if (!field.emplace(key, std::move(entry)).second) throw std::runtime_error("duplicate checkpoint key");
        }
        return;
    }
    std::vector<K> keys;
    keys.reserve(field.size());
    for (const auto& e : field) keys.push_back(e.first);
    std::sort(keys.begin(), keys.end());
    for (K key : keys) {
        ar.value(key);
        ar.value(field.at(key));
    }
}

template <class K, class V, class H, class E, class A>
void describe_value(StateArchive& ar, std::unordered_map<K, V, H, E, A>& field) {
    describe_map<K, V>(ar, field);
}

template <class K, class V, class C, class A>
void describe_value(StateArchive& ar, std::map<K, V, C, A>& field) {
    describe_map<K, V>(ar, field);
}

}  // namespace qel

// A reader of SPIR-V modules: the words of a module's bytes and its
// instructions in order, each with its opcode, its words and where it
// starts, so that the code reading decorations, types and variables, or
// rewriting a few words, does not walk the words itself. Only whole
// instructions are read: reading stops before one whose word count is zero
// or runs past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qel::gpu::spirv {

constexpr std::uint32_t kMagic = 0x07230203u;
constexpr std::size_t kHeaderWords = 5;

// The opcodes, decorations and storage classes the readers name.
namespace op {
constexpr std::uint32_t kName = 5, kCapability = 17, kTypeInt = 21, kTypeFloat = 22, kTypeVector = 23,
                        kTypeMatrix = 24, kTypeImage = 25, kTypeArray = 28, kTypeRuntimeArray = 29,
                        kTypeStruct = 30, kTypePointer = 32, kConstant = 43, kVariable = 59, kDecorate = 71,
                        kMemberDecorate = 72;
}  // namespace op
namespace decoration {
constexpr std::uint32_t kArrayStride = 6, kMatrixStride = 7, kLocation = 30, kIndex = 32, kBinding = 33,
                        kDescriptorSet = 34, kOffset = 35;
}  // namespace decoration
namespace storage {
constexpr std::uint32_t kOutput = 3;
}  // namespace storage

// One instruction: words[0] holds its word count and opcode, the operands
// follow; `at` is the index of its first word in the module.
struct Instruction {
    std::uint32_t op = 0;
    std::span<const std::uint32_t> words;
    std::size_t at = 0;

    std::size_t count() const { return words.size(); }
    std::uint32_t operator[](std::size_t k) const { return words[k]; }
};

// The words of the module in `bytes`; none when the bytes are not whole
// words of a module (too short, a partial word, another first word).
std::vector<std::uint32_t> module_words(std::span<const std::uint8_t> bytes);

// The instructions of a module's words (which must outlive the reader).
class Reader {
public:
    explicit Reader(std::span<const std::uint32_t> words);

    class Iterator {
    public:
        using value_type = Instruction;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(std::span<const std::uint32_t> words, std::size_t at) : words_(words), at_(at) {}
        Instruction operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

    private:
        std::span<const std::uint32_t> words_;
        std::size_t at_ = 0;
    };

    Iterator begin() const { return {words_, first_}; }
    Iterator end() const { return {words_, stop_}; }
    // Whether the words are a module's header and whole instructions to the end.
    bool whole() const { return whole_; }

private:
    std::span<const std::uint32_t> words_;
    std::size_t first_ = 0, stop_ = 0;  // the first instruction, and where reading stops
    bool whole_ = false;
};

}  // namespace qel::gpu::spirv

// Test helper: the member offsets of the constant blocks in a SPIR-V
// module, by binding of descriptor set 0, so a test can hold a shader's
// constant layout against the host record it is filled from.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace qel::test {

// Calls fn(opcode, words of the instruction) for each instruction of a
// SPIR-V module; false when the bytes are not a well-formed module.
template <typename Fn>
bool for_each_spirv_instruction(const std::vector<std::uint8_t>& bytes, Fn&& fn) {
    if (bytes.size() < 20 || bytes.size() % 4 != 0) return false;
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    if (w[0] != 0x07230203u) return false;
    for (std::size_t i = 5; i < w.size();) {
        const std::uint32_t count = w[i] >> 16, op = w[i] & 0xFFFFu;
        if (count == 0 || i + count > w.size()) return false;
        fn(op, &w[i]);
        i += count;
    }
    return true;
}

// Binding -> member offsets in member order; empty when the bytes are not
// a well-formed SPIR-V module.
inline std::map<std::uint32_t, std::vector<std::uint32_t>> spirv_block_offsets(const std::vector<std::uint8_t>& bytes) {
    std::map<std::uint32_t, std::uint32_t> binding, set, variable_type, pointee;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> offsets;  // struct -> member -> offset
    const bool valid = for_each_spirv_instruction(bytes, [&](std::uint32_t op, const std::uint32_t* w) {
        if (op == 71 && w[2] == 33) binding[w[1]] = w[3];            // Binding
        if (op == 71 && w[2] == 34) set[w[1]] = w[3];                // DescriptorSet
        if (op == 72 && w[3] == 35) offsets[w[1]][w[2]] = w[4];      // member Offset
        if (op == 32) pointee[w[1]] = w[3];                          // OpTypePointer
        if (op == 59) variable_type[w[2]] = w[1];                    // OpVariable
    });
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    if (!valid) return out;
    for (const auto& [var, b] : binding) {
        if (set[var] != 0) continue;
        for (const auto& [index, offset] : offsets[pointee[variable_type[var]]]) out[b].push_back(offset);
    }
    return out;
}

}  // namespace qel::test

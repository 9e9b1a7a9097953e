// Test helper: the member offsets of the constant blocks in a SPIR-V
// module, by binding of descriptor set 0, so a test can hold a shader's
// constant layout against the host record it is filled from.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace qel::test {

// Binding -> member offsets in member order; empty when the bytes are not
// a well-formed SPIR-V module.
inline std::map<std::uint32_t, std::vector<std::uint32_t>> spirv_block_offsets(const std::vector<std::uint8_t>& bytes) {
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    if (bytes.size() < 20 || bytes.size() % 4 != 0) return out;
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    if (w[0] != 0x07230203u) return out;
    std::map<std::uint32_t, std::uint32_t> binding, set, variable_type, pointee;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> offsets;  // struct -> member -> offset
    for (std::size_t i = 5; i < w.size();) {
        const std::uint32_t count = w[i] >> 16, op = w[i] & 0xFFFFu;
        if (count == 0 || i + count > w.size()) return {};
        if (op == 71 && w[i + 2] == 33) binding[w[i + 1]] = w[i + 3];            // Binding
        if (op == 71 && w[i + 2] == 34) set[w[i + 1]] = w[i + 3];                // DescriptorSet
        if (op == 72 && w[i + 3] == 35) offsets[w[i + 1]][w[i + 2]] = w[i + 4];  // member Offset
        if (op == 32) pointee[w[i + 1]] = w[i + 3];                              // OpTypePointer
        if (op == 59) variable_type[w[i + 2]] = w[i + 1];                        // OpVariable
        i += count;
    }
    for (const auto& [var, b] : binding) {
        if (set[var] != 0) continue;
        for (const auto& [index, offset] : offsets[pointee[variable_type[var]]]) out[b].push_back(offset);
    }
    return out;
}

}  // namespace qel::test

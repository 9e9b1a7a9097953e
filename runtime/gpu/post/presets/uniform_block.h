// The layout of a preset shader's uniform blocks as its compiled code has
// them: each member's byte offset and the kind of value it holds, read from
// the SPIR-V decorations (the compiler may drop member names, never offsets).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/device/pipeline.h"

namespace qel::post::presets {

enum class Kind : std::uint8_t { float1, int1, uint1, vec2, vec4, mat4, other };

struct Member {
    std::uint32_t offset = 0;
    Kind kind = Kind::other;
};

struct Block {
    bool present = false;
    std::uint32_t bytes = 0;
    std::map<std::string, Member> members;
};

// The uniform block bound at set 0, binding `binding` of `code`, its members
// named by `names` in declaration order (the code's own names otherwise).
Block reflect_block(const gpu::ShaderCode& code, std::uint32_t binding, const std::vector<std::string>& names);

}  // namespace qel::post::presets

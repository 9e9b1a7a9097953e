// The layout of a preset shader's uniform blocks as its compiled code has
// them: each member's byte offset and the kind of value it holds, read from
// the SPIR-V decorations, each member named as the module names it (never
// from the shader text, where one declaration may name several members),
// and whether the module's code reads it. Shaders declare many members they
// never read (a constant #defined over its member, a member used only under
// an #ifdef that is off, a shared globals include naming another pass's
// size): only the members the code reaches through an access chain into
// the block are live, and only those need a value.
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
    bool live = false;  // the module's code reads it
};

struct Block {
    bool present = false;
    std::uint32_t bytes = 0;
    std::map<std::string, Member> members;
};

// The uniform block bound at set 0, binding `binding` of `code`, every
// member with its liveness; throws PresetError (its text without a file)
// for a live member the module leaves without a name. A member not named
// and not read is kept under "#N", its index.
Block reflect_block(const gpu::ShaderCode& code, std::uint32_t binding);

}  // namespace qel::post::presets

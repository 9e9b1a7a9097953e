/*
 * Reads the layout of one uniform block out of compiled SPIR-V in two steps. A single walk over
 * the module's instructions fills tables keyed by id with types, names, offsets and constants,
 * while note_read collects which variables and members the code touches. The tables are then
 * joined for the variables that sit at set 0 and the asked binding. Layout turns a type id into a
 * byte count and Reads tells whether a member is live; both work on the tables of one call, so
 * nothing is kept between calls.
 */
#include "runtime/gpu/post/presets/uniform_block.h"

#include <algorithm>
#include <set>
#include <span>

#include "runtime/gpu/device/shaders/spirv_reader.h"
#include "runtime/gpu/post/presets/preset_file.h"

namespace qel::post::presets {
namespace {

// SPIR-V packs a string four characters to a word, the first in the lowest byte, and ends it with
// a zero byte: the word 0x00636261 gives "abc". Without a zero byte the string ends with the
// instruction's words.
std::string literal(std::span<const std::uint32_t> words, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            const char c = char((words[i] >> (8 * b)) & 0xFF);
            if (c == '\0') return s;
            s += c;
        }
    }
    return s;
}

// What the module's code reads of each variable: the members its access
// chains name, or all of it when the variable is used whole (loaded,
// copied, passed on, or indexed by a value that is not a constant).
struct Reads {
    // Keyed by the base id an instruction names, variable or not. Other ids, such as the result of
    // an earlier access chain, land here too without effect, since live() is asked only about
    // variable ids.
    std::map<std::uint32_t, std::set<std::uint32_t>> members;
    std::set<std::uint32_t> whole;

    bool live(std::uint32_t var, std::uint32_t member) const {
        if (whole.count(var)) return true;
        const auto it = members.find(var);
        return it != members.end() && it->second.count(member) != 0;
    }
};

namespace opcode {
constexpr std::uint32_t kFunctionCall = 57, kLoad = 61, kCopyMemory = 63, kCopyMemorySized = 64, kAccessChain = 65,
                        kInBoundsAccessChain = 66, kPtrAccessChain = 67, kInBoundsPtrAccessChain = 70,
                        kCopyObject = 83;
}  // namespace opcode

// Word 0 of an instruction holds its opcode and length, so operands count from 1. An index not yet
// in the constants marks the whole variable, which errs towards too many live members, not too
// few.
void note_read(Reads& reads, const gpu::spirv::Instruction& in, const std::map<std::uint32_t, std::uint32_t>& constants) {
    const auto whole = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < std::min(to, in.count()); ++k) reads.whole.insert(in[k]);
    };
    switch (in.op) {
        case opcode::kAccessChain:
        case opcode::kInBoundsAccessChain: {
            // Words 1 to 3 are the result type, the result id and the base; the first index is
            // word 4. A chain without an index is one more pointer to the entire base, and its
            // later uses are not followed back, so the base counts as whole.
            if (in.count() < 5) {
                whole(3, 4);
                break;
            }
            const auto index = constants.find(in[4]);
            // The first index picks the block's member, and deeper ones only move within it: a
            // chain with the constant indices 3, 2, 0 makes member 3 live.
            if (index == constants.end()) reads.whole.insert(in[3]);
            else reads.members[in[3]].insert(index->second);
            break;
        }
        // Word 4 of these two chains selects an element and not a member, so they cannot be
        // narrowed down and count as whole.
        case opcode::kPtrAccessChain:
        case opcode::kInBoundsPtrAccessChain:
        case opcode::kLoad:
        case opcode::kCopyObject: whole(3, 4); break;
        case opcode::kCopyMemory:
        case opcode::kCopyMemorySized: whole(1, 3); break;
        // The arguments start at word 4, after result type, result id and function. A callee's use
        // of a pointer is not traced, so each argument counts as whole.
        case opcode::kFunctionCall: whole(4, in.count()); break;
        default: break;
    }
}

// The bytes a type takes in a block, from the module's own layout: the
// array and matrix strides it decorates, the offsets of a struct's members.
struct Layout {
    std::map<std::uint32_t, std::uint32_t> scalar_bytes, array_stride;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> vectors, matrices, arrays;  // (part, count)
    // The tables behind structs, offsets and constants belong to the caller. All three pointers
    // must be set before bytes() runs, which follows them without a null check.
    std::map<std::uint32_t, std::vector<std::uint32_t>>* structs = nullptr;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>* offsets = nullptr;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> matrix_stride;
    const std::map<std::uint32_t, std::uint32_t>* constants = nullptr;

    // `stride`: the matrix stride of the member the type is, 0 for none.
    std::uint64_t bytes(std::uint32_t type, std::uint32_t stride, int depth = 0) const {
        constexpr std::uint64_t kFallback = 4;
        // Bounds the recursion, so that a malformed module whose types refer to themselves still
        // ends.
        if (depth > 16) return kFallback;
        if (const auto s = scalar_bytes.find(type); s != scalar_bytes.end()) return s->second;
        if (const auto v = vectors.find(type); v != vectors.end()) return bytes(v->second.first, 0, depth + 1) * v->second.second;
        // The count is the number of columns: four columns at stride 16 take 64 bytes.
        if (const auto m = matrices.find(type); m != matrices.end())
            return std::uint64_t(stride ? stride : 16) * m->second.second;
        if (const auto a = arrays.find(type); a != arrays.end()) {
            const auto length = constants->find(a->second.second);
            const auto st = array_stride.find(type);
            // A decorated stride wins over the element's own size: float[3] with stride 16 takes
            // 48 bytes, not 12. The length is an id to look up; if it is not a known constant, one
            // element is counted.
            const std::uint64_t each = st != array_stride.end() ? st->second : bytes(a->second.first, stride, depth + 1);
            return each * (length != constants->end() ? length->second : 1);
        }
        if (const auto s = structs->find(type); s != structs->end()) {
            std::uint64_t end = 0;
            for (std::uint32_t i = 0; i < s->second.size(); ++i) {
                const auto at = offsets->find({type, i});
                const auto ms = matrix_stride.find({type, i});
                // The furthest end counts, since offsets need not rise with the index. A mat4 at
                // 0, a vec4 at 64 and a float at 80 give 84, with no padding added at the tail.
                end = std::max(end, (at != offsets->end() ? at->second : 0) +
                                        bytes(s->second[i], ms != matrix_stride.end() ? ms->second : 0, depth + 1));
            }
            return end;
        }
        return kFallback;
    }
};

// A block larger than this is sized to the members the code reads.
constexpr std::uint64_t kWholeBlockLimit = 64u << 10;

}  // namespace

Block reflect_block(const gpu::ShaderCode& code, std::uint32_t binding) {
    Block block;
    const std::vector<std::uint32_t> words = gpu::spirv::module_words(code.bytes);
    const gpu::spirv::Reader reader(words);
    std::map<std::uint32_t, std::uint32_t> set_of, binding_of, pointee, var_type;
    std::map<std::uint32_t, std::vector<std::uint32_t>> struct_members;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_name;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> member_offset;
    std::map<std::uint32_t, Kind> kind_of;
    std::map<std::uint32_t, std::uint32_t> constants;  // id -> value of the 32-bit integer constants
    Reads reads;
    Layout layout;
    layout.structs = &struct_members;
    layout.offsets = &member_offset;
    layout.constants = &constants;
    // One pass is enough because SPIR-V fixes the order of a module: names and decorations, then
    // types, constants and global variables, then function bodies. The constants are therefore
    // known when note_read meets an access chain.
    for (const gpu::spirv::Instruction in : reader) {
        note_read(reads, in, constants);
        switch (in.op) {
            case gpu::spirv::op::kConstant:
                // Four words mean a value of one word; wider constants are left out.
                if (in.count() == 4) constants[in[2]] = in[3];
                break;
            case 6:  // OpMemberName
                if (in.count() >= 4) member_name[{in[1], in[2]}] = literal(in.words, 3);
                break;
            case gpu::spirv::op::kDecorate:
                if (in.count() >= 4 && in[2] == gpu::spirv::decoration::kArrayStride) layout.array_stride[in[1]] = in[3];
                if (in.count() >= 4 && in[2] == gpu::spirv::decoration::kDescriptorSet) set_of[in[1]] = in[3];
                if (in.count() >= 4 && in[2] == gpu::spirv::decoration::kBinding) binding_of[in[1]] = in[3];
                break;
            case gpu::spirv::op::kMemberDecorate:
                if (in.count() >= 5 && in[3] == gpu::spirv::decoration::kOffset) member_offset[{in[1], in[2]}] = in[4];
                if (in.count() >= 5 && in[3] == gpu::spirv::decoration::kMatrixStride)
                    layout.matrix_stride[{in[1], in[2]}] = in[4];
                break;
            case gpu::spirv::op::kTypeFloat:
                if (in.count() >= 3) kind_of[in[1]] = in[2] == 32 ? Kind::float1 : Kind::other;
                if (in.count() >= 3) layout.scalar_bytes[in[1]] = std::max<std::uint32_t>(in[2] / 8, 1);
                break;
            case gpu::spirv::op::kTypeInt:
                if (in.count() >= 4) kind_of[in[1]] = in[2] != 32 ? Kind::other : in[3] ? Kind::int1 : Kind::uint1;
                if (in.count() >= 3) layout.scalar_bytes[in[1]] = std::max<std::uint32_t>(in[2] / 8, 1);
                break;
            case 20:  // OpTypeBool
                if (in.count() >= 2) layout.scalar_bytes[in[1]] = 4;
                break;
            case gpu::spirv::op::kTypeArray:
                if (in.count() >= 4) layout.arrays[in[1]] = {in[2], in[3]};
                break;
            case gpu::spirv::op::kTypeVector:
                if (in.count() >= 4) layout.vectors[in[1]] = {in[2], in[3]};
                if (in.count() >= 4) {
                    const Kind c = kind_of.count(in[2]) ? kind_of[in[2]] : Kind::other;
                    // Relies on the component type being declared before the vector. A vec3 or an
                    // integer vector becomes other.
                    kind_of[in[1]] = c != Kind::float1 ? Kind::other : in[3] == 4 ? Kind::vec4 : in[3] == 2 ? Kind::vec2
                                                                                                        : Kind::other;
                }
                break;
            case gpu::spirv::op::kTypeMatrix:
                if (in.count() >= 4) layout.matrices[in[1]] = {in[2], in[3]};
                if (in.count() >= 4) kind_of[in[1]] = kind_of[in[2]] == Kind::vec4 && in[3] == 4 ? Kind::mat4 : Kind::other;
                break;
            case gpu::spirv::op::kTypeStruct:
                struct_members[in[1]].assign(in.words.begin() + 2, in.words.end());
                break;
            case gpu::spirv::op::kTypePointer:
                if (in.count() >= 4) pointee[in[1]] = in[3];
                break;
            case gpu::spirv::op::kVariable:
                if (in.count() >= 4 && in[3] == 2) var_type[in[2]] = in[1];  // Uniform storage
                break;
            default: break;
        }
    }
    for (const auto& [var, type] : var_type) {
        // A variable lacking either decoration is skipped, not taken as set 0 or binding 0.
        if (set_of.count(var) == 0 || set_of[var] != 0 || binding_of.count(var) == 0 || binding_of[var] != binding)
            continue;
        // 0 is not a valid SPIR-V id, so an unknown pointer type finds no struct below.
        const std::uint32_t s = pointee.count(type) ? pointee[type] : 0;
        const auto members = struct_members.find(s);
        if (members == struct_members.end()) continue;
        block.present = true;
        // The block's bytes cover every member as the module lays it out,
        // or where that is very large, the members the code reads.
        const std::uint64_t whole = layout.bytes(s, 0);
        std::uint64_t live_end = 0;
        for (std::uint32_t i = 0; i < members->second.size(); ++i) {
            Member m;
            m.offset = member_offset[{s, i}];
            m.kind = kind_of.count(members->second[i]) ? kind_of[members->second[i]] : Kind::other;
            m.live = reads.live(var, i);
            if (m.live) {
                const auto ms = layout.matrix_stride.find({s, i});
                live_end = std::max(live_end, m.offset + layout.bytes(members->second[i],
                                                                      ms != layout.matrix_stride.end() ? ms->second : 0));
            }
            const std::string& name = member_name[{s, i}];
            if (name.empty() && m.live) throw PresetError("member " + std::to_string(i) + " of a uniform block has no name");
            block.members[name.empty() ? "#" + std::to_string(i) : name] = m;
        }
        // With a limit of 65536 bytes, a block of 84 bytes reports 84, while one of 100000 whose
        // last live member ends at 256 reports 256. The larger size is kept when several variables
        // share the binding.
        block.bytes = std::uint32_t(std::max(std::uint64_t(block.bytes),
                                             std::min(whole <= kWholeBlockLimit ? whole : live_end, kWholeBlockLimit)));
    }
    return block;
}

}  // namespace qel::post::presets

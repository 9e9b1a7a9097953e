/*
 * Rewrites compiled SPIR-V so that each combined sampler becomes a separate texture and sampler at
 * the places a pass layout gives them, and can list the names of those samplers beforehand. Both
 * entry points gather names, types, decorations and global variables into one table, then judge
 * the globals by the same test, so they refuse the same kinds of resource. The rewrite walks the
 * words in order, swapping decorations, entry-point interfaces, variables and sampling
 * instructions and copying the rest. New ids come from the module's own id bound, which is written
 * back last. The result is validated before it is returned.
 */
#include "runtime/gpu/post/presets/pass_bindings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <spirv-tools/libspirv.hpp>

#include "runtime/gpu/device/shaders/spirv_reader.h"
#include "runtime/gpu/post/presets/preset_file.h"

namespace qel::post::presets {
namespace {

namespace sv = gpu::spirv;

// Opcodes and storage classes beyond those the reader names.
constexpr std::uint32_t kOpMemberName = 6, kOpEntryPoint = 15, kOpTypeImage = 25, kOpTypeSampler = 26,
                        kOpTypeSampledImage = 27, kOpFunction = 54, kOpFunctionParameter = 55, kOpLoad = 61,
                        kOpSampledImage = 86, kOpDecorationGroup = 73, kOpGroupDecorate = 74,
                        kOpGroupMemberDecorate = 75, kOpDecorateId = 332, kOpDecorateString = 5632,
                        kOpMemberDecorateString = 5633;
constexpr std::uint32_t kUniformConstant = 0, kUniform = 2, kPushConstant = 9, kStorageBuffer = 12;

// The instructions that read a sampled image as their third operand (the
// sampling, gathering and level-query instructions and OpImage).
bool reads_sampled_image(std::uint32_t op) {
    // OpImageFetch (95) is left out because it takes a plain image, not a sampled one. Opcode 100
    // is OpImage, which is how such a fetch gets its image from a combined sampler.
    return (op >= 87 && op <= 94) || op == 96 || op == 97 || op == 100 || op == 105 || (op >= 305 && op <= 312) ||
           op == 314 || op == 315;
}

// For the instructions that may pass a sampled image or a pointer to one
// on (copies, selections, calls, stores, access chains), the operand after
// their last id; 0 for every other instruction.
std::size_t passes_values_on(std::uint32_t op) {
    // The result bounds a search for removed ids, so it must stop before operands that are plain
    // numbers, which could equal an id by chance. The largest value stands for the whole
    // instruction, as the caller clips it to the word count.
    switch (op) {
        case 57:   // OpFunctionCall
        case 65:   // OpAccessChain
        case 66:   // OpInBoundsAccessChain
        case 80:   // OpCompositeConstruct
        case 83:   // OpCopyObject
        case 169:  // OpSelect
        case 245:  // OpPhi
        case 254:  // OpReturnValue
            return ~std::size_t(0);
        case 62: return 3;  // OpStore: pointer, object, then its memory operands
        default: return 0;
    }
}

bool annotation(std::uint32_t op) {
    return op == sv::op::kDecorate || op == sv::op::kMemberDecorate || op == kOpDecorationGroup ||
           op == kOpGroupDecorate || op == kOpGroupMemberDecorate || op == kOpDecorateId || op == kOpDecorateString ||
           op == kOpMemberDecorateString;
}

// A type, constant or global variable: where the annotations have ended.
bool declaration(std::uint32_t op) { return (op >= 19 && op <= 39) || (op >= 41 && op <= 52) || op == sv::op::kVariable; }

// SPIR-V packs four characters a word, lowest byte first: 0x6E69616D is "main", and the zero that
// ends it then sits in the next word. Text without a zero ends with the words.
std::string literal(std::span<const std::uint32_t> words, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) {
            const char c = char((words[i] >> (8 * b)) & 0xFF);
            if (c == '\0') return s;
            s += c;
        }
    return s;
}

// The words a literal string takes from `from` on.
std::size_t literal_words(std::span<const std::uint32_t> words, std::size_t from) {
    // The word holding the first zero byte is the last of the string. "main" fills one word and
    // needs a second for its zero, so the answer is 2.
    for (std::size_t i = from; i < words.size(); ++i)
        if ((words[i] & 0xFF000000u) == 0 || (words[i] & 0xFF0000u) == 0 || (words[i] & 0xFF00u) == 0 ||
            (words[i] & 0xFFu) == 0)
            return i - from + 1;
    return words.size() - from;
}

struct Variable {
    std::uint32_t type = 0, storage = 0;
};

// What the readers need of a module: names, pointers, the global variables
// and their set and binding.
struct Module {
    std::vector<std::uint32_t> words;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers;  // id -> (storage, pointee)
    std::map<std::uint32_t, std::uint32_t> opcode_of;                             // type id -> its opcode
    std::map<std::uint32_t, std::uint32_t> sampled_image_of;                      // sampled-image type -> image type
    std::map<std::uint32_t, Variable> globals;
    // Declaration order, which the map, sorted by id, does not keep.
    std::vector<std::uint32_t> global_order;
    std::map<std::uint32_t, std::uint32_t> set_of, binding_of;
    // 0 while the module declares no sampler type; 0 is never a valid SPIR-V id.
    std::uint32_t sampler_type = 0;
};

Module read_module(const gpu::ShaderCode& code) {
    Module m;
    m.words = sv::module_words(code.bytes);
    const sv::Reader reader(m.words);
    if (!reader.whole()) throw PresetError("the compiled code is damaged");
    bool in_functions = false;
    for (const sv::Instruction in : reader) {
        if (in.op == kOpFunction) in_functions = true;
        // SPIR-V puts names, decorations, types and global variables before the first function, so
        // variables local to a function never enter the table.
        if (in_functions) continue;
        if (in.op == sv::op::kName && in.count() >= 3) m.names[in[1]] = literal(in.words, 2);
        if (in.op == sv::op::kDecorate && in.count() >= 4 && in[2] == sv::decoration::kDescriptorSet) m.set_of[in[1]] = in[3];
        if (in.op == sv::op::kDecorate && in.count() >= 4 && in[2] == sv::decoration::kBinding) m.binding_of[in[1]] = in[3];
        if (in.op >= 19 && in.op <= 39 && in.count() >= 2) m.opcode_of[in[1]] = in.op;
        if (in.op == kOpTypeSampledImage && in.count() >= 3) m.sampled_image_of[in[1]] = in[2];
        if (in.op == kOpTypeSampler) m.sampler_type = in[1];
        if (in.op == sv::op::kTypePointer && in.count() >= 4) m.pointers[in[1]] = {in[2], in[3]};
        if (in.op == sv::op::kVariable && in.count() >= 4) {
            m.globals[in[2]] = {in[1], in[3]};
            m.global_order.push_back(in[2]);
        }
    }
    return m;
}

std::string name_of(const Module& m, std::uint32_t id) {
    const auto it = m.names.find(id);
    return it == m.names.end() || it->second.empty() ? "resource %" + std::to_string(id) : it->second;
}

// Whether global `id` is a combined sampler; throws for any other
// resource the passes do not bind, and for a block off b0 and b1.
bool combined_sampler(const Module& m, std::uint32_t id) {
    const Variable& v = m.globals.at(id);
    const auto pointer = m.pointers.find(v.type);
    // A missing pointer or type becomes 0, which matches no opcode tested below, so an unknown
    // uniform constant is refused rather than taken for a sampler.
    const std::uint32_t pointee = pointer == m.pointers.end() ? 0 : pointer->second.second;
    const auto kind = m.opcode_of.find(pointee);
    const std::uint32_t op = kind == m.opcode_of.end() ? 0 : kind->second;
    switch (v.storage) {
        case kUniformConstant:
            if (op == kOpTypeSampledImage) return true;
            if (op == sv::op::kTypeArray || op == sv::op::kTypeRuntimeArray)
                throw PresetError("the shader declares " + name_of(m, id) +
                                  " as an array of samplers, which this runtime does not bind");
            throw PresetError("the shader declares " + name_of(m, id) +
                              ", a resource this runtime does not bind (it binds combined samplers and the two "
                              "uniform blocks)");
        case kUniform: {
            // A block counts as placed only when both decorations exist, the set is the constant
            // set and the binding is 0 or 1.
            const auto set = m.set_of.find(id), binding = m.binding_of.find(id);
            const bool placed = set != m.set_of.end() && set->second == gpu::kConstantSet &&
                                binding != m.binding_of.end() && binding->second <= 1;
            if (!placed)
                throw PresetError("the shader declares the uniform block " + name_of(m, id) +
                                  " where this runtime cannot place it (one global block and one push block)");
            return false;
        }
        case kPushConstant:
            throw PresetError("the shader's push block " + name_of(m, id) + " could not be placed");
        case kStorageBuffer:
            throw PresetError("the shader declares the storage block " + name_of(m, id) +
                              ", which this runtime does not bind");
        default: return false;
    }
}

const gpu::RegisterBinding& register_in(const std::vector<gpu::RegisterBinding>& layout, char c, std::uint32_t reg) {
    for (const gpu::RegisterBinding& b : layout)
        if (b.register_class == c && b.reg == reg) return b;
    throw PresetError(std::string("the pass's layout has no register ") + c + std::to_string(reg));
}

// The code handed to the device is valid SPIR-V for Vulkan, or refused here
// (a driver may end the program over a module it cannot take).
gpu::ShaderCode checked(gpu::ShaderCode code) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string said;
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        if (said.empty() && message) said = message;
    });
    const std::vector<std::uint32_t> words = sv::module_words(code.bytes);
    if (!tools.Validate(words)) throw PresetError("the placed code is not valid SPIR-V: " + said);
    return code;
}

}  // namespace

// Names come out in declaration order, and an unnamed sampler is refused because place_samplers
// finds registers by name.
std::vector<std::string> stage_samplers(const gpu::ShaderCode& code) {
    const Module m = read_module(code);
    std::vector<std::string> out;
    for (const std::uint32_t id : m.global_order)
        if (combined_sampler(m, id)) {
            const auto it = m.names.find(id);
            if (it == m.names.end() || it->second.empty()) throw PresetError("the shader reads a sampler without a name");
            out.push_back(it->second);
        }
    return out;
}

gpu::ShaderCode place_samplers(const gpu::ShaderCode& code, const std::vector<std::string>& registers,
                               const std::vector<gpu::RegisterBinding>& layout) {
    const Module m = read_module(code);
    // Word 3 of the header is the id bound, which lies above every id in use, so new ids are taken
    // from there upwards. With bound 100, no sampler type and one sampler: type 100, its pointer
    // 101, image pointer 102, texture 103, sampler 104, and the next free id is 105.
    std::uint32_t bound = m.words[3];
    // Each combined sampler's texture and sampler variables.
    struct Split {
        std::uint32_t image_type, image_pointer, texture, sampler;
        std::uint32_t reg;
    };
    std::map<std::uint32_t, Split> splits;
    std::map<std::uint32_t, std::uint32_t> image_pointers;  // image type -> its new pointer type
    // An existing sampler type has to be used again, since SPIR-V forbids declaring the same
    // non-aggregate type twice.
    const bool new_sampler_type = m.sampler_type == 0;
    const std::uint32_t sampler_type = new_sampler_type ? bound++ : m.sampler_type;
    const std::uint32_t sampler_pointer = bound++;
    for (const std::uint32_t id : m.global_order) {
        if (!combined_sampler(m, id)) continue;
        const std::string name = name_of(m, id);
        const auto at = std::find(registers.begin(), registers.end(), name);
        if (at == registers.end()) throw PresetError("the shader reads " + name + ", which has no register");
        // Goes from the variable to its pointer type, to the sampled-image type, to the image type
        // inside it.
        const std::uint32_t image = m.sampled_image_of.at(m.pointers.at(m.globals.at(id).type).second);
        // Samplers with the same image type share one new pointer type.
        auto [pointer, added] = image_pointers.try_emplace(image, 0);
        if (added) pointer->second = bound++;
        // The register number is the name's place in the list: the second name, index 1, gets t1
        // and s1.
        splits[id] = {image, pointer->second, bound, bound + 1, std::uint32_t(at - registers.begin())};
        bound += 2;
    }
    if (splits.empty()) return checked(code);

    std::set<std::uint32_t> removed;  // the combined variables and the loads of them
    for (const auto& [id, s] : splits) removed.insert(id);
    std::map<std::uint32_t, std::uint32_t> loads;  // a removed load -> its variable
    const sv::Reader reader(m.words);
    // The loads are gathered in a pass of their own because names and decorations that refer to
    // them come earlier in the module than the loads themselves.
    for (const sv::Instruction in : reader)
        if (in.op == kOpLoad && in.count() >= 4 && splits.count(in[3])) {
            loads[in[2]] = in[3];
            removed.insert(in[2]);
        }
    std::vector<std::uint32_t> out(m.words.begin(), m.words.begin() + sv::kHeaderWords);
    const auto emit = [&](std::initializer_list<std::uint32_t> operands, std::uint32_t op) {
        // The first word of an instruction holds its length in words, itself included, above its
        // opcode: a load with three operands gives 4 << 16 | 61, or 0x0004003D.
        out.push_back(std::uint32_t(operands.size() + 1) << 16 | op);
        out.insert(out.end(), operands);
    };
    bool decorated = false, sampler_declared = false, in_functions = false;
    std::set<std::uint32_t> pointers_declared;
    for (const sv::Instruction in : reader) {
        // Runs once, at the first annotation or, failing that, the first declaration. That is
        // after the names and before the types, where SPIR-V wants decorations; they may refer to
        // variables declared later.
        if (!decorated && (annotation(in.op) || declaration(in.op))) {
            for (const auto& [id, s] : splits) {
                const gpu::RegisterBinding& t = register_in(layout, 't', s.reg);
                const gpu::RegisterBinding& k = register_in(layout, 's', s.reg);
                emit({s.texture, sv::decoration::kDescriptorSet, t.set}, sv::op::kDecorate);
                emit({s.texture, sv::decoration::kBinding, t.binding}, sv::op::kDecorate);
                emit({s.sampler, sv::decoration::kDescriptorSet, k.set}, sv::op::kDecorate);
                emit({s.sampler, sv::decoration::kBinding, k.binding}, sv::op::kDecorate);
            }
            decorated = true;
        }
        if (in.op == kOpFunction) in_functions = true;
        const bool names_target = in.op == sv::op::kName || in.op == kOpMemberName || annotation(in.op);
        // A name or decoration left behind would refer to an id that no longer exists.
        if (names_target && in.count() >= 2 && removed.count(in[1])) continue;
        if (in.op == kOpEntryPoint) {
            // The name starts at word 3 and its length varies, so the interface list begins after
            // it: for "main", two words long, at word 5.
            const std::size_t first = 3 + literal_words(in.words, 3);
            std::vector<std::uint32_t> e(in.words.begin() + 1, in.words.begin() + std::ptrdiff_t(first));
            for (std::size_t k = first; k < in.count(); ++k) {
                // A combined variable in the interface is replaced by its texture and its sampler;
                // other ids stay in order.
                const auto s = splits.find(in[k]);
                if (s == splits.end()) e.push_back(in[k]);
                else e.insert(e.end(), {s->second.texture, s->second.sampler});
            }
            out.push_back(std::uint32_t(e.size() + 1) << 16 | kOpEntryPoint);
            out.insert(out.end(), e.begin(), e.end());
            continue;
        }
        if (!in_functions && in.op == sv::op::kVariable && in.count() >= 4 && splits.count(in[2])) {
            const Split& s = splits.at(in[2]);
            // Types must be declared before they are used, so the sampler type and its pointer go
            // in just ahead of the first split variable, once.
            if (!sampler_declared) {
                if (new_sampler_type) emit({sampler_type}, kOpTypeSampler);
                emit({sampler_pointer, kUniformConstant, sampler_type}, sv::op::kTypePointer);
                sampler_declared = true;
            }
            if (pointers_declared.insert(s.image_pointer).second)
                emit({s.image_pointer, kUniformConstant, s.image_type}, sv::op::kTypePointer);
            emit({s.image_pointer, s.texture, kUniformConstant}, sv::op::kVariable);
            emit({sampler_pointer, s.sampler, kUniformConstant}, sv::op::kVariable);
            continue;
        }
        if (!in_functions) {
            out.insert(out.end(), in.words.begin(), in.words.end());
            continue;
        }
        // The load is dropped; its value is rebuilt at each place that samples from it.
        if (in.op == kOpLoad && in.count() >= 4 && splits.count(in[3])) continue;
        if (in.op == kOpFunctionParameter && in.count() >= 3 && m.sampled_image_of.count(in[1]))
            throw PresetError("a function of the shader that takes a sampler was not inlined by the compiler");
        std::vector<std::uint32_t> words(in.words.begin(), in.words.end());
        const std::size_t sampled = reads_sampled_image(in.op) && in.count() >= 4 ? 3 : 0;
        if (sampled && loads.count(words[3])) {
            const Split& s = splits.at(loads.at(words[3]));
            // Two loads and an OpSampledImage are written directly before each use, because SPIR-V
            // wants that result consumed in the block that makes it. With %9 a dropped load and
            // %10 sampling from it, %10 keeps its id and only its word 3 changes, from %9 to the
            // new pair.
            const std::uint32_t texture = bound++, sampler = bound++, pair = bound++;
            const std::uint32_t sampled_type = m.globals.at(loads.at(words[3])).type;
            emit({s.image_type, texture, s.texture}, kOpLoad);
            emit({sampler_type, sampler, s.sampler}, kOpLoad);
            emit({m.pointers.at(sampled_type).second, pair, texture, sampler}, kOpSampledImage);
            words[3] = pair;
        }
        // An instruction that passes a removed value on cannot be kept.
        const std::size_t ids_end = std::min(passes_values_on(in.op), words.size());
        // Starts behind the opcode word. For opcodes passes_values_on does not list, the end is 0
        // and nothing is tested.
        for (std::size_t k = 1; k < ids_end; ++k)
            if (removed.count(words[k]))
                throw PresetError("the shader uses a sampler in a way this runtime cannot bind (opcode " +
                                  std::to_string(in.op) + ")");
        out.insert(out.end(), words.begin(), words.end());
    }
    // Written last, since the function bodies have gone on taking ids.
    out[3] = bound;
    gpu::ShaderCode placed{code.entry, code.profile, {}};
    placed.bytes.resize(out.size() * 4);
    std::memcpy(placed.bytes.data(), out.data(), placed.bytes.size());
    return checked(std::move(placed));
}

}  // namespace qel::post::presets

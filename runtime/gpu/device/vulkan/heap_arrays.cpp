// Descriptor arrays on Vulkan: the feature checks and the SPIR-V reading
// and changes of heap_arrays.h.
#include "runtime/gpu/device/vulkan/heap_arrays.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace qel::gpu::vulkan {

namespace {

// Compared as a host-order word, so a module stored in the other byte order counts as unreadable.
constexpr std::uint32_t kMagic = 0x07230203u;
constexpr std::uint32_t kOpExtension = 10;
constexpr std::uint32_t kOpCapability = 17;
constexpr std::uint32_t kOpTypeImage = 25;
constexpr std::uint32_t kOpTypeSampledImage = 27;
constexpr std::uint32_t kOpTypeArray = 28;
constexpr std::uint32_t kOpTypeRuntimeArray = 29;
constexpr std::uint32_t kOpTypeStruct = 30;
constexpr std::uint32_t kOpTypePointer = 32;
constexpr std::uint32_t kOpConstant = 43;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kOpLoad = 61;
constexpr std::uint32_t kOpAccessChain = 65;
constexpr std::uint32_t kOpInBoundsAccessChain = 66;
constexpr std::uint32_t kOpPtrAccessChain = 67;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpCopyObject = 83;
constexpr std::uint32_t kOpSampledImage = 86;
constexpr std::uint32_t kOpImage = 100;
constexpr std::uint32_t kDecorationBinding = 33;
constexpr std::uint32_t kDecorationDescriptorSet = 34;
constexpr std::uint32_t kDecorationNonUniform = 5300;
constexpr std::uint32_t kCapabilityShaderNonUniform = 5301;
constexpr std::uint32_t kCapabilityRuntimeDescriptorArray = 5302;
constexpr std::uint32_t kCapabilitySampledImageArrayNonUniformIndexing = 5307;
constexpr std::uint32_t kCapabilityStorageImageArrayNonUniformIndexing = 5308;
constexpr std::uint32_t kCapabilityStorageBufferArrayNonUniformIndexing = 5309;
constexpr const char kExtension[] = "SPV_EXT_descriptor_indexing";

// All three instructions keep their result id in word 2 and their base in word 3, which lets the
// passes below treat them alike.
bool is_chain(std::uint32_t op) {
    return op == kOpAccessChain || op == kOpInBoundsAccessChain || op == kOpPtrAccessChain;
}

// What a module says of its arrays of descriptors.
struct Module {
    struct Array {
        std::uint32_t type = 0;  // the array type
        // 0 for a runtime array, and also when the length is not given by an OpConstant, such as a
        // specialization constant.
        std::uint32_t length = 0;
        ArrayKind kind = ArrayKind::sampled_image;
    };
    std::map<std::uint32_t, Array> variables;  // array variables by id
    // Signed and wider than a SPIR-V word, so that -1 can mark a set or binding that no decoration
    // has given.
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> where;  // id: set, binding
    std::set<std::uint32_t> dynamic;  // array variables reached through a non-constant index
    // Becomes true only after the walk has reached the end of the module; until then the other
    // members may be partly filled.
    bool readable = false;
};

// Reads the module in one pass through `word`, so that byte and word buffers share the code. This
// relies on SPIR-V's layout, in which types and constants come before the variables that use them.
// Access chains are collected and judged after the walk.
template <class Word>
Module read_module(std::size_t n, const Word& word) {
    Module m;
    if (n < 5 || word(0) != kMagic) return m;
    std::map<std::uint32_t, std::uint32_t> image_sampled, constants, pointee;
    std::set<std::uint32_t> structs, sampled_images;
    struct ArrayType {
        std::uint32_t element = 0, length_id = 0;
        bool runtime = false;
    };
    std::map<std::uint32_t, ArrayType> arrays;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chains;  // base, index
    for (std::size_t i = 5; i < n;) {
        // The first word of an instruction has its length in words in the upper half and its
        // opcode in the lower: 0x00040047 is an OpDecorate (71) of four words.
        const std::uint32_t count = word(i) >> 16, op = word(i) & 0xffff;
        // A length of 0 would keep the loop in place for ever, and one past the end would read
        // outside the module.
        if (count == 0 || i + count > n) return m;
        // Word 7 is the Sampled operand, in which 2 means an image used without a sampler, that
        // is, a storage image.
        if (op == kOpTypeImage && count >= 8) image_sampled[word(i + 1)] = word(i + 7);
        if (op == kOpTypeSampledImage && count >= 3) sampled_images.insert(word(i + 1));
        if (op == kOpTypeStruct && count >= 2) structs.insert(word(i + 1));
        if (op == kOpTypeArray && count >= 4) arrays[word(i + 1)] = {word(i + 2), word(i + 3), false};
        if (op == kOpTypeRuntimeArray && count >= 3) arrays[word(i + 1)] = {word(i + 2), 0, true};
        if (op == kOpConstant && count >= 4) constants[word(i + 2)] = word(i + 3);
        if (op == kOpTypePointer && count >= 4) pointee[word(i + 1)] = word(i + 3);
        if (op == kOpDecorate && count >= 4) {
            // Set and binding arrive in separate decorations, in either order. try_emplace creates
            // the pair at the first and leaves it alone at the second.
            auto& w = m.where.try_emplace(word(i + 1), -1, -1).first->second;
            if (word(i + 2) == kDecorationDescriptorSet) w.first = word(i + 3);
            if (word(i + 2) == kDecorationBinding) w.second = word(i + 3);
        }
        if (op == kOpVariable && count >= 4) {
            const auto p = pointee.find(word(i + 1));
            // A variable's type is a pointer, so the array is found one step further on. Variables
            // that point to anything but an array are passed over.
            const auto a = p == pointee.end() ? arrays.end() : arrays.find(p->second);
            if (a != arrays.end()) {
                const std::uint32_t e = a->second.element;
                Module::Array v{a->first, 0, ArrayKind::sampled_image};
                // The element type alone decides the kind. Arrays of other elements, such as plain
                // numbers or separate samplers, are not recorded.
                bool descriptor = true;
                if (const auto im = image_sampled.find(e); im != image_sampled.end())
                    v.kind = im->second == 2 ? ArrayKind::storage_image : ArrayKind::sampled_image;
                else if (sampled_images.count(e))
                    v.kind = ArrayKind::sampled_image;
                else if (structs.count(e))
                    v.kind = ArrayKind::storage_buffer;
                else
                    descriptor = false;
                if (!a->second.runtime) {
                    const auto c = constants.find(a->second.length_id);
                    v.length = c == constants.end() ? 0 : c->second;
                }
                if (descriptor) m.variables[word(i + 2)] = v;
            }
        }
        // Word 4 is the first index, the one that picks the array element; later indices go into
        // the element and do not matter here. A chain without an index has only four words.
        if (is_chain(op) && count >= 5) chains.push_back({word(i + 3), word(i + 4)});
        i += count;
    }
    // Any index that no OpConstant defines makes the array dynamic, a specialization constant too.
    // One such chain is enough, whatever the others use.
    for (const auto& [base, index] : chains)
        if (m.variables.count(base) && !constants.count(index)) m.dynamic.insert(base);
    m.readable = true;
    return m;
}

// SPIR-V strings end in a zero byte and are padded with zeros to whole words. kExtension has 27
// characters, so 28 bytes and seven words.
void append_string(std::vector<std::uint32_t>& out, const char* text) {
    const std::size_t bytes = std::strlen(text) + 1;
    std::vector<std::uint32_t> words((bytes + 3) / 4, 0);
    std::memcpy(words.data(), text, bytes);
    out.insert(out.end(), words.begin(), words.end());
}

}  // namespace

bool indexes_non_uniformly(const DescriptorIndexingOffer& o) {
    return o.sampled_non_uniform && o.storage_image_non_uniform && o.storage_buffer_non_uniform;
}

// Must ask for the same features as the unbounded branch of array_refusal, or the two would
// disagree about an adapter.
bool indexes_heap(const DescriptorIndexingOffer& o) {
    return o.runtime_array && o.partially_bound && o.variable_count && indexes_non_uniformly(o);
}

const char* array_kind_name(ArrayKind kind) {
    switch (kind) {
    case ArrayKind::sampled_image: return "textures";
    case ArrayKind::storage_image: return "unordered-access textures";
    case ArrayKind::storage_buffer: return "buffers";
    }
    return "?";
}

// Collects all that is missing before it builds the text, so one message names every feature.
std::string array_refusal(const DescriptorIndexingOffer& o, ArrayKind kind, bool unbounded, bool dynamic) {
    std::vector<const char*> missing;
    // Non-uniform indexing is asked for all three kinds, not just for `kind`, as indexes_heap
    // does.
    if (unbounded) {
        if (!o.runtime_array) missing.push_back("runtimeDescriptorArray");
        if (!o.partially_bound) missing.push_back("descriptorBindingPartiallyBound");
        if (!o.variable_count) missing.push_back("descriptorBindingVariableDescriptorCount");
        if (!o.sampled_non_uniform) missing.push_back("shaderSampledImageArrayNonUniformIndexing");
        if (!o.storage_image_non_uniform) missing.push_back("shaderStorageImageArrayNonUniformIndexing");
        if (!o.storage_buffer_non_uniform) missing.push_back("shaderStorageBufferArrayNonUniformIndexing");
    }
    // Here only the feature of the array's own kind counts. An array that is both unbounded and
    // dynamic has to pass both blocks.
    if (dynamic) {
        const bool offered = kind == ArrayKind::sampled_image   ? o.sampled_dynamic
                             : kind == ArrayKind::storage_image ? o.storage_image_dynamic
                                                                : o.storage_buffer_dynamic;
        if (!offered)
            missing.push_back(kind == ArrayKind::sampled_image   ? "shaderSampledImageArrayDynamicIndexing"
                              : kind == ArrayKind::storage_image ? "shaderStorageImageArrayDynamicIndexing"
                                                                 : "shaderStorageBufferArrayDynamicIndexing");
    }
    if (missing.empty()) return {};
    std::string text = std::string(unbounded ? "an unbounded array of " : "an array of ") + array_kind_name(kind) +
                       (dynamic ? " indexed at run time" : "") + " needs ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + std::string(missing[i]);
    return text + ", which the device does not offer";
}

std::vector<SpirvArray> spirv_arrays(const std::vector<std::uint8_t>& bytes) {
    // Bytes after the last whole word are ignored.
    const std::size_t n = bytes.size() / 4;
    const auto word = [&](std::size_t i) {
        std::uint32_t w;
        // Copied rather than cast, since a byte vector promises no alignment for 32-bit reads.
        std::memcpy(&w, bytes.data() + 4 * i, 4);
        return w;
    };
    const Module m = read_module(n, word);
    std::vector<SpirvArray> out;
    for (const auto& [id, a] : m.variables) {
        const auto w = m.where.find(id);
        // An array without both a set and a binding cannot be matched to a root signature's table,
        // so it is not reported. The result follows the order of variable ids, not of bindings.
        if (w == m.where.end() || w->second.first < 0 || w->second.second < 0) continue;
        out.push_back({std::uint32_t(w->second.first), std::uint32_t(w->second.second), a.length, a.kind,
                       m.dynamic.count(id) != 0});
    }
    return out;
}

// Works in two passes: read_module finds the arrays, then the loop copies the module instruction
// by instruction, swapping array types and noting reached values. New instructions are inserted
// last. Every early return hands back the words as they came.
std::vector<std::uint32_t> bind_heap_arrays(std::vector<std::uint32_t> words,
                                            const std::vector<std::pair<std::uint32_t, std::uint32_t>>& unbounded,
                                            bool non_uniform) {
    const Module m = read_module(words.size(), [&](std::size_t i) { return words[i]; });
    if (!m.readable || m.variables.empty()) return words;
    std::set<std::uint32_t> runtime_types;
    std::set<ArrayKind> kinds;
    for (const auto& [id, a] : m.variables) {
        // Kinds are gathered from all array variables, bounded ones too, because with
        // `non_uniform` the elements of all of them are decorated and each kind needs its
        // capability.
        kinds.insert(a.kind);
        const auto w = m.where.find(id);
        if (w == m.where.end()) continue;
        const std::pair<std::uint32_t, std::uint32_t> at{std::uint32_t(w->second.first), std::uint32_t(w->second.second)};
        if (w->second.first >= 0 && w->second.second >= 0 &&
            std::find(unbounded.begin(), unbounded.end(), at) != unbounded.end())
            runtime_types.insert(a.type);
    }
    // With no type to change and no elements to mark, the module can stay as it is.
    if (runtime_types.empty() && !non_uniform) return words;

    // Values reached through an array element, in the order they are made.
    std::set<std::uint32_t> reached;
    // The five header words stay as they are, the id bound included, since no new id is made.
    std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
    // Positions in `out`. 0 means not found, which is unambiguous because the header puts every
    // instruction at 5 or later.
    std::size_t last_capability = 0, first_decoration = 0;
    bool has_extension = false;
    // The lengths need no check here: read_module has walked the same words and found them to fit.
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (op == kOpCapability) last_capability = out.size() + count;
        if (op == kOpDecorate && first_decoration == 0) first_decoration = out.size();
        // Comparing sizeof kExtension characters includes the ending zero, so a longer name with
        // the same beginning does not match.
        if (op == kOpExtension && count >= 2 &&
            std::strncmp(reinterpret_cast<const char*>(&words[i + 1]), kExtension, sizeof kExtension) == 0)
            has_extension = true;
        if (count >= 4) {
            const std::uint32_t from = words[i + 3];
            // Follows values onward from an array variable. If %20 is a chain into the array, %21
            // a load of %20 and %22 an OpSampledImage of %21, all three are reached. One pass is
            // enough because SPIR-V places these definitions before their uses. Each listed opcode
            // has its source in word 3.
            const bool derived = (is_chain(op) && (m.variables.count(from) || reached.count(from))) ||
                                 ((op == kOpLoad || op == kOpSampledImage || op == kOpImage || op == kOpCopyObject) &&
                                  reached.count(from));
            if (derived) reached.insert(words[i + 2]);
        }
        if (op == kOpTypeArray && count >= 4 && runtime_types.count(words[i + 1])) {
            // Drops the length operand, so four words become three. The result id stays, and the
            // pointer types and variables that name it need no change. Every variable of this type
            // becomes a runtime array with it.
            out.insert(out.end(), {3u << 16 | kOpTypeRuntimeArray, words[i + 1], words[i + 2]});
        } else {
            out.insert(out.end(), words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + count));
        }
        i += count;
    }
    // Without a capability or a decoration there is no known place to insert at, so the module
    // goes back unchanged.
    if (first_decoration == 0 || last_capability == 0) return words;
    std::vector<std::uint32_t> decorations;
    if (non_uniform)
        for (std::uint32_t id : reached) decorations.insert(decorations.end(), {3u << 16 | kOpDecorate, id, kDecorationNonUniform});
    std::vector<std::uint32_t> head;
    auto capability = [&](std::uint32_t c) { head.insert(head.end(), {2u << 16 | kOpCapability, c}); };
    // Declared only when an array type was really changed; marking elements non-uniform does not
    // need it.
    if (!runtime_types.empty()) capability(kCapabilityRuntimeDescriptorArray);
    if (non_uniform) {
        capability(kCapabilityShaderNonUniform);
        if (kinds.count(ArrayKind::sampled_image)) capability(kCapabilitySampledImageArrayNonUniformIndexing);
        if (kinds.count(ArrayKind::storage_image)) capability(kCapabilityStorageImageArrayNonUniformIndexing);
        if (kinds.count(ArrayKind::storage_buffer)) capability(kCapabilityStorageBufferArrayNonUniformIndexing);
    }
    // The extension goes behind the new capabilities in `head`, since SPIR-V wants all
    // capabilities before the first extension. A module that already names it gets no second one.
    if (!has_extension) {
        const std::size_t at = head.size();
        // Holds the place of the instruction's first word until its length is known. With the
        // seven words of the name the length is 8, and the word becomes 0x0008000A.
        head.push_back(0);
        append_string(head, kExtension);
        head[at] = std::uint32_t(head.size() - at) << 16 | kOpExtension;
    }
    // Decorations lie after the capabilities: they go in first.
    out.insert(out.begin() + std::ptrdiff_t(first_decoration), decorations.begin(), decorations.end());
    out.insert(out.begin() + std::ptrdiff_t(last_capability), head.begin(), head.end());
    return out;
}

}  // namespace qel::gpu::vulkan

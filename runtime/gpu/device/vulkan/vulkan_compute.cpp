// Vulkan GPU device: compute pipelines, the views of shader-resource heaps
// (unordered access, raw, structured and null), dispatches and the barriers
// between unordered accesses. Acceleration structures are built in
// vulkan_builds.cpp.
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/shaders/spirv_reader.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu::vulkan {

namespace {

// Numbers of the SPIR-V specification, compared with the raw words of a module: opcodes are the
// low 16 bits of an instruction's first word, the other values are whole operand words.
constexpr std::uint32_t kOpCapability = 17;
constexpr std::uint32_t kOpTypeImage = 25;
constexpr std::uint32_t kCapabilityReadWithoutFormat = 55;
constexpr std::uint32_t kCapabilityWriteWithoutFormat = 56;
constexpr std::uint32_t kDimSubpassData = 6;
// The Sampled operand of an image type: 2 marks an image used without a sampler, that is, a
// storage image.
constexpr std::uint32_t kSampledStorage = 2;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpTypePointer = 32;
constexpr std::uint32_t kOpTypeForwardPointer = 39;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kDecorationBlock = 2;
constexpr std::uint32_t kDecorationBufferBlock = 3;
constexpr std::uint32_t kDecorationNonWritable = 24;
constexpr std::uint32_t kStorageUniform = 2;
constexpr std::uint32_t kStorageBuffer = 12;
// The version word holds the major number in bits 16 to 23 and the minor in bits 8 to 15, so
// versions can be compared as plain integers.
constexpr std::uint32_t kVersion1_4 = 0x00010400;

constexpr std::uint32_t kDecorationBinding = 33;
constexpr std::uint32_t kDecorationDescriptorSet = 34;

// Turns every uniform block of a module into a read-only storage block:
// from SPIR-V 1.4 on by the storage class, before it by the decoration.
void constants_to_storage(std::vector<std::uint32_t>& words) {
    // A module starts with five header words; word 1 is the version and word 3 the bound that ids
    // stay below. pointee therefore has one flag per id, set for types that a uniform pointer
    // points to.
    const bool by_class = words[1] >= kVersion1_4;
    std::vector<std::uint32_t> pointee(words[3], 0), variables;
    std::size_t first_decoration = 0;
    for (std::size_t i = 5; i < words.size();) {
        // An instruction's first word holds its length in words above its opcode: 0x00040020 is a
        // four-word instruction with opcode 32, OpTypePointer.
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        // A length of 0 would keep the loop on the spot, and one past the end would read outside
        // the vector.
        if (count == 0 || i + count > words.size()) return;
        if (op == kOpDecorate && first_decoration == 0) first_decoration = i;
        // The words after the first are the result id, the storage class and the pointee type. The
        // pointer type and the variable must change class together, as SPIR-V wants them equal.
        if (op == kOpTypePointer && count >= 4 && words[i + 2] == kStorageUniform) {
            if (words[i + 3] < pointee.size()) pointee[words[i + 3]] = 1;
            if (by_class) words[i + 2] = kStorageBuffer;
        }
        if (op == kOpTypeForwardPointer && count >= 3 && words[i + 2] == kStorageUniform && by_class)
            words[i + 2] = kStorageBuffer;
        // A variable's words are its pointer type, its own id and its storage class, so the id to
        // be marked later is at i + 2.
        if (op == kOpVariable && count >= 4 && words[i + 3] == kStorageUniform) {
            variables.push_back(words[i + 2]);
            if (by_class) words[i + 3] = kStorageBuffer;
        }
        i += count;
    }
    // Instructions start at word 5, so 0 can stand for no decoration found.
    if (variables.empty() || first_decoration == 0) return;
    // In the older form the storage class stays Uniform and the structure's decoration tells the
    // two kinds of block apart: Block is a uniform block, BufferBlock a storage block. Only
    // structures flagged in pointee are changed.
    if (!by_class)
        for (std::size_t i = 5; i < words.size(); i += words[i] >> 16)
            if ((words[i] & 0xffff) == kOpDecorate && (words[i] >> 16) >= 3 && words[i + 2] == kDecorationBlock &&
                words[i + 1] < pointee.size() && pointee[words[i + 1]])
                words[i + 2] = kDecorationBufferBlock;
    // Storage buffers that shaders of the vertex and pixel stages may not
    // write are marked so.
    std::vector<std::uint32_t> marks;
    // Each mark is three words: the length and opcode, the variable's id and NonWritable.
    for (std::uint32_t v : variables) marks.insert(marks.end(), {3u << 16 | kOpDecorate, v, kDecorationNonWritable});
    // Placed before the first decoration, the marks land in the module's section for decorations,
    // where SPIR-V requires them. This comes last because it shifts the words behind it.
    words.insert(words.begin() + std::ptrdiff_t(first_decoration), marks.begin(), marks.end());
}

// Storage images of one element type that differed only in their format
// are one type once the format is unknown; SPIR-V allows no two image types
// with the same operands, so every later one is dropped and its uses name
// the first. Image types are used as the type of other types (arrays,
// pointers, sampled images, structures, functions), by OpName and
// OpDecorate, and as the result type of the instructions that yield images.
void merge_image_types(std::vector<std::uint32_t>& words) {
    // The caller has already walked the module to its end, so the lengths met here are nonzero and
    // in range. The first pass copies the module without the repeated types, the second renames
    // their uses.
    std::map<std::vector<std::uint32_t>, std::uint32_t> first;  // operands -> id
    std::map<std::uint32_t, std::uint32_t> same;               // dropped id -> kept id
    // The header is kept as it is: the bound remains an upper limit even when some ids below it
    // are no longer used.
    std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (op == kOpTypeImage) {
            const std::vector<std::uint32_t> operands(words.begin() + std::ptrdiff_t(i + 2),
                                                      words.begin() + std::ptrdiff_t(i + count));
            // The key leaves out the result id, which differs between equal types. If types 10 and
            // 14 have the same operands, 10 is kept, 14 is not copied, and same maps 14 to 10.
            const auto [at, added] = first.try_emplace(operands, words[i + 1]);
            if (!added) {
                same[words[i + 1]] = at->second;
                i += count;
                continue;
            }
        }
        out.insert(out.end(), words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + count));
        i += count;
    }
    // Without repeated types the copy is thrown away and words stays as it was.
    if (same.empty()) return;
    auto rename = [&](std::uint32_t& w) {
        const auto found = same.find(w);
        if (found != same.end()) w = found->second;
    };
    constexpr std::uint32_t kOpName = 5, kOpUndef = 1, kOpTypeSampledImage = 27, kOpTypeArray = 28,
                            kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpTypeFunction = 33, kOpConstantNull = 46,
                            kOpFunction = 54, kOpFunctionParameter = 55, kOpFunctionCall = 57, kOpLoad = 61,
                            kOpCompositeExtract = 81, kOpCopyObject = 83, kOpImage = 100, kOpSelect = 169,
                            kOpPhi = 245;
    // Each opcode is handled by where its type ids stand. Renaming words without regard to that
    // would also change literals that happen to equal a dropped id.
    for (std::size_t i = 5; i < out.size(); i += out[i] >> 16) {
        const std::uint32_t count = out[i] >> 16, op = out[i] & 0xffff;
        switch (op) {
            case kOpTypeSampledImage:
            case kOpTypeArray:
            case kOpTypeRuntimeArray:
            case kOpTypeStruct:
            case kOpTypeFunction:
                // Word 1 is the type's own id, so the operands start at 2. An array's length id is
                // looked up too, but it never names an image type and so is not found in same.
                for (std::uint32_t k = 2; k < count; ++k) rename(out[i + k]);
                break;
            case kOpTypePointer:
                // Word 2 is the storage class, a literal; the pointee type follows it.
                if (count >= 4) rename(out[i + 3]);
                break;
            case kOpName:
            case kOpDecorate:
            case kOpUndef:
            case kOpConstantNull:
            case kOpFunction:
            case kOpFunctionParameter:
            case kOpFunctionCall:
            case kOpLoad:
            case kOpCompositeExtract:
            case kOpCopyObject:
            case kOpImage:
            case kOpSelect:
            case kOpPhi:
                // Word 1 is the target of OpName and OpDecorate, and the result type of the other
                // instructions in this group.
                if (count >= 2) rename(out[i + 1]);
                break;
            default:
                break;
        }
    }
    words = std::move(out);
}

}  // namespace

// Copies SPIR-V bytes into words and adapts them to the device: uniform blocks become storage
// blocks if constants_as_storage is set, and storage images lose their declared format if
// unformatted_storage is set. Code without the SPIR-V magic number comes back as copied, so
// callers check for valid code themselves.
std::vector<std::uint32_t> device_spirv(const std::vector<std::uint8_t>& bytes, bool unformatted_storage,
                                        bool constants_as_storage) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Copied with memcpy because a byte vector cannot simply be read as 32-bit words. Up to three
    // trailing bytes that fill no word are dropped.
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    if (words.size() < 5 || words[0] != 0x07230203u) return words;
    // This may insert words, so it runs before the loop below takes positions in the module.
    if (constants_as_storage) constants_to_storage(words);
    if (!unformatted_storage) return words;
    bool patched = false, has_read = false, has_write = false;
    // The place just behind the last OpCapability. It starts at 5, behind the header, for a module
    // that has none.
    std::size_t after_capabilities = 5;
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (count == 0 || i + count > words.size()) return words;  // not a module we can read: left alone
        if (op == kOpCapability && count >= 2) {
            has_read = has_read || words[i + 1] == kCapabilityReadWithoutFormat;
            has_write = has_write || words[i + 1] == kCapabilityWriteWithoutFormat;
            after_capabilities = i + count;
        }
        // Words 3, 7 and 8 of an image type are its dimension, Sampled and format. Subpass inputs
        // are passed over, and so are types whose format is already 0, so that patched is set only
        // by a real change.
        if (op == kOpTypeImage && count >= 9 && words[i + 7] == kSampledStorage && words[i + 3] != kDimSubpassData &&
            words[i + 8] != 0) {
            words[i + 8] = 0;  // Unknown
            patched = true;
        }
        i += count;
    }
    // With no format removed, the module needs neither the merge nor the additional capabilities.
    if (!patched) return words;
    // after_capabilities stays right across the merge: image types come after the capabilities in
    // a module, so no word before that position is removed.
    merge_image_types(words);
    std::vector<std::uint32_t> extra;
    // Access to a storage image of unknown format needs these capabilities, one for reads and one
    // for writes. Each is added only if absent, as an instruction of two words.
    if (!has_read) extra.insert(extra.end(), {2u << 16 | kOpCapability, kCapabilityReadWithoutFormat});
    if (!has_write) extra.insert(extra.end(), {2u << 16 | kOpCapability, kCapabilityWriteWithoutFormat});
    words.insert(words.begin() + std::ptrdiff_t(after_capabilities), extra.begin(), extra.end());
    return words;
}

// Turns the constant block at this binding of kConstantSet into a push-constant block. One pass
// finds the block, a second finds the pointers derived from it, and a third writes a new module
// with new pointer types. Until the end words is only read, so a module without such a block, or
// one that cannot be walked, stays unchanged.
void constants_to_push(std::vector<std::uint32_t>& words, std::uint32_t binding) {
    constexpr std::uint32_t kOpFunction = 54, kOpAccessChain = 65, kOpInBoundsAccessChain = 66,
                            kOpPtrAccessChain = 67, kStoragePushConstant = 9;
    if (words.size() < 5 || words[0] != 0x07230203u) return;
    // The block's variable, the pointer types and the pointers made from it.
    std::map<std::uint32_t, std::uint32_t> set_of, binding_of;
    // Filled for all pointer types and not just the block's, because it is not yet known here
    // which variable is the block.
    std::map<std::uint32_t, std::uint32_t> pointee;  // pointer type -> pointee
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (count == 0 || i + count > words.size()) return;
        if (op == kOpDecorate && count >= 4 && words[i + 2] == kDecorationDescriptorSet) set_of[words[i + 1]] = words[i + 3];
        if (op == kOpDecorate && count >= 4 && words[i + 2] == kDecorationBinding) binding_of[words[i + 1]] = words[i + 3];
        if (op == kOpTypePointer && count >= 4) pointee[words[i + 1]] = words[i + 3];
        i += count;
    }
    // SPIR-V ids start at 1, so 0 means that no variable has this set and binding.
    std::uint32_t block = 0;
    for (const auto& [id, b] : binding_of) {
        const auto s = set_of.find(id);
        if (b == binding && s != set_of.end() && s->second == kConstantSet) block = id;
    }
    if (block == 0) return;
    // One flag per id, set for the block and for pointers made from it by access chains. One
    // forward pass is enough, since a chain's base stands before the chain: a chain on a chain
    // finds its base already flagged.
    std::vector<bool> derived(words[3], false);
    derived[block] = true;
    std::uint32_t block_type = 0, block_struct = 0;
    std::map<std::uint32_t, std::uint32_t> push_pointer;  // pointee -> its push-constant pointer type
    for (std::size_t i = 5; i < words.size(); i += words[i] >> 16) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (op == kOpVariable && count >= 4 && words[i + 2] == block) {
            block_type = words[i + 1];
            block_struct = pointee[block_type];
            // The 0 only reserves the key. The new type ids are given out after the pass, one per
            // distinct pointee, however many chains yield a pointer to it.
            push_pointer[block_struct] = 0;
        }
        if ((op == kOpAccessChain || op == kOpInBoundsAccessChain || op == kOpPtrAccessChain) && count >= 4 &&
            words[i + 3] < derived.size() && derived[words[i + 3]] && words[i + 2] < derived.size()) {
            derived[words[i + 2]] = true;
            // A chain's result type is a pointer too and carries the storage class, so it also
            // needs a push-constant counterpart with the same pointee.
            push_pointer[pointee[words[i + 1]]] = 0;
        }
    }
    if (block_type == 0) return;
    // New ids start at the old bound, where no id of the module can be. With a bound of 50 and two
    // pointees the new types are 50 and 51, and the header's bound becomes 52.
    std::uint32_t bound = words[3];
    std::vector<std::uint32_t> made;
    for (auto& [to, id] : push_pointer) {
        id = bound++;
        made.insert(made.end(), {4u << 16 | kOpTypePointer, id, kStoragePushConstant, to});
    }
    // The new variable takes over the old one's id, so names, the entry point's interface and the
    // access chains that refer to it stay valid.
    made.insert(made.end(), {4u << 16 | kOpVariable, push_pointer[block_struct], block, kStoragePushConstant});
    std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
    out[3] = bound;
    bool placed = false;
    for (std::size_t i = 5; i < words.size();) {
        const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        // The iterator looks into words, which stays untouched while out grows; i moves on here so
        // that the continue statements below cannot repeat an instruction.
        const auto at = words.begin() + std::ptrdiff_t(i);
        i += count;
        // A push-constant block has no descriptor and is never written.
        if (op == kOpDecorate && count >= 3 && at[1] == block &&
            (at[2] == kDecorationDescriptorSet || at[2] == kDecorationBinding || at[2] == kDecorationNonWritable))
            continue;
        // The old variable is dropped because made holds its replacement under the same id.
        if (op == kOpVariable && count >= 4 && at[2] == block) continue;
        // Types and module-level variables must stand before the first function, so this is the
        // last place where the new ones can go.
        if (op == kOpFunction && !placed) {
            // The new types and the variable follow every type they name.
            out.insert(out.end(), made.begin(), made.end());
            placed = true;
        }
        const std::size_t start = out.size();
        out.insert(out.end(), at, at + count);
        // Push constants need the Block decoration. A module older than SPIR-V 1.4 may arrive with
        // BufferBlock, as constants_to_storage leaves it, so that step is undone for this
        // structure.
        if (op == kOpDecorate && count >= 3 && at[1] == block_struct && at[2] == kDecorationBufferBlock)
            out[start + 2] = kDecorationBlock;
        // Only the result type of the chain changes; its result id stays, so the loads that use it
        // need no edit.
        if ((op == kOpAccessChain || op == kOpInBoundsAccessChain || op == kOpPtrAccessChain) && count >= 4 &&
            at[2] < derived.size() && derived[at[2]])
            out[start + 1] = push_pointer[pointee[at[1]]];
    }
    // A module without a function has not received the new variable, so its rewritten copy is
    // dropped.
    if (placed) words = std::move(out);
}

// Makes, once per format and access kind, the 1x1 texture of zeros that stands behind null views,
// or gives 0 if the device cannot have one. The lock is held through creation and clearing, so a
// second thread waits and gets the finished texture.
std::uint32_t VulkanDevice::null_texture(Format format, bool unordered) {
    std::lock_guard<std::mutex> lock(null_mutex_);
    const auto found = null_textures_.find({format, unordered});
    if (found != null_textures_.end()) return found->second;
    // Formats that no texture of this device can have (three-float
    // formats, say) get no stand-in: such a null view serves buffer tables.
    std::uint32_t id = 0;
    const VkFormat vf = vk_format(format);
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(physical_, vf, &fp);
    // A texture for unordered access must support both uses: the test below compares the masked
    // bits with need as a whole, so one of the two is not enough.
    const VkFormatFeatureFlags need =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | (unordered ? VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT : 0);
    if (vf != VK_FORMAT_UNDEFINED && (fp.optimalTilingFeatures & need) == need) {
        TextureDesc d{1, 1, format, false, state::common, "null view"};
        d.unordered_access = unordered;
        const Resource r = create_texture(d);
        const VkImage image = object(r.id, Object::Kind::texture, "null view").image;
        const bool depth = is_depth_format(format);
        // The clear makes reads of the null view yield zeros, as Direct3D's null descriptors do.
        // Depth formats need their own command and aspect. Both commands name the general layout,
        // which the image must be in when they run.
        run_once(
            [&](VkCommandBuffer cb) {
                const VkImageSubresourceRange range{
                    depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT) : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                    0, 1, 0, 1};
                if (depth) {
                    const VkClearDepthStencilValue zero{0.0f, 0};
                    vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
                } else {
                    const VkClearColorValue zero{};
                    vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
                }
            },
            "null view");
        id = r.id;
    }
    // A 0 is stored as well, so an unsupported format is asked of the driver only once. If
    // creation or the clear throws, nothing is stored and the next call tries again.
    null_textures_[{format, unordered}] = id;
    return id;
}

// The buffer counterpart of null_texture: 256 bytes of zeros, one buffer for reading and one for
// unordered access.
std::uint32_t VulkanDevice::null_buffer(bool unordered) {
    std::lock_guard<std::mutex> lock(null_mutex_);
    std::uint32_t& id = null_buffers_[unordered ? 1 : 0];
    if (id != 0) return id;
    BufferDesc d{256, HeapType::gpu, state::common, "null view"};
    d.unordered_access = unordered;
    const Resource r = create_buffer(d);
    const VkBuffer buffer = object(r.id, Object::Kind::buffer, "null view").buffer;
    run_once([&](VkCommandBuffer cb) { vkCmdFillBuffer(cb, buffer, 0, VK_WHOLE_SIZE, 0); }, "null view");
    // Stored only after the fill has gone through. id refers to the cache entry itself, so an
    // exception before this line leaves it 0 and the next call starts over.
    id = r.id;
    return id;
}

// Lists the set and binding of each id decorated with both, in the order of the ids. Two variables
// that share a register give the same pair twice.
std::vector<std::pair<std::uint32_t, std::uint32_t>> spirv_bindings(const std::vector<std::uint8_t>& bytes) {
    const std::vector<std::uint32_t> words = spirv::module_words(bytes);
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> by_id;  // set, binding; -1 unknown
    for (const spirv::Instruction& in : spirv::Reader(words)) {
        // Decorations without a literal, such as Block, have three words and are passed over.
        if (in.op != spirv::op::kDecorate || in.count() < 4) continue;
        // Set and binding come in two separate instructions, in either order. try_emplace creates
        // the pair at -1, -1 the first time and afterwards returns it with what is already known.
        // The 64-bit signed type keeps -1 apart from the 32-bit values a module can hold.
        auto& entry = by_id.try_emplace(in[1], -1, -1).first->second;
        if (in[2] == kDecorationDescriptorSet) entry.first = in[3];
        if (in[2] == kDecorationBinding) entry.second = in[3];
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& [id, sb] : by_id)
        if (sb.first >= 0 && sb.second >= 0) out.push_back({std::uint32_t(sb.first), std::uint32_t(sb.second)});
    return out;
}

// Gives, for each binding of one set, the bytes its block takes, rounded up to 256. The module is
// read once into tables of types, constants, decorations and variables; sizes are worked out
// afterwards, when the tables are complete. Blocks whose size cannot be told are left out of the
// result, not reported as 0.
std::map<std::uint32_t, std::uint64_t> spirv_block_sizes(const std::vector<std::uint8_t>& bytes, std::uint32_t set) {
    constexpr std::uint32_t kOpTypeInt = 21, kOpTypeFloat = 22, kOpTypeVector = 23, kOpTypeMatrix = 24,
                            kOpTypeArray = 28, kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpConstant = 43,
                            kOpMemberDecorate = 72, kDecorationArrayStride = 6, kDecorationMatrixStride = 7,
                            kDecorationOffset = 35;
    const std::vector<std::uint32_t> module = spirv::module_words(bytes);
    struct Type {
        std::uint32_t op = 0, a = 0, b = 0;  // scalar: width; vector, matrix: element, count; array: element, length id
        std::vector<std::uint32_t> members;
    };
    std::map<std::uint32_t, Type> types;
    std::map<std::uint32_t, std::uint64_t> constants, strides;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> offsets, matrix_strides;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers;  // storage class, pointee
    std::map<std::uint32_t, std::uint32_t> variables;                          // id: pointer type
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> where;
    for (const spirv::Instruction& in : spirv::Reader(module)) {
        const std::uint32_t op = in.op;
        const std::size_t count = in.count();
        // The width is given in bits, so a 32-bit float is stored as 4 bytes.
        if ((op == kOpTypeInt || op == kOpTypeFloat) && count >= 3) types[in[1]] = {op, in[2] / 8, 0, {}};
        if ((op == kOpTypeVector || op == kOpTypeMatrix || op == kOpTypeArray) && count >= 4)
            types[in[1]] = {op, in[2], in[3], {}};
        if (op == kOpTypeRuntimeArray && count >= 3) types[in[1]] = {op, in[2], 0, {}};
        if (op == kOpTypeStruct && count >= 2) {
            Type t{op, 0, 0, {}};
            for (std::size_t k = 2; k < count; ++k) t.members.push_back(in[k]);
            types[in[1]] = t;
        }
        // Only the first literal word is kept, which is the whole value for a 32-bit constant such
        // as an array length.
        if (op == kOpConstant && count >= 4) constants[in[2]] = in[3];
        if (op == kOpTypePointer && count >= 4) pointers[in[1]] = {in[2], in[3]};
        if (op == kOpVariable && count >= 4) variables[in[2]] = in[1];
        if (op == kOpDecorate && count >= 4) {
            auto& w = where.try_emplace(in[1], -1, -1).first->second;
            if (in[2] == kDecorationDescriptorSet) w.first = in[3];
            if (in[2] == kDecorationBinding) w.second = in[3];
            if (in[2] == kDecorationArrayStride) strides[in[1]] = in[3];
        }
        if (op == kOpMemberDecorate && count >= 5) {
            if (in[3] == kDecorationOffset) offsets[{in[1], in[2]}] = in[4];
            if (in[3] == kDecorationMatrixStride) matrix_strides[{in[1], in[2]}] = in[4];
        }
    }
    // The bytes a value of `id` takes (0: unknown); a matrix with a stride
    // takes that stride per column or row, whichever reaches farther.
    std::function<std::uint64_t(std::uint32_t, std::uint64_t, int)> size = [&](std::uint32_t id, std::uint64_t matrix_stride,
                                                                              int depth) -> std::uint64_t {
        const auto t = types.find(id);
        // The depth limit ends the recursion for a type that contains itself; nesting deeper than
        // that counts as unknown.
        if (t == types.end() || depth > 16) return 0;
        const Type& y = t->second;
        switch (y.op) {
        case kOpTypeInt:
        case kOpTypeFloat: return y.a;
        // Vectors are packed: three 4-byte floats take 12 bytes.
        case kOpTypeVector: return y.b * size(y.a, 0, depth + 1);
        case kOpTypeMatrix: {
            const auto column = types.find(y.a);
            // For four columns of three floats with a stride of 16, lanes is the larger of 3 and
            // 4, giving 64 bytes. That covers both column and row order, which this code does not
            // tell apart.
            const std::uint64_t lanes = column == types.end() ? 4 : std::max<std::uint64_t>(column->second.b, y.b);
            return matrix_stride ? lanes * matrix_stride : y.b * size(y.a, 0, depth + 1);
        }
        case kOpTypeArray: {
            const auto length = constants.find(y.b);
            const auto stride = strides.find(id);
            if (length == constants.end()) return 0;
            // The declared stride counts before the element's own size, as it includes padding: 10
            // floats with a stride of 16 take 160 bytes, not 40.
            const std::uint64_t each = stride != strides.end() ? stride->second : size(y.a, matrix_stride, depth + 1);
            return each == 0 ? 0 : length->second * each;
        }
        case kOpTypeStruct: {
            // The size is the farthest end of a member, so the order of the offsets does not
            // matter: 16 bytes at offset 0 and 12 at offset 16 give 28. One member of unknown size
            // or offset makes the whole structure unknown.
            std::uint64_t end = 0;
            for (std::uint32_t m = 0; m < y.members.size(); ++m) {
                const auto ms = matrix_strides.find({id, m});
                const std::uint64_t bytes = size(y.members[m], ms == matrix_strides.end() ? 0 : ms->second, depth + 1);
                const auto at = offsets.find({id, m});
                if (bytes == 0 || at == offsets.end()) return 0;
                end = std::max(end, at->second + bytes);
            }
            return end;
        }
        // Runtime arrays end up here: they have no length, so a block holding one has no known
        // size.
        default: return 0;
        }
    };
    std::map<std::uint32_t, std::uint64_t> out;
    for (const auto& [id, pointer] : variables) {
        const auto w = where.find(id);
        const auto p = pointers.find(pointer);
        if (w == where.end() || p == pointers.end() || w->second.first != std::int64_t(set) || w->second.second < 0) continue;
        // A block may be in either class, depending on the module's version and form; textures and
        // samplers are in neither.
        if (p->second.first != kStorageUniform && p->second.first != kStorageBuffer) continue;
        const std::uint64_t bytes = size(p->second.second, 0, 0);
        if (bytes == 0) continue;
        std::uint64_t& at = out[std::uint32_t(w->second.second)];
        // Rounds up to a multiple of 256: 28 becomes 256, 256 stays, 257 becomes 512. Variables
        // that share a binding are covered by the largest of them.
        at = std::max(at, (bytes + 255) & ~std::uint64_t(255));
    }
    return out;
}

// Finds the first variable, in module order, that is an array and has both a set and a binding.
// One pass suffices because SPIR-V declares an array type before the pointer to it and that
// pointer before the variable.
std::optional<std::pair<std::uint32_t, std::uint32_t>> heap_array_binding(const std::vector<std::uint8_t>& bytes) {
    constexpr std::uint32_t kOpTypeArray = 28, kOpTypeRuntimeArray = 29;
    const std::vector<std::uint32_t> module = spirv::module_words(bytes);
    if (module.empty()) return std::nullopt;
    // The bound sizes the tables below, which are indexed by id; id_ok keeps ids at or above it
    // from being used as an index.
    const std::uint32_t bound = module[3];
    std::vector<std::uint8_t> runtime_array(bound, 0), array_pointer(bound, 0);
    std::vector<std::int64_t> set(bound, -1), binding(bound, -1);
    std::vector<std::uint32_t> variables;
    for (const spirv::Instruction& in : spirv::Reader(module)) {
        const std::uint32_t op = in.op;
        const std::size_t count = in.count();
        auto id_ok = [&](std::uint32_t id) { return id < bound; };
        // The HLSL front end sizes an unbounded array as an array of one.
        if ((op == kOpTypeRuntimeArray || op == kOpTypeArray) && count >= 3 && id_ok(in[1]))
            runtime_array[in[1]] = 1;
        if (op == kOpTypePointer && count >= 4 && id_ok(in[1]) && id_ok(in[3]))
            array_pointer[in[1]] = runtime_array[in[3]];
        if (op == kOpVariable && count >= 4 && id_ok(in[1]) && id_ok(in[2]) && array_pointer[in[1]])
            variables.push_back(in[2]);
        if (op == kOpDecorate && count >= 4 && id_ok(in[1])) {
            if (in[2] == kDecorationDescriptorSet) set[in[1]] = in[3];
            if (in[2] == kDecorationBinding) binding[in[1]] = in[3];
        }
    }
    for (std::uint32_t v : variables)
        if (set[v] >= 0 && binding[v] >= 0) return std::pair{std::uint32_t(set[v]), std::uint32_t(binding[v])};
    return std::nullopt;
}

// Returns the first register the shader declares that the root signature does not bind, so the
// caller can name it in its error; nothing means that the signature covers the shader.
std::optional<std::pair<std::uint32_t, std::uint32_t>> missing_binding(const std::vector<std::uint8_t>& bytes,
                                                                       const RootSignatureDesc& root) {
    const std::vector<RegisterBinding> layout = binding_layout(root);
    for (const auto& [set, binding] : spirv_bindings(bytes)) {
        bool found = false;
        for (const RegisterBinding& b : layout) found = found || (b.set == set && b.binding == binding);
        if (!found) return std::pair{set, binding};
    }
    return std::nullopt;
}

// Checks the shader's descriptor arrays against the root signature and the device's descriptor
// indexing, and throws for the first that does not fit. who begins the message, so it should name
// the operation and the pipeline.
void check_heap_arrays(const std::vector<std::uint8_t>& bytes, const RootSignatureDesc& root,
                       const DescriptorIndexingOffer& offer, const std::string& who) {
    const std::vector<RegisterBinding> layout = binding_layout(root);
    for (const SpirvArray& a : spirv_arrays(bytes)) {
        const auto b = std::find_if(layout.begin(), layout.end(), [&](const RegisterBinding& x) {
            return x.set == a.set && x.binding == a.binding;
        });
        if (b == layout.end()) continue;  // missing_binding names it
        const std::string where = "an array of " + std::string(array_kind_name(a.kind)) + " at set " +
                                  std::to_string(a.set) + " binding " + std::to_string(a.binding);
        if (b->count == 1)
            throw std::invalid_argument(who + " declares " + where + ", where its root signature binds the one view " +
                                        b->name() + " (an array needs an indexed table whose first register no other "
                                        "range names, in any space)");
        const bool unbounded = b->count == kUnboundedCount;
        // An array of 64 views is refused for a table of 32, while one of 32 passes. An unbounded
        // table has no count to compare with, so only the device's offer limits it.
        if (!unbounded && a.length > b->count)
            throw std::invalid_argument(who + " declares " + where + " of " + std::to_string(a.length) +
                                        " views, more than the table's " + std::to_string(b->count));
        const std::string refusal = array_refusal(offer, a.kind, unbounded, a.dynamic);
        if (!refusal.empty()) throw std::invalid_argument(who + " declares " + where + ": " + refusal);
    }
}

// Tells bind_heap_arrays which registers belong to tables without a fixed count.
std::vector<std::pair<std::uint32_t, std::uint32_t>> unbounded_bindings(const RootSignatureDesc& root) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const RegisterBinding& b : binding_layout(root))
        if (b.count == kUnboundedCount) out.push_back({b.set, b.binding});
    return out;
}

// Checks the shader against its root signature, rewrites its code for the device and makes the
// pipeline. The checks read the code as given, before rewriting, because the root signature is
// written in terms of those registers.
ComputePipeline VulkanRayTracing::create_compute_pipeline(const ComputePipelineDesc& desc) {
    const PipelineBuild build;  // refused once the program closes
    auto& root = device_.object(desc.root.id, VulkanDevice::Object::Kind::root, "create_compute_pipeline");
    if (desc.cs.empty()) throw std::invalid_argument("create_compute_pipeline: " + desc.name + " has no shader code");
    const std::string entry = spirv_entry_name(desc.cs.bytes);
    // SPIR-V consists of whole 32-bit words, so a length that is not a multiple of 4 is refused
    // before device_spirv would cut off the rest.
    if (desc.cs.bytes.size() % 4 != 0 || entry.empty())
        throw std::invalid_argument("create_compute_pipeline: " + desc.name + " has no SPIR-V code");
    check_heap_arrays(desc.cs.bytes, root.root, device_.indexing(), "create_compute_pipeline: " + desc.name);
    if (const auto missing = missing_binding(desc.cs.bytes, root.root))
        throw std::invalid_argument("create_compute_pipeline: " + desc.name + " reads set " +
                                    std::to_string(missing->first) + " binding " + std::to_string(missing->second) +
                                    ", which its root signature does not have");
    std::vector<std::uint32_t> words =
        bind_heap_arrays(device_spirv(desc.cs.bytes, device_.unformatted_storage(), device_.constants_as_storage()),
                         unbounded_bindings(root.root), indexes_non_uniformly(device_.indexing()));
    // Must come after device_spirv: constants_to_push expects the constants in their final block
    // form and turns a BufferBlock decoration back into Block. A negative push_parameter means
    // that the root signature keeps no constants in push constants.
    if (root.push_parameter >= 0) constants_to_push(words, root.push_binding);
    auto mci = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    mci.codeSize = words.size() * 4;
    mci.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    device_.check(vkCreateShaderModule(device_.vk(), &mci, nullptr, &module), "vkCreateShaderModule");
    ++device_.counters().shader_modules;
    auto o = std::make_unique<VulkanDevice::Object>();
    o->kind = VulkanDevice::Object::Kind::compute_pipeline;
    o->pipeline_root = desc.root.id;
    // Taken from the code as given, so a block that became push constants is still listed under
    // its register.
    o->declared = spirv_bindings(desc.cs.bytes);
    o->constant_bytes = spirv_block_sizes(desc.cs.bytes, kConstantSet);
    auto cpi = vk_struct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    cpi.stage = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    cpi.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cpi.stage.module = module;
    // Vulkan gets only the pointer, so entry has to live until the pipeline is made.
    cpi.stage.pName = entry.c_str();
    cpi.layout = root.pipeline_layout;
    // The result is kept and checked only after the module is destroyed, so a failed creation does
    // not leave the module behind. Vulkan needs the module only while the pipeline is being
    // created.
    const VkResult r = vkCreateComputePipelines(device_.vk(), VK_NULL_HANDLE, 1, &cpi, nullptr, &o->pipeline);
    vkDestroyShaderModule(device_.vk(), module, nullptr);
    device_.check(r, "vkCreateComputePipelines (" + desc.name + ")");
    ++device_.counters().pipelines;
    return ComputePipeline{device_.add_object(std::move(o), desc.name, "compute pipeline c")};
}

void VulkanRayTracing::destroy(ComputePipeline pipeline) {
    device_.destroy_object(pipeline.id, VulkanDevice::Object::Kind::compute_pipeline, "destroy");
}

// The common check of the view writers: the handle must be a shader-resource heap and the slot
// inside it. It returns the heap's object, which the writer then indexes with the slot.
VulkanDevice::Object& VulkanRayTracing::view_slot(DescriptorHeap heap, std::uint32_t slot, const char* op) {
    auto& h = device_.object(heap.id, VulkanDevice::Object::Kind::heap, op);
    if (h.heap_kind != DescriptorKind::shader_resource)
        throw std::logic_error(std::string(op) + " needs a shader-resource heap");
    if (slot >= h.views.size())
        throw std::logic_error(std::string(op) + ": slot " + std::to_string(slot) + " passes the end of the heap");
    return h;
}

void VulkanRayTracing::write_uav(DescriptorHeap heap, std::uint32_t slot, Resource texture) {
    auto& h = view_slot(heap, slot, "write_uav");
    const auto& t = device_.object(texture.id, VulkanDevice::Object::Kind::texture, "write_uav");
    if (!t.texture_desc.unordered_access)
        throw std::logic_error("write_uav: " + t.name + " was not made for unordered access");
    // The view writers set slots, read_only and views together and then call wrote_view. An entry
    // left out would keep the value of the view that was in the slot before.
    h.slots[slot] = texture.id;
    h.read_only[slot] = 0;
    h.views[slot] = {VulkanDevice::Object::View::Kind::texture_uav, texture.id, 0, 0, true};
    h.wrote_view(slot);
}

void VulkanRayTracing::write_null_view(DescriptorHeap heap, std::uint32_t slot, Format format, bool unordered) {
    auto& h = view_slot(heap, slot, "write_null_view");
    if (bytes_per_texel(format) == 0) throw std::logic_error("write_null_view needs a known format");
    const std::uint32_t texture = device_.null_texture(format, unordered);
    const std::uint32_t buffer = device_.null_buffer(unordered);
    h.slots[slot] = 0;
    h.read_only[slot] = 0;
    h.views[slot] = {VulkanDevice::Object::View::Kind::null, texture, buffer, 0, unordered};
    h.wrote_view(slot);
}

void VulkanRayTracing::write_raw_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer, std::uint32_t words,
                                      bool unordered) {
    auto& h = view_slot(heap, slot, "write_raw_view");
    const auto& b = device_.object(buffer.id, VulkanDevice::Object::Kind::buffer, "write_raw_view");
    // The product is taken in 64 bits, so a large word count cannot wrap and pass. An empty view
    // is refused as well.
    if (words == 0 || std::uint64_t(words) * 4 > b.buffer_desc.size)
        throw std::logic_error("write_raw_view: " + b.name + " does not hold " + std::to_string(words) + " words");
    if (unordered && !b.buffer_desc.unordered_access)
        throw std::logic_error("write_raw_view: " + b.name + " was not made for unordered access");
    h.slots[slot] = 0;
    h.read_only[slot] = 0;
    // The view starts at byte 0 of the buffer and keeps its length in bytes: 16 words become 64.
    h.views[slot] = {VulkanDevice::Object::View::Kind::buffer, buffer.id, 0, std::uint64_t(words) * 4, unordered};
    h.wrote_view(slot);
}

void VulkanRayTracing::write_structured_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer,
                                             std::uint32_t count, std::uint32_t stride, bool unordered) {
    auto& h = view_slot(heap, slot, "write_structured_view");
    const auto& b = device_.object(buffer.id, VulkanDevice::Object::Kind::buffer, "write_structured_view");
    // For example 10 elements of 48 bytes need a buffer of 480 bytes. A count or stride of zero is
    // refused.
    if (stride == 0 || count == 0 || std::uint64_t(count) * stride > b.buffer_desc.size)
        throw std::logic_error("write_structured_view: " + b.name + " does not hold the elements");
    if (unordered && !b.buffer_desc.unordered_access)
        throw std::logic_error("write_structured_view: " + b.name + " was not made for unordered access");
    h.slots[slot] = 0;
    h.read_only[slot] = 0;
    // Only the total length is stored, not the stride, so the entry has the same form as that of a
    // raw view.
    h.views[slot] = {VulkanDevice::Object::View::Kind::buffer, buffer.id, 0, std::uint64_t(count) * stride, unordered};
    h.wrote_view(slot);
}

namespace {

// The compute commands of one Vulkan command list; the state lives in the
// list, so that a second view of the same list sees the same bindings.
class VulkanComputeList final : public RayTracingList {
public:
    // Holds a reference and owns nothing: the command list must outlive this object.
    explicit VulkanComputeList(VulkanList& list) : list_(list) {}
    void set_compute_root_signature(RootSignature root) override { list_.set_compute_root_signature(root); }
    void set_compute_pipeline(ComputePipeline pipeline) override { list_.set_compute_pipeline(pipeline.id); }
    void set_compute_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override {
        list_.set_compute_constant_buffer(parameter, buffer, offset);
    }
    void set_compute_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                               std::uint32_t first) override {
        list_.set_compute_constants(parameter, values, count, first);
    }
    void set_compute_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) override {
        list_.set_compute_shader_resource(parameter, buffer, offset);
    }
    void set_compute_table(std::uint32_t parameter, std::uint32_t slot) override {
        list_.set_compute_table(parameter, slot);
    }
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) override { list_.dispatch(x, y, z); }
    void uav_barrier() override { list_.uav_barrier(); }
    void build_bottom(Resource dst, std::uint64_t dst_offset, std::span<const TriangleGeometry> geometries,
                      BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                      std::uint64_t src_offset) override {
        list_.build_bottom(dst, dst_offset, geometries, flags, scratch, scratch_offset, src, src_offset);
    }
    void build_top(Resource dst, std::uint64_t dst_offset, Resource instances, std::uint64_t offset,
                   std::uint32_t count, BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                   std::uint64_t src_offset) override {
        list_.build_top(dst, dst_offset, instances, offset, count, flags, scratch, scratch_offset, src, src_offset);
    }

private:
    VulkanList& list_;
};

}  // namespace

// Gives null for a list of another backend or of another VulkanDevice, as object ids and handles
// mean something only on the device that made them.
std::unique_ptr<RayTracingList> VulkanRayTracing::commands(CommandList& list) {
    auto* vl = dynamic_cast<VulkanList*>(&list);
    if (vl == nullptr || &vl->device() != &device_) return nullptr;
    return std::make_unique<VulkanComputeList>(*vl);
}

void VulkanList::set_compute_root_signature(RootSignature root) {
    open("set_compute_root_signature");
    bind_root(compute_, root, "set_compute_root_signature");
}

// Binds the pipeline at once but leaves the match with the root signature to dispatch, so the two
// may be set in either order.
void VulkanList::set_compute_pipeline(std::uint32_t pipeline) {
    open("set_compute_pipeline");
    auto& p = device_.object(pipeline, VulkanDevice::Object::Kind::compute_pipeline, "set_compute_pipeline");
    end_rendering();
    vkCmdBindPipeline(buffer_, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    // Another pipeline may declare registers the last one did not.
    if (compute_pipeline_ != pipeline) compute_.dirty = true;
    compute_pipeline_ = pipeline;
}

void VulkanList::set_compute_table(std::uint32_t parameter, std::uint32_t slot) {
    open("set_compute_table");
    bind_table(compute_, parameter, slot, "set_compute_table");
}

void VulkanList::set_compute_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) {
    open("set_compute_constant_buffer");
    bind_constant_buffer(compute_, parameter, buffer, offset, "set_compute_constant_buffer");
}

void VulkanList::set_compute_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                                       std::uint32_t first) {
    open("set_compute_constants");
    bind_constants(compute_, parameter, values, count, first, "set_compute_constants");
}

void VulkanList::set_compute_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) {
    open("set_compute_shader_resource");
    bind_shader_resource(compute_, parameter, buffer, offset, "set_compute_shader_resource");
}

// Checks the state, closes an open rendering pass and writes the pending bindings before the
// dispatch. A call refused by the checks in this method records nothing.
void VulkanList::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    open("dispatch");
    if (compute_.root == 0) throw std::logic_error("dispatch without a compute root signature");
    if (compute_pipeline_ == 0) throw std::logic_error("dispatch without a compute pipeline");
    const auto& p = device_.object(compute_pipeline_, VulkanDevice::Object::Kind::compute_pipeline, "dispatch");
    // The pipeline was made with the layout of its own root signature, so bindings made for
    // another one would not fit it. The ids are compared, so a second root signature with equal
    // contents is refused too.
    if (p.pipeline_root != compute_.root)
        throw std::logic_error("dispatch with " + p.name + ", made for another root signature");
    // Direct3D's bound on each group count.
    constexpr std::uint32_t kMaxGroups = 65535;
    // 65535 groups along an axis pass and 65536 do not. A count of zero is treated as an error,
    // not as an empty dispatch.
    if (x == 0 || y == 0 || z == 0 || x > kMaxGroups || y > kMaxGroups || z > kMaxGroups)
        throw std::logic_error("dispatch of " + p.name + " with a group count of " + std::to_string(x) + "x" +
                               std::to_string(y) + "x" + std::to_string(z));
    // Vulkan allows dispatches only outside a rendering pass.
    end_rendering();
    flush(compute_, VK_PIPELINE_BIND_POINT_COMPUTE, "dispatch");
    vkCmdDispatch(buffer_, x, y, z);
}

void VulkanList::uav_barrier() {
    open("uav_barrier");
    end_rendering();
    // A global memory barrier names no resource, so it orders unordered accesses to all buffers
    // and textures at once. Both sides name all commands because shaders of several stages, not
    // just compute, may write or read.
    auto mb = vk_struct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    mb.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Only writes stand on the source side: earlier reads leave nothing to make visible. The
    // destination has both, so that a write after a write is ordered as well.
    mb.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
    mb.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    mb.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT;
    // Structure builds write and read their structures as unordered
    // accesses do in Direct3D: a build before a trace or a top-level build
    // is ordered by the same barrier.
    if (device_.builds_structures()) {
        // These access bits belong to the acceleration structure extension, so they are added only
        // on a device that uses it.
        mb.srcAccessMask |= VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
        mb.dstAccessMask |= VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR |
                            VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    }
    auto di = vk_struct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    di.memoryBarrierCount = 1;
    di.pMemoryBarriers = &mb;
    vkCmdPipelineBarrier2(buffer_, &di);
}

}  // namespace qel::gpu::vulkan

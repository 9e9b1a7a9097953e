// Checks of pipeline descriptions shared by the back ends.
#include "runtime/gpu/device/pipeline.h"

#include <cstring>
#include <set>
#include <stdexcept>

namespace qel::gpu {

// Lists a pipeline description's colour formats and refuses descriptions that break the shared
// rules. validate_pipeline throws at the first broken rule, and scans the pixel shader's SPIR-V
// through writes_second_source only once blends_second_source has found a blend that needs it. The
// functions only read their arguments and keep no state between calls.
std::vector<Format> colour_formats(const PipelineDesc& desc) {
    std::vector<Format> out;
    // An unknown first target still takes slot 0 when more targets follow, so that more_targets[0]
    // stays at index 1.
    if (desc.target != Format::unknown || !desc.more_targets.empty()) out.push_back(desc.target);
    for (const ColourTarget& t : desc.more_targets) out.push_back(t.format);
    return out;
}

void validate_pipeline(const PipelineDesc& desc) {
    auto refuse = [&](const std::string& why) {
        throw std::invalid_argument("create_pipeline: " + desc.name + " " + why);
    };
    if (desc.vs.empty() || desc.ps.empty()) refuse("lacks shader code");
    if (desc.hs.empty() != desc.ds.empty()) refuse("has only one of the hull and domain stages");
    const bool patches = desc.topology == Topology::patch_list;
    // The check above made hs and ds agree, so hs alone stands for both here.
    if (patches != !desc.hs.empty())
        refuse(patches ? "draws patches without hull and domain stages" : "has hull and domain stages without patches");
    if (patches && (desc.patch_control_points == 0 || desc.patch_control_points > 32))
        refuse("has patches of " + std::to_string(desc.patch_control_points) + " control points");
    // Four here plus the first target make five.
    if (desc.more_targets.size() > 4) refuse("has more than five render targets");
    for (const ColourTarget& t : desc.more_targets)
        if (t.format == Format::unknown || is_depth_format(t.format)) refuse("names a render target without a colour format");
    if (is_depth_format(desc.target)) refuse("names a depth format as a render target");
    if (desc.samples != 1 && desc.samples != 2 && desc.samples != 4 && desc.samples != 8)
        refuse("has " + std::to_string(desc.samples) + " samples");
    if (desc.depth != Format::unknown && !is_depth_format(desc.depth)) refuse("names a depth format that is not one");
    for (std::size_t i = 0; i < desc.layout.size(); ++i)
        if (!is_vertex_format(desc.layout[i].format))
            refuse("reads vertex input " + std::to_string(i) + " in format " +
                   std::to_string(static_cast<unsigned>(desc.layout[i].format)) + ", which is no vertex format");
    if (blends_second_source(desc) && !writes_second_source(desc.ps))
        refuse("blends with a second source that its pixel shader does not write (no output at location 0, index 1)");
}

bool writes_second_source(const ShaderCode& code) {
    constexpr std::uint32_t kMagic = 0x07230203, kDecorate = 71, kVariable = 59, kLocation = 30, kIndex = 32,
                            kOutput = 3;
    const std::vector<std::uint8_t>& b = code.bytes;
    // A SPIR-V header is five words, hence 20 bytes, and a module is made of whole words.
    if (b.size() < 20 || b.size() % 4 != 0) return true;
    std::vector<std::uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), b.size());
    if (w[0] != kMagic) return true;
    std::set<std::uint32_t> outputs, at_zero, second;
    // Instructions start after the header. The high half of the first word is the instruction's
    // length in words, the low half its opcode: 0x0004003B is a variable (59) of four words.
    for (std::size_t i = 5; i < w.size();) {
        const std::uint32_t count = w[i] >> 16, op = w[i] & 0xFFFF;
        // A length of zero would loop forever, and one past the end would read outside the vector.
        if (count == 0 || i + count > w.size()) return false;
        if (op == kVariable && count >= 4 && w[i + 3] == kOutput) outputs.insert(w[i + 2]);
        if (op == kDecorate && count == 4 && w[i + 2] == kLocation && w[i + 3] == 0) at_zero.insert(w[i + 1]);
        if (op == kDecorate && count == 4 && w[i + 2] == kIndex && w[i + 3] == 1) second.insert(w[i + 1]);
        i += count;
    }
    // One id must be in all three sets. They are compared only after the scan because decorations
    // precede the variables they name in a module.
    for (std::uint32_t id : second)
        if (outputs.contains(id) && at_zero.contains(id)) return true;
    return false;
}

bool blends_second_source(const PipelineDesc& desc) {
    const auto second = [](BlendFactor f) { return f == BlendFactor::src1_color; };
    // A disabled blend reads nothing, whatever its factors; the alpha factors count as much as the
    // colour ones.
    const auto reads = [&](const Blend& b) {
        return b.enable && (second(b.src) || second(b.dst) || second(b.src_alpha) || second(b.dst_alpha));
    };
    if (reads(desc.blend)) return true;
    for (const ColourTarget& t : desc.more_targets)
        if (reads(t.blend)) return true;
    return false;
}

}  // namespace qel::gpu

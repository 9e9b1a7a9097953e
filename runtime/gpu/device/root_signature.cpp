// Root signature checks and the binding layout shared by the back ends.
#include "runtime/gpu/device/root_signature.h"

#include <set>
#include <stdexcept>
#include <utility>

namespace qel::gpu {

namespace {

constexpr std::uint32_t kMaxRegister = 63;

char class_of(const RootParameter& p) {
    switch (p.kind) {
    case RootParameter::Kind::constant_buffer:
    case RootParameter::Kind::constants: return 'b';
    case RootParameter::Kind::table: return p.unordered ? 'u' : 't';
    case RootParameter::Kind::shader_resource: return 't';
    }
    return '?';
}

std::uint32_t set_of(char register_class) {
    switch (register_class) {
    case 'b': return kConstantSet;
    case 't': return kResourceSet;
    case 'u': return kUnorderedSet;
    default: return kSamplerSet;
    }
}

}  // namespace

std::string RegisterBinding::name() const { return std::string(1, register_class) + std::to_string(reg); }

std::vector<RegisterBinding> binding_layout(const RootSignatureDesc& desc) {
    std::vector<RegisterBinding> out;
    for (std::size_t i = 0; i < desc.parameters.size(); ++i) {
        const RootParameter& p = desc.parameters[i];
        const char c = class_of(p);
        // Root constants and root views cover one register whatever their size.
        const std::uint32_t registers = p.kind == RootParameter::Kind::table ? p.count : 1;
        for (std::uint32_t r = 0; r < registers; ++r)
            out.push_back({c, p.reg + r, set_of(c), p.reg + r, static_cast<int>(i), p.visibility});
    }
    for (const StaticSampler& s : desc.samplers)
        out.push_back({'s', s.reg, kSamplerSet, s.reg, -1, s.visibility});
    return out;
}

void validate_root_signature(const RootSignatureDesc& desc) {
    for (std::size_t i = 0; i < desc.parameters.size(); ++i) {
        const RootParameter& p = desc.parameters[i];
        if (p.count == 0) throw std::invalid_argument("root parameter " + std::to_string(i) + " has a count of 0");
        if (p.kind != RootParameter::Kind::table && (p.unordered || p.views != RootParameter::Views::textures))
            throw std::invalid_argument("root parameter " + std::to_string(i) +
                                        " is no table but says what its views are");
    }
    std::set<std::pair<char, std::uint32_t>> seen;
    for (const RegisterBinding& b : binding_layout(desc)) {
        if (b.reg > kMaxRegister)
            throw std::invalid_argument("register " + b.name() + " is above the highest supported (63)");
        if (!seen.insert({b.register_class, b.reg}).second)
            throw std::invalid_argument("register " + b.name() + " is bound twice in one root signature");
    }
}

}  // namespace qel::gpu

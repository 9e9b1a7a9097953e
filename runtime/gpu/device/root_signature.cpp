// Root signature checks and the binding layout shared by the back ends.
#include "runtime/gpu/device/root_signature.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace qel::gpu {

namespace {

// Flattens a root signature into register bindings and refuses signatures whose registers clash.
// binding_layout walks the parameters in order, then the static samplers, and gives each binding a
// descriptor set, a number in it and the index of its parameter. validate_root_signature checks
// the parameters' own fields first, then searches that same layout for clashes. binding_layout
// checks nothing itself, so a description should be validated before its layout is used.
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

// Each class has its own set, so b0, t0 and u0 can all keep binding number 0.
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
        const std::uint32_t space = p.kind == RootParameter::Kind::table ? p.space : 0;
        // Unbounded tables must leave here, or the loop below would take the marker as a number of
        // registers. They sit at binding 0 of a heap set whatever their register. Buffer views are
        // tested first, so an unordered buffer table still goes to the buffer set.
        if (p.count == kUnboundedCount) {
            const std::uint32_t set = p.views == RootParameter::Views::buffers ? kHeapBufferSet
                                      : p.unordered                           ? kHeapUnorderedSet
                                                                              : kHeapTextureSet;
            out.push_back({c, p.reg, set, 0, static_cast<int>(i), p.visibility, space, p.count});
            continue;
        }
        if (reads_as_array(p)) {
            // One binding holds the whole array.
            out.push_back({c, p.reg, set_of(c), p.reg, static_cast<int>(i), p.visibility, space, p.count});
            continue;
        }
        // Root constants and root views cover one register whatever their size.
        const std::uint32_t registers = p.kind == RootParameter::Kind::table ? p.count : 1;
        // A table of 3 at t4 becomes t4, t5 and t6, all with the same parameter index, while 8
        // root constants at b0 take only b0.
        for (std::uint32_t r = 0; r < registers; ++r)
            out.push_back({c, p.reg + r, set_of(c), p.reg + r, static_cast<int>(i), p.visibility, space, 1});
    }
    // Static samplers belong to no root parameter, hence the index -1.
    for (const StaticSampler& s : desc.samplers)
        out.push_back({'s', s.reg, kSamplerSet, s.reg, -1, s.visibility});
    return out;
}

void validate_root_signature(const RootSignatureDesc& desc) {
    for (std::size_t i = 0; i < desc.parameters.size(); ++i) {
        const RootParameter& p = desc.parameters[i];
        if (p.count == 0) throw std::invalid_argument("root parameter " + std::to_string(i) + " has a count of 0");
        // These fields mean something only for tables. The layout would ignore a space or an
        // unordered flag set elsewhere, so it is refused instead of being lost.
        if (p.kind != RootParameter::Kind::table &&
            (p.unordered || p.views != RootParameter::Views::textures || p.space != 0 || p.indexed ||
             p.count == kUnboundedCount))
            throw std::invalid_argument("root parameter " + std::to_string(i) +
                                        " is no table but says what its views are");
    }
    const std::vector<RegisterBinding> layout = binding_layout(desc);
    std::map<std::pair<char, std::uint32_t>, std::uint32_t> seen;  // the space of each register name
    for (const RegisterBinding& b : layout) {
        if (b.reg > kMaxRegister)
            throw std::invalid_argument("register " + b.name() + " is above the highest supported (63)");
        // The space is left out of the key, so t3 in space 0 and t3 in space 1 collide, as do two
        // t3 in one space; only the message differs. b3 and t3 do not collide.
        const auto [at, added] = seen.try_emplace({b.register_class, b.reg}, b.space);
        if (added) continue;
        if (at->second == b.space)
            throw std::invalid_argument("register " + b.name() + " is bound twice in one root signature");
        throw std::invalid_argument("register " + b.name() + " of space " + std::to_string(b.space) +
                                    " has the name of " + b.name() + " of space " + std::to_string(at->second) +
                                    ": the shader compiler places a register by its name, whatever its space");
    }
    // An array claims the registers after its first one in its space.
    for (const RegisterBinding& a : layout) {
        // The map above saw only an array's first register. An array of 4 at t4 ends before 8, so
        // t5 to t7 in its space are refused and t8 is allowed.
        if (a.count == 1) continue;
        const std::uint64_t end = a.count == kUnboundedCount ? ~0ull : std::uint64_t(a.reg) + a.count;
        for (const RegisterBinding& b : layout)
            if (&b != &a && b.register_class == a.register_class && b.space == a.space && b.reg > a.reg && b.reg < end)
                throw std::invalid_argument("register " + b.name() + " of space " + std::to_string(b.space) +
                                            " lies inside the array at " + a.name());
    }
}

}  // namespace qel::gpu

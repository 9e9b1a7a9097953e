#include "runtime/gpu/post/presets/slang_shader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "runtime/platform/files/bounded_file.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kShaderFileLimit = 4u << 20;
constexpr int kIncludeDepth = 16;

enum class Stage : std::uint8_t { both, vertex, fragment };

struct Reader {
    Reader(const Origin& p, SlangShader& o) : pass(p), out(o) {}
    const Origin& pass;
    SlangShader& out;
    Stage stage = Stage::both;
    std::set<fs::path> open;
    std::string common, vertex, fragment;
    bool version_seen = false;

    [[noreturn]] void refuse(const fs::path& file, int line, const std::string& what) const {
        throw PresetError(pass.where() + ": " + file.string() + " line " + std::to_string(line) + ": " + what);
    }

    void put(const std::string& line) {
        std::string& to = stage == Stage::both ? common : stage == Stage::vertex ? vertex : fragment;
        to += line;
        to += '\n';
    }

    void read(const fs::path& path, const fs::path& from, int from_line, int depth) {
        if (depth > kIncludeDepth) refuse(from, from_line, "includes nest deeper than " + std::to_string(kIncludeDepth));
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(path, ec);
        const fs::path key = ec ? path : canonical;
        if (!open.insert(key).second) refuse(from, from_line, "includes itself: " + path.string());
        FileRead r = read_bounded_file(path, kShaderFileLimit);
        if (r.fault != FileReadFault::none) {
            if (depth == 0) throw PresetError(pass.where() + ": cannot read the shader " + path.string());
            refuse(from, from_line, "cannot read " + path.string());
        }
        const std::string text(r.bytes.begin(), r.bytes.end());
        std::istringstream in(text);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t first = line.find_first_not_of(" \t");
            const std::string t = first == std::string::npos ? std::string() : line.substr(first);
            if (t.rfind("#include", 0) == 0) {
                const std::size_t a = t.find('"'), b = t.rfind('"');
                if (a == std::string::npos || b <= a) refuse(path, n, "#include needs a quoted file name");
                read(path.parent_path() / t.substr(a + 1, b - a - 1), path, n, depth + 1);
                continue;
            }
            if (t.rfind("#version", 0) == 0) {
                if (!version_seen) common = line + "\n" + common;
                version_seen = true;
                continue;
            }
            if (t.rfind("#pragma", 0) == 0) {
                std::istringstream words(t.substr(7));
                std::string what;
                words >> what;
                if (what == "stage") {
                    std::string s;
                    words >> s;
                    if (s == "vertex") stage = Stage::vertex;
                    else if (s == "fragment") stage = Stage::fragment;
                    else refuse(path, n, "unknown stage \"" + s + "\"");
                    continue;
                }
                if (what == "name") {
                    words >> out.name;
                    continue;
                }
                if (what == "format") {
                    words >> out.format;
                    continue;
                }
                if (what == "parameter") {
                    parameter(t.substr(t.find("parameter") + 9), path, n);
                    continue;
                }
            }
            put(line);
        }
        open.erase(key);
    }

    void parameter(const std::string& rest, const fs::path& path, int n) {
        static const std::regex form(
            R"re(^\s*(\w+)\s+"([^"]*)"\s+([-+0-9.eE]+)\s+([-+0-9.eE]+)\s+([-+0-9.eE]+)(?:\s+([-+0-9.eE]+))?\s*$)re");
        std::smatch m;
        if (!std::regex_match(rest, m, form)) refuse(path, n, "#pragma parameter needs NAME \"text\" value low high [step]");
        ShaderParameter p{m[1].str(), m[2].str(), std::strtof(m[3].str().c_str(), nullptr),
                          std::strtof(m[4].str().c_str(), nullptr), std::strtof(m[5].str().c_str(), nullptr),
                          m[6].matched ? std::strtof(m[6].str().c_str(), nullptr) : 0.0f};
        for (const ShaderParameter& q : out.parameters)
            if (q.name == p.name) return;  // an included file declares it again
        out.parameters.push_back(std::move(p));
    }
};

// The uniform blocks on b0 (the one bound at a set and binding) and b1 (the
// push constants), and the combined samplers as texture and sampler pairs.
std::string place_bindings(const std::string& source, std::vector<std::string>& textures) {
    static const std::regex block(R"(layout\s*\(([^)]*binding[^)]*)\)\s*uniform\s+(\w+)\s*\{)");
    static const std::regex push(R"(layout\s*\(\s*push_constant\s*\)\s*uniform\s+(\w+))");
    static const std::regex sampler(R"(layout\s*\(([^)]*)\)\s*uniform\s+sampler2D\s+(\w+)\s*;)");
    std::string s = std::regex_replace(source, block, "layout(std140, BINDING_b0) uniform $2 {");
    s = std::regex_replace(s, push, "layout(std140, BINDING_b1) uniform $1");
    std::string out;
    std::size_t at = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), sampler); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string name = m[2].str();
        auto found = std::find(textures.begin(), textures.end(), name);
        if (found == textures.end()) found = textures.insert(textures.end(), name);
        const std::string k = std::to_string(found - textures.begin());
        out += s.substr(at, std::size_t(m.position(0)) - at);
        out += "layout(BINDING_t" + k + ") uniform texture2D qel_texture_" + k + ";\nlayout(BINDING_s" + k +
               ") uniform sampler qel_sampler_" + k + ";\n#define " + name + " sampler2D(qel_texture_" + k +
               ", qel_sampler_" + k + ")\n";
        at = std::size_t(m.position(0) + m.length(0));
    }
    out += s.substr(at);
    return out;
}

// The member names of the block placed on register b`reg` in `source`.
std::vector<std::string> member_names(const std::string& source, int reg) {
    const std::string mark = "BINDING_b" + std::to_string(reg) + ") uniform ";
    const std::size_t at = source.find(mark);
    if (at == std::string::npos) return {};
    const std::size_t open = source.find('{', at), close = source.find('}', at);
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    std::vector<std::string> names;
    std::string body = source.substr(open + 1, close - open - 1);
    std::size_t from = 0;
    while (from < body.size()) {
        std::size_t end = body.find(';', from);
        if (end == std::string::npos) end = body.size();
        std::string decl = body.substr(from, end - from);
        from = end + 1;
        if (const std::size_t bracket = decl.find('['); bracket != std::string::npos) decl = decl.substr(0, bracket);
        const std::size_t last = decl.find_last_not_of(" \t\r\n");
        if (last == std::string::npos) continue;
        std::size_t first = last;
        while (first > 0 && (std::isalnum(static_cast<unsigned char>(decl[first - 1])) || decl[first - 1] == '_')) --first;
        names.push_back(decl.substr(first, last - first + 1));
    }
    return names;
}

}  // namespace

SlangShader read_slang_shader(const fs::path& path, const Origin& pass) {
    SlangShader out;
    out.path = path;
    Reader r(pass, out);
    r.read(path, pass.file, pass.line, 0);
    if (!r.version_seen) throw PresetError(pass.where() + ": " + path.string() + " has no \"#version\" line");
    if (r.vertex.empty() || r.fragment.empty())
        throw PresetError(pass.where() + ": " + path.string() + " needs a #pragma stage vertex and a fragment stage");
    // Both stages see the common text first; the sampler registers are
    // numbered over both, so that a sampler both read has one register.
    out.vertex = place_bindings(r.common + r.vertex, out.textures);
    out.fragment = place_bindings(r.common + r.fragment, out.textures);
    for (int b = 0; b < 2; ++b) {
        out.block_members[b] = member_names(out.vertex, b);
        if (out.block_members[b].empty()) out.block_members[b] = member_names(out.fragment, b);
    }
    return out;
}

}  // namespace qel::post::presets

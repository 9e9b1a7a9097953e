#include "runtime/gpu/post/presets/slang_shader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "runtime/gpu/post/presets/glsl_tokens.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kShaderFileLimit = 4u << 20;
constexpr int kIncludeDepth = 16;

enum class Stage : std::uint8_t { both, vertex, fragment };

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The words of a directive line split at blanks, a quoted text one word
// (without its quotes).
std::vector<std::string> directive_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            words.push_back("\"" + line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r\"", i);
        words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? line.size() : end;
    }
    return words;
}

struct Reader {
    Reader(const Origin& p, SlangShader& o, ReadBudget& b) : pass(p), out(o), budget(b) {}
    const Origin& pass;
    SlangShader& out;
    ReadBudget& budget;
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
        std::string text;
        try {
            text = read_budgeted_text(path, kShaderFileLimit, budget,
                                      depth == 0 ? pass.where() : from.string() + " line " + std::to_string(from_line));
        } catch (const PresetError& e) {
            if (depth == 0 && std::string(e.what()).find(": cannot read ") != std::string::npos)
                throw PresetError(pass.where() + ": cannot read the shader " + path.string());
            throw PresetError(depth == 0 ? e.what() : pass.where() + ": " + e.what());
        }
        std::size_t at = 0;
        int n = 0;
        bool in_comment = false;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool commented = in_comment;
            const std::string t = trimmed(without_comments(line, in_comment));
            if (commented || t.empty() || t[0] != '#') {
                put(line);
                continue;
            }
            if (t.rfind("#include", 0) == 0) {
                const std::size_t a = t.find('"'), b = t.rfind('"');
                if (a == std::string::npos || b <= a) refuse(path, n, "#include needs a quoted file name");
                read(path.parent_path() / t.substr(a + 1, b - a - 1), path, n, depth + 1);
                continue;
            }
            if (t.rfind("#version", 0) == 0) {
                if (!version_seen) common = t + "\n" + common;
                version_seen = true;
                continue;
            }
            const std::vector<std::string> words = directive_words(t);
            const std::string what = words.size() >= 2 && words[0] == "#pragma" ? words[1] : "";
            if (what == "stage") {
                const std::string s = words.size() >= 3 ? words[2] : "";
                if (s == "vertex") stage = Stage::vertex;
                else if (s == "fragment") stage = Stage::fragment;
                else refuse(path, n, "unknown stage \"" + s + "\"");
                continue;
            }
            if (what == "name" || what == "format") {
                (what == "name" ? out.name : out.format) = words.size() >= 3 ? words[2] : "";
                continue;
            }
            if (what == "parameter") {
                parameter(words, path, n);
                continue;
            }
            put(line);
        }
        open.erase(key);
    }

    // #pragma parameter NAME "text" initial minimum maximum [step], the
    // initial value kept within the range. Each number is read as far as it
    // is one (a typo such as "0.0.001" in a shared shader is common) and the
    // rest is logged; a value with no number at all is refused by name.
    void parameter(const std::vector<std::string>& words, const fs::path& path, int n) {
        const char* form = "#pragma parameter needs NAME \"text\" value low high [step]";
        if (words.size() < 7 || words.size() > 8 || words[3].empty() || words[3][0] != '"') refuse(path, n, form);
        static const char* const kRoles[4] = {"value", "low end", "high end", "step"};
        float v[4] = {0, 0, 0, 0};
        for (std::size_t k = 4; k < words.size(); ++k) {
            const std::string& w = words[k];
            const std::string role = std::string("the parameter ") + words[2] + "'s " + kRoles[k - 4];
            const std::optional<LeadingNumber> got = w[0] == '"' ? std::nullopt : leading_number(w);
            if (!got) refuse(path, n, role + " \"" + w + "\" is not a number");
            if (!std::isfinite(got->value)) refuse(path, n, role + " \"" + w + "\" is not a finite number");
            if (!got->whole)
                std::fprintf(stderr, "POST preset %s: %s line %d: %s \"%s\" is read as %g\n", pass.where().c_str(),
                             path.string().c_str(), n, role.c_str(), w.c_str(), double(got->value));
            v[k - 4] = got->value;
        }
        ShaderParameter p{words[2], words[3].substr(1), v[0], std::min(v[1], v[2]), std::max(v[1], v[2]), v[3]};
        p.initial = std::clamp(p.initial, p.minimum, p.maximum);
        for (const ShaderParameter& q : out.parameters)
            if (q.name == p.name) return;  // an included file declares it again
        out.parameters.push_back(std::move(p));
    }
};

// process-wide: counts of the work every preset chain of the process did, for the tests and the report
std::atomic<std::uint64_t> g_rewrite_steps{0};

// The uniform blocks placed on b0 (the global one) and b1 (the push
// constants, as a uniform block): each block's layout qualifiers, or where
// it has none the place before "uniform", become std140 at its register.
// The look back from "uniform" for its layout( ... ) stops at the
// parenthesis that opens the one closed before "uniform", and never passes
// a ";", "{" or "}" (no qualifier holds one): so it never passes the block
// before, every token is looked at a bounded number of times, the changes
// never overlap, and each adds at most a few words for a block of the
// input. The rewrite's growth is taken from the preset's text budget.
std::string place_blocks(const std::string& source, ReadBudget& budget, const std::string& where) {
    const std::vector<GlslToken> t = glsl_tokens(source);
    struct Change {
        std::size_t at, size;
        std::string text;
    };
    std::vector<Change> changes;
    std::uint64_t steps = 0;
    std::size_t done = 0;  // where the last change ends in the text
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i].text != "uniform" || t[i + 1].kind != GlslToken::Kind::word || t[i + 2].text != "{") continue;
        // Back over the qualifiers before "uniform" to a layout( ... ).
        std::size_t close = i, open = i;
        bool push = false, layout = false;
        if (i > 0 && t[i - 1].text == ")") {
            close = i - 1;
            std::size_t k = close;
            int depth = 0;
            while (k > 0) {
                ++steps;
                const std::string_view m = t[k].text;
                if (m == ";" || m == "{" || m == "}") break;
                if (m == ")") ++depth;
                if (m == "(" && --depth == 0) break;
                --k;
            }
            if (k > 0 && t[k].text == "(" && depth == 0 && t[k - 1].text == "layout" && t[k - 1].at >= done) {
                open = k;
                layout = true;
                for (std::size_t q = open; q < close; ++q) push |= t[q].text == "push_constant";
            }
        }
        const std::string placed = std::string("layout(std140, BINDING_b") +
                                   std::to_string(push ? kPushBlockRegister : kGlobalBlockRegister) + ")";
        if (layout) changes.push_back({t[open - 1].at, t[close].at + 1 - t[open - 1].at, placed});
        else changes.push_back({t[i].at, 0, placed + " "});
        done = changes.back().at + changes.back().size;
    }
    g_rewrite_steps += steps + t.size();
    std::uint64_t added = 0;
    for (const Change& c : changes) added += c.text.size() > c.size ? c.text.size() - c.size : 0;
    if (added > budget.bytes)
        throw PresetError(where + ": the preset reads more than " + std::to_string(ReadBudget::kTextLimit >> 20) +
                          " MB of text");
    budget.bytes -= added;
    std::string out;
    out.reserve(source.size() + added);
    std::size_t at = 0;
    for (const Change& c : changes) {
        out.append(source, at, c.at - at);
        out += c.text;
        at = c.at + c.size;
    }
    out.append(source, at, std::string::npos);
    return out;
}

}  // namespace

std::uint64_t block_rewrite_steps() { return g_rewrite_steps.load(); }

SlangShader read_slang_shader(const fs::path& path, const Origin& pass) {
    ReadBudget budget;
    return read_slang_shader(path, pass, budget);
}

SlangShader read_slang_shader(const fs::path& path, const Origin& pass, ReadBudget& budget) {
    SlangShader out;
    out.path = path;
    Reader r(pass, out, budget);
    r.read(path, pass.file, pass.line, 0);
    if (!r.version_seen) throw PresetError(pass.where() + ": " + path.string() + " has no \"#version\" line");
    if (r.vertex.empty() || r.fragment.empty())
        throw PresetError(pass.where() + ": " + path.string() + " needs a #pragma stage vertex and a fragment stage");
    // Both stages see the common text first.
    out.vertex = place_blocks(r.common + r.vertex, budget, pass.where() + ": " + path.string());
    out.fragment = place_blocks(r.common + r.fragment, budget, pass.where() + ": " + path.string());
    return out;
}

}  // namespace qel::post::presets

// Loop-head placement in a translated unit's assembly.
#include "tools/translate/loop_heads.h"

#include <cctype>
#include <map>
#include <string_view>
#include <vector>

namespace qel::translate {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool symbol_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$'; }

// The label a line defines ("name:" at its start), or "".
std::string_view label_of(std::string_view line) {
    if (line.empty() || !(symbol_char(line[0]) && !std::isdigit(static_cast<unsigned char>(line[0])))) return {};
    std::size_t n = 0;
    while (n < line.size() && symbol_char(line[n])) ++n;
    if (n == line.size() || line[n] != ':' || !trim(line.substr(n + 1)).empty()) return {};
    return line.substr(0, n);
}

// The first word of a line and the rest after it.
std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
    line = trim(line);
    std::size_t n = 0;
    while (n < line.size() && !std::isspace(static_cast<unsigned char>(line[n]))) ++n;
    return {line.substr(0, n), trim(line.substr(n))};
}

// The local label a direct jump goes to ("jne .L12", "jmp .L3"), or "".
std::string_view jump_target(std::string_view line) {
    const auto [word, rest] = split_word(line);
    if (word.size() < 2 || word[0] != 'j' || rest.size() < 3 || rest.substr(0, 2) != ".L") return {};
    for (char c : rest)
        if (!symbol_char(c)) return {};
    return rest;
}

// The section a section directive switches to, tracking the previous one.
struct Sections {
    std::string current = ".text", previous = ".text";
    std::vector<std::string> stack;

    void set(std::string name) {
        previous = current;
        current = std::move(name);
    }
    // False for a line that is no section directive.
    bool follow(std::string_view word, std::string_view rest) {
        if (word == ".text" || word == ".data" || word == ".bss") {
            set(std::string(word));
        } else if (word == ".section" || word == ".pushsection") {
            std::string_view name = rest.substr(0, rest.find(','));
            name = trim(name);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            if (word == ".pushsection") stack.push_back(current);
            set(std::string(name));
        } else if (word == ".popsection") {
            if (!stack.empty()) {
                set(stack.back());
                stack.pop_back();
            }
        } else if (word == ".previous") {
            std::swap(current, previous);
        } else {
            return false;
        }
        return true;
    }
};

// Whether an alignment directive puts what follows at a 64-byte line start.
bool line_alignment(std::string_view word, std::string_view rest) {
    if (word != ".p2align") return false;
    const std::string_view power = trim(rest.substr(0, rest.find(',')));
    if (power.empty() || power.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoi(std::string(power)) < 6) return false;
    // A limit on the skip may leave the line unaligned.
    return rest.find(',') == std::string_view::npos;
}

struct Label {
    std::size_t line;
    std::string section;
    int function;   // -1: outside an aligned function
};

struct Head {
    std::size_t end = 0;   // the line of the last jump back to it
    int function = -1;
};

}  // namespace

LoopHeads place_loop_heads(const std::string& assembly) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < assembly.size();) {
        std::size_t end = assembly.find('\n', at);
        if (end == std::string::npos) end = assembly.size();
        lines.push_back(std::string_view(assembly).substr(at, end - at));
        at = end + 1;
    }

    Sections sections;
    std::vector<std::string> functions;   // the aligned functions' names, by number
    std::string typed;                    // the last symbol typed as a function
    bool aligned = false;                 // a line alignment since the last instruction
    int function = -1;
    std::map<std::string_view, Label> labels;
    std::map<std::string_view, Head> heads;   // every loop, by its head
    std::map<std::string_view, std::vector<std::size_t>> jumps;   // the lines of the jumps to each label
    std::vector<std::pair<std::string_view, int>> marks;   // the labels of the marked blocks, and their functions
    std::string_view last_label;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (trim(line) == kLoopMark) {
            if (function >= 0 && !last_label.empty()) marks.emplace_back(last_label, function);
            continue;
        }
        if (const std::string_view name = label_of(line); !name.empty()) {
            if (name == typed) {
                function = aligned ? static_cast<int>(functions.size()) : -1;
                if (aligned) functions.emplace_back(name);
                typed.clear();
                last_label = {};
            } else if (name.substr(0, 2) == ".L") {
                labels[name] = Label{i, sections.current, function};
                last_label = name;
            }
            continue;
        }
        const auto [word, rest] = split_word(line);
        if (word.empty() || word[0] == '#') continue;
        if (word[0] == '.') {
            if (sections.follow(word, rest)) continue;
            if (word == ".type" && rest.find("@function") != std::string_view::npos)
                typed = std::string(trim(rest.substr(0, rest.find(','))));
            else if (word == ".size")
                function = -1;
            else if (word == ".p2align")
                aligned = line_alignment(word, rest);
            continue;
        }
        aligned = false;
        const std::string_view target = jump_target(line);
        if (target.empty() || function < 0) continue;
        jumps[target].push_back(i);
        const auto found = labels.find(target);
        if (found == labels.end() || found->second.function != function ||
            found->second.section != sections.current)
            continue;
        Head& h = heads[target];
        h.end = i;
        h.function = function;
    }

    // The marked loops: the block of a mark (the refusal of a loop's chain
    // to itself) is entered by a jump from inside its loop, the innermost
    // loop around any jump to it.
    std::map<std::string_view, Head> marked;
    for (const auto& [block, mark_function] : marks) {
        const std::string_view* inner = nullptr;
        std::size_t span = 0;
        for (const std::size_t jump : jumps[block]) {
            for (const auto& [name, h] : heads) {
                const std::size_t start = labels.at(name).line;
                if (h.function != mark_function || start > jump || h.end < jump) continue;
                if (inner == nullptr || h.end - start < span) {
                    inner = &name;
                    span = h.end - start;
                }
            }
        }
        if (inner != nullptr) marked[*inner] = heads.at(*inner);
    }

    LoopHeads out;
    std::map<std::size_t, std::string> before, after;
    for (const auto& [name, h] : marked) {
        const std::string head(name), end = ".Lqel_loop_end" + std::to_string(out.heads);
        const std::string& f = functions[static_cast<std::size_t>(h.function)];
        const std::string length = "(" + end + " - " + head + ")";
        // To the next line start, then half the room the fewest lines that
        // hold the loop leave; nothing for a longer loop. (The assembler's
        // comparisons give -1 for true.)
        before[labels.at(name).line] = "\t.nops -(" + length + " <= " + std::to_string(kMostLoopBytes) +
                                       ") * (((64 - ((. - " + f + ") & 63)) & 63) + ((((" + length +
                                       " + 63) / 64) * 64 - " + length + ") / 2))\n";
        after[h.end] = end + ":\n";
        ++out.heads;
    }
    out.text.reserve(assembly.size() + 200 * marked.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto b = before.find(i); b != before.end()) out.text += b->second;
        out.text += lines[i];
        if (i + 1 < lines.size() || (!assembly.empty() && assembly.back() == '\n')) out.text += '\n';
        if (const auto a = after.find(i); a != after.end()) out.text += a->second;
    }
    return out;
}

}  // namespace qel::translate

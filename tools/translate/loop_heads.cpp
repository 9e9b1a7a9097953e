// Loop-head placement in a translated unit's assembly.
#include "tools/translate/loop_heads.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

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
std::string_view jump_target(std::string_view word, std::string_view rest) {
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
            std::string_view name = trim(rest.substr(0, rest.find(',')));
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

bool whole_number(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// Whether an alignment directive puts what follows at a 64-byte line start.
bool line_alignment(std::string_view word, std::string_view rest) {
    if (word != ".p2align") return false;
    const std::string_view power = trim(rest.substr(0, rest.find(',')));
    if (!whole_number(power) || power.size() > 2 || std::stoi(std::string(power)) < 6) return false;
    // A limit on the skip may leave the line unaligned.
    return rest.find(',') == std::string_view::npos;
}

// An alignment of code: its size depends on where it lands.
bool code_alignment(std::string_view word) {
    return word == ".p2align" || word == ".p2alignw" || word == ".p2alignl" || word == ".balign" ||
           word == ".balignw" || word == ".balignl" || word == ".align";
}

// A directive whose size the assembler may settle only once it has laid out
// what follows (an origin, or a fill reckoned from symbols).
bool late_sized(std::string_view word, std::string_view rest) {
    if (word == ".org") return true;
    if (word != ".nops" && word != ".skip" && word != ".space" && word != ".fill" && word != ".zero") return false;
    return !whole_number(trim(rest.substr(0, rest.find(','))));
}

// The loop's name in a mark's symbol: what follows kLoopMarkPrefix (GCC
// puts it at the end of the mangled name of a function's static), without
// the number GCC may add after a dot.
std::string mark_name_of(std::string_view symbol) {
    const std::size_t at = symbol.find(kLoopMarkPrefix);
    if (at == std::string_view::npos) return {};
    std::string_view name = symbol.substr(at + std::string_view(kLoopMarkPrefix).size());
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && whole_number(name.substr(dot + 1)))
        name = name.substr(0, dot);
    return std::string(name);
}

struct Label {
    std::size_t line;
    std::string section;
    int function;   // -1: outside an aligned function
};

// A mark: the line of its head's label (npos when the code has no such
// label), and where that lies.
struct Mark {
    std::size_t line;
    std::string name;
    std::string section;
    int function;
};

// The lines of a unit's assembly and what placement needs of them.
struct Unit {
    std::vector<std::string_view> lines;
    std::vector<std::string> functions;   // the aligned functions' names, by number
    std::map<std::string_view, Label> labels;
    // Per label, the lines of the later jumps back to it from its function
    // and section, in order.
    std::map<std::string_view, std::vector<std::size_t>> jumps_back;
    std::vector<Mark> marks;   // in the order of their heads in the code
    // Per line: the section it lies in, and whether it is a code alignment or
    // a directive of late size.
    std::vector<std::string_view> section_of;
    std::vector<char> alignment, late;
    // Per line: whether it belongs to the marks (their section, and the
    // directives that enter and leave it).
    std::vector<char> mark_data;
    // Per line: the local label it jumps to ("" for none), and whether the
    // code goes on to the next line only by a jump (an unconditional jump,
    // a return).
    std::vector<std::string_view> jump_to;
    std::vector<char> ends_flow;
    std::set<std::string, std::less<>> section_names;
};

Unit read_unit(const std::string& assembly) {
    Unit u;
    for (std::size_t at = 0; at < assembly.size();) {
        std::size_t end = assembly.find('\n', at);
        if (end == std::string::npos) end = assembly.size();
        u.lines.push_back(std::string_view(assembly).substr(at, end - at));
        at = end + 1;
    }
    Sections sections;
    std::set<std::string, std::less<>>& section_names = u.section_names;
    std::map<std::string, int, std::less<>> function_in;   // the function each section is in
    std::string typed;                                     // the last symbol typed as a function
    bool aligned = false;                                  // a line alignment since the last instruction
    u.section_of.resize(u.lines.size());
    u.alignment.assign(u.lines.size(), 0);
    u.late.assign(u.lines.size(), 0);
    u.mark_data.assign(u.lines.size(), 0);
    std::vector<std::pair<std::string, std::string_view>> marked;   // each mark's name and head label
    std::string mark_name;                                           // the name of the mark being read
    u.jump_to.resize(u.lines.size());
    u.ends_flow.assign(u.lines.size(), 0);
    auto function = [&]() -> int& {
        auto it = function_in.find(sections.current);
        if (it == function_in.end()) it = function_in.emplace(sections.current, -1).first;
        return it->second;
    };
    for (std::size_t i = 0; i < u.lines.size(); ++i) {
        const std::string_view line = u.lines[i];
        u.section_of[i] = *section_names.insert(sections.current).first;
        if (sections.current == kLoopMarkSection) {
            u.mark_data[i] = 1;
            const auto [word, rest] = split_word(line);
            if (const std::string_view name = label_of(line); !name.empty()) {
                mark_name = mark_name_of(name);
                continue;
            }
            if (word == ".quad" && !mark_name.empty() && rest.substr(0, 2) == ".L") {
                marked.emplace_back(std::move(mark_name), rest);
                mark_name.clear();
                continue;
            }
            if (sections.follow(word, rest)) {
                u.section_of[i] = *section_names.insert(sections.current).first;
                // A switch to another section is GCC's own; a return to the
                // one before the marks belongs to them.
                u.mark_data[i] = sections.current == kLoopMarkSection || word == ".popsection" || word == ".previous";
            }
            continue;
        }
        if (const std::string_view name = label_of(line); !name.empty()) {
            if (name == typed) {
                function() = aligned ? static_cast<int>(u.functions.size()) : -1;
                if (aligned) u.functions.emplace_back(name);
                typed.clear();
            } else if (name.substr(0, 2) == ".L") {
                u.labels[name] = Label{i, sections.current, function()};
            }
            continue;
        }
        const auto [word, rest] = split_word(line);
        if (word.empty() || word[0] == '#') continue;
        if (word[0] == '.') {
            if (sections.follow(word, rest)) {
                u.section_of[i] = *section_names.insert(sections.current).first;
                u.mark_data[i] = sections.current == kLoopMarkSection;
                continue;
            }
            if (word == ".type" && rest.find("@function") != std::string_view::npos)
                typed = std::string(trim(rest.substr(0, rest.find(','))));
            else if (word == ".size")
                function() = -1;
            if (code_alignment(word)) {
                u.alignment[i] = 1;
                aligned = line_alignment(word, rest);
            } else if (late_sized(word, rest)) {
                u.late[i] = 1;
            }
            continue;
        }
        aligned = false;
        u.ends_flow[i] = word == "jmp" || word == "ret" || word == "ud2" || word == "hlt";
        const std::string_view target = jump_target(word, rest);
        if (target.empty() || function() < 0) continue;
        u.jump_to[i] = target;
        const auto found = u.labels.find(target);
        if (found == u.labels.end() || found->second.function != function() ||
            found->second.section != sections.current)
            continue;
        u.jumps_back[target].push_back(i);
    }
    for (auto& [name, label] : marked) {
        const auto found = u.labels.find(label);
        if (found == u.labels.end())
            u.marks.push_back(Mark{std::string::npos, std::move(name), "", -1});
        else
            u.marks.push_back(Mark{found->second.line, std::move(name), found->second.section, found->second.function});
    }
    std::stable_sort(u.marks.begin(), u.marks.end(), [](const Mark& a, const Mark& b) { return a.line < b.line; });
    return u;
}

// A loop of the assembly that holds a mark: its head label's line (the
// first of the labels there) and its jump back. Of a label's jumps back the
// loop's is the first after the mark: a later one comes from a rare path
// placed after the loop (a refused chain's admission going back to the
// head), which would make the loop as long as the function.
struct Span {
    std::size_t head = 0, end = 0;
    std::string_view label;
    std::string section;
    int function = -1;
    bool contains(const Span& o) const { return head <= o.head && o.end <= end; }
    bool overlaps(const Span& o) const { return head <= o.end && o.head <= end; }
};

// What became of one marked loop's name.
struct Named {
    std::string name;
    int span = -1;   // its loop among the spans, when it has one
    std::string left;
};

constexpr const char* kHeadLabel = ".Lqel_loop_head";
constexpr const char* kEndLabel = ".Lqel_loop_end";

// The text with the measuring labels and section, the padding before the
// heads of the placed spans, their alignments and the marks left out.
std::string write_text(const Unit& u, const std::vector<Span>& spans, const std::vector<char>& placed) {
    std::map<std::size_t, std::string> before, after;
    std::vector<char> dropped = u.mark_data;
    std::string measures = std::string("\t.section\t") + kLoopMeasureSection + ",\"e\",@progbits\n";
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& s = spans[k];
        const std::string head = kHeadLabel + std::to_string(k), end = kEndLabel + std::to_string(k);
        const std::string& f = u.functions[static_cast<std::size_t>(s.function)];
        std::string pad;
        if (placed[k]) {
            // To the next line start, then half the room the fewest lines
            // that hold the loop leave.
            const std::string length = "(" + end + " - " + head + ")";
            pad = "\t.nops ((64 - ((. - " + f + ") & 63)) & 63) + (((" + length + " + 63) / 64) * 64 - " + length +
                  ") / 2\n";
            for (std::size_t i = s.head + 1; i <= s.end; ++i)
                if (u.alignment[i] && u.section_of[i] == s.section) dropped[i] = 1;
        }
        before[s.head] += pad + head + ":\n";
        after[s.end] += end + ":\n";
        measures += "\t.long\t" + end + " - " + head + ", " + head + " - " + f + "\n";
    }
    std::string out;
    for (std::size_t i = 0; i < u.lines.size(); ++i) {
        if (const auto b = before.find(i); b != before.end()) out += b->second;
        if (!dropped[i]) {
            out += u.lines[i];
            out += '\n';
        }
        if (const auto a = after.find(i); a != after.end()) out += a->second;
    }
    return out + measures;
}

long centred_offset(long bytes) { return (((bytes + 63) / 64) * 64 - bytes) / 2; }

std::string first_line(const std::string& text) {
    std::string_view t = trim(text);
    // The assembler's messages name the file first ("x.s: Assembler messages:").
    if (const std::size_t nl = t.find('\n'); nl != std::string_view::npos && t.substr(0, nl).ends_with("messages:"))
        t = trim(t.substr(nl + 1));
    return std::string(t.substr(0, t.find('\n')));
}

}  // namespace

int LoopHeads::placed() const {
    return static_cast<int>(std::count_if(loops.begin(), loops.end(), [](const MarkedLoop& l) { return l.placed; }));
}

namespace {

// The placement of one unit, step by step: the marked loops found, measured
// as GCC laid them out, the ones to place chosen, then placed and checked.
class Placement {
public:
    Placement(const std::string& assembly, const Assembler& assemble)
        : assembly_(assembly), assemble_(assemble), u_(read_unit(assembly)) {}

    LoopHeads run() {
        out_.text = assembly_;
        if (u_.marks.empty()) return out_;
        find_loops();
        if (spans_.empty()) return left_all("");
        placed_.assign(spans_.size(), 0);
        why_.assign(spans_.size(), std::string());
        std::string object, message;
        if (!assemble_(write_text(u_, spans_, placed_), object, message))
            return left_all("not measured: " + first_line(message));
        const std::vector<LoopMeasure> measured = loop_measures(object);
        if (measured.size() != spans_.size()) return left_all("not measured: the object holds no measures");
        choose(measured);
        if (std::find(placed_.begin(), placed_.end(), 1) == placed_.end()) return record(measured);
        return place(measured);
    }

private:
    // Each mark's loop: the innermost around it. A name marked more than
    // once (GCC copied the head) takes the innermost loop of its marks.
    void find_loops() {
        for (const Mark& m : u_.marks) mark_lines_.insert(m.line);
        for (const auto& [name, label] : u_.labels)
            if (label.function >= 0) labels_by_function_[label.function].emplace_back(label.line, name);
        std::map<std::string, std::size_t, std::less<>> name_at;
        std::map<std::string_view, int> span_of_label;
        for (const Mark& m : u_.marks) {
            auto [it, fresh] = name_at.emplace(m.name, names_.size());
            if (fresh) names_.push_back(Named{m.name, -1, ""});
            Named& n = names_[it->second];
            if (m.line == std::string::npos) {
                if (n.span < 0) n.left = "its head's label is not in the code";
                continue;
            }
            if (m.function < 0) {
                if (n.span < 0) n.left = "its function does not start a 64-byte line";
                continue;
            }
            Span found;
            if (!innermost_loop(m, found)) {
                if (n.span < 0) n.left = "no loop around its mark";
                continue;
            }
            const Span* had = n.span >= 0 ? &spans_[static_cast<std::size_t>(n.span)] : nullptr;
            if (had != nullptr && had->end - had->head <= found.end - found.head) continue;
            auto [sit, new_span] = span_of_label.emplace(found.label, static_cast<int>(spans_.size()));
            if (new_span) spans_.push_back(found);
            n.span = sit->second;
            n.left.clear();
        }
        for (Named& n : names_) {
            if (n.span < 0) continue;
            const Span& s = spans_[static_cast<std::size_t>(n.span)];
            for (std::size_t i = s.head; i <= s.end; ++i)
                if (u_.late[i] && u_.section_of[i] == s.section) n.left = "it holds a directive whose size is settled late";
        }
    }

    // The innermost loop of the mark's function and section around its
    // head, or the one its head's code goes on into, whichever is shorter.
    bool innermost_loop(const Mark& m, Span& found) const {
        bool any = loop_around(m.line, m, found);
        Span on;
        if (loop_the_code_goes_on_into(m, on) && (!any || on.end - on.head < found.end - found.head)) {
            found = on;
            any = true;
        }
        if (any) take_blocks_before_the_head(found);
        return any;
    }

    // The innermost loop of the mark's function and section around a line:
    // a label at or before it and the first jump back to the label after it.
    bool loop_around(std::size_t at, const Mark& m, Span& found) const {
        bool any = false;
        const auto labels = labels_by_function_.find(m.function);
        if (labels == labels_by_function_.end()) return false;
        for (const auto& [line, name] : labels->second) {
            if (line > at) continue;
            const auto back = u_.jumps_back.find(name);
            if (back == u_.jumps_back.end()) continue;
            const auto jump = std::upper_bound(back->second.begin(), back->second.end(), at);
            if (jump == back->second.end()) continue;
            const Label& label = u_.labels.at(name);
            if (label.section != m.section) continue;
            if (!any || *jump - line < found.end - found.head) {
                found = Span{line, *jump, name, label.section, label.function};
                any = true;
            }
        }
        return any;
    }

    // The loop the head's code goes on into. GCC copies blocks where they
    // are jumped to, and the label stays on one copy: the first pass of a
    // loop it rotated (its check first, the head's copy after it), whose
    // code goes on into the loop, or a copy the code reaches only by a jump
    // (a rare path's way back into the block), or no code at all. The code
    // is followed from the head's label on, through its jumps to other
    // places (a few), until it leaves otherwise or meets another mark or
    // another section; of the loops it meets the head of or lands inside,
    // the shortest.
    bool loop_the_code_goes_on_into(const Mark& m, Span& found) const {
        constexpr int kMostJumps = 4;
        int jumps = 0;
        bool any = false;
        const auto take = [&](const Span& s) {
            if (!any || s.end - s.head < found.end - found.head) found = s;
            any = true;
        };
        for (std::size_t i = m.line + 1; i < u_.lines.size(); ++i) {
            if (u_.mark_data[i]) continue;
            if (u_.section_of[i] != m.section || mark_lines_.count(i) != 0) break;
            if (const std::string_view name = label_of(u_.lines[i]); name.substr(0, 2) == ".L") {
                if (another_mark_at(i)) break;
                const auto back = u_.jumps_back.find(name);
                if (back == u_.jumps_back.end()) continue;
                const auto jump = std::upper_bound(back->second.begin(), back->second.end(), i);
                if (jump == back->second.end()) continue;
                const Label& label = u_.labels.at(name);
                if (label.function == m.function && label.section == m.section)
                    take(Span{i, *jump, name, label.section, label.function});
                continue;
            }
            if (!u_.ends_flow[i]) continue;
            if (u_.jump_to[i].empty() || ++jumps > kMostJumps) break;
            const auto target = u_.labels.find(u_.jump_to[i]);
            if (target == u_.labels.end() || target->second.function != m.function ||
                target->second.section != m.section)
                break;
            if (Span in; loop_around(target->second.line, m, in)) take(in);
            i = target->second.line;
        }
        return any;
    }

    // Whether a mark's head lies at the place of the label at `line` (among
    // the labels and directives there): the code from there on is that
    // mark's.
    bool another_mark_at(std::size_t line) const {
        for (std::size_t i = line; i < u_.lines.size(); ++i) {
            if (mark_lines_.count(i) != 0) return true;
            if (u_.mark_data[i] || !label_of(u_.lines[i]).empty()) continue;
            const std::string_view word = split_word(u_.lines[i]).first;
            if (word.empty() || word[0] != '.' || u_.alignment[i]) return false;
        }
        return false;
    }

    // Blocks of the loop GCC put before its head go on into it: the loop
    // begins at the first of them, and its padding goes before every label
    // of that place.
    void take_blocks_before_the_head(Span& found) const {
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = found.head; i <= found.end && !grew; ++i) {
                if (u_.jump_to[i].empty()) continue;
                const auto target = u_.labels.find(u_.jump_to[i]);
                if (target == u_.labels.end() || target->second.line >= found.head ||
                    target->second.section != found.section || target->second.function != found.function)
                    continue;
                bool falls_in = true;
                for (std::size_t k = target->second.line; k < found.head && falls_in; ++k)
                    if (u_.ends_flow[k] || u_.section_of[k] != found.section) falls_in = false;
                if (falls_in) {
                    found.head = target->second.line;
                    grew = true;
                }
            }
        }
        while (found.head > 0 && label_of(u_.lines[found.head - 1]).substr(0, 2) == ".L") --found.head;
    }

    // The innermost loops first: a loop that holds a placed one stays.
    void choose(const std::vector<LoopMeasure>& measured) {
        std::vector<std::size_t> order(spans_.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return spans_[a].end - spans_[a].head < spans_[b].end - spans_[b].head;
        });
        for (const Named& n : names_)
            if (n.span >= 0 && !n.left.empty()) why_[static_cast<std::size_t>(n.span)] = n.left;
        for (const std::size_t k : order) {
            if (!why_[k].empty()) continue;
            if (measured[k].bytes > kMostLoopBytes) {
                why_[k] = std::to_string(measured[k].bytes) + " bytes, over " + std::to_string(kMostLoopBytes);
                continue;
            }
            for (std::size_t j = 0; j < spans_.size() && why_[k].empty(); ++j)
                if (placed_[j] && spans_[j].overlaps(spans_[k]))
                    why_[k] = spans_[k].contains(spans_[j]) ? "it holds a placed loop" : "it overlaps a placed loop";
            if (why_[k].empty()) placed_[k] = 1;
        }
    }

    // Placed, then checked where the heads landed; what the assembler
    // refuses stays as GCC wrote it.
    LoopHeads place(const std::vector<LoopMeasure>& measured) {
        const std::string text = write_text(u_, spans_, placed_);
        std::string object, message;
        if (!assemble_(text, object, message)) {
            out_.refused = first_line(message);
            for (std::size_t k = 0; k < spans_.size(); ++k)
                if (placed_[k]) why_[k] = "the assembler refused the placed text";
            placed_.assign(spans_.size(), 0);
            return record(measured);
        }
        std::vector<LoopMeasure> landed = loop_measures(object);
        if (landed.size() != spans_.size()) landed.assign(spans_.size(), LoopMeasure{-1, -1});
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            if (!placed_[k]) continue;
            const long at = landed[k].from_function % 64;
            if (landed[k].bytes < 0 || at != centred_offset(landed[k].bytes)) {
                why_[k] = "it landed at " + std::to_string(at) + " in its line";
                placed_[k] = 0;
            }
        }
        out_.text = text;
        out_.object = object;
        out_.output = message;
        return record(landed);
    }

    LoopHeads record(const std::vector<LoopMeasure>& m) {
        for (const Named& n : names_) {
            if (n.span < 0) {
                out_.loops.push_back(MarkedLoop{n.name, false, -1, -1, n.left});
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(n.span);
            out_.loops.push_back(MarkedLoop{n.name, placed_[k] != 0, m[k].bytes, m[k].from_function % 64, why_[k]});
        }
        return out_;
    }

    LoopHeads left_all(const std::string& why) {
        for (Named& n : names_) {
            if (n.left.empty()) n.left = why;
            out_.loops.push_back(MarkedLoop{n.name, false, -1, -1, n.left});
        }
        return out_;
    }

    const std::string& assembly_;
    const Assembler& assemble_;
    const Unit u_;
    std::map<int, std::vector<std::pair<std::size_t, std::string_view>>> labels_by_function_;
    std::set<std::size_t> mark_lines_;   // the lines of the marks' head labels
    std::vector<Named> names_;
    std::vector<Span> spans_;
    std::vector<char> placed_;
    std::vector<std::string> why_;
    LoopHeads out_;
};

}  // namespace

std::string loop_head_mark(const std::string& label) {
    return std::string("static const void* const ") + kLoopMarkPrefix + label + " __attribute__((used, section(\"" +
           kLoopMarkSection + "\"))) = &&" + label + ";";
}

bool has_loop_marks(const std::string& assembly) {
    return assembly.find(kLoopMarkSection) != std::string::npos;
}

LoopHeads place_loop_heads(const std::string& assembly, const Assembler& assemble) {
    return Placement(assembly, assemble).run();
}

std::string loop_heads_report(const std::string& unit, const LoopHeads& placed) {
    if (placed.loops.empty()) return {};
    std::string line = "qel_loop_heads: " + (unit.empty() ? std::string("a unit") : unit) + ": ";
    line += std::to_string(placed.placed()) + " of " + std::to_string(placed.loops.size()) + " marked loop" +
            (placed.loops.size() == 1 ? "" : "s") + " placed";
    if (!placed.refused.empty()) line += "; the assembler refused the placed text (" + placed.refused + ")";
    std::string left;
    for (const MarkedLoop& l : placed.loops) {
        if (l.placed) continue;
        left += (left.empty() ? "" : ", ") + l.name + " (" + l.left + ")";
    }
    if (!left.empty()) line += "; left as GCC wrote them: " + left;
    return line;
}

std::string assembly_unit(const std::string& assembly) {
    for (std::size_t at = 0; at < assembly.size();) {
        std::size_t end = assembly.find('\n', at);
        if (end == std::string::npos) end = assembly.size();
        const auto [word, rest] = split_word(std::string_view(assembly).substr(at, end - at));
        if (word == ".file" && rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
            std::string_view name = rest.substr(1, rest.size() - 2);
            if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
            return std::string(name);
        }
        // The .file of the unit comes before its code.
        if (!word.empty() && word[0] != '.' && word[0] != '#') break;
        at = end + 1;
    }
    return {};
}

}  // namespace qel::translate

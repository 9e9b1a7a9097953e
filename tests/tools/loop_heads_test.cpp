// Loop-head placement: assembled by the system's assembler, a marked loop's
// head lands at one place in its line whatever code comes before it in the
// function, centred in the fewest 64-byte lines that hold the loop; the
// unmarked loops, the loops of functions that do not start a line and the
// loops longer than the limit keep their places.
#include "tools/translate/loop_heads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qel::translate {
namespace {

// A function as GCC writes it: `before` bytes of code, then a loop whose body
// is `body` bytes of no-ops closed by a conditional jump back,
// its chain's refusal (marked when `marked`) after it. Global labels name the
// function's start, the loop's head and its end for the test to read.
std::string function_text(int before, int body, bool marked, bool aligned = true) {
    std::ostringstream s;
    s << "\t.text\n";
    if (aligned) s << "\t.p2align 6\n";
    s << "\t.globl\tf\n\t.type\tf, @function\nf:\n";
    for (int i = 0; i < before; ++i) s << "\tnop\n";
    s << "\t.globl\thead\n.L5:\nhead:\n";
    s << "\t.nops " << body << "\n";
    s << "\tcmpq\t%rdx, (%r15)\n\tjb\t.L9\n\tdecq\t%rcx\n\tjne\t.L5\n\t.globl\tend\nend:\n\tret\n";
    s << ".L9:\n";
    if (marked) s << "#APP\n# 12 \"unit_000.cpp\" 1\n\t" << kLoopMark << "\n# 0 \"\" 2\n#NO_APP\n";
    s << "\tret\n\t.size\tf, .-f\n";
    return s.str();
}

// The symbols' values of the assembled text.
std::map<std::string, long> assembled_symbols(const std::string& text) {
    const test::ScratchDir dir;
    const std::string s = (dir.path() / "unit.s").string(), o = (dir.path() / "unit.o").string();
    std::ofstream(s) << text;
    std::map<std::string, long> out;
    if (std::system(("as --64 -o " + o + " " + s).c_str()) != 0) return out;
    FILE* nm = ::popen(("nm " + o).c_str(), "r");
    if (nm == nullptr) return out;
    char line[256];
    while (std::fgets(line, sizeof line, nm)) {
        char type = 0, name[200] = {};
        unsigned long value = 0;
        if (std::sscanf(line, "%lx %c %199s", &value, &type, name) == 3) out[name] = static_cast<long>(value);
    }
    ::pclose(nm);
    return out;
}

TEST(LoopHeads, AMarkedLoopLandsCentredInItsFewestLinesWhateverPrecedesIt) {
    // Loop lengths (the no-ops, the check, the count and the jump back):
    // 20, 60, 64, 77, 112 and 140 bytes.
    for (const int body : {10, 50, 54, 67, 102, 126}) {
        long first_head = -1;
        for (int before = 0; before < 64; before += 7) {
            SCOPED_TRACE("body " + std::to_string(body) + ", " + std::to_string(before) + " bytes before");
            const LoopHeads placed = place_loop_heads(function_text(before, body, true));
            EXPECT_EQ(placed.heads, 1);
            const std::map<std::string, long> sym = assembled_symbols(placed.text);
            ASSERT_EQ(sym.count("head") + sym.count("end") + sym.count("f"), 3u) << placed.text;
            const long head = sym.at("head") - sym.at("f"), length = sym.at("end") - sym.at("head");
            const long lines = (length + 63) / 64;
            EXPECT_EQ(head % 64, (64 * lines - length) / 2) << "centred";
            EXPECT_EQ((head + length - 1) / 64 - head / 64 + 1, lines) << "in the fewest lines";
            if (first_head < 0) first_head = head % 64;
            EXPECT_EQ(head % 64, first_head) << "the code before it moved it";
        }
    }
}

TEST(LoopHeads, OnlyMarkedLoopsOfAlignedFunctionsUpToTheLimitMove) {
    const struct {
        const char* what;
        int body;
        bool marked, aligned;
    } cases[] = {
        {"an unmarked loop", 60, false, true},
        {"a loop in a function that does not start a line", 60, true, false},
        {"a loop longer than the limit", kMostLoopBytes + 40, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = function_text(5, c.body, c.marked, c.aligned);
        const LoopHeads placed = place_loop_heads(text);
        const std::map<std::string, long> before = assembled_symbols(text), after = assembled_symbols(placed.text);
        ASSERT_EQ(after.count("head"), 1u) << placed.text;
        EXPECT_EQ(after.at("head") - after.at("f"), before.at("head") - before.at("f"));
        EXPECT_EQ(after.at("end") - after.at("head"), before.at("end") - before.at("head"));
    }
}

// In nested loops the mark places the innermost loop around the jump to the
// marked block, not the loop around it.
TEST(LoopHeads, TheMarkPlacesTheInnermostLoopAroundItsBlocksJump) {
    const std::string text =
        "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n\tnop\n"
        ".L2:\n\tnop\n\t.globl\tinner\n.L3:\ninner:\n\tnopl 0(%rax,%rax,1)\n\tjb\t.L9\n\tdecq\t%rcx\n\tjne\t.L3\n"
        "\tdecq\t%rdx\n\tjne\t.L2\n\tret\n.L9:\n\t" + std::string(kLoopMark) + "\n\tret\n\t.size\tf, .-f\n";
    const LoopHeads placed = place_loop_heads(text);
    EXPECT_EQ(placed.heads, 1);
    const std::size_t nops = placed.text.find("\t.nops");
    ASSERT_NE(nops, std::string::npos);
    EXPECT_EQ(placed.text.find(".L3:"), placed.text.find('\n', nops) + 1) << "the padding is the inner head's\n"
                                                                          << placed.text;
    const std::map<std::string, long> sym = assembled_symbols(placed.text);
    ASSERT_EQ(sym.count("inner"), 1u);
    EXPECT_EQ((sym.at("inner") - sym.at("f")) % 64, (64 - 12) / 2) << "a 12-byte loop in one line";
}

// The fixture programs' translation, built as every translation is: the hot
// loop of fx_spin (the backward branch around its load, word 0x8d090000)
// lands centred in its lines.
TEST(LoopHeads, TheBuildsTranslatedHotLoopIsCentredInItsLines) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* dump = ::popen(("objdump -d --no-show-raw-insn --disassemble=func_80001444_enter '" + self + "'").c_str(), "r");
    ASSERT_NE(dump, nullptr);
    std::vector<std::pair<long, std::string>> code;
    long function = -1;
    char line[512];
    while (std::fgets(line, sizeof line, dump)) {
        unsigned long at = 0;
        char text[400] = {};
        if (std::strstr(line, " <func_80001444_enter>:") != nullptr && std::sscanf(line, "%lx", &at) == 1)
            function = static_cast<long>(at);
        else if (std::sscanf(line, " %lx: %399[^\n]", &at, text) == 2)
            code.emplace_back(static_cast<long>(at), text);
    }
    ::pclose(dump);
    ASSERT_GE(function, 0) << "no translated fx_spin in this program";
    long head = -1, length = 0;
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        unsigned long target = 0;
        char op[16] = {};
        if (std::sscanf(code[i].second.c_str(), "%15s %lx", op, &target) != 2 || op[0] != 'j' ||
            std::string(op) == "jmp" || static_cast<long>(target) >= code[i].first)
            continue;
        bool has_load = false;
        for (const auto& [at, text] : code)
            if (at >= static_cast<long>(target) && at <= code[i].first && text.find("0x8d090000") != std::string::npos)
                has_load = true;
        if (!has_load || code[i].first - static_cast<long>(target) > 256) continue;
        head = static_cast<long>(target) - function;
        length = code[i + 1].first - static_cast<long>(target);
    }
    ASSERT_GE(head, 0) << "the hot loop was not found";
    const long lines = (length + 63) / 64;
    EXPECT_EQ(head % 64, (64 * lines - length) / 2) << "a " << length << "-byte loop at " << head % 64;
}

}  // namespace
}  // namespace qel::translate

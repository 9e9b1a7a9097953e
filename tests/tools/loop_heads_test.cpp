// Loop-head placement: assembled by the system's assembler, a marked loop's
// head lands at one place in its line whatever code comes before it in the
// function, centred in the fewest 64-byte lines that hold it, whatever
// alignments GCC put in it; the unmarked loops, the loops of functions that
// do not start a line, the loops longer than the limit and the loops that
// hold a placed one keep their places, and the build says which and why.
// Units compiled through the wrapper by GCC, with and without -pipe, are
// assembled whatever their loops, and a placed text the assembler refuses is
// assembled as GCC wrote it.
#include "tools/translate/loop_heads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::translate {
namespace {

namespace fs = std::filesystem;

// A loop head's mark as GCC writes the translator's (loop_head_mark): a
// label at the head, and a pointer to it in the marks' section, under a
// name that ends in the loop's.
std::string mark(const std::string& name) {
    static int marks = 0;
    const std::string label = ".Lmark" + std::to_string(++marks);
    return label + ":\n\t.section\t" + kLoopMarkSection + ",\"aw\"\n\t.align 8\n\t.type\t" + kLoopMarkPrefix + name +
           "." + std::to_string(marks) + ", @object\n" + kLoopMarkPrefix + name + "." + std::to_string(marks) +
           ":\n\t.quad\t" + label + "\n\t.text\n";
}

// A function as GCC writes it: `before` bytes of code, then a loop whose body
// is `body` bytes of no-ops closed by a conditional jump back, its head
// marked when `marked`, and a path off the loop after it. Global labels name
// the function's start, the loop's head and its end for the test to read.
std::string function_text(int before, int body, bool marked, bool aligned = true) {
    std::ostringstream s;
    s << "\t.text\n";
    if (aligned) s << "\t.p2align 6\n";
    s << "\t.globl\tf\n\t.type\tf, @function\nf:\n";
    for (int i = 0; i < before; ++i) s << "\tnop\n";
    s << "\t.globl\thead\n.L5:\nhead:\n";
    if (marked) s << mark("blk_80001000_a");
    s << "\t.nops " << body << "\n";
    s << "\tcmpq\t%rdx, (%r15)\n\tjb\t.L9\n\tdecq\t%rcx\n\tjne\t.L5\n\t.globl\tend\nend:\n\tret\n";
    s << ".L9:\n\tret\n\t.size\tf, .-f\n";
    return s.str();
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The system's assembler, counting its runs.
struct SystemAssembler {
    test::ScratchDir dir;
    int runs = 0;
    Assembler get() {
        return [this](const std::string& text, std::string& object, std::string& messages) {
            ++runs;
            const fs::path s = dir.path() / "unit.s", o = dir.path() / "unit.o", e = dir.path() / "unit.err";
            std::ofstream(s) << text;
            const int rc = std::system(("as --64 -o " + o.string() + " " + s.string() + " 2>" + e.string()).c_str());
            messages = read_all(e);
            object = rc == 0 ? read_all(o) : std::string();
            return rc == 0;
        };
    }
};

// The symbols' values of an object.
std::map<std::string, long> object_symbols(const std::string& object) {
    const test::ScratchDir dir;
    const fs::path o = dir.path() / "unit.o";
    std::ofstream(o, std::ios::binary) << object;
    std::map<std::string, long> out;
    FILE* nm = ::popen(("nm " + o.string()).c_str(), "r");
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

std::map<std::string, long> assembled_symbols(const std::string& text) {
    SystemAssembler as;
    std::string object, messages;
    if (!as.get()(text, object, messages)) return {};
    return object_symbols(object);
}

long centred(long length) { return (64 * ((length + 63) / 64) - length) / 2; }

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LoopHeads, AMarkedLoopLandsCentredInItsFewestLinesWhateverPrecedesIt) {
    // Loop lengths (the no-ops, the check, the count and the jump back):
    // 20, 60, 64, 77, 112 and 140 bytes.
    for (const int body : {10, 50, 54, 67, 102, 126}) {
        long first_head = -1;
        for (int before = 0; before < 64; before += 7) {
            SCOPED_TRACE("body " + std::to_string(body) + ", " + std::to_string(before) + " bytes before");
            SystemAssembler as;
            const LoopHeads placed = place_loop_heads(function_text(before, body, true), as.get());
            EXPECT_EQ(placed.placed(), 1) << loop_heads_report("unit", placed);
            EXPECT_EQ(as.runs, 2) << "measured, then placed";
            const std::map<std::string, long> sym = object_symbols(placed.object);
            ASSERT_EQ(sym.count("head") + sym.count("end") + sym.count("f"), 3u) << placed.text;
            const long head = sym.at("head") - sym.at("f"), length = sym.at("end") - sym.at("head");
            const long lines = (length + 63) / 64;
            EXPECT_EQ(head % 64, centred(length)) << "centred";
            EXPECT_EQ((head + length - 1) / 64 - head / 64 + 1, lines) << "in the fewest lines";
            if (first_head < 0) first_head = head % 64;
            EXPECT_EQ(head % 64, first_head) << "the code before it moved it";
            ASSERT_EQ(placed.loops.size(), 1u);
            EXPECT_EQ(placed.loops[0].bytes, length);
            EXPECT_EQ(placed.loops[0].offset, head % 64);
            EXPECT_EQ(assembled_symbols(placed.text), sym) << "the text is the object's";
        }
    }
}

TEST(LoopHeads, OnlyMarkedLoopsOfAlignedFunctionsUpToTheLimitMoveAndTheRestSayWhy) {
    const struct {
        const char* what;
        int body;
        bool marked, aligned;
        std::string report;
    } cases[] = {
        {"an unmarked loop", 60, false, true, ""},
        {"a loop in a function that does not start a line", 60, true, false,
         "qel_loop_heads: u.cpp: 0 of 1 marked loop placed; left as GCC wrote them: blk_80001000_a (its function "
         "does not start a 64-byte line)"},
        {"a loop longer than the limit", kMostLoopBytes + 40, true, true,
         "qel_loop_heads: u.cpp: 0 of 1 marked loop placed; left as GCC wrote them: blk_80001000_a (310 bytes, over "
         "256)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = function_text(5, c.body, c.marked, c.aligned);
        SystemAssembler as;
        const LoopHeads placed = place_loop_heads(text, as.get());
        EXPECT_EQ(placed.text, text) << "left as it was";
        EXPECT_EQ(loop_heads_report("u.cpp", placed), c.report);
        const std::map<std::string, long> after = assembled_symbols(placed.text);
        ASSERT_EQ(after.count("head"), 1u) << placed.text;
    }
}

// An alignment GCC put inside a loop (a jump target it aligns) makes the
// padding's size depend on itself; the placement leaves it out of the loop
// and keeps those outside. Before, such a unit failed to assemble ("Infinite
// loop encountered whilst attempting to compute the addresses of symbols").
TEST(LoopHeads, AlignmentsInsideAPlacedLoopGoAndTheLoopIsAssembledCentred) {
    const char* alignments[] = {"\t.p2align 4\n", "\t.p2align 4,,10\n\t.p2align 3\n", "\t.balign 16\n", "\t.align 32\n"};
    for (const char* alignment : alignments) {
        for (int fill = 0; fill <= 40; fill += 3) {
            SCOPED_TRACE(std::string(alignment) + std::to_string(fill) + " bytes before it in the loop");
            std::ostringstream s;
            s << "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n\tnop\n"
              << alignment << ".L2:\n\t.globl\thead\nhead:\n"
              << mark("blk_80002000_a") << "\tcmpq\t%rdx, (%r15)\n\tjb\t.L9\n";
            for (int i = 0; i < fill; ++i) s << "\tnop\n";
            s << alignment << ".L3:\n\tnopl 0(%rax,%rax,1)\n\tdecq\t%rcx\n\tjne\t.L2\n\t.globl\tend\nend:\n"
              << "\tret\n" << alignment << ".L9:\n\tret\n\t.size\tf, .-f\n";
            SystemAssembler as;
            const LoopHeads placed = place_loop_heads(s.str(), as.get());
            ASSERT_EQ(placed.placed(), 1) << loop_heads_report("unit", placed) << "\n" << placed.refused;
            const std::map<std::string, long> sym = object_symbols(placed.object);
            const long head = sym.at("head") - sym.at("f"), length = sym.at("end") - sym.at("head");
            EXPECT_EQ(head % 64, centred(length));
            EXPECT_EQ(length, 14 + fill) << "nothing of the inner alignment is left";
            // The alignments before the loop and after it stay.
            EXPECT_EQ(count_of(placed.text, alignment), 2u) << placed.text;
        }
    }
}

// In nested marked loops the inner one is placed, and the loop that holds
// it keeps its place: a padding inside a padded span would make its size
// depend on itself.
TEST(LoopHeads, InNestedLoopsTheInnerIsPlacedAndTheOuterHoldingItStays) {
    const std::string text = "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n\tnop\n.L2:\n" +
                             mark("blk_80003000_a") + "\tnop\n\t.globl\tinner\n.L3:\ninner:\n" +
                             mark("blk_80003004_a") +
                             "\tnopl 0(%rax,%rax,1)\n\tjb\t.L9\n\tdecq\t%rcx\n\tjne\t.L3\n"
                             "\tdecq\t%rdx\n\tjne\t.L2\n\tret\n.L9:\n\tret\n\t.size\tf, .-f\n";
    SystemAssembler as;
    const LoopHeads placed = place_loop_heads(text, as.get());
    EXPECT_EQ(loop_heads_report("u.cpp", placed),
              "qel_loop_heads: u.cpp: 1 of 2 marked loops placed; left as GCC wrote them: blk_80003000_a (it holds a "
              "placed loop)");
    const std::size_t nops = placed.text.find("\t.nops");
    ASSERT_NE(nops, std::string::npos);
    EXPECT_EQ(placed.text.find("\t.nops", nops + 1), std::string::npos) << "one padding";
    EXPECT_LT(placed.text.find(".L2:"), nops) << "the padding is the inner head's\n" << placed.text;
    const std::map<std::string, long> sym = object_symbols(placed.object);
    ASSERT_EQ(sym.count("inner"), 1u);
    EXPECT_EQ((sym.at("inner") - sym.at("f")) % 64, (64 - 12) / 2) << "a 12-byte loop in one line";
}

// GCC may put blocks of a loop before its head (a branch of the body that
// goes on into the head): the loop then begins at the first of them, and is
// centred from there.
TEST(LoopHeads, ALoopsBlocksBeforeItsHeadArePlacedWithIt) {
    const std::string text = "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n\tnop\n\tjmp\t.L6\n"
                             "\t.p2align 4,,10\n\t.p2align 3\n\t.globl\tstart\n.L12:\nstart:\n\taddl\t%eax, %r12d\n"
                             ".L4:\n\taddl\t$1, %ebp\n\tcmpl\t%ebp, %r13d\n\tje\t.L1\n.L6:\n" +
                             mark("blk_80006000_a") +
                             "\tmovl\t(%rbx), %eax\n\ttestb\t$1, %al\n\tjne\t.L12\n\txorl\t%edx, %r12d\n"
                             "\tcmpl\t%ebp, %r13d\n\tjne\t.L6\n\t.globl\tend\nend:\n.L1:\n\tret\n\t.size\tf, .-f\n";
    SystemAssembler as;
    const LoopHeads placed = place_loop_heads(text, as.get());
    ASSERT_EQ(placed.placed(), 1) << loop_heads_report("u.cpp", placed);
    const std::map<std::string, long> sym = object_symbols(placed.object);
    const long start = sym.at("start") - sym.at("f"), length = sym.at("end") - sym.at("start");
    EXPECT_EQ(placed.loops[0].bytes, length) << "the loop is measured from its first block";
    EXPECT_EQ(start % 64, centred(length));
    EXPECT_EQ(count_of(placed.text, ".p2align 4,,10"), 1u) << "the alignment before the loop stays";
}

// A mark GCC copied out of its loop (the loop's first pass, peeled) leaves
// the loop to the copy that lies in it; a mark in no loop says so.
TEST(LoopHeads, AMarkCopiedOutOfItsLoopTakesTheLoopOfItsOtherCopy) {
    const std::string body = "\tnopl 0(%rax,%rax,1)\n";
    const std::string text = "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n" + mark("blk_80004000_a") +
                             body + mark("blk_80005000_a") + "\tnop\n.L3:\n\t.globl\thead\nhead:\n" +
                             mark("blk_80004000_a") + body + "\tdecq\t%rcx\n\tjne\t.L3\n\tret\n\t.size\tf, .-f\n";
    SystemAssembler as;
    const LoopHeads placed = place_loop_heads(text, as.get());
    EXPECT_EQ(loop_heads_report("u.cpp", placed),
              "qel_loop_heads: u.cpp: 1 of 2 marked loops placed; left as GCC wrote them: blk_80005000_a (no loop "
              "around its mark)");
    const std::map<std::string, long> sym = object_symbols(placed.object);
    EXPECT_EQ((sym.at("head") - sym.at("f")) % 64, centred(10));
}

// GCC copies blocks where they are jumped to, and the head's label stays on
// one copy, outside the loop: the first pass of a loop it rotated, whose
// code goes on into the loop, or a rare path whose way back jumps into the
// loop. The loop its code goes on into, or lands in, is placed: found from
// the label alone, those loops were as long as the function around them.
TEST(LoopHeads, AHeadLabelOutsideItsLoopTakesTheLoopItsCodeGoesOnInto) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a first pass copied out of its loop",
         "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n.L1:\n\tnop\n.L2:\n" + mark("blk_80007000_l") +
             "\taddq\t%rbx, %rsi\n\tdecq\t%r13\n\tje\t.L9\n\t.globl\thead\n.L3:\nhead:\n\tcmpq\t%rdx, (%r14)\n"
             "\tjb\t.L8\n\taddq\t%rbx, %rsi\n\tdecq\t%r13\n\tjne\t.L3\n\t.globl\tend\nend:\n.L9:\n\tret\n"
             ".L8:\n\tcall\tg\n\tjmp\t.L1\n\t.size\tf, .-f\n"},
        {"a rare path's way back into the loop",
         "\t.text\n\t.p2align 6\n\t.globl\tf\n\t.type\tf, @function\nf:\n.L1:\n\tjmp\t.L3\n.L2:\n" +
             mark("blk_80007000_a") +
             "\tcall\tg\n\ttestl\t%eax, %eax\n\tje\t.L9\n\tjmp\t.L4\n\t.p2align 4\n\t.globl\thead\n.L3:\nhead:\n"
             "\tcmpq\t%rdx, (%r14)\n\tjb\t.L2\n.L4:\n\taddq\t%rbx, %rsi\n\tdecq\t%r13\n\tjne\t.L3\n\t.globl\tend\nend:\n"
             ".L9:\n\tret\n\tjmp\t.L1\n\t.size\tf, .-f\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SystemAssembler as;
        const LoopHeads placed = place_loop_heads(c.text, as.get());
        ASSERT_EQ(placed.placed(), 1) << loop_heads_report("u.cpp", placed);
        const std::map<std::string, long> sym = object_symbols(placed.object);
        const long head = sym.at("head") - sym.at("f"), length = sym.at("end") - sym.at("head");
        EXPECT_EQ(placed.loops[0].bytes, length) << "the loop is measured from its head\n" << placed.text;
        EXPECT_EQ(head % 64, centred(length));
        EXPECT_EQ(placed.text.find(kLoopMarkSection), std::string::npos) << "the placed text leaves the marks out";
    }
}

// The assembler's refusal of the placed text costs the placement, never the
// build: the unit is assembled as GCC wrote it, and the line says why.
TEST(LoopHeads, APlacedTextTheAssemblerRefusesIsAssembledAsGccWroteIt) {
    const std::string text = function_text(3, 20, true);
    SystemAssembler system;
    const Assembler refuses_padding = [&](const std::string& t, std::string& object, std::string& messages) {
        if (t.find("\t.nops (") != std::string::npos) {
            messages = "unit.s: Assembler messages:\nunit.s:9: Error: refused\n";
            return false;
        }
        return system.get()(t, object, messages);
    };
    const LoopHeads placed = place_loop_heads(text, refuses_padding);
    EXPECT_EQ(placed.text, text);
    EXPECT_TRUE(placed.object.empty()) << "the caller assembles the text itself";
    EXPECT_EQ(loop_heads_report("u.cpp", placed),
              "qel_loop_heads: u.cpp: 0 of 1 marked loop placed; the assembler refused the placed text (unit.s:9: "
              "Error: refused); left as GCC wrote them: blk_80001000_a (the assembler refused the placed text)");
}

// The fixture programs' translation, built as every translation is: the hot
// loop of fx_spin (the backward branch around its load, word 0x8d090000)
// lands centred in its lines.
TEST(LoopHeads, TheBuildsTranslatedHotLoopIsCentredInItsLines) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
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
    EXPECT_EQ(head % 64, centred(length)) << "a " << length << "-byte loop at " << head % 64;
}

// Units as the translator's are compiled: GCC at -O2 and -O3 with
// -falign-functions=64 runs the wrapper for its subprograms, with -pipe too
// (GCC then wraps only its compiler, which writes the assembly to standard
// output). Every unit is compiled; the object's measures say where each
// loop it placed landed, and the wrapper's line says what it did.
// The code of a unit, each HEAD(name); in it a label marked as the
// translator marks its loops' heads.
std::string marked_code(std::string code) {
    for (std::size_t at = code.find("HEAD("); at != std::string::npos; at = code.find("HEAD(", at)) {
        const std::size_t end = code.find(");", at);
        const std::string name = code.substr(at + 5, end - at - 5);
        const std::string mark = name + ": " + loop_head_mark(name);
        code.replace(at, end + 2 - at, mark);
        at += mark.size();
    }
    return code;
}

struct Unit {
    const char* what;
    const char* code;
    int placed;   // of the marked loops
    int marked;
};

const Unit kUnits[] = {
    {"a short loop",
     "extern \"C\" int sum(const int* a, int n) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; ++i) { HEAD(blk_1_a); s += a[i]; }\n"
     "    return s;\n}\n",
     1, 1},
    {"nested short loops",
     "extern \"C\" int nested(const int* a, int n, int m) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; ++i) {\n"
     "        HEAD(blk_1_a);\n"
     "        for (int j = 0; j < m; ++j) { HEAD(blk_2_a); s += a[i * m + j] * (j & 3 ? 3 : 5); }\n"
     "    }\n"
     "    return s;\n}\n",
     1, 2},
    {"a loop whose branches GCC aligns inside it",
     "extern \"C\" void g(int);\n"
     "extern \"C\" int branchy(volatile int* p, int n) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; ++i) {\n"
     "        HEAD(blk_1_a);\n"
     "        if (__builtin_expect(p[i] == 0, 0)) { g(i); continue; }\n"
     "        if (p[i] & 1) s += p[i]; else s ^= p[i + 1];\n"
     "    }\n"
     "    return s;\n}\n",
     1, 1},
    {"a loop over the limit",
     "#define STORE(k) p[k] = i * (2 * k + 3) + k;\n"
     "#define STORE8(k) STORE(k) STORE(k + 1) STORE(k + 2) STORE(k + 3) STORE(k + 4) STORE(k + 5) STORE(k + 6) "
     "STORE(k + 7)\n"
     "extern \"C\" void wide(volatile long* p, long n) {\n"
     "    for (long i = 0; i < n; ++i) { HEAD(blk_1_a); STORE8(0) STORE8(8) STORE8(16) STORE8(24) STORE8(32) }\n"
     "}\n",
     0, 1},
    {"a loop of a function that does not start a line",
     "extern \"C\" __attribute__((cold)) int rare(const int* a, int n) {\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < n; ++i) { HEAD(blk_1_a); s += a[i] * 3; }\n"
     "    return s;\n}\n",
     0, 1},
};

class WrappedCompile : public ::testing::Test {
protected:
    // Compiles `code` through the wrapper; GCC's exit code and messages,
    // the object in `object`.
    testing::ChildResult compile(const std::string& code, const std::vector<std::string>& flags, std::string& object,
                                 const std::map<std::string, std::string>& env = {}) {
        const fs::path source = dir_.path() / "unit.cpp", out = dir_.path() / "unit.o";
        std::ofstream(source) << marked_code(code);
        fs::remove(out);
        std::vector<std::string> args = {"-std=gnu++20", "-falign-functions=64", "-wrapper", QEL_LOOP_HEADS_BINARY,
                                         "-c", source.string(), "-o", out.string()};
        args.insert(args.begin(), flags.begin(), flags.end());
        fs::create_directories(dir_.path() / "cwd");
        testing::ChildResult r = testing::run_child("/usr/bin/g++", args, dir_.path() / "cwd", env);
        object = read_all(out);
        return r;
    }
    test::ScratchDir dir_;
};

TEST_F(WrappedCompile, EveryUnitIsAssembledAndItsPlacedLoopsLandCentred) {
    const std::vector<std::vector<std::string>> flag_sets = {{"-O2"}, {"-O3"}, {"-O2", "-pipe"}, {"-O3", "-pipe"}};
    for (const Unit& u : kUnits) {
        for (const std::vector<std::string>& flags : flag_sets) {
            std::string what = u.what;
            for (const std::string& f : flags) what += " " + f;
            SCOPED_TRACE(what);
            std::string object;
            const testing::ChildResult r = compile(u.code, flags, object);
            ASSERT_EQ(r.code, 0) << r.err;
            ASSERT_FALSE(object.empty());
            const std::string line = "qel_loop_heads: unit.cpp: " + std::to_string(u.placed) + " of " +
                                     std::to_string(u.marked) + " marked loop" + (u.marked == 1 ? "" : "s") +
                                     " placed";
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            const std::vector<LoopMeasure> measures = loop_measures(object);
            int centred_heads = 0;
            for (const LoopMeasure& m : measures)
                if (m.bytes <= kMostLoopBytes && m.from_function % 64 == centred(m.bytes)) ++centred_heads;
            EXPECT_GE(centred_heads, u.placed) << r.err;
        }
    }
}

// An assembler that refuses the placed text (here one that refuses every
// padding) leaves the unit as GCC wrote it, and the compile succeeds.
TEST_F(WrappedCompile, AnAssemblerThatRefusesThePlacedTextStillAssemblesTheUnit) {
    const fs::path tools = dir_.path() / "tools";
    fs::create_directories(tools);
    const fs::path as = tools / "as";
    std::ofstream(as) << "#!/bin/sh\n"
                         "for a in \"$@\"; do case \"$a\" in *.s) grep -q '.nops (' \"$a\" && "
                         "{ echo \"$a: Error: no padding here\" >&2; exit 1; } ;; esac; done\n"
                         "exec /usr/bin/as \"$@\"\n";
    fs::permissions(as, fs::perms::owner_all);
    for (const std::vector<std::string>& flags :
         std::vector<std::vector<std::string>>{{"-O3", "-B" + tools.string() + "/"}}) {
        std::string object;
        const testing::ChildResult r = compile(kUnits[1].code, flags, object);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(object.empty());
        EXPECT_NE(r.err.find("qel_loop_heads: unit.cpp: 0 of 2 marked loops placed; the assembler refused the "
                             "placed text ("),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Error: no padding here)"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qel::translate

// The translator: functions and gaps, blocks and stubs, the generated form,
// the unit split and the input lists.
#include "tools/translate/loop_heads.h"
#include "tools/translate/translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using qel::translate::ElfImage;
using qel::translate::FunctionRange;
using qel::translate::Options;
using qel::translate::Translation;

struct SynthFunction {
    uint32_t start;
    std::vector<uint32_t> words;
    bool named = true;
    uint32_t symbol_size = 0;   // 0: the words' size
};

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// A minimal MIPS executable: one loadable segment holding .text (and, when
// given, a .rodata of data words right after it), with a symbol table naming
// the functions marked `named`.
std::vector<uint8_t> make_elf(const std::vector<SynthFunction>& funcs, const std::vector<uint32_t>& rodata = {}) {
    uint32_t text_addr = funcs.front().start;
    uint32_t text_end = text_addr;
    for (const SynthFunction& f : funcs) text_end = std::max<uint32_t>(text_end, f.start + 4 * f.words.size());
    std::vector<uint8_t> text(text_end - text_addr + 4 * rodata.size(), 0);
    for (const SynthFunction& f : funcs)
        for (size_t i = 0; i < f.words.size(); ++i) put32(text, f.start - text_addr + 4 * i, f.words[i]);
    const size_t code_size = text_end - text_addr;
    for (size_t i = 0; i < rodata.size(); ++i) put32(text, code_size + 4 * i, rodata[i]);
    std::string strtab(1, '\0');
    std::vector<uint8_t> symtab(16, 0);
    for (const SynthFunction& f : funcs) {
        if (!f.named) continue;
        char name[32];
        std::snprintf(name, sizeof name, "f_%08x", f.start);
        std::vector<uint8_t> sym(16, 0);
        put32(sym, 0, static_cast<uint32_t>(strtab.size()));
        put32(sym, 4, f.start);
        put32(sym, 8, f.symbol_size ? f.symbol_size : static_cast<uint32_t>(4 * f.words.size()));
        sym[12] = 0x12;   // global function
        put16(sym, 14, 1);
        symtab.insert(symtab.end(), sym.begin(), sym.end());
        strtab += name;
        strtab += '\0';
    }
    const std::string shstr = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0.rodata\0", 42);
    size_t text_off = 0x100;
    size_t symtab_off = text_off + text.size();
    size_t strtab_off = symtab_off + symtab.size();
    size_t shstr_off = strtab_off + strtab.size();
    size_t sh_off = (shstr_off + shstr.size() + 3) & ~size_t{3};
    const unsigned shnum = rodata.empty() ? 5 : 6;
    std::vector<uint8_t> b(sh_off + shnum * 40, 0);
    b[0] = 0x7F; b[1] = 'E'; b[2] = 'L'; b[3] = 'F'; b[4] = 1; b[5] = 1; b[6] = 1;
    put16(b, 16, 2);
    put16(b, 18, 8);
    put32(b, 20, 1);
    put32(b, 24, text_addr);
    put32(b, 28, 52);
    put32(b, 32, static_cast<uint32_t>(sh_off));
    put16(b, 40, 52);
    put16(b, 42, 32);
    put16(b, 44, 1);
    put16(b, 46, 40);
    put16(b, 48, static_cast<uint16_t>(shnum));
    put16(b, 50, 4);
    put32(b, 52, 1);   // PT_LOAD
    put32(b, 56, static_cast<uint32_t>(text_off));
    put32(b, 60, text_addr);
    put32(b, 64, text_addr);
    put32(b, 68, static_cast<uint32_t>(text.size()));
    put32(b, 72, static_cast<uint32_t>(text.size()));
    std::memcpy(b.data() + text_off, text.data(), text.size());
    std::memcpy(b.data() + symtab_off, symtab.data(), symtab.size());
    std::memcpy(b.data() + strtab_off, strtab.data(), strtab.size());
    std::memcpy(b.data() + shstr_off, shstr.data(), shstr.size());
    auto section = [&](int i, uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, size_t off, size_t size,
                       uint32_t link, uint32_t entsize) {
        size_t h = sh_off + 40 * i;
        put32(b, h, name);
        put32(b, h + 4, type);
        put32(b, h + 8, flags);
        put32(b, h + 12, addr);
        put32(b, h + 16, static_cast<uint32_t>(off));
        put32(b, h + 20, static_cast<uint32_t>(size));
        put32(b, h + 24, link);
        put32(b, h + 36, entsize);
    };
    section(1, 1, 1, 0x6, text_addr, text_off, code_size, 0, 0);
    if (!rodata.empty())
        section(5, 33, 1, 0x2, text_addr + static_cast<uint32_t>(code_size), text_off + code_size, 4 * rodata.size(), 0,
                0);
    section(2, 7, 2, 0, 0, symtab_off, symtab.size(), 3, 16);
    section(3, 15, 3, 0, 0, strtab_off, strtab.size(), 0, 0);
    section(4, 23, 3, 0, 0, shstr_off, shstr.size(), 0, 0);
    return b;
}

constexpr uint32_t kJrRa = 0x03e00008, kNop = 0, kAddiuV0 = 0x24020001, kSyscall = 0x0000000c;

std::string all_units(const Translation& tr) {
    std::string s;
    for (const std::string& u : tr.units) s += u;
    return s;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(CollectFunctions, NamedFunctionsAndGapsSortedWithoutOverlap) {
    ElfImage elf = ElfImage::parse(make_elf({
        {0x80001000, {kAddiuV0, kJrRa, kNop}},
        {0x8000100c, {kNop, kNop}, false},                        // unnamed: a gap
        {0x80001014, {kJrRa, kNop, kNop, kNop}, true, 24},        // symbol runs into the next one
        {0x80001024, {kJrRa, kNop}},
    }));
    std::vector<FunctionRange> f = qel::translate::collect_functions(elf);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "func_80001000");
    EXPECT_EQ(f[0].size, 12u);
    EXPECT_EQ(f[1].name, "qel_gap_8000100C");
    EXPECT_TRUE(f[1].gap);
    EXPECT_EQ(f[1].size, 8u);
    EXPECT_EQ(f[2].name, "func_80001014");
    EXPECT_EQ(f[2].size, 16u) << "an overlapping symbol ends where the next function starts";
    EXPECT_EQ(f[3].start, 0x80001024u);
}

TEST(CollectFunctions, FixtureProgramHasItsRoutinesAndTheUnnamedWordsAsAGap) {
    ElfImage elf = ElfImage::load(QEL_FIXTURE_ELF);
    std::vector<FunctionRange> f = qel::translate::collect_functions(elf);
    unsigned gaps = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i) {
            EXPECT_LE(f[i - 1].start + f[i - 1].size, f[i].start);
        }
        gaps += f[i].gap;
    }
    EXPECT_GE(gaps, 1u);   // the unnamed words, and possibly the section's alignment padding
    uint32_t gap_start = elf.symbol("fx_divslot") + 8;
    auto it = std::find_if(f.begin(), f.end(), [&](const FunctionRange& r) { return r.start == gap_start; });
    ASSERT_NE(it, f.end());
    EXPECT_TRUE(it->gap);
    EXPECT_EQ(it->start, gap_start);
    EXPECT_EQ(it->start + it->size, elf.symbol("fx_tail"));
}

TEST(CollectFunctions, CodeWithoutSymbolsBecomesOneGapFunction) {
    ElfImage elf = ElfImage::parse(make_elf({{0x80001000, {kAddiuV0, kJrRa, kNop}, false}}));
    std::vector<FunctionRange> f = qel::translate::collect_functions(elf);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].name, "qel_gap_80001000");
    EXPECT_EQ(f[0].size, 12u);
    Translation tr = qel::translate::translate(elf, Options{});
    EXPECT_NE(tr.units[0].find("extern \"C\" __attribute__((weak)) void qel_gap_80001000(uint8_t* ram"),
              std::string::npos);
    EXPECT_NE(tr.function_table.find("\"qel_gap_80001000\""), std::string::npos);
}

TEST(GeneratedForm, AProgramWithoutFunctionsKeepsANonEmptyTable) {
    std::vector<uint8_t> bytes = make_elf({{0x80001000, {kJrRa, kNop}, false}});
    // Drop the executable flag of .text: nothing is code any more.
    uint32_t shoff;
    std::memcpy(&shoff, bytes.data() + 32, 4);
    put32(bytes, shoff + 40 + 8, 0x2);
    Translation tr = qel::translate::translate(ElfImage::parse(bytes), Options{});
    EXPECT_TRUE(tr.units.empty());
    EXPECT_NE(tr.function_table.find("const qel_function_entry qel_functions[1] = {{0, 0, nullptr, nullptr}};"),
              std::string::npos);
    EXPECT_NE(tr.function_table.find("const uint32_t qel_function_count = 0;"), std::string::npos);
}

TEST(GeneratedForm, WrapperEntrySwitchSlowFormTableAndRegistration) {
    ElfImage elf = ElfImage::parse(make_elf({{0x80001000, {kAddiuV0, kJrRa, kNop}}}));
    Translation tr = qel::translate::translate(elf, Options{});
    ASSERT_EQ(tr.units.size(), 1u);
    const std::string& u = tr.units[0];
    EXPECT_NE(u.find("#include \"runtime/cpu/translated_abi.h\""), std::string::npos);
    EXPECT_NE(u.find("extern \"C\" void* func_80001000_enter(uint8_t* __restrict ram, recomp_context* ctx) {"),
              std::string::npos);
    EXPECT_NE(u.find("extern \"C\" __attribute__((weak)) void func_80001000(uint8_t* ram, recomp_context* ctx)"),
              std::string::npos);
    EXPECT_NE(u.find("qel_run_chain(ram, ctx, &func_80001000_enter);"), std::string::npos);
    EXPECT_NE(u.find("case 0x80001000u: goto blk_80001000;"), std::string::npos);
    EXPECT_NE(u.find("blk_80001000:"), std::string::npos);
    EXPECT_NE(u.find("QEL_ADMIT(0x80001000u, 0x24020001u, 3, 2, blk_80001000_rare);\nblk_80001000_a:\n"),
              std::string::npos);
    EXPECT_NE(u.find("blk_80001000_rare:\n    if (qel_block_enter_rare(ctx, ram, 0x80001000u, 0x24020001u, 3, 2, 1, "
                     "0x80001008u + ctx->pc_bias, 0x00000000u)) goto blk_80001000_a;\n"
                     "    ctx->pc = 0x80001000u + ctx->pc_bias; goto func_80001000_slow;"),
              std::string::npos)
        << "a refused admission continues in the slow form at the block";
    // The slow form is a host function of its own, built at -O1 (the
    // header's QEL_SLOW_FORM), entered by a tail transfer from the blocks.
    EXPECT_NE(u.find("static void* func_80001000_slow(uint8_t* __restrict ram, recomp_context* ctx);\n"),
              std::string::npos);
    EXPECT_NE(u.find("func_80001000_slow:\n    return reinterpret_cast<void*>(&func_80001000_slow);\n}\n"
                     "static QEL_SLOW_FORM void* func_80001000_slow(uint8_t* __restrict ram, recomp_context* ctx) {\n"
                     "    uint64_t* const R = ctx->gpr;\nfunc_80001000_slow:\n    switch (ctx->pc - ctx->pc_bias) {\n"),
              std::string::npos)
        << u;
    EXPECT_NE(u.find("default: qel_invalid_entry(ctx, 0x80001000u + ctx->pc_bias, 0x8000100cu + ctx->pc_bias);"),
              std::string::npos);
    for (const char* pc : {"80001000", "80001004", "80001008"})
        EXPECT_NE(u.find(std::string("s_") + pc), std::string::npos) << pc;
    EXPECT_NE(u.find("// 80001004: 03e00008  jr ra"), std::string::npos) << "each instruction carries its disassembly";
    EXPECT_NE(u.find("static const qel_block_entry func_80001000_blocks[] = {"), std::string::npos);
    EXPECT_NE(u.find("__attribute__((constructor)) static void func_80001000_blocks_register()"), std::string::npos);
    EXPECT_NE(u.find("qel_register_blocks(func_80001000_blocks, 1);"), std::string::npos);
    EXPECT_NE(u.find("return qel_exit_indirect(ctx, target);"), std::string::npos);
    EXPECT_NE(tr.function_table.find("{0x80001000u, 0xcu, &func_80001000, \"func_80001000\"},"), std::string::npos);
    EXPECT_NE(tr.function_table.find("const uint32_t qel_function_count = 1;"), std::string::npos);
}

// Units are cut by guest instructions, not by a count of functions: each
// holds consecutive functions, about as many instructions as the others, a
// function longer than a unit's share in a unit of its own, and no more units
// than the build has room for.
TEST(GeneratedForm, UnitsAreCutBySizeFromConsecutiveFunctions) {
    const struct {
        const char* what;
        std::vector<uint32_t> sizes;   // instructions of each function, in address order
        unsigned unit_instructions, room;
        std::vector<size_t> functions_per_unit;
    } cases[] = {
        {"small functions fill units of about the size", std::vector<uint32_t>(130, 2), 64, 0, {26, 26, 26, 26, 26}},
        {"a program below the size is one unit", std::vector<uint32_t>(130, 2), 2048, 0, {130}},
        {"a long function stands alone", {2, 2, 2, 200, 2, 2, 2}, 64, 0, {3, 1, 3}},
        {"the room bounds the units, evenly", std::vector<uint32_t>(40, 4), 16, 4, {10, 10, 10, 10}},
        {"one unit of room holds everything", {2, 2, 300, 2}, 64, 1, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SynthFunction> funcs;
        uint32_t at = 0x80010000u;
        for (uint32_t n : c.sizes) {
            std::vector<uint32_t> words(n, kNop);
            words[n - 2] = kJrRa;
            funcs.push_back({at, words});
            at += 4 * n;
        }
        Options options;
        options.unit_instructions = c.unit_instructions;
        options.units = c.room;
        Translation tr = qel::translate::translate(ElfImage::parse(make_elf(funcs)), options);
        ASSERT_EQ(tr.units.size(), c.functions_per_unit.size());
        const char* signature = "_enter(uint8_t* __restrict ram, recomp_context* ctx) {";
        size_t first = 0;
        for (size_t u = 0; u < tr.units.size(); ++u) {
            EXPECT_EQ(count(tr.units[u], signature), c.functions_per_unit[u]) << "unit " << u;
            char opens[96];
            std::snprintf(opens, sizeof opens, "func_%08X_enter(uint8_t* __restrict ram, recomp_context* ctx) {",
                          funcs[first].start);
            EXPECT_NE(tr.units[u].find(opens), std::string::npos) << "unit " << u << " opens with function " << first;
            first += c.functions_per_unit[u];
        }
        std::regex entry("\\{0x([0-9a-f]{8})u, 0x[0-9a-f]+u, &func_");
        uint32_t last = 0;
        unsigned rows = 0;
        for (std::sregex_iterator it(tr.function_table.begin(), tr.function_table.end(), entry), end; it != end; ++it) {
            uint32_t start = static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16));
            EXPECT_GT(start, last);
            last = start;
            ++rows;
        }
        EXPECT_EQ(rows, c.sizes.size()) << "the table is sorted and whole";
    }
}

TEST(Blocks, ForcedStubsAndBlockStartsComeFromTheInputLists) {
    std::vector<uint32_t> straight(12, kAddiuV0);
    straight.push_back(kJrRa);
    straight.push_back(kNop);
    ElfImage elf = ElfImage::parse(make_elf({{0x80002000, straight}}));

    Translation plain = qel::translate::translate(elf, Options{});
    EXPECT_EQ(plain.blocks, 1u);
    EXPECT_EQ(plain.stub_blocks, 0u);

    Options starts;
    starts.block_starts = {0x80002010};
    Translation split = qel::translate::translate(elf, starts);
    EXPECT_EQ(split.blocks, 2u);
    EXPECT_EQ(split.stub_blocks, 0u);
    EXPECT_NE(split.units[0].find("blk_80002010:"), std::string::npos);
    EXPECT_NE(split.units[0].find("goto blk_80002010;"), std::string::npos) << "fall-through into the next block";

    Options stubs;
    stubs.forced_stubs = {0x80002018};
    Translation slow = qel::translate::translate(elf, stubs);
    EXPECT_EQ(slow.blocks, 2u);
    EXPECT_EQ(slow.stub_blocks, 1u);
    EXPECT_NE(slow.units[0].find("blk_80002018:  // 8 instructions, slow stub\n"
                                 "    ctx->pc = 0x80002018u + ctx->pc_bias; goto func_80002000_slow;"),
              std::string::npos);
}

// The slow form raises a listed pc event after the instruction there and, for
// a jump, after its link and before its delay slot; the event blocks stay slow.
TEST(Blocks, PcEventSitesRaiseTheirEventAfterTheInstruction) {
    constexpr uint32_t kLuiA2 = 0x3C068022;   // lui a2, 0x8022
    constexpr uint32_t kJal = 0x0C000C00;     // jal 0x80003000
    std::vector<uint32_t> words(8, kAddiuV0);
    words[2] = kLuiA2;
    words[4] = kJal;
    words.push_back(kJrRa);
    words.push_back(kNop);
    ElfImage elf = ElfImage::parse(make_elf({{0x80002000, words}}));

    Options events;
    events.pc_events = {0x80002008, 0x80002010};
    Translation tr = qel::translate::translate(elf, events);
    const std::string& u = tr.units[0];
    EXPECT_GE(tr.stub_blocks, 2u);
    EXPECT_NE(u.find("blk_80002008:"), std::string::npos);
    EXPECT_NE(u.find("ctx->pc = 0x80002008u + ctx->pc_bias; goto func_80002000_slow;"), std::string::npos);

    const size_t lui = u.find("s_80002008:");
    ASSERT_NE(lui, std::string::npos);
    const size_t lui_event = u.find("qel_pc_event_site(ctx, ram, 0x80002008u + ctx->pc_bias);", lui);
    ASSERT_NE(lui_event, std::string::npos);
    EXPECT_LT(u.find("qel_step_predecoded(ctx, 0x80002008u", lui), lui_event);
    EXPECT_LT(lui_event, u.find("s_8000200C:", lui)) << "the event comes before the next step";

    const size_t jal = u.find("s_80002010:");
    ASSERT_NE(jal, std::string::npos);
    const size_t jal_event = u.find("qel_pc_event_site(ctx, ram, 0x80002010u + ctx->pc_bias);", jal);
    ASSERT_NE(jal_event, std::string::npos);
    EXPECT_LT(u.find("R[31] = ", jal), jal_event) << "the link is written first";
    EXPECT_LT(jal_event, u.find("ctx->in_delay_slot = 1;", jal));
    EXPECT_LT(jal_event, u.find("qel_step_predecoded(ctx, 0x80002014u", jal));

    Translation plain = qel::translate::translate(elf, Options{});
    EXPECT_EQ(plain.units[0].find("qel_pc_event"), std::string::npos) << "no list, no events";
}

// At an idle-loop head the slow form begins the head with the idle step (or
// the ordinary one) and lets the runner take the loop to its exit.
TEST(Blocks, IdleLoopHeadsHandTheLoopToTheRunner) {
    // The count delay: nop; subu v1,v1,v0; sltu at,v1,a0; bnezl at,head; mfc0 v1,Count.
    std::vector<uint32_t> words = {kAddiuV0, 0x00000000, 0x00621823, 0x0064082B, 0x5420FFFC, 0x40034800,
                                   kAddiuV0, kJrRa, kNop};
    ElfImage elf = ElfImage::parse(make_elf({{0x80010F9C, words}}));

    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain step" : "idle step");
        Options o;
        (plain ? o.plain_idle_heads : o.idle_heads) = {0x80010FA0};
        Translation tr = qel::translate::translate(elf, o);
        const std::string& u = tr.units[0];
        EXPECT_NE(u.find("blk_80010FA0:"), std::string::npos) << "the head begins a block";
        EXPECT_NE(u.find("ctx->pc = 0x80010fa0u + ctx->pc_bias; goto func_80010F9C_slow;"), std::string::npos)
            << "its block stays slow\n" << u;
        const size_t head = u.find("s_80010FA0:");
        ASSERT_NE(head, std::string::npos);
        std::string step = plain ? "qel_step_predecoded(ctx, 0x80010fa0u + ctx->pc_bias, 0x00000000u, 0x001u);"
                                 : "qel_step_idle_loop(ctx, 0x80010fa0u + ctx->pc_bias, 0x00000000u, 0x001u);";
        const size_t at = u.find(step, head);
        ASSERT_NE(at, std::string::npos) << u;
        const size_t runner = u.find("if (qel_run_accepted_idle_loop(ctx, 0x80010fa0u + ctx->pc_bias)) {", at);
        ASSERT_NE(runner, std::string::npos);
        EXPECT_LT(runner, u.find("s_80010FA4:", head));
        const std::string exit = u.substr(runner, u.find('\n', runner) - runner);
        EXPECT_NE(exit.find("0x80010fb4u"), std::string::npos) << "continues after the loop: " << exit;
    }

    Translation none = qel::translate::translate(elf, Options{});
    EXPECT_EQ(none.units[0].find("qel_run_accepted_idle_loop"), std::string::npos);
}

TEST(Blocks, AnIdleHeadWithoutABranchBackIsRefused) {
    ElfImage elf = ElfImage::parse(make_elf({{0x80002000, {kAddiuV0, kAddiuV0, kJrRa, kNop}}}));
    Options o;
    o.idle_heads = {0x80002000};
    EXPECT_THROW(qel::translate::translate(elf, o), std::runtime_error);
}

struct StubCase {
    const char* what;
    uint32_t word;
    bool stub;
    const char* slow_code;   // expected in the slow form
};

// Which instructions keep their block slow, and what the slow form calls.
const StubCase kStubCases[] = {
    {"ADDIU runs natively", 0x24420001, false, "R[2] = qel_sx32(R[2] + (uint64_t)(int64_t)1);"},
    {"MFC0 needs the runtime", 0x40026000, true, "R[2] = qel_sx32(qel_cp0_read(ctx, 12, 0));"},
    {"MFC0 into r0 still reads", 0x40006800, true, "(void)qel_cp0_read(ctx, 13, 0);"},
    {"MTC0 passes the low word", 0x40826000, true, "qel_cp0_write(ctx, 12, 0, (uint32_t)R[2]);"},
    {"TLBWI", 0x42000002, true, "qel_tlb(ctx, 2, 0x80003000u + ctx->pc_bias);"},
    {"LL", 0xc1020000, true, "R[2] = qel_ll32(ctx, ram, (uint32_t)(R[8] + (uint64_t)(int64_t)0));"},
    {"SC", 0xe1020000, true, "R[2] = qel_sc32(ctx, ram, (uint32_t)(R[8] + (uint64_t)(int64_t)0), R[2]);"},
    {"SWL", 0xa9020003, true, "qel_swl(ctx, ram, (uint32_t)(R[8] + (uint64_t)(int64_t)3), R[2]);"},
    {"FP arithmetic runs through the FP runtime", 0x46022000, true,
     "qel_fp_instruction(ram, ctx, 0x80003000u + ctx->pc_bias, 0x46022000u);"},
    {"CTC1 runs through the FP runtime", 0x44c2f800, true,
     "qel_fp_instruction(ram, ctx, 0x80003000u + ctx->pc_bias, 0x44c2f800u);"},
    {"SPECIAL2 MUL is refused", 0x70851002, true,
     "qel_unsupported_instruction(ctx, 0x80003000u + ctx->pc_bias, 0x70851002u);"},
    {"an unknown word", 0x7c000000, true, "qel_unsupported_instruction(ctx, 0x80003000u + ctx->pc_bias, 0x7c000000u);"},
    {"LDC1 of an odd FPR depends on FR", 0xd5030000, true, "qel_fail(ctx, \"invalid odd double FPR in FR=0\""},
    {"MTC1 runs natively", 0x44820800, false, "*qel_fpr_word(ctx, 1) = (uint32_t)R[2];"},
};

class StubTable : public ::testing::TestWithParam<StubCase> {};

TEST_P(StubTable, InstructionDecidesTheBlockForm) {
    const StubCase& c = GetParam();
    ElfImage elf = ElfImage::parse(make_elf({{0x80003000, {c.word, kJrRa, kNop}}}));
    Translation tr = qel::translate::translate(elf, Options{});
    EXPECT_EQ(tr.stub_blocks, c.stub ? 1u : 0u) << c.what;
    EXPECT_NE(tr.units[0].find(c.slow_code), std::string::npos) << c.what << "\n" << tr.units[0];
}

INSTANTIATE_TEST_SUITE_P(Words, StubTable, ::testing::ValuesIn(kStubCases),
                         [](const ::testing::TestParamInfo<StubCase>& p) { return "case" + std::to_string(p.index); });

TEST(Blocks, BranchTargetsAndCallReturnsStartBlocks) {
    // 0: bne v0,zero,+2 (to 0xc); 4: nop; 8: addiu; c: jal 0x80004100; 10: nop; 14: syscall
    ElfImage elf = ElfImage::parse(make_elf({
        {0x80004000, {0x14400002, kNop, kAddiuV0, 0x0c001040, kNop, kSyscall}},
        {0x80004100, {kJrRa, kNop}},
    }));
    Translation tr = qel::translate::translate(elf, Options{});
    const std::string u = all_units(tr);
    for (const char* b : {"blk_80004000:", "blk_80004008:", "blk_8000400C:", "blk_80004014:", "blk_80004100:"})
        EXPECT_NE(u.find(b), std::string::npos) << b;
    EXPECT_NE(u.find("QEL_EXIT_FUNC(0x80004100u, func_80004100_enter);"), std::string::npos);
    EXPECT_NE(u.find("R[31] = qel_sx32(0x8000400cu + ctx->pc_bias + 8);"), std::string::npos);
}

TEST(Blocks, CodeAddressesInDataStartBlocks) {
    // A jump table entry (0x80007008) and a word that is no code address.
    std::vector<uint32_t> w(8, kAddiuV0);
    w.push_back(kJrRa);
    w.push_back(kNop);
    ElfImage elf = ElfImage::parse(make_elf({{0x80007000, w}}, {0x80007008, 0x12345678}));
    Translation with = qel::translate::translate(elf, Options{});
    EXPECT_NE(with.units[0].find("case 0x80007008u: goto blk_80007008;"), std::string::npos);
    EXPECT_EQ(with.blocks, 2u);
    Options off;
    off.data_targets = false;
    EXPECT_EQ(qel::translate::translate(elf, off).blocks, 1u);
}

// Blocks hold guest registers in locals: a block entered from outside loads
// what the blocks it reaches use, a chained block keeps them, and leaving the
// blocks (an exit, a refused admission) stores only what the blocks changed,
// with the charges the admitted blocks hold.
TEST(Blocks, RegistersStayInLocalsAcrossChainedBlocks) {
    // 0: addiu v0,v0,1; 4: bne v0,a0,0; 8: nop; c: jr ra; 10: nop
    ElfImage elf = ElfImage::parse(make_elf({{0x80008000, {0x24420001, 0x1444FFFE, kNop, kJrRa, kNop}}}));
    const std::string u = qel::translate::translate(elf, Options{}).units[0];
    const std::vector<std::pair<const char*, const char*>> present = {
        {"outside entry loads the registers of the blocks it reaches",
         "blk_80008000:  // 3 instructions\n"
         "    G[2] = ctx->gpr[2]; G[4] = ctx->gpr[4]; G[31] = ctx->gpr[31];\n"
         "blk_80008000_c:\n"},
        {"block code works on the locals", "G[2] = qel_sx32(G[2] + (uint64_t)(int64_t)1);"},
        {"the loop chains without a store, checking only credit and code word, and a refusal writes what is held",
         "if (QEL_LIKELY(taken)) { QEL_CHAIN(0x80008000u, 0x24420001u, 3, 3, blk_80008000_a, qel_held_flush_at(ctx, qel_held, 1, "
         "0x80008008u + ctx->pc_bias, 0x00000000u); goto blk_80008000_rare;); }"},
        {"a refused chained admission stores the changed register",
         "blk_80008000_w:\n    ctx->gpr[2] = G[2]; qel_held_flush_at(ctx, qel_held, 1, 0x80008008u + ctx->pc_bias, "
         "0x00000000u); goto func_80008000_slow;"},
        {"the return reads the link from its local", "const uint32_t target = (uint32_t)G[31];"},
        {"the exit stores what the loop changed, the held charges and the state of the block it leaves",
         "ctx->gpr[2] = G[2]; qel_held_flush_at(ctx, qel_held, 1, 0x80008010u + ctx->pc_bias, 0x00000000u); "
         "return qel_exit_indirect(ctx, target);"},
        {"the slow form keeps the context", "R[2] = qel_sx32(R[2] + (uint64_t)(int64_t)1);"},
    };
    for (const auto& [what, text] : present) EXPECT_NE(u.find(text), std::string::npos) << what << "\n" << u;
    EXPECT_EQ(u.find("ctx->gpr[31] = G[31]"), std::string::npos) << "an unchanged register is never stored";
    EXPECT_EQ(u.find("ctx->gpr[4] = G[4]"), std::string::npos) << "an unchanged register is never stored";
}

// A block entered from another block of its function is admitted on its
// credit and code word alone only where the block before kept the admission's
// conditions: after a CACHE op (a runtime call) the held charges and state go
// to the context and the full admission runs. A nullified delay slot changes
// the held state, so it is written first, and the next block is charged the
// branch's pending cost.
TEST(Blocks, ChainedAdmissionAfterARuntimeCallAndANullifiedSlot) {
    constexpr uint32_t kCacheT1 = 0xBD210000;   // cache 1, 0(t1)
    constexpr uint32_t kBeqToSelfPlus8 = 0x10000001, kBeqlV0 = 0x50400002;
    // 0: cache; 4: addiu; 8: beq -> 10; c: nop; 10: addiu; 14: beql v0,zero -> 20; 18: addiu; 1c: addiu; 20: jr ra; 24: nop
    ElfImage elf = ElfImage::parse(make_elf({{0x80009000, {kCacheT1, kAddiuV0, kBeqToSelfPlus8, kNop, kAddiuV0, kBeqlV0,
                                                            kAddiuV0, kAddiuV0, kJrRa, kNop}}}));
    const std::string u = qel::translate::translate(elf, Options{}).units[0];
    const std::vector<std::pair<const char*, const char*>> present = {
        {"after a CACHE op the next block gets the full admission",
         "qel_held_flush_at(ctx, qel_held, 1, 0x8000900cu + ctx->pc_bias, 0x00000000u); goto blk_80009010_c;"},
        {"the nullified slot's block writes what it holds before the nullification and chains at the branch's cost",
         "if (!taken) { qel_held_flush_at(ctx, qel_held, 1, 0x80009018u + ctx->pc_bias, 0x24020001u); "
         "qel_likely_nullify(ctx, 1, 0x80009014u + ctx->pc_bias, 0x50400002u); QEL_CHAIN(0x8000901cu, 0x24020001u, 1, 1, "
         "blk_8000901C_a, "},
        {"a plain fall-through chains on credit and code word",
         "QEL_CHAIN(0x80009020u, 0x03e00008u, 2, 2, blk_80009020_a, qel_held_flush_at(ctx, qel_held, 1, 0x8000901cu + "
         "ctx->pc_bias, 0x24020001u); goto blk_80009020_rare;);"},
    };
    for (const auto& [what, text] : present) EXPECT_NE(u.find(text), std::string::npos) << what << "\n" << u;
    EXPECT_EQ(u.find("QEL_CHAIN(0x80009010u"), std::string::npos) << "no light admission after the CACHE op";
}

TEST(Blocks, ColdPathRefundAndResumeOfAMiddleLoad) {
    // Nine instructions; the load at index 3 leaves five after it.
    std::vector<uint32_t> w = {kAddiuV0, kAddiuV0, 0x3c0aa0c0, 0x8d4b0000, kAddiuV0, kAddiuV0, kAddiuV0,
                               0x10000001, kAddiuV0, kSyscall};
    Translation tr = qel::translate::translate(ElfImage::parse(make_elf({{0x80005000, w}})), Options{});
    const std::string& u = tr.units[0];
    EXPECT_NE(u.find("qel_cold_load(ctx, ram, a, 4, 0x8000500cu + ctx->pc_bias, 0x8d4b0000u, 5, 5, &synced);"),
              std::string::npos);
    EXPECT_NE(u.find("case 0x80005010u: QEL_RESUME(&qel_bw[4], 0x80005010u, 5, 4, 1, 0x80005020u, 0x24020001u, "
                     "res_80005000_80005010, func_80005000_slow);"),
              std::string::npos);
    EXPECT_NE(u.find("res_80005000_80005010:\n"), std::string::npos);
}

// A loop on itself whose load reads the word its own store of the same width
// wrote the pass before takes that word from the store when the loop chains
// to itself, unless another store may touch those bytes, the address register
// changes, or the loop is not a block chained to itself.
TEST(Blocks, ALoopTakesTheWordItsStoreLeftOnlyWhereNothingElseMayTouchIt) {
    constexpr uint32_t kLwT1 = 0x8d090000, kAddiuT1 = 0x25290001, kSwT1 = 0xad090000, kDecA0 = 0x2484ffff;
    constexpr uint32_t kBneA0Back = 0x1480fffa;   // at 0x80008014, back to 0x80008000
    const struct {
        const char* what;
        uint32_t load;
        uint32_t store;
        uint32_t after;   // the instruction after the store
        bool forwarded;
    } cases[] = {
        {"the plain loop", kLwT1, kSwT1, kNop, true},
        {"another word through the same register", kLwT1, kSwT1, 0xad090004 /* sw t1,4(t0) */, true},
        {"the same word through another register", kLwT1, kSwT1, 0xad490000 /* sw t1,0(t2) */, false},
        {"a byte of the word through the same register", kLwT1, kSwT1, 0xa1090001 /* sb t1,1(t0) */, false},
        {"the address register moves", kLwT1, kSwT1, 0x25080004 /* addiu t0,t0,4 */, false},
        {"a store of another width", kLwT1, 0xa5090000 /* sh t1,0(t0) */, kNop, false},
        {"the load writes its own address register", 0x8d080000 /* lw t0,0(t0) */, kSwT1, kNop, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> w = {c.load, kAddiuT1, c.store, c.after, kDecA0, kBneA0Back, kNop, kJrRa, kNop};
        const std::string u =
            qel::translate::translate(ElfImage::parse(make_elf({{0x80008000, w}})), Options{}).units[0];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(count(u, "uint64_t qel_fwd_0 = 0;"), c.forwarded ? 1u : 0u) << u;
        EXPECT_EQ(count(u, "blk_80008000_l, "), c.forwarded ? 1u : 0u) << "the loop's own chain";
        if (!c.forwarded) continue;
        const std::string reread = "{ const uint32_t qel_fa = (uint32_t)(G[8] + (uint64_t)(int64_t)0); if "
                                   "(QEL_IN_WINDOW(qel_fa, 4)) qel_fwd_0 = qel_ram_read(ram, qel_fa, 4); }";
        EXPECT_NE(u.find("blk_80008000_a:\n    " + reread + "\nblk_80008000_l:\n"), std::string::npos)
            << "any other entry reads the word from RAM";
        EXPECT_NE(u.find("if (QEL_LIKELY(QEL_IN_WINDOW(a, 4))) { v = qel_fwd_0; } else {"), std::string::npos);
        EXPECT_NE(u.find("qel_ram_write(ram, a, 4, v); qel_fwd_0 = (uint32_t)v; } else {"), std::string::npos)
            << "the store keeps its word";
        EXPECT_EQ(count(u, "ctx->gpr[9] = G[9]; " + reread + " ctx->pc = 0x80008004u"), 1u)
            << "the load's cold path reads the word again";
        EXPECT_EQ(count(u, "&synced); " + reread + " ctx->pc = 0x8000800cu"), 1u)
            << "and so does the store's, before the block resumes";
    }
}

// The cold paths of a loop on itself resume in the block's copy, as the entry
// switch does, so that the loop is entered at its head alone and the host
// compiler lays it out as a loop; a block that does not loop on itself
// resumes in itself. A cold path's registers are in the locals already: it
// goes on in the copy without the loads of the entry switch's way in (a
// loop polling a device register takes that path every pass).
TEST(Blocks, ALoopResumesItsColdPathsInTheCopyOfItsBlock) {
    constexpr uint32_t kLwT1 = 0x8d090000, kSwT1 = 0xad090000, kDecA0 = 0x2484ffff;
    const struct {
        const char* what;
        uint32_t branch;   // at 0x8000800c
        bool loop;
    } cases[] = {
        {"a loop on itself", 0x1480fffc /* bne a0,zero,0x80008000 */, true},
        {"a branch forward", 0x14800001 /* bne a0,zero,0x80008014 */, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> w = {kLwT1, kSwT1, kDecA0, c.branch, kNop, kJrRa, kNop};
        const std::string u =
            qel::translate::translate(ElfImage::parse(make_elf({{0x80008000, w}})), Options{}).units[0];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(u.find("blk_80008000_r: {") == std::string::npos, c.loop) << "the resume switch into the block\n" << u;
        EXPECT_EQ(u.find("res_80008000_") == std::string::npos, c.loop) << "the labels it resumes at";
        // The copy begins after the first instruction, the load. A loop's
        // cold paths take the admission of the copy's rest at once.
        const std::string load_resume =
            "ctx->pc = 0x80008004u + ctx->pc_bias; QEL_RESUME(&qel_bw_80008000[1], 0x80008004u, ";
        const std::string store_resume =
            "ctx->pc = 0x80008008u + ctx->pc_bias; QEL_RESUME(&qel_bw_80008000[2], 0x80008008u, ";
        EXPECT_EQ(count(u, load_resume), c.loop ? 1u : 0u) << "the load's cold path\n" << u;
        EXPECT_EQ(count(u, "ctx->pc = 0x80008004u + ctx->pc_bias; goto blk_80008000_r;"), c.loop ? 0u : 1u);
        EXPECT_EQ(count(u, store_resume), c.loop ? 2u : 1u) << "the store's cold path, in the block and in its copy";
        EXPECT_EQ(count(u, "ctx->pc = 0x80008008u + ctx->pc_bias; goto blk_80008000_r;"), c.loop ? 0u : 1u);
        // Only the entry switch enters the copy where it loads the registers:
        // a loop's copy beside the loop, the copy of a block that does not
        // loop in the function's rest function, which the entry switch hands
        // those pcs to.
        EXPECT_EQ(count(u, "u: goto blk_80008000_m;"), 3u) << "the ways into the copy";
        EXPECT_EQ(count(u, "static QEL_SLOW_FORM void* func_80008000_rest(uint8_t* __restrict ram, recomp_context* ctx) {"),
                  c.loop ? 0u : 1u)
            << "the rest function, built as the slow form is";
        for (const char* pc : {"80008004", "80008008", "8000800c"})
            EXPECT_EQ(count(u, std::string("        case 0x") + pc + "u: return reinterpret_cast<void*>(&func_80008000_rest);"),
                      c.loop ? 0u : 1u)
                << "the entry switch hands " << pc << " to the rest function";
        // The slow form leaves for the copy's rest through the host function
        // that holds the copy.
        const std::string way = c.loop ? "func_80008000_enter" : "func_80008000_rest";
        for (const auto& [pc, r] : {std::pair{"80008004", 1}, {"80008008", 2}, {"8000800C", 3}})
            EXPECT_EQ(count(u, "    QEL_SLOW_REST(qel_bw_80008000, qel_bc_80008000, 0x80008000u, 5, " + std::to_string(r) +
                                   ", " + way + ");\ns_" + std::string(pc) + ":"),
                      1u)
                << "the slow form's leave for the copy's rest after the step before " << pc;
        EXPECT_EQ(count(u, "qel_block_rest_admit(ctx, ram, qel_bw_80008000, "), 1u) << "only the copy's way in admits";
        EXPECT_NE(u.find("blk_80008000_m: {\n    G["), std::string::npos) << "the copy's way in loads the registers";
        EXPECT_EQ(count(u, "if (QEL_LIKELY(taken)) {"), c.loop ? 2u : 0u) << "the branch back is expected taken";
        // The head of the loop, the label its own chain goes back to (past
        // the reading of its forwarded word), is marked once for the
        // placement of its head.
        EXPECT_EQ(count(u, "goto blk_80008000_rare;); }"), c.loop ? 2u : 0u);
        const std::string head_mark = "blk_80008000_l:\n    " + qel::translate::loop_head_mark("blk_80008000_l") + "\n";
        EXPECT_EQ(count(u, std::string(" ") + qel::translate::kLoopMarkPrefix), c.loop ? 1u : 0u);
        EXPECT_EQ(count(u, head_mark), c.loop ? 1u : 0u) << u;
    }
}

// Each loop of a function's blocks (a chain back to a block at or before the
// chaining one, from which the blocks' code comes back) has its head marked
// once, at the label the chain goes back to, for the placement of loop heads
// in the assembly; nothing else is.
TEST(Blocks, EachLoopOfTheBlocksHasItsHeadMarkedOnce) {
    const struct {
        const char* what;
        std::vector<uint32_t> words;   // from 0x80008000
        std::vector<const char*> heads;
    } cases[] = {
        {"a loop on itself", {0x2484ffff, 0x1480fffe, kNop, kJrRa, kNop}, {"blk_80008000_a"}},
        {"a loop of three blocks",
         {0x2484ffff, 0x10a00002, kNop, 0x24420001, 0x1480fffb, kNop, kJrRa, kNop},
         {"blk_80008000_a"}},
        {"nested loops",
         {0x24050003, 0x24a5ffff, 0x14a0fffe, kNop, 0x2484ffff, 0x1480fffa, kNop, kJrRa, kNop},
         {"blk_80008000_a", "blk_80008004_a"}},
        {"a branch forward", {0x2484ffff, 0x14800001, kNop, kAddiuV0, kJrRa, kNop}, {}},
        // The call leaves the function's code: its return comes back
        // through the function's entry, so no loop of the blocks closes.
        {"a loop around a call", {0x2484ffff, 0x0c002400, kNop, 0x1480fffc, kNop, kJrRa, kNop}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string u =
            qel::translate::translate(ElfImage::parse(make_elf({{0x80008000, c.words}})), Options{}).units[0];
        EXPECT_EQ(count(u, std::string(" ") + qel::translate::kLoopMarkPrefix), c.heads.size()) << u;
        for (const char* head : c.heads)
            EXPECT_EQ(count(u, std::string(head) + ":\n    " + qel::translate::loop_head_mark(head) + "\n"), 1u)
                << head << "\n" << u;
    }
}

// The marks of loop heads leave the compiled code as it is without them,
// and the placement only adds padding: the units of loops the translator
// marks, compiled as the build compiles them, marked and through the
// placement, hold the instructions of the unmarked unit, none more, none
// other (GCC may order them or choose registers a little differently around
// a label whose address is taken). An assembler statement as the mark kept
// a load and an add in the loop on itself that GCC moves out of it unmarked
// (the placed loop was 14 bytes longer, and slower).
std::vector<std::string> instructions_of(const std::filesystem::path& object) {
    std::vector<std::string> out;
    FILE* dump = ::popen(("objdump -d --no-show-raw-insn -j .text '" + object.string() + "'").c_str(), "r");
    if (dump == nullptr) return out;
    const std::regex insn(R"(^\s+[0-9a-f]+:\s+(.*)$)");
    const std::regex address(R"([0-9a-f]+ <[^>]*>|# [0-9a-f]+ <[^>]*>|-?0x[0-9a-f]+\(%rip\))"), reg(R"(%[a-z0-9]+)");
    char line[512];
    while (std::fgets(line, sizeof line, dump)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        std::smatch m;
        if (!std::regex_match(l, m, insn)) continue;
        const std::string text = std::regex_replace(std::regex_replace(m[1].str(), address, "@"), reg, "%r");
        if (text.rfind("nop", 0) == 0 || text.rfind("xchg   %r,%r", 0) == 0 || text.rfind("data16", 0) == 0 ||
            text.rfind("cs nopw", 0) == 0)
            continue;
        out.push_back(text);
    }
    ::pclose(dump);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LoopMarks, TheMarksAndThePlacementLeaveTheLoopsCodeAsItIs) {
    const struct {
        const char* what;
        std::vector<uint32_t> words;   // from 0x80008000
    } cases[] = {
        // A load, an add, a store and a count through t0 (the fixture's fx_spin).
        {"a loop on itself through memory",
         {0x3c088000, 0x25081f40, 0x00001021, 0x8d090000, 0x00441021, 0x01224826, 0xad090000, 0x2484ffff, 0x1480fffa,
          0x00021040, kJrRa, kNop}},
        {"nested loops", {0x24050003, 0x24a5ffff, 0x14a0fffe, kNop, 0x2484ffff, 0x1480fffa, kNop, kJrRa, kNop}},
    };
    const qel::test::ScratchDir dir;
    for (const auto& c : cases) {
        for (const char* level : {"-O2", "-O3"}) {
            SCOPED_TRACE(std::string(c.what) + " " + level);
            const ElfImage elf = ElfImage::parse(make_elf({{0x80008000, c.words}}));
            Options unmarked;
            unmarked.loop_marks = false;
            const std::string marked_unit = qel::translate::translate(elf, Options{}).units[0];
            ASSERT_NE(marked_unit.find(qel::translate::kLoopMarkPrefix), std::string::npos) << "no loop was marked";
            const auto compile = [&](const std::string& unit, const std::string& name, bool placed) {
                const std::filesystem::path source = dir.path() / (name + ".cpp"), object = dir.path() / (name + ".o");
                std::ofstream(source) << unit;
                std::vector<std::string> args = {level, "-std=gnu++20", "-ffp-contract=off", "-falign-functions=64",
                                                 "-I", QEL_SOURCE_DIR, "-c", source.string(), "-o", object.string()};
                if (placed) args.insert(args.begin(), {"-wrapper", QEL_LOOP_HEADS_BINARY});
                const qel::testing::ChildResult r = qel::testing::run_child("/usr/bin/g++", args, dir.path());
                EXPECT_EQ(r.code, 0) << r.err;
                return std::pair{object, r.err};
            };
            const std::filesystem::path plain = compile(qel::translate::translate(elf, unmarked).units[0], "plain", false).first;
            const std::filesystem::path marked = compile(marked_unit, "marked", false).first;
            const auto [placed, placed_says] = compile(marked_unit, "placed", true);
            const std::vector<std::string> code = instructions_of(plain);
            ASSERT_FALSE(code.empty());
            const std::vector<std::string> with_marks = instructions_of(marked), with_placement = instructions_of(placed);
            EXPECT_EQ(with_marks.size(), code.size()) << "instructions in the marked unit";
            EXPECT_TRUE(with_marks == code) << "the marks changed the code";
            EXPECT_NE(placed_says.find("qel_loop_heads: placed.cpp: "), std::string::npos) << placed_says;
            EXPECT_EQ(placed_says.find(": 0 of "), std::string::npos) << placed_says;
            EXPECT_TRUE(with_placement == with_marks) << "the placement changed the code";
        }
    }
}

// A function longer than the bound gets the light form, whose blocks are
// entered at their start only: no copies, no rest entries in the entry
// switch or the slow form, its loop's cold paths resumed in the block itself
// and no words carried from its store to its load; a function within the
// bound keeps them all.
TEST(Blocks, AFunctionOverTheBoundGetsTheLightForm) {
    constexpr uint32_t kLwT1 = 0x8d090000, kAddiuT1 = 0x25290001, kSwT1 = 0xad090000, kDecA0 = 0x2484ffff;
    constexpr uint32_t kBneA0Back = 0x1480fffb;   // at 0x80008010, back to 0x80008000
    const std::vector<uint32_t> w = {kLwT1, kAddiuT1, kSwT1, kDecA0, kBneA0Back, kNop, kJrRa, kNop};
    const ElfImage elf = ElfImage::parse(make_elf({{0x80008000, w}}));
    const struct {
        const char* what;
        unsigned bound;
        bool light;
    } cases[] = {{"within the bound", 8, false}, {"over the bound", 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.long_function_instructions = c.bound;
        const Translation tr = qel::translate::translate(elf, options);
        const std::string& u = tr.units[0];
        const std::vector<qel::translate::LightFunction> light = {{"func_80008000", 8, 1, 1}};
        EXPECT_EQ(tr.light_functions, c.light ? light : std::vector<qel::translate::LightFunction>{});
        EXPECT_EQ(u.find("8 instructions, 2 blocks, light form in 1 part\n") != std::string::npos, c.light) << u;
        EXPECT_EQ(count(u, "goto blk_80008000_m;"), c.light ? 0u : 4u) << "the entry switch's ways into the copy";
        EXPECT_EQ(count(u, "qel_block_rest_admit(ctx, ram, qel_bw_80008000, "), c.light ? 0u : 1u)
            << "the copy's way in";
        EXPECT_EQ(count(u, "QEL_SLOW_REST(qel_bw_80008000, "), c.light ? 0u : 4u) << "the slow form's ways to it";
        EXPECT_EQ(u.find("rest_80008000_") == std::string::npos, c.light) << "the copy";
        EXPECT_EQ(u.find("uint64_t qel_fwd_0 = 0;") == std::string::npos, c.light) << "the carried word";
        EXPECT_EQ(count(u, "ctx->pc = 0x80008004u + ctx->pc_bias; goto blk_80008000_r;"), c.light ? 1u : 0u)
            << "the load's cold path resumes in the block";
        EXPECT_NE(u.find("blk_80008000_a:"), std::string::npos) << "the block itself stays";
    }
}

// The light form's blocks are cut into parts of at most 1,024 instructions,
// each a host function with the piece of the slow form over its
// instructions beside it: the entry switch hands a block's pc to its part
// and the slow form's dispatch a pc to its piece, a block table entry names
// the part, a block of one part reaches the next part's first block as it
// reaches another function's, and blocks of one part chain to each other as
// ever. The parts are extern, so that the units cut by size spread them: the
// first unit holds the first part with the entry switch and the table.
TEST(Blocks, ALongFunctionsBlocksAreCutIntoPartsTheUnitsSpread) {
    // Twenty-one blocks of 101 instructions, each branching to the next.
    std::vector<uint32_t> w;
    for (unsigned b = 0; b < 21; ++b) {
        for (unsigned k = 0; k < 99; ++k) w.push_back(kAddiuV0);
        w.push_back(0x10000001);   // b to the next block's start, after the delay slot
        w.push_back(kNop);
    }
    w.push_back(kJrRa);
    w.push_back(kNop);
    const uint32_t second = 0x80010000u + 4 * 101 * 10;   // the first block of the second part
    Options options;
    options.long_function_instructions = 1000;
    // The second part's first block stays slow: the first part's slow form
    // reaches it in the second part's piece.
    options.forced_stubs = {second};
    const Translation tr = qel::translate::translate(ElfImage::parse(make_elf({{0x80010000, w}})), options);
    ASSERT_EQ(tr.units.size(), 2u) << "2,123 instructions in units of about 2,048";
    const std::string& first = tr.units[0];
    const std::string& rest = tr.units[1];
    char text[200];
    std::snprintf(text, sizeof text, "case 0x%08xu: return reinterpret_cast<void*>(&func_80010000_part1);", second);
    EXPECT_NE(first.find(text), std::string::npos) << "the entry switch hands the block to its part";
    std::snprintf(text, sizeof text, "QEL_EXIT_FUNC(0x%08xu, func_80010000_part1);", second);
    EXPECT_EQ(count(first, text), 2u) << "the part before reaches it as another function's, taken or not";
    std::snprintf(text, sizeof text, "{0x%08xu, 0, &func_80010000_part1},", second);
    EXPECT_NE(first.find(text), std::string::npos) << "the block table names the part";
    EXPECT_NE(first.find("{0x80010000u, 0, &func_80010000_part0},"), std::string::npos);
    EXPECT_NE(first.find("QEL_CHAIN(0x80010194u, "), std::string::npos) << "inside a part, blocks chain";
    // Each unit defines its parts and declares every host function of the
    // long function.
    EXPECT_EQ(count(first, "extern \"C\" void* func_80010000_part0(uint8_t* __restrict ram, recomp_context* ctx) {"), 1u);
    for (const char* part : {"part1", "part2"})
        EXPECT_EQ(count(rest, std::string("extern \"C\" void* func_80010000_") + part +
                                  "(uint8_t* __restrict ram, recomp_context* ctx) {"),
                  1u)
            << part;
    for (const std::string* u : {&first, &rest})
        for (const char* name : {"enter", "slow", "part0", "part1", "part2", "slow0", "slow1", "slow2"})
            EXPECT_EQ(count(*u, std::string("extern \"C\" void* func_80010000_") + name +
                                    "(uint8_t* ram, recomp_context* ctx);\n"),
                      1u)
                << name;
    // The slow form: its dispatch by pc, a piece beside each part, and the
    // stub of the second part reached in the second piece.
    std::snprintf(text, sizeof text, "    if (p >= 0x80010000u && p < 0x%08xu) return reinterpret_cast<void*>(&func_80010000_slow0);",
                  second);
    EXPECT_NE(first.find(text), std::string::npos);
    EXPECT_NE(first.find("qel_invalid_entry(ctx, 0x80010000u + ctx->pc_bias, 0x8001212cu + ctx->pc_bias);\n}"),
              std::string::npos);
    EXPECT_EQ(count(first, "extern \"C\" QEL_SLOW_FORM void* func_80010000_slow0("), 1u);
    EXPECT_EQ(count(rest, "extern \"C\" QEL_SLOW_FORM void* func_80010000_slow"), 2u);
    std::snprintf(text, sizeof text, "ctx->pc = 0x%08xu + ctx->pc_bias; return reinterpret_cast<void*>(&func_80010000_slow1);",
                  second);
    EXPECT_EQ(count(first, text), 3u)
        << "the first piece's branch to the stub, taken or not, and its delay slot stepped alone going on";
    std::snprintf(text, sizeof text, "s_%08X:", second);
    EXPECT_EQ(first.find(text), std::string::npos) << "the first piece steps its own instructions only";
    EXPECT_NE(rest.find(text), std::string::npos);
    const std::vector<qel::translate::LightFunction> light = {{"func_80010000", 2123, 3, 2}};
    EXPECT_EQ(tr.light_functions, light);
}

// The head padding shifts every translated function's code by whole no-ops
// at its head, before anything runs; the default translation has none.
TEST(Blocks, AHeadPadShiftsEachFunctionsCodeAndIsOffByDefault) {
    const ElfImage elf = ElfImage::parse(make_elf({{0x80008000, {kAddiuV0, kJrRa, kNop}}}));
    Options padded;
    padded.head_pad = 24;
    const std::string plain = qel::translate::translate(elf, Options{}).units[0];
    const std::string shifted = qel::translate::translate(elf, padded).units[0];
    EXPECT_EQ(plain.find(".nops"), std::string::npos);
    const std::string head = "uint64_t* const R = ctx->gpr;\n    __asm__ volatile(\".nops 24\");\n";
    EXPECT_EQ(count(shifted, head), 1u) << shifted;
    const std::string line = "    __asm__ volatile(\".nops 24\");\n";
    std::string unpadded = shifted;
    unpadded.erase(unpadded.find(line), line.size());
    EXPECT_EQ(unpadded, plain) << "nothing else changes";
}

struct ListCase {
    const char* text;
    bool ok;
    std::vector<uint32_t> pcs;
    const char* error;
};

TEST(PcLists, ParsesHexPcsAndRejectsBadLines) {
    const ListCase cases[] = {
        {"0x80001000\n80001004  # hook\n\n   # comment only\n", true, {0x80001000, 0x80001004}, ""},
        {"0X8000ABCC\r\n", true, {0x8000ABCC}, ""},
        {"80001002\n", false, {}, "list.txt line 1: pc is not word-aligned: 80001002"},
        {"0x80001000\nhook\n", false, {}, "list.txt line 2: not a guest pc: hook"},
        {"0x1800010000\n", false, {}, "list.txt line 1: not a guest pc: 0x1800010000"},
    };
    for (const ListCase& c : cases) {
        if (c.ok) {
            std::set<uint32_t> got = qel::translate::parse_pc_list(c.text, "list.txt");
            EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), c.pcs) << c.text;
        } else {
            try {
                qel::translate::parse_pc_list(c.text, "list.txt");
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
    }
    EXPECT_THROW(qel::translate::read_pc_list("/nonexistent/forced_stubs.txt"), std::runtime_error);
}

TEST(PcLists, WordListsPairPcsWithWords) {
    std::map<uint32_t, uint32_t> w =
        qel::translate::parse_word_list("0x80001000 0x24020002  # patched return value\n80001004 03e00008\n", "w.txt");
    EXPECT_EQ(w, (std::map<uint32_t, uint32_t>{{0x80001000, 0x24020002}, {0x80001004, 0x03e00008}}));
    const std::pair<const char*, const char*> bad[] = {
        {"80001000\n", "w.txt line 1: expected a pc and a word"},
        {"80001000 xyz\n", "w.txt line 1: not an instruction word: xyz"},
        {"80001001 0\n", "w.txt line 1: pc is not word-aligned: 80001001"},
        {"80001000 0\n0x80001000 1\n", "w.txt line 2: pc listed twice: 0x80001000"},
    };
    for (const auto& [text, error] : bad) {
        try {
            qel::translate::parse_word_list(text, "w.txt");
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), error);
        }
    }
}

TEST(Blocks, PatchedWordsAreTranslatedInPlaceOfTheProgramWords) {
    ElfImage elf = ElfImage::parse(make_elf({{0x80006000, {kAddiuV0, kJrRa, kNop}}}));
    Options o;
    o.patched_words = {{0x80006000, 0x24020002}};
    Translation tr = qel::translate::translate(elf, o);
    const std::string& u = tr.units[0];
    EXPECT_NE(u.find("QEL_ADMIT(0x80006000u, 0x24020002u,"), std::string::npos) << "admission compares the patched word";
    EXPECT_NE(u.find("qel_step_predecoded(ctx, 0x80006000u + ctx->pc_bias, 0x24020002u, 0x001u);"), std::string::npos);
    EXPECT_NE(u.find("// 80006000: 24020002  addiu v0,zero,2"), std::string::npos);
    EXPECT_EQ(u.find("0x24020001u"), std::string::npos);
}

TEST(ElfInput, FunctionsOutsideTheLoadedCodeAreRefused) {
    ElfImage elf = ElfImage::parse(make_elf({{0x80001000, {kJrRa, kNop}, true, 0x40000000}}));
    try {
        qel::translate::collect_functions(elf);
        ADD_FAILURE() << "a function past the loaded code was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "func_80001000 (0x80001000, 1073741824 bytes) lies outside the program's loaded code");
    }
}

TEST(ElfInput, MalformedImagesGiveClearErrors) {
    std::vector<uint8_t> good = make_elf({{0x80001000, {kJrRa, kNop}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 51),
                     "expected a 32-bit little-endian ELF version 1"});
    std::vector<uint8_t> big = good;
    big[5] = 2;
    cases.push_back({"big-endian", big, "expected a 32-bit little-endian ELF version 1"});
    std::vector<uint8_t> x86 = good;
    x86[18] = 3;
    cases.push_back({"not MIPS", x86, "ELF machine is not MIPS"});
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 40);
    cases.push_back({"section table cut", cut, "truncated ELF: section-header table"});
    std::vector<uint8_t> huge = good;
    uint32_t shoff;
    std::memcpy(&shoff, huge.data() + 32, 4);
    put32(huge, shoff + 40 + 20, 0x7FFFFFF0);   // .text claims more bytes than the file has
    cases.push_back({"section data past the end", huge, "truncated ELF: section data"});
    for (const Case& c : cases) {
        try {
            ElfImage::parse(c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
}

// ---- Accepted spans -------------------------------------------------------------

constexpr uint32_t s_op(unsigned function, unsigned fd, unsigned fs, unsigned ft) {
    return 0x46000000u | ft << 16 | fs << 11 | fd << 6 | function;
}
constexpr uint32_t kRowFirst = s_op(2, 4, 4, 12), kAddS = s_op(0, 4, 4, 6), kMovS = s_op(6, 4, 6, 0);
constexpr uint32_t kMulF6 = s_op(2, 6, 6, 13), kLuiT0 = 0x3c083f80, kMtc1T0F6 = 0x44883000;
constexpr uint32_t kMatrix0 = 0x800C69C4, kMatrix1 = 0x800C6A00, kMatrix2 = 0x800C6A3C;

std::vector<uint32_t> row(std::vector<uint32_t> words) {
    words.insert(words.end(), {kJrRa, kNop});
    return words;
}

struct SpanShape {
    const char* name;
    std::vector<SynthFunction> funcs;
    std::vector<std::string> emitted;
    std::string refusal;   // expected refusal, "" for none
};

const SpanShape kSpanShapes[] = {
    {"native_row", {{kMatrix0, row({kRowFirst, kMulF6, kAddS, kLuiT0, kMtc1T0F6, kMovS, kAddS})}}, {"matrix_span_0"}, ""},
    {"word_loads_inside", {{kMatrix0, row({kRowFirst, 0x8c880000, 0xc4860004, kAddS, kAddS, kAddS, kAddS})}},
     {"matrix_span_0"}, ""},
    {"store_inside", {{kMatrix0, row({kRowFirst, kMulF6, kAddS, 0xac880000, kMulF6, kAddS, kAddS})}}, {},
     "matrix_span_0 at 0x800c69c4: the word 0xac880000 at 0x800c69d0 is not computed natively"},
    {"trapping_add_inside", {{kMatrix0, row({kRowFirst, 0x01094020, kAddS, kAddS, kAddS, kAddS, kAddS})}}, {},
     "matrix_span_0 at 0x800c69c4: the word 0x01094020 at 0x800c69c8 is not computed natively"},
    {"other_first_word", {{kMatrix0, row({kMulF6, kMulF6, kAddS, kAddS, kAddS, kAddS, kAddS})}}, {},
     "matrix_span_0 at 0x800c69c4: its first word 0x460d3182 is not 0x460c2102"},
    {"move_last", {{kMatrix0, row({kRowFirst, kAddS, kAddS, kAddS, kAddS, kAddS, kMovS})}}, {},
     "matrix_span_0 at 0x800c69c4: its last word 0x46003106 does not end the span"},
    {"function_ends_inside",
     {{kMatrix0, {kRowFirst, kAddS, kJrRa, kNop}}, {kMatrix0 + 16, row({kAddS, kAddS, kAddS})}}, {},
     "matrix_span_0 at 0x800c69c4: the span does not lie inside one function"},
    {"rows_sharing_a_table_differ",
     {{kMatrix1, row({kRowFirst, kAddS, kAddS, kAddS, kAddS, kAddS, kAddS, kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop,
                      kRowFirst, kMulF6, kAddS, kAddS, kAddS, kAddS, kAddS})}},
     {"matrix_span_1"},
     "matrix_span_2 at 0x800c6a3c: its words differ from those of the other row it shares a table with"},
};

void PrintTo(const SpanShape& c, std::ostream* os) { *os << c.name; }

class AcceptedSpans : public ::testing::TestWithParam<SpanShape> {};

TEST_P(AcceptedSpans, EmittedOnlyForWordsWithANativeForm) {
    const SpanShape& c = GetParam();
    Translation tr = qel::translate::translate(ElfImage::parse(make_elf(c.funcs)), Options{});
    std::vector<std::string> emitted;
    for (const auto& s : tr.spans) emitted.push_back(s.name);
    EXPECT_EQ(emitted, c.emitted);
    if (c.refusal.empty()) {
        EXPECT_TRUE(tr.refused_spans.empty());
    } else {
        ASSERT_EQ(tr.refused_spans.size(), 1u);
        EXPECT_EQ(tr.refused_spans[0], c.refusal);
    }
    const std::string u = all_units(tr);
    EXPECT_EQ(count(u, "qel_begin_accepted_matrix_fp_span("), c.emitted.size());
    // A slow form holding a span that runs natively is built as the unit is,
    // every other at the slow form's level.
    const std::regex unit_level("\nstatic void\\* \\w+_slow\\(uint8_t\\* __restrict ram, recomp_context\\* ctx\\) \\{");
    EXPECT_EQ(std::distance(std::sregex_iterator(u.begin(), u.end(), unit_level), std::sregex_iterator()),
              c.emitted.empty() ? 0 : 1);
    EXPECT_EQ(count(u, "static QEL_SLOW_FORM void* func_"), c.funcs.size() - (c.emitted.empty() ? 0u : 1u));
    EXPECT_EQ(tr.function_table.find("qel::set_accepted_span_words") != std::string::npos, !c.emitted.empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, AcceptedSpans, ::testing::ValuesIn(kSpanShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The slow form of a matrix row: step, begin, the kept registers, the native
// words, the finish, the last word and its way on; then the stepped way,
// which a load outside the RAM window also takes.
TEST(AcceptedSpanForm, MatrixRowInTheCallersOrder) {
    constexpr uint32_t kLwc1F4 = 0xc5040008;   // lwc1 $f4,8(t0)
    Translation tr = qel::translate::translate(
        ElfImage::parse(
            make_elf({{kMatrix0, row({kRowFirst, kMulF6, kAddS, kLuiT0, kMtc1T0F6, kLwc1F4, kAddS})}})),
        Options{});
    const std::string& u = tr.units[0];
    const std::vector<std::string> order = {
        "s_800C69C4:",
        "qel_step_predecoded(ctx, 0x800c69c4u + ctx->pc_bias, 0x460c2102u, 0x001u);",
        "if (qel_begin_accepted_matrix_fp_span(ctx, 0x800c69c4u + ctx->pc_bias, 0, qel_state)) {",
        "const uint64_t qel_kept_r8 = R[8];",
        "const uint32_t qel_kept_f4 = *qel_fpr_word(ctx, 4);",
        "const uint32_t qel_kept_f6 = *qel_fpr_word(ctx, 6);",
        "qel_span_set_s(ctx, 4, qel_span_mul_s(qel_span_s(ctx, 4), qel_span_s(ctx, 12)));",
        "qel_span_set_s(ctx, 6, qel_span_mul_s(qel_span_s(ctx, 6), qel_span_s(ctx, 13)));",
        "qel_span_set_s(ctx, 4, qel_span_add_s(qel_span_s(ctx, 4), qel_span_s(ctx, 6)));",
        "R[8] = 0x000000003f800000ull;",
        "*qel_fpr_word(ctx, 6) = (uint32_t)R[8];",
        "{ const uint32_t a = (uint32_t)(R[8] + (uint64_t)(int64_t)8); if (QEL_UNLIKELY(!QEL_IN_WINDOW(a, 4) || "
        "!qel_slow_window_ok(ctx))) { ctx->fcr31 = qel_state[0]; qel::fpu::write_mxcsr(qel_state[1]); goto "
        "qel_stepped_800C69C4; } *qel_fpr_word(ctx, 4) = (uint32_t)qel_ram_read(ram, a, 4); }",
        "if (qel_finish_accepted_matrix_fp_span(ctx, 0x800c69c4u + ctx->pc_bias, 0, qel_state)) {",
        "qel_fp_instruction(ram, ctx, 0x800c69dcu + ctx->pc_bias, 0x46062100u);",
        "goto s_800C69E0;",
        "qel_stepped_800C69C4:",
        "R[8] = qel_kept_r8;",
        "*qel_fpr_word(ctx, 4) = qel_kept_f4;",
        "*qel_fpr_word(ctx, 6) = qel_kept_f6;",
        "qel_fp_instruction(ram, ctx, 0x800c69c4u + ctx->pc_bias, 0x460c2102u);",
        "s_800C69C8:",
    };
    size_t at = 0;
    for (const std::string& line : order) {
        size_t p = u.find(line, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << line;
        at = p + line.size();
    }
    EXPECT_NE(tr.function_table.find("0x2u,   // the spans present"), std::string::npos);
}

// The prefix: the two begins, the native words, the trap check, the flush, the
// last word with its exact Cause, the commit, and stepping at the next word.
TEST(AcceptedSpanForm, ArithmeticPrefixInTheCallersOrder) {
    std::vector<uint32_t> words = {s_op(2, 0, 12, 12)};
    for (unsigned k = 1; k < 32; ++k) words.push_back(s_op(0, 2, 2, 4));
    words.push_back(s_op(2, 0, 0, 1));
    Translation tr = qel::translate::translate(ElfImage::parse(make_elf({{0x80116A7C, row(words)}})), Options{});
    ASSERT_EQ(tr.spans.size(), 1u);
    EXPECT_EQ(tr.spans[0].name, "arithmetic_prefix");
    const std::string& u = tr.units[0];
    const std::vector<std::string> order = {
        "qel_step_predecoded(ctx, 0x80116a7cu + ctx->pc_bias, 0x460c6002u, 0x001u);",
        "const uint32_t qel_fcr31 = ctx->fcr31;",
        "if (qel_begin_accepted_arithmetic_prefix(ctx, 0x80116a7cu + ctx->pc_bias) && "
        "qel_begin_accepted_arithmetic_fp_batch(ctx)) {",
        "const uint32_t qel_kept_f0 = *qel_fpr_word(ctx, 0);",
        "qel_span_set_s(ctx, 0, qel_span_mul_s(qel_span_s(ctx, 12), qel_span_s(ctx, 12)));",
        "qel_span_set_s(ctx, 2, qel_span_add_s(qel_span_s(ctx, 2), qel_span_s(ctx, 4)));",
        "if (QEL_LIKELY(!qel_fp_end_will_trap(ctx))) {",
        "qel_flush_accepted_arithmetic_fp_batch(ctx);",
        "qel_fp_begin(ctx);",
        "const float qel_r = qel_span_mul_s(qel_span_s(ctx, 0), qel_span_s(ctx, 1));",
        "qel_fp_end_accepted_arithmetic_prefix(ctx, 0x80116afcu + ctx->pc_bias);",
        "qel_span_set_s(ctx, 0, qel_r);",
        "qel_commit_accepted_arithmetic_prefix(ctx, 0x80116a7cu + ctx->pc_bias);",
        "goto s_80116B00;",
        "*qel_fpr_word(ctx, 0) = qel_kept_f0;",
        "ctx->fcr31 = qel_fcr31;",
        "qel_fp_instruction(ram, ctx, 0x80116a7cu + ctx->pc_bias, 0x460c6002u);",
    };
    size_t at = 0;
    for (const std::string& line : order) {
        size_t p = u.find(line, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << line;
        at = p + line.size();
    }
    EXPECT_EQ(count(u, "qel_span_add_s("), 31u);
    EXPECT_NE(tr.function_table.find("0x1u,   // the spans present"), std::string::npos);
}

TEST(AcceptedSpanForm, NoCodeAtTheSitesSuppliesNoWords) {
    Translation tr = qel::translate::translate(ElfImage::parse(make_elf({{0x80001000, {kAddiuV0, kJrRa, kNop}}})),
                                               Options{});
    EXPECT_TRUE(tr.spans.empty());
    EXPECT_TRUE(tr.refused_spans.empty());
    EXPECT_EQ(tr.function_table.find("accepted_span"), std::string::npos);
}

}  // namespace

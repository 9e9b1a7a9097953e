// The Voodoo2 register table: selected rows against the register map, whole-
// table invariants, name lookups, the fixed row for bad offsets and the
// register-target check used by the packet decoder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/graphics/glide/register_map.h"

namespace qel::glide {
namespace {

using H = RegisterHandler;
// These are bit sets, so they combine by OR: FBI is bit 0, TMUS is bits 1 and 2, and ALL is 1 | 6
// = 7. Reserved rows carry 0, meaning no chip at all. The table-wide test accepts exactly these
// three values for a named register, so a row addressed to another combination needs a new
// constant here and a wider check there.
constexpr uint8_t FBI = 1, TMUS = 6, ALL = 7;

// One expected row, written out by hand so that a slip in the real table cannot also change the
// expectation. The initialisers below are positional: name and handler_name share a type, as do
// writable and fifo, so swapping either pair of fields would still compile and quietly change what
// is checked.
struct Row {
    // Byte offset of a 32-bit register, hence a multiple of 4. The table is indexed by word, so
    // 0x104 is found at 0x104 / 4 = 0x41.
    unsigned offset;
    const char* name;
    // Kept next to the enumerator because the table stores both forms, and a row could have the
    // right handler with the wrong text or the reverse.
    const char* handler_name;
    H handler;
    // Bits of a written value that the register keeps. Zero does not by itself mark a reserved
    // row: fastfillCMD is writable and has mask 0, since its written value carries nothing.
    uint32_t mask;
    uint8_t chips;
    bool writable;
    // Independent of writable: status is read-only yet has fifo set, while intrCtrl is writable
    // with fifo clear.
    bool fifo;
};

// At least one row of every handler kind, the ends of every run, the rows whose
// mask differs from their run's, and every reserved hole.
const Row kRows[] = {
    {0x000, "status", "invalid", H::invalid, 0xFFFFFFFF, FBI, false, true},
    {0x004, "intrCtrl", "intrctrl", H::intrctrl, 0xFFFFFFFF, FBI, true, false},
    {0x008, "vertexAx", "passive", H::passive, 0x0000FFFF, ALL, true, true},
    {0x01C, "vertexCy", "passive", H::passive, 0x0000FFFF, ALL, true, true},
    {0x020, "startR", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x02C, "startZ", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x030, "startA", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x034, "startS", "starts", H::starts, 0xFFFFFFFF, TMUS, true, true},
    {0x038, "startT", "startt", H::startt, 0xFFFFFFFF, TMUS, true, true},
    {0x03C, "startW", "startw", H::startw, 0xFFFFFFFF, ALL, true, true},
    {0x040, "dRdX", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x04C, "dZdX", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x050, "dAdX", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x054, "dSdX", "dsdx", H::dsdx, 0xFFFFFFFF, TMUS, true, true},
    {0x058, "dTdX", "dtdx", H::dtdx, 0xFFFFFFFF, TMUS, true, true},
    {0x05C, "dWdX", "dwdx", H::dwdx, 0xFFFFFFFF, ALL, true, true},
    {0x060, "dRdY", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x06C, "dZdY", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x070, "dAdY", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x074, "dSdY", "dsdy", H::dsdy, 0xFFFFFFFF, TMUS, true, true},
    {0x078, "dTdY", "dtdy", H::dtdy, 0xFFFFFFFF, TMUS, true, true},
    {0x07C, "dWdY", "dwdy", H::dwdy, 0xFFFFFFFF, ALL, true, true},
    {0x080, "triangleCMD", "triangle", H::triangle, 0xFFFFFFFF, ALL, true, true},
    {0x084, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x088, "fvertexAx", "fpassive_4", H::fpassive_4, 0xFFFFFFFF, ALL, true, true},
    {0x09C, "fvertexCy", "fpassive_4", H::fpassive_4, 0xFFFFFFFF, ALL, true, true},
    {0x0A0, "fstartR", "fpassive_12", H::fpassive_12, 0xFFFFFFFF, FBI, true, true},
    {0x0B0, "fstartA", "fpassive_12", H::fpassive_12, 0xFFFFFFFF, FBI, true, true},
    {0x0B4, "fstartS", "fstarts", H::fstarts, 0xFFFFFFFF, TMUS, true, true},
    {0x0B8, "fstartT", "fstartt", H::fstartt, 0xFFFFFFFF, TMUS, true, true},
    {0x0BC, "fstartW", "fstartw", H::fstartw, 0xFFFFFFFF, ALL, true, true},
    {0x0C0, "fdRdX", "fpassive_12", H::fpassive_12, 0xFFFFFFFF, FBI, true, true},
    {0x0CC, "fdZdX", "fpassive_12", H::fpassive_12, 0xFFFFFFFF, FBI, true, true},
    {0x0D4, "fdSdX", "fdsdx", H::fdsdx, 0xFFFFFFFF, TMUS, true, true},
    {0x0D8, "fdTdX", "fdtdx", H::fdtdx, 0xFFFFFFFF, TMUS, true, true},
    {0x0DC, "fdWdX", "fdwdx", H::fdwdx, 0xFFFFFFFF, ALL, true, true},
    {0x0F0, "fdAdY", "fpassive_12", H::fpassive_12, 0xFFFFFFFF, FBI, true, true},
    {0x0F4, "fdSdY", "fdsdy", H::fdsdy, 0xFFFFFFFF, TMUS, true, true},
    {0x0F8, "fdTdY", "fdtdy", H::fdtdy, 0xFFFFFFFF, TMUS, true, true},
    {0x0FC, "fdWdY", "fdwdy", H::fdwdy, 0xFFFFFFFF, ALL, true, true},
    {0x100, "ftriangleCMD", "triangle", H::triangle, 0xFFFFFFFF, ALL, true, true},
    {0x104, "fbzColorPath", "passive", H::passive, 0x3FFFFFFF, ALL, true, true},
    {0x108, "fogMode", "passive", H::passive, 0x000000FF, ALL, true, true},
    {0x10C, "alphaMode", "passive", H::passive, 0xFFFFFFFF, ALL, true, true},
    {0x110, "fbzMode", "passive", H::passive, 0x003FFFFF, ALL, true, true},
    {0x114, "lfbMode", "passive", H::passive, 0x0001FFFF, ALL, true, true},
    {0x118, "clipLeftRight", "passive", H::passive, 0x0FFFFFFF, ALL, true, true},
    {0x11C, "clipLowYHighY", "passive", H::passive, 0x0FFFFFFF, ALL, true, true},
    {0x120, "nopCMD", "nop", H::nop, 0x00000003, ALL, true, true},
    {0x124, "fastfillCMD", "fastfill", H::fastfill, 0x00000000, FBI, true, true},
    {0x128, "swapbufferCMD", "swapbuffer", H::swapbuffer, 0x000003FF, FBI, true, true},
    {0x12C, "fogColor", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x130, "zaColor", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x134, "chromaKey", "passive", H::passive, 0x00FFFFFF, FBI, true, true},
    {0x138, "chromaRange", "passive", H::passive, 0x1FFFFFFF, FBI, true, true},
    {0x13C, "userIntrCMD", "userintr", H::userintr, 0x000003FF, FBI, true, true},
    {0x140, "stipple", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x148, "color1", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x14C, "fbiPixelsIn", "invalid", H::invalid, 0x00FFFFFF, FBI, false, false},
    {0x150, "fbiChromaFail", "invalid", H::invalid, 0x00FFFFFF, FBI, false, false},
    {0x15C, "fbiPixelsOut", "invalid", H::invalid, 0x00FFFFFF, FBI, false, false},
    {0x160, "fogTable[0]", "fogtable", H::fogtable, 0xFFFFFFFF, FBI, true, true},
    {0x1DC, "fogTable[31]", "fogtable", H::fogtable, 0xFFFFFFFF, FBI, true, true},
    {0x1E0, "cmdFifoBaseAddr", "cmdfifo", H::cmdfifo, 0x03FFFFFF, FBI, true, false},
    {0x1E4, "cmdFifoBump", "unimplemented", H::unimplemented, 0x0000FFFF, FBI, true, false},
    {0x1E8, "cmdFifoRdPtr", "cmdfifoptr", H::cmdfifoptr, 0xFFFFFFFF, FBI, true, false},
    {0x1EC, "cmdFifoAMin", "cmdfifo", H::cmdfifo, 0xFFFFFFFF, FBI, true, false},
    {0x1F0, "cmdFifoAMax", "cmdfifo", H::cmdfifo, 0xFFFFFFFF, FBI, true, false},
    {0x1F4, "cmdFifoDepth", "cmdfifodepth", H::cmdfifodepth, 0x0000FFFF, FBI, true, false},
    {0x1F8, "cmdFifoHoles", "cmdfifoholes", H::cmdfifoholes, 0x0000FFFF, FBI, true, false},
    {0x1FC, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x200, "fbiInit4", "fbiinit", H::fbiinit, 0xFFFFFFFF, FBI, true, false},
    {0x204, "vRetrace", "invalid", H::invalid, 0x00001FFF, FBI, false, false},
    {0x208, "backPorch", "video2", H::video2, 0x01FFFFFF, FBI, true, false},
    {0x20C, "videoDimensions", "video2", H::video2, 0x07FFFFFF, FBI, true, false},
    {0x210, "fbiInit0", "fbiinit", H::fbiinit, 0x7FFFFFFF, FBI, true, false},
    {0x214, "fbiInit1", "fbiinit", H::fbiinit, 0xFFFFFFFF, FBI, true, false},
    {0x218, "fbiInit2", "fbiinit", H::fbiinit, 0xFFFFFFFF, FBI, true, false},
    {0x21C, "fbiInit3", "fbiinit", H::fbiinit, 0xFFFFFFFF, FBI, true, false},
    {0x220, "hSync", "video2", H::video2, 0x07FFFFFF, FBI, true, false},
    {0x224, "vSync", "video2", H::video2, 0x1FFFFFFF, FBI, true, false},
    {0x228, "clutData", "clut", H::clut, 0x3FFFFFFF, FBI, true, false},
    {0x22C, "dacData", "dac", H::dac, 0x00003FFF, FBI, true, false},
    {0x230, "maxRgbDelta", "unimplemented", H::unimplemented, 0x00FFFFFF, FBI, true, false},
    {0x234, "hBorder", "unimplemented", H::unimplemented, 0x01FFFFFF, FBI, true, false},
    {0x238, "vBorder", "unimplemented", H::unimplemented, 0x01FFFFFF, FBI, true, false},
    {0x23C, "borderColor", "unimplemented", H::unimplemented, 0x00FFFFFF, FBI, true, false},
    {0x240, "hvRetrace", "invalid", H::invalid, 0x07FFFFFF, FBI, false, false},
    {0x244, "fbiInit5", "fbiinit5_7", H::fbiinit5_7, 0xFFFFFFFF, FBI, true, false},
    {0x248, "fbiInit6", "fbiinit5_7", H::fbiinit5_7, 0x7FFFFFFF, FBI, true, false},
    {0x24C, "fbiInit7", "fbiinit5_7", H::fbiinit5_7, 0x0FFFFFFF, FBI, true, false},
    {0x250, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x254, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x258, "fbiSwapHistory", "invalid", H::invalid, 0xFFFFFFFF, FBI, false, false},
    {0x25C, "fbiTrianglesOut", "invalid", H::invalid, 0x00FFFFFF, FBI, false, false},
    {0x260, "sSetupMode", "passive", H::passive, 0x000FFFFF, FBI, true, true},
    {0x264, "sVx", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x268, "sVy", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x26C, "sARGB", "sargb", H::sargb, 0xFFFFFFFF, FBI, true, true},
    {0x270, "sRed", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x284, "sWb", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x28C, "sS_W0", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x29C, "sT_W1", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2A0, "sDrawTriCMD", "draw_tri", H::draw_tri, 0x00000001, FBI, true, true},
    {0x2A4, "sBeginTriCMD", "begin_tri", H::begin_tri, 0x00000001, FBI, true, true},
    {0x2A8, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x2BC, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x2C0, "bltSrcBaseAddr", "passive", H::passive, 0x003FFFFF, FBI, true, true},
    {0x2C4, "bltDstBaseAddr", "passive", H::passive, 0x003FFFFF, FBI, true, true},
    {0x2C8, "bltXYStrides", "passive", H::passive, 0x0FFFFFFF, FBI, true, true},
    {0x2CC, "bltSrcChromaRange", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2D0, "bltDstChromaRange", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2D4, "bltClipX", "passive", H::passive, 0x03FFFFFF, FBI, true, true},
    {0x2D8, "bltClipY", "passive", H::passive, 0x03FFFFFF, FBI, true, true},
    {0x2DC, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x2E0, "bltSrcXY", "passive", H::passive, 0x07FFFFFF, FBI, true, true},
    {0x2E4, "bltDstXY", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2E8, "bltSize", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2EC, "bltRop", "passive", H::passive, 0x0000FFFF, FBI, true, true},
    {0x2F0, "bltColor", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x2F4, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x2F8, "bltCommand", "unimplemented", H::unimplemented, 0xFFFFFFFF, FBI, true, true},
    {0x2FC, "bltData", "passive", H::passive, 0xFFFFFFFF, FBI, true, true},
    {0x300, "textureMode", "texture", H::texture, 0xFFFFFFFF, TMUS, true, true},
    {0x304, "tLOD", "texture", H::texture, 0xFFFFFFFF, TMUS, true, true},
    {0x308, "tDetail", "texture", H::texture, 0x003FFFFF, TMUS, true, true},
    {0x30C, "texBaseAddr", "texture", H::texture, 0x0007FFFF, TMUS, true, true},
    {0x318, "texBaseAddr_3_8", "texture", H::texture, 0x0007FFFF, TMUS, true, true},
    {0x31C, "trexInit0", "passive", H::passive, 0xFFFFFFFF, TMUS, true, true},
    {0x320, "trexInit1", "passive", H::passive, 0xFFFFFFFF, TMUS, true, true},
    {0x324, "nccTable0[0]", "palette", H::palette, 0xFFFFFFFF, TMUS, true, true},
    {0x334, "nccTable0[4]", "palette", H::palette, 0xFFFFFFFF, TMUS, true, true},
    {0x350, "nccTable0[11]", "palette", H::palette, 0xFFFFFFFF, TMUS, true, true},
    {0x354, "nccTable1[0]", "palette", H::palette, 0xFFFFFFFF, TMUS, true, true},
    {0x380, "nccTable1[11]", "palette", H::palette, 0xFFFFFFFF, TMUS, true, true},
    {0x384, "reserved", "invalid", H::invalid, 0, 0, false, false},
    {0x3FC, "reserved", "invalid", H::invalid, 0, 0, false, false},
};

// Compares each hand-written row with the table field by field. The checks are EXPECT rather than
// ASSERT, so one run reports all the wrong fields of all the wrong rows, and the trace names the
// offset they belong to.
TEST(RegisterMap, SelectedRowsMatchTheRegisterMap) {
    std::set<unsigned> kinds;
    for (const Row& want : kRows) {
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << want.offset << " " << want.name);
        // Indexes the table directly, so the field checks do not depend on register_info; that
        // function is checked on its own further down the loop.
        const RegisterInfo& row = register_map[want.offset / 4];
        // STREQ compares the characters. EXPECT_EQ on two const char pointers would compare
        // addresses, which may differ for equal text.
        EXPECT_STREQ(row.name, want.name);
        EXPECT_STREQ(row.handler_name, want.handler_name);
        EXPECT_EQ(row.handler, want.handler);
        EXPECT_EQ(row.mask, want.mask);
        EXPECT_EQ(row.chips, want.chips);
        EXPECT_EQ(row.writable, want.writable);
        EXPECT_EQ(row.fifo, want.fifo);
        // Compares addresses, not contents: register_info must hand back a reference to the
        // table's own row. A lookup that returned an equal copy, or a neighbouring reserved row
        // with identical fields, would fail here.
        EXPECT_EQ(&register_info(static_cast<uint16_t>(want.offset)), &row);
        // Collects the expected kind, not the one found in the table, so the count after the loop
        // measures the coverage of kRows even when a table row is wrong.
        kinds.insert(static_cast<unsigned>(want.handler));
    }
    // Adding a handler kind raises the count and fails this line until kRows gains a row that uses
    // it. Repeated kinds such as passive collapse in the set and count once.
    EXPECT_EQ(kinds.size(), kRegisterHandlerCount) << "the selection should hold every handler kind";
}

// Pins the numeric value of each handler kind through its name. A kind inserted in the middle of
// the enumeration shifts all the later ones, so the list here must change in the same place.
TEST(RegisterMap, HandlerNamesFollowTheEnumeration) {
    // Sized by the count rather than by the list. If the enumeration shrinks, the surplus strings
    // do not compile; if it grows, the unlisted entries are null and STREQ reports them as
    // different from a real name.
    const char* expected[kRegisterHandlerCount] = {
        "invalid", "unimplemented", "passive",  "fpassive_4", "fpassive_12", "starts",   "startt",     "dsdx",
        "dtdx",    "dsdy",          "dtdy",     "fstarts",    "fstartt",     "fdsdx",    "fdtdx",      "fdsdy",
        "fdtdy",   "startw",        "dwdx",     "dwdy",       "fstartw",     "fdwdx",    "fdwdy",      "triangle",
        "fastfill", "begin_tri",    "draw_tri", "texture",    "palette",     "fogtable", "sargb",      "nop",
        "swapbuffer", "fbiinit",    "fbiinit5_7", "intrctrl", "userintr",    "video2",   "clut",       "dac",
        "cmdfifo", "cmdfifoptr",    "cmdfifodepth", "cmdfifoholes"};
    for (unsigned i = 0; i < kRegisterHandlerCount; ++i)
        EXPECT_STREQ(register_handler_name(static_cast<RegisterHandler>(i)), expected[i]) << i;
    // The first value past the enumeration must fall back to "invalid" instead of reading beyond
    // the names.
    EXPECT_STREQ(register_handler_name(static_cast<RegisterHandler>(kRegisterHandlerCount)), "invalid");
    // Pins the enumeration to one byte of storage.
    EXPECT_EQ(sizeof(RegisterHandler), 1u);
}

// Checks rules that hold over the whole table, including rows that kRows leaves out. Reserved rows
// follow one set of rules and named rows another, and the two counts at the end tie the sets
// together.
TEST(RegisterMap, WholeTableInvariants) {
    // ASSERT, because the loop below indexes 256 entries and must not run on a shorter table. 256
    // words of 4 bytes cover offsets 0x000 to 0x3FC.
    ASSERT_EQ(register_map.size(), 256u);
    std::set<std::string> names;
    unsigned reserved = 0;
    for (unsigned i = 0; i < 256; ++i) {
        const RegisterInfo& row = register_map[i];
        const unsigned offset = i * 4;
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << offset << " " << row.name);
        // Ties the two stored forms together: the enumerator, turned into text, must equal the
        // text in the same row. This runs before the reserved branch, so it covers those rows as
        // well.
        EXPECT_STREQ(register_handler_name(row.handler), row.handler_name) << "handler kind resolves from its name";
        // The conversion to std::string makes == compare text; two plain const char pointers would
        // be compared by address.
        if (std::string(row.name) == "reserved") {
            ++reserved;
            EXPECT_STREQ(row.handler_name, "invalid");
            EXPECT_EQ(row.mask, 0u);
            EXPECT_EQ(row.chips, 0u);
            EXPECT_FALSE(row.writable);
            EXPECT_FALSE(row.fifo);
            // Reserved rows stop here. They share one name and have no chips, so the uniqueness
            // and chip checks below would reject them.
            continue;
        }
        // insert reports false in second when the name is already present. Lookup by name depends
        // on this: with two rows of the same name, register_index could return the index of just
        // one of them.
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate register name";
        EXPECT_NE(row.chips, 0u);
        // Rejects partial sets as well as zero. For example, 3 = 1 | 2 would take FBI and half of
        // TMUS, and no row may do that.
        EXPECT_TRUE(row.chips == FBI || row.chips == TMUS || row.chips == ALL);
        // Writes are applied at once for the interrupt control, the pixel
        // counters and everything from the command-FIFO registers up to the
        // setup unit.
        const bool direct = offset == 0x004 || (offset >= 0x14C && offset <= 0x15C) ||
                            (offset >= 0x1E0 && offset <= 0x25C);
        // The edges of the last range show the rule: fogTable[31] at 0x1DC is queued,
        // cmdFifoBaseAddr at 0x1E0 is direct, fbiTrianglesOut at 0x25C is still direct, and
        // sSetupMode at 0x260 is queued again. The holes inside that range, such as 0x1FC, never
        // reach this line and have fifo clear by the reserved rule.
        EXPECT_EQ(row.fifo, !direct);
        // Read-only rows carry the invalid handler; writable rows never do.
        EXPECT_EQ(row.writable, row.handler != RegisterHandler::invalid);
    }
    // The long hole from 0x384 to 0x3FC gives 31 slots and the shorter ones give 12, so 43 in all.
    // Together with the 213 names below this accounts for all 256 entries; naming a hole moves one
    // from this count to the other, so both numbers change together.
    EXPECT_EQ(reserved, 43u);
    EXPECT_EQ(names.size(), 213u);
}

// Compares complete sets, so a register that newly becomes read-only or unimplemented fails just
// as one that drops out does. The order of the names does not matter.
TEST(RegisterMap, ReadOnlyAndUnimplementedRowsAreExactlyTheListedOnes) {
    std::set<std::string> read_only, unimplemented;
    for (const RegisterInfo& row : register_map) {
        // Reserved rows are not writable either, so without this skip "reserved" would turn up
        // among the read-only names.
        if (std::string(row.name) == "reserved") continue;
        if (!row.writable) read_only.insert(row.name);
        // A separate test rather than an else: the unimplemented rows are writable in the table,
        // because their handler is not invalid. A target naming one is refused by its handler
        // kind, with its own message.
        if (row.handler == RegisterHandler::unimplemented) unimplemented.insert(row.name);
    }
    EXPECT_EQ(read_only, (std::set<std::string>{"status", "fbiPixelsIn", "fbiChromaFail", "fbiZfuncFail",
                                                "fbiAfuncFail", "fbiPixelsOut", "vRetrace", "hvRetrace",
                                                "fbiSwapHistory", "fbiTrianglesOut"}));
    EXPECT_EQ(unimplemented, (std::set<std::string>{"cmdFifoBump", "maxRgbDelta", "hBorder", "vBorder",
                                                    "borderColor", "bltCommand"}));
}

// register_index gives a word index, not a byte offset, and -1 when there is no match. The fixed
// cases pin exact numbers and the misses; the loop then covers the named rows in full.
TEST(RegisterMap, LookupByName) {
    const struct {
        const char* name;
        // Index times 4 is the byte offset. fogTable starts at 0x160, so fogTable[31] is at 0x160
        // + 31 * 4 = 0x1DC, and 0x1DC / 4 = 0x77.
        int index;
    } cases[] = {
        {"status", 0x00},         {"fbzColorPath", 0x41},    {"fogTable[31]", 0x77},  {"cmdFifoBump", 0x79},
        {"sT_W1", 0xA7},          {"texBaseAddr_3_8", 0xC6}, {"nccTable0[4]", 0xCD},  {"nccTable1[11]", 0xE0},
        {"reserved", -1},         {"fbzcolorpath", -1},      {"fogTable[32]", -1},    {"", -1},
    };
    // The misses each test a different slip: "reserved" is in the table but names no single
    // register, "fbzcolorpath" differs only in case, "fogTable[32]" is one past the last element,
    // and the empty string must not match as a prefix.
    for (const auto& c : cases) EXPECT_EQ(register_index(c.name), c.index) << c.name;
    // Round trip from index to name and back. It works for the named rows because their names are
    // unique; the reserved ones are skipped since they give -1.
    for (unsigned i = 0; i < 256; ++i) {
        if (std::string(register_map[i].name) == "reserved") continue;
        EXPECT_EQ(register_index(register_map[i].name), static_cast<int>(i)) << register_map[i].name;
    }
}

// A bad offset is one that is past the table or not a multiple of 4. It yields a usable row
// instead of a failure, and that row refuses writes through the same fields as a real reserved
// row.
TEST(RegisterMap, OffsetsOutsideTheTableGiveTheFixedReservedRow) {
    // The last good offset. Its row is reserved too, so the name alone cannot tell it from the
    // fixed row; the address shows that it came from the table.
    EXPECT_EQ(&register_info(0x3FC), &register_map[255]);
    EXPECT_STREQ(register_info(0x3FC).name, "reserved");
    // 0x400 is the first offset past the end and 0xFFFC an aligned one far beyond it. 0x002, 0x105
    // and 0x3FF lie within the table's range but are misaligned.
    for (uint16_t offset : {uint16_t{0x400}, uint16_t{0x002}, uint16_t{0x105}, uint16_t{0x3FF}, uint16_t{0xFFFC}}) {
        SCOPED_TRACE(offset);
        const RegisterInfo& row = register_info(offset);
        // The row must live outside the table's storage. This catches a lookup that merely divides
        // by 4: 0x105 would then give the fbzColorPath row, and 0x3FF would give the last table
        // row, whose fields look the same as the fixed one's.
        EXPECT_FALSE(&row >= register_map.data() && &row < register_map.data() + register_map.size());
        EXPECT_STREQ(row.name, "reserved");
        EXPECT_STREQ(row.handler_name, "invalid");
        EXPECT_EQ(row.mask, 0u);
        EXPECT_EQ(row.chips, 0u);
        EXPECT_FALSE(row.writable);
        EXPECT_FALSE(row.fifo);
        EXPECT_EQ(row.handler, RegisterHandler::invalid);
    }
}

// ANDing all ones with a mask leaves the mask itself, so these lines pin three typical cases: a
// narrow field, no bits at all and the full word.
TEST(RegisterMap, MaskKeepsOnlyTheRegistersBits) {
    EXPECT_EQ(0xFFFFFFFFu & register_info(0x108).mask, 0x000000FFu) << "fogMode";
    EXPECT_EQ(0xFFFFFFFFu & register_info(0x124).mask, 0u) << "fastfillCMD";
    EXPECT_EQ(0xFFFFFFFFu & register_info(0x02C).mask, 0xFFFFFFFFu) << "startZ keeps all its bits";
}

// Covers the three refusals and the accepted case. The range check has to come first: 0x1000 has
// index 0, which is the read-only status register, yet the expected message is the one about the
// 12-bit field.
TEST(RegisterTarget, ChecksInOrder) {
    const struct {
        // The low 8 bits are the word index and the 4 bits above them the chip select. 0x690
        // splits into select 6 and index 0x90, and 0x90 * 4 = 0x240, the byte offset shown in its
        // message. 0x1041 would pass as fbzColorPath if it were cut to 12 bits, so larger values
        // must be refused, not truncated.
        unsigned target;
        bool ok;
        // The whole message, compared exactly. Refused writes name the byte offset in lower-case
        // hex without padding, while unimplemented registers are given by name. Accepted cases
        // leave it empty, and the loop does not use it for them.
        const char* error;
    } cases[] = {
        {0x100, false, "write to reserved/read-only Voodoo register 0x0"},       // status via the FBI
        {0x000, false, "write to reserved/read-only Voodoo register 0x0"},
        {0x021, false, "write to reserved/read-only Voodoo register 0x84"},
        {0x053, false, "write to reserved/read-only Voodoo register 0x14c"},     // fbiPixelsIn
        {0x690, false, "write to reserved/read-only Voodoo register 0x240"},     // hvRetrace
        {0x0FF, false, "write to reserved/read-only Voodoo register 0x3fc"},
        {0xFFF, false, "write to reserved/read-only Voodoo register 0x3fc"},
        {0x179, false, "unimplemented reference register cmdFifoBump"},
        {0x1BE, false, "unimplemented reference register bltCommand"},
        {0x08C, false, "unimplemented reference register maxRgbDelta"},
        {0x1000, false, "register target exceeds the 12-bit FIFO field"},
        {0x1041, false, "register target exceeds the 12-bit FIFO field"},       // fbzColorPath's index
        {0xFFFFFFFF, false, "register target exceeds the 12-bit FIFO field"},
        {0xF08, true, ""},  // chip select bits are not compared with the row's chips
        {0x141, true, ""},
        {0x1C0, true, ""},  // textureMode through the FBI select
        {0x049, true, ""},  // fastfillCMD
        {0x004, true, ""},  // intrCtrl is writable, though not through the FIFO in order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << c.target);
        // A marker that no message equals. It shows that success leaves the caller's string alone,
        // and that a refusal replaces the old text rather than appending to it.
        std::string error = "untouched";
        EXPECT_EQ(register_target_ok(c.target, error), c.ok);
        // For accepted targets the marker must survive, so callers have to go by the return value:
        // a non-empty string does not mean failure.
        EXPECT_EQ(error, c.ok ? "untouched" : c.error);
    }
}

}  // namespace
}  // namespace qel::glide

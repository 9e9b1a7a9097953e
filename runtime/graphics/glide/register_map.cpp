// The Voodoo2 register table, built at compile time from runs of registers
// that share their columns.
#include "runtime/graphics/glide/register_map.h"

#include <initializer_list>

namespace qel::glide {
namespace {

// Builds a 256-row table of register properties during compilation and answers lookups in it by
// byte offset, by name and by packet target. build starts from reserved rows, lays runs of named
// registers over them, patches a few masks and last turns handler names into enumerators. Static
// assertions stop the compilation if a row names an unknown handler or if sampled names no longer
// line up with the enum. This array must list the names in enumerator order, because an entry's
// position becomes the handler value. At run time the table is only read, so lookups need no
// locking.
constexpr const char* kHandlerNames[kRegisterHandlerCount] = {
    "invalid",  "unimplemented", "passive",   "fpassive_4", "fpassive_12", "starts",     "startt",
    "dsdx",     "dtdx",          "dsdy",      "dtdy",       "fstarts",     "fstartt",    "fdsdx",
    "fdtdx",    "fdsdy",         "fdtdy",     "startw",     "dwdx",        "dwdy",       "fstartw",
    "fdwdx",    "fdwdy",         "triangle",  "fastfill",   "begin_tri",   "draw_tri",   "texture",
    "palette",  "fogtable",      "sargb",     "nop",        "swapbuffer",  "fbiinit",    "fbiinit5_7",
    "intrctrl", "userintr",      "video2",    "clut",       "dac",         "cmdfifo",    "cmdfifoptr",
    "cmdfifodepth", "cmdfifoholes",
};

// Its mask and chips are 0 and it is not writable, so register_target_ok refuses an index that no
// run covers. The name doubles as a marker that register_index must not match.
constexpr RegisterInfo kReservedRow{"reserved", "invalid", 0, 0, false, false, RegisterHandler::invalid};

constexpr uint8_t FBI = kChipFbi;
constexpr uint8_t TMUS = kChipTmu0 | kChipTmu1;
constexpr uint8_t ALL = kChipFbi | kChipTmu0 | kChipTmu1;
// Both pairs are plain bools passed side by side to run, so the compiler accepts them swapped;
// keep writability before FIFO ordering.
constexpr bool W = true, RO = false;
constexpr bool F = true, DIRECT = false;

// Compares text at compile time, where strcmp is not usable. The loop stops at the first
// difference or at the end of a, so the result is true only when both strings end together:
// "fbiinit" against "fbiinit5_7" stops at the terminator and '5' and gives false.
constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The first handler whose name matches; a name matching none gives the count.
constexpr uint8_t resolve_handler(const char* name) {
    uint8_t i = 0;
    while (i < kRegisterHandlerCount && !same(kHandlerNames[i], name)) ++i;
    // An unknown name reaches 44 here, a value no enumerator has, which every_handler_resolves
    // then detects.
    return i;
}

using Table = std::array<RegisterInfo, 256>;

// Registers from `offset` on, 4 bytes apart, sharing every column.
constexpr void run(Table& t, unsigned offset, const char* handler, uint32_t mask, uint8_t chips, bool writable,
                   bool fifo, std::initializer_list<const char*> names) {
    // Offsets count bytes and the table counts 32-bit registers: 0x008 gives index 2, and the six
    // vertex names then fill indexes 2 to 7, up to offset 0x01C.
    unsigned index = offset / 4;
    // Replaces the whole row, so a later run over the same offset wins. The handler is a
    // placeholder until build resolves the names. A run going past index 255 is not a constant
    // expression and fails to compile.
    for (const char* name : names) t[index++] = {name, handler, mask, chips, writable, fifo, RegisterHandler::invalid};
}

// Changes the mask alone and must follow the run that covers the offset, which would otherwise
// overwrite it.
constexpr void set_mask(Table& t, unsigned offset, uint32_t mask) { t[offset / 4].mask = mask; }

constexpr Table build() {
    Table t{};
    // Every index starts out reserved, so offsets that no run names, such as 0x084 and 0x250, stay
    // refused for writing.
    for (RegisterInfo& row : t) row = kReservedRow;

    // A named read-only row differs from a reserved one: register_index finds it, while
    // register_target_ok still refuses it as not writable.
    run(t, 0x000, "invalid", 0xFFFFFFFF, FBI, RO, F, {"status"});
    run(t, 0x004, "intrctrl", 0xFFFFFFFF, FBI, W, DIRECT, {"intrCtrl"});
    run(t, 0x008, "passive", 0x0000FFFF, ALL, W, F,
        {"vertexAx", "vertexAy", "vertexBx", "vertexBy", "vertexCx", "vertexCy"});
    run(t, 0x020, "passive", 0x00FFFFFF, FBI, W, F, {"startR", "startG", "startB", "startZ", "startA"});
    // 0x02C is startZ, the fourth name of the run above; it keeps all 32 bits while its neighbours
    // keep 24. The same is done for dZdX at 0x04C and dZdY at 0x06C.
    set_mask(t, 0x02C, 0xFFFFFFFF);
    // S, T and W need separate runs: each has its own handler, and S and T belong to the TMUs only
    // while W belongs to all chips.
    run(t, 0x034, "starts", 0xFFFFFFFF, TMUS, W, F, {"startS"});
    run(t, 0x038, "startt", 0xFFFFFFFF, TMUS, W, F, {"startT"});
    run(t, 0x03C, "startw", 0xFFFFFFFF, ALL, W, F, {"startW"});
    run(t, 0x040, "passive", 0x00FFFFFF, FBI, W, F, {"dRdX", "dGdX", "dBdX", "dZdX", "dAdX"});
    set_mask(t, 0x04C, 0xFFFFFFFF);
    run(t, 0x054, "dsdx", 0xFFFFFFFF, TMUS, W, F, {"dSdX"});
    run(t, 0x058, "dtdx", 0xFFFFFFFF, TMUS, W, F, {"dTdX"});
    run(t, 0x05C, "dwdx", 0xFFFFFFFF, ALL, W, F, {"dWdX"});
    run(t, 0x060, "passive", 0x00FFFFFF, FBI, W, F, {"dRdY", "dGdY", "dBdY", "dZdY", "dAdY"});
    set_mask(t, 0x06C, 0xFFFFFFFF);
    run(t, 0x074, "dsdy", 0xFFFFFFFF, TMUS, W, F, {"dSdY"});
    run(t, 0x078, "dtdy", 0xFFFFFFFF, TMUS, W, F, {"dTdY"});
    run(t, 0x07C, "dwdy", 0xFFFFFFFF, ALL, W, F, {"dWdY"});
    run(t, 0x080, "triangle", 0xFFFFFFFF, ALL, W, F, {"triangleCMD"});

    // From here to 0x100 the f-prefixed names mirror the block at 0x008 to 0x080, 0x80 bytes
    // higher: vertexAx is at 0x008 and fvertexAx at 0x088. These rows keep the full word, where
    // the lower block trims many values to 16 or 24 bits.
    run(t, 0x088, "fpassive_4", 0xFFFFFFFF, ALL, W, F,
        {"fvertexAx", "fvertexAy", "fvertexBx", "fvertexBy", "fvertexCx", "fvertexCy"});
    run(t, 0x0A0, "fpassive_12", 0xFFFFFFFF, FBI, W, F, {"fstartR", "fstartG", "fstartB", "fstartZ", "fstartA"});
    run(t, 0x0B4, "fstarts", 0xFFFFFFFF, TMUS, W, F, {"fstartS"});
    run(t, 0x0B8, "fstartt", 0xFFFFFFFF, TMUS, W, F, {"fstartT"});
    run(t, 0x0BC, "fstartw", 0xFFFFFFFF, ALL, W, F, {"fstartW"});
    run(t, 0x0C0, "fpassive_12", 0xFFFFFFFF, FBI, W, F, {"fdRdX", "fdGdX", "fdBdX", "fdZdX", "fdAdX"});
    run(t, 0x0D4, "fdsdx", 0xFFFFFFFF, TMUS, W, F, {"fdSdX"});
    run(t, 0x0D8, "fdtdx", 0xFFFFFFFF, TMUS, W, F, {"fdTdX"});
    run(t, 0x0DC, "fdwdx", 0xFFFFFFFF, ALL, W, F, {"fdWdX"});
    run(t, 0x0E0, "fpassive_12", 0xFFFFFFFF, FBI, W, F, {"fdRdY", "fdGdY", "fdBdY", "fdZdY", "fdAdY"});
    run(t, 0x0F4, "fdsdy", 0xFFFFFFFF, TMUS, W, F, {"fdSdY"});
    run(t, 0x0F8, "fdtdy", 0xFFFFFFFF, TMUS, W, F, {"fdTdY"});
    run(t, 0x0FC, "fdwdy", 0xFFFFFFFF, ALL, W, F, {"fdWdY"});
    run(t, 0x100, "triangle", 0xFFFFFFFF, ALL, W, F, {"ftriangleCMD"});

    run(t, 0x104, "passive", 0x3FFFFFFF, ALL, W, F, {"fbzColorPath"});
    run(t, 0x108, "passive", 0x000000FF, ALL, W, F, {"fogMode"});
    run(t, 0x10C, "passive", 0xFFFFFFFF, ALL, W, F, {"alphaMode"});
    run(t, 0x110, "passive", 0x003FFFFF, ALL, W, F, {"fbzMode"});
    run(t, 0x114, "passive", 0x0001FFFF, ALL, W, F, {"lfbMode"});
    run(t, 0x118, "passive", 0x0FFFFFFF, ALL, W, F, {"clipLeftRight", "clipLowYHighY"});
    run(t, 0x120, "nop", 0x00000003, ALL, W, F, {"nopCMD"});
    // Only the write itself matters: the value stored is always 0.
    run(t, 0x124, "fastfill", 0x00000000, FBI, W, F, {"fastfillCMD"});
    run(t, 0x128, "swapbuffer", 0x000003FF, FBI, W, F, {"swapbufferCMD"});
    run(t, 0x12C, "passive", 0x00FFFFFF, FBI, W, F, {"fogColor"});
    run(t, 0x130, "passive", 0xFFFFFFFF, FBI, W, F, {"zaColor"});
    run(t, 0x134, "passive", 0x00FFFFFF, FBI, W, F, {"chromaKey"});
    run(t, 0x138, "passive", 0x1FFFFFFF, FBI, W, F, {"chromaRange"});
    run(t, 0x13C, "userintr", 0x000003FF, FBI, W, F, {"userIntrCMD"});
    run(t, 0x140, "passive", 0xFFFFFFFF, FBI, W, F, {"stipple", "color0", "color1"});
    // Pixel counters: their values come from the read path.
    run(t, 0x14C, "invalid", 0x00FFFFFF, FBI, RO, DIRECT,
        {"fbiPixelsIn", "fbiChromaFail", "fbiZfuncFail", "fbiAfuncFail", "fbiPixelsOut"});
    // The 32 names fill 0x160 to 0x1DC and end right before cmdFifoBaseAddr; one name more would
    // be overwritten by the next run without a compile error.
    run(t, 0x160, "fogtable", 0xFFFFFFFF, FBI, W, F,
        {"fogTable[0]",  "fogTable[1]",  "fogTable[2]",  "fogTable[3]",  "fogTable[4]",  "fogTable[5]",
         "fogTable[6]",  "fogTable[7]",  "fogTable[8]",  "fogTable[9]",  "fogTable[10]", "fogTable[11]",
         "fogTable[12]", "fogTable[13]", "fogTable[14]", "fogTable[15]", "fogTable[16]", "fogTable[17]",
         "fogTable[18]", "fogTable[19]", "fogTable[20]", "fogTable[21]", "fogTable[22]", "fogTable[23]",
         "fogTable[24]", "fogTable[25]", "fogTable[26]", "fogTable[27]", "fogTable[28]", "fogTable[29]",
         "fogTable[30]", "fogTable[31]"});

    run(t, 0x1E0, "cmdfifo", 0x03FFFFFF, FBI, W, DIRECT, {"cmdFifoBaseAddr"});
    // Writable, yet refused by register_target_ok because of its handler; maxRgbDelta, the border
    // registers and bltCommand are treated alike.
    run(t, 0x1E4, "unimplemented", 0x0000FFFF, FBI, W, DIRECT, {"cmdFifoBump"});
    run(t, 0x1E8, "cmdfifoptr", 0xFFFFFFFF, FBI, W, DIRECT, {"cmdFifoRdPtr"});
    run(t, 0x1EC, "cmdfifo", 0xFFFFFFFF, FBI, W, DIRECT, {"cmdFifoAMin", "cmdFifoAMax"});
    run(t, 0x1F4, "cmdfifodepth", 0x0000FFFF, FBI, W, DIRECT, {"cmdFifoDepth"});
    run(t, 0x1F8, "cmdfifoholes", 0x0000FFFF, FBI, W, DIRECT, {"cmdFifoHoles"});

    run(t, 0x200, "fbiinit", 0xFFFFFFFF, FBI, W, DIRECT, {"fbiInit4"});
    run(t, 0x204, "invalid", 0x00001FFF, FBI, RO, DIRECT, {"vRetrace"});
    run(t, 0x208, "video2", 0x01FFFFFF, FBI, W, DIRECT, {"backPorch"});
    run(t, 0x20C, "video2", 0x07FFFFFF, FBI, W, DIRECT, {"videoDimensions"});
    run(t, 0x210, "fbiinit", 0x7FFFFFFF, FBI, W, DIRECT, {"fbiInit0"});
    run(t, 0x214, "fbiinit", 0xFFFFFFFF, FBI, W, DIRECT, {"fbiInit1", "fbiInit2", "fbiInit3"});
    run(t, 0x220, "video2", 0x07FFFFFF, FBI, W, DIRECT, {"hSync"});
    run(t, 0x224, "video2", 0x1FFFFFFF, FBI, W, DIRECT, {"vSync"});
    run(t, 0x228, "clut", 0x3FFFFFFF, FBI, W, DIRECT, {"clutData"});
    run(t, 0x22C, "dac", 0x00003FFF, FBI, W, DIRECT, {"dacData"});
    run(t, 0x230, "unimplemented", 0x00FFFFFF, FBI, W, DIRECT, {"maxRgbDelta"});
    run(t, 0x234, "unimplemented", 0x01FFFFFF, FBI, W, DIRECT, {"hBorder", "vBorder"});
    run(t, 0x23C, "unimplemented", 0x00FFFFFF, FBI, W, DIRECT, {"borderColor"});
    run(t, 0x240, "invalid", 0x07FFFFFF, FBI, RO, DIRECT, {"hvRetrace"});
    run(t, 0x244, "fbiinit5_7", 0xFFFFFFFF, FBI, W, DIRECT, {"fbiInit5"});
    run(t, 0x248, "fbiinit5_7", 0x7FFFFFFF, FBI, W, DIRECT, {"fbiInit6"});
    run(t, 0x24C, "fbiinit5_7", 0x0FFFFFFF, FBI, W, DIRECT, {"fbiInit7"});
    run(t, 0x258, "invalid", 0xFFFFFFFF, FBI, RO, DIRECT, {"fbiSwapHistory"});
    run(t, 0x25C, "invalid", 0x00FFFFFF, FBI, RO, DIRECT, {"fbiTrianglesOut"});

    run(t, 0x260, "passive", 0x000FFFFF, FBI, W, F, {"sSetupMode"});
    run(t, 0x264, "passive", 0xFFFFFFFF, FBI, W, F, {"sVx", "sVy"});
    run(t, 0x26C, "sargb", 0xFFFFFFFF, FBI, W, F, {"sARGB"});
    run(t, 0x270, "passive", 0xFFFFFFFF, FBI, W, F,
        {"sRed", "sGreen", "sBlue", "sAlpha", "sVz", "sWb", "sWtmu0", "sS_W0", "sT_W0", "sWtmu1", "sS_W1",
         "sT_W1"});
    run(t, 0x2A0, "draw_tri", 0x00000001, FBI, W, F, {"sDrawTriCMD"});
    run(t, 0x2A4, "begin_tri", 0x00000001, FBI, W, F, {"sBeginTriCMD"});

    run(t, 0x2C0, "passive", 0x003FFFFF, FBI, W, F, {"bltSrcBaseAddr", "bltDstBaseAddr"});
    run(t, 0x2C8, "passive", 0x0FFFFFFF, FBI, W, F, {"bltXYStrides"});
    run(t, 0x2CC, "passive", 0xFFFFFFFF, FBI, W, F, {"bltSrcChromaRange", "bltDstChromaRange"});
    run(t, 0x2D4, "passive", 0x03FFFFFF, FBI, W, F, {"bltClipX", "bltClipY"});
    run(t, 0x2E0, "passive", 0x07FFFFFF, FBI, W, F, {"bltSrcXY"});
    run(t, 0x2E4, "passive", 0xFFFFFFFF, FBI, W, F, {"bltDstXY", "bltSize"});
    run(t, 0x2EC, "passive", 0x0000FFFF, FBI, W, F, {"bltRop"});
    run(t, 0x2F0, "passive", 0xFFFFFFFF, FBI, W, F, {"bltColor"});
    run(t, 0x2F8, "unimplemented", 0xFFFFFFFF, FBI, W, F, {"bltCommand"});
    run(t, 0x2FC, "passive", 0xFFFFFFFF, FBI, W, F, {"bltData"});

    run(t, 0x300, "texture", 0xFFFFFFFF, TMUS, W, F, {"textureMode", "tLOD"});
    run(t, 0x308, "texture", 0x003FFFFF, TMUS, W, F, {"tDetail"});
    run(t, 0x30C, "texture", 0x0007FFFF, TMUS, W, F, {"texBaseAddr", "texBaseAddr_1", "texBaseAddr_2", "texBaseAddr_3_8"});
    run(t, 0x31C, "passive", 0xFFFFFFFF, TMUS, W, F, {"trexInit0", "trexInit1"});
    run(t, 0x324, "palette", 0xFFFFFFFF, TMUS, W, F,
        {"nccTable0[0]", "nccTable0[1]", "nccTable0[2]", "nccTable0[3]", "nccTable0[4]", "nccTable0[5]",
         "nccTable0[6]", "nccTable0[7]", "nccTable0[8]", "nccTable0[9]", "nccTable0[10]", "nccTable0[11]"});
    // The twelve names end at 0x380, so the rows from 0x384 to 0x3FC stay reserved.
    run(t, 0x354, "palette", 0xFFFFFFFF, TMUS, W, F,
        {"nccTable1[0]", "nccTable1[1]", "nccTable1[2]", "nccTable1[3]", "nccTable1[4]", "nccTable1[5]",
         "nccTable1[6]", "nccTable1[7]", "nccTable1[8]", "nccTable1[9]", "nccTable1[10]", "nccTable1[11]"});

    // Must come after the runs, which leave the handler as invalid. Reserved rows name "invalid"
    // and resolve to 0.
    for (RegisterInfo& row : t) row.handler = static_cast<RegisterHandler>(resolve_handler(row.handler_name));
    return t;
}

constexpr bool every_handler_resolves(const Table& t) {
    for (const RegisterInfo& row : t)
        if (static_cast<unsigned>(row.handler) >= kRegisterHandlerCount) return false;
    return true;
}

// Samples positions 43, 34 and 29. An enumerator inserted in front of one of them moves its value
// but not its name, and the build stops. The other positions rest on both lists being edited
// together.
constexpr bool enumerators_match_names() {
    return same(kHandlerNames[static_cast<unsigned>(RegisterHandler::cmdfifoholes)], "cmdfifoholes") &&
           same(kHandlerNames[static_cast<unsigned>(RegisterHandler::fbiinit5_7)], "fbiinit5_7") &&
           same(kHandlerNames[static_cast<unsigned>(RegisterHandler::fogtable)], "fogtable");
}

static_assert(every_handler_resolves(build()), "a register row names an unknown handler");
static_assert(enumerators_match_names(), "handler names out of step with RegisterHandler");

// Expects v below 16, which the masking in lower_hex ensures; 11 gives 'b'.
char hex_digit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10)); }

std::string lower_hex(unsigned v) {
    std::string digits;
    // The test follows the first digit, so 0 gives "0x0" rather than a bare prefix.
    do {
        // Digits come out lowest first, so each goes to the front: 0x204 yields 4, then 0, then 2.
        digits.insert(digits.begin(), hex_digit(v & 0xF));
        v >>= 4;
    } while (v != 0);
    return "0x" + digits;
}

}  // namespace

// Constant initialization lets static initializers in other source files read the table, whatever
// order they run in.
constinit const std::array<RegisterInfo, 256> register_map = build();

const RegisterInfo& register_info(uint16_t offset) {
    static constexpr RegisterInfo fixed = kReservedRow;
    // The largest offset let through, 0x3FC, gives index 255. An offset such as 0x3FE is refused
    // rather than rounded down to a neighbouring register.
    if (offset >= 0x400 || (offset & 3) != 0) return fixed;
    return register_map[offset / 4];
}

const char* register_handler_name(RegisterHandler handler) {
    const unsigned i = static_cast<unsigned>(handler);
    // A cast can give the enum a number past 43, so the index is checked before the array is read.
    return i < kRegisterHandlerCount ? kHandlerNames[i] : "invalid";
}

int register_index(std::string_view name) {
    // All reserved rows carry this name, so the scan below would otherwise return the first of
    // them, index 33 (offset 0x084).
    if (name == kReservedRow.name) return -1;
    for (unsigned i = 0; i < register_map.size(); ++i)
        if (name == register_map[i].name) return static_cast<int>(i);
    return -1;
}

bool register_target_ok(unsigned target, std::string& error) {
    if (target >= 4096) {
        error = "register target exceeds the 12-bit FIFO field";
        return false;
    }
    // Drops the chip select: 0x2BE and 0x0BE both pick index 0xBE, which is bltCommand at 0x2F8.
    const unsigned index = target & 0xFF;
    const RegisterInfo& row = register_map[index];
    // Reserved and named read-only rows share this message, which gives the byte offset and not
    // the index: index 0x81 is reported as 0x204.
    if (!row.writable) {
        error = "write to reserved/read-only Voodoo register " + lower_hex(index * 4);
        return false;
    }
    if (row.handler == RegisterHandler::unimplemented) {
        error = std::string("unimplemented reference register ") + row.name;
        return false;
    }
    return true;
}

}  // namespace qel::glide

// The Voodoo2 register table: one read-only row per 32-bit register of the
// chip set's 1 KiB register space (FBI, TMU0 and TMU1), giving each register's
// name, write mask, owning chips, writability, FIFO ordering and handler kind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::glide {

// Handler kind that executes a write; the enumerator's name is the handler name.
enum class RegisterHandler : uint8_t {
    invalid,
    unimplemented,
    passive,
    fpassive_4,
    fpassive_12,
    starts,
    startt,
    dsdx,
    dtdx,
    dsdy,
    dtdy,
    fstarts,
    fstartt,
    fdsdx,
    fdtdx,
    fdsdy,
    fdtdy,
    startw,
    dwdx,
    dwdy,
    fstartw,
    fdwdx,
    fdwdy,
    triangle,
    fastfill,
    begin_tri,
    draw_tri,
    texture,
    palette,
    fogtable,
    sargb,
    nop,
    swapbuffer,
    fbiinit,
    fbiinit5_7,
    intrctrl,
    userintr,
    video2,
    clut,
    dac,
    cmdfifo,
    cmdfifoptr,
    cmdfifodepth,
    cmdfifoholes,
};

inline constexpr unsigned kRegisterHandlerCount = 44;

// Chip bits of `RegisterInfo::chips` and of a register target's chip select.
inline constexpr uint8_t kChipFbi = 1;
inline constexpr uint8_t kChipTmu0 = 2;
inline constexpr uint8_t kChipTmu1 = 4;

struct RegisterInfo {
    const char* name;          // "reserved" for reserved rows
    const char* handler_name;  // "invalid" for reserved rows
    uint32_t mask;             // bits of a written value that survive
    uint8_t chips;             // bit 0 FBI, bit 1 TMU0, bit 2 TMU1
    bool writable;
    bool fifo;  // writes are ordered with drawing (PCI FIFO, command-FIFO packets)
    RegisterHandler handler;
};

// Indexed by register index (byte offset / 4); built before main, never written.
extern const std::array<RegisterInfo, 256> register_map;

// The row of a byte offset; offsets past 0x3FC or not a multiple of 4 give a
// fixed reserved row.
const RegisterInfo& register_info(uint16_t offset);

// The handler name of a kind ("invalid" past the last kind).
const char* register_handler_name(RegisterHandler handler);

// The register index of a register name, or -1 when no register has that name
// ("reserved" names no register).
int register_index(std::string_view name);

// Whether a command-FIFO packet may write a 12-bit register target (register
// index in bits 0-7, chip select in bits 8-11, which plays no part here). On
// refusal `error` receives the reason; on success it is left untouched.
bool register_target_ok(unsigned target, std::string& error);

}  // namespace qel::glide

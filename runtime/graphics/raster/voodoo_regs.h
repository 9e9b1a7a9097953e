// Voodoo2 register file of one chip (FBI, TMU0 or TMU1): the 256 32-bit
// registers by register index plus the 64-bit S/T/W iterator state.
#pragma once

#include <cstdint>

namespace voodoo {

struct voodoo_regs {
    // Register indexes (byte offset / 4) of the registers the rasterizer reads.
    enum : uint32_t {
        status = 0x00, intrCtrl = 0x01,
        vertexAx = 0x02, vertexAy = 0x03, vertexBx = 0x04, vertexBy = 0x05, vertexCx = 0x06, vertexCy = 0x07,
        startR = 0x08, startG = 0x09, startB = 0x0A, startZ = 0x0B, startA = 0x0C,
        dRdX = 0x10, dGdX = 0x11, dBdX = 0x12, dZdX = 0x13, dAdX = 0x14,
        dRdY = 0x18, dGdY = 0x19, dBdY = 0x1A, dZdY = 0x1B, dAdY = 0x1C,
        triangleCMD = 0x20,
        fbzColorPath = 0x41, fogMode = 0x42, alphaMode = 0x43, fbzMode = 0x44, lfbMode = 0x45,
        clipLeftRight = 0x46, clipLowYHighY = 0x47, nopCMD = 0x48, fastfillCMD = 0x49,
        swapbufferCMD = 0x4A, fogColor = 0x4B, zaColor = 0x4C, chromaKey = 0x4D, chromaRange = 0x4E,
        userIntrCMD = 0x4F, stipple = 0x50, color0 = 0x51, color1 = 0x52,
        fbiPixelsIn = 0x53, fbiChromaFail = 0x54, fbiZfuncFail = 0x55, fbiAfuncFail = 0x56, fbiPixelsOut = 0x57,
        fogTable = 0x58,  // 32 registers
        fbiInit4 = 0x80, fbiInit0 = 0x84, fbiInit1 = 0x85, fbiInit2 = 0x86, fbiInit3 = 0x87,
        fbiInit5 = 0x91, fbiInit6 = 0x92, fbiInit7 = 0x93,
        textureMode = 0xC0, tLOD = 0xC1, tDetail = 0xC2, texBaseAddr = 0xC3,
        texBaseAddr_1 = 0xC4, texBaseAddr_2 = 0xC5, texBaseAddr_3_8 = 0xC6,
        trexInit0 = 0xC7, trexInit1 = 0xC8,
        nccTable0 = 0xC9,  // 12 registers
        nccTable1 = 0xD5,  // 12 registers
    };

    uint32_t reg[256] = {};

    // Iterator state, 32 fraction bits each. The FBI uses only the W values.
    int64_t starts = 0, startt = 0, startw = 0;
    int64_t dsdx = 0, dtdx = 0, dwdx = 0;
    int64_t dsdy = 0, dtdy = 0, dwdy = 0;

    uint32_t& operator[](uint32_t index) { return reg[index & 0xFF]; }
    uint32_t operator[](uint32_t index) const { return reg[index & 0xFF]; }
};

}  // namespace voodoo

// GPU Voodoo renderer: register numbers (byte offset / 4) of the Voodoo2
// registers the replayed state reads by name, and the float conversions of
// the float register forms.
#pragma once

#include <cstdint>

namespace qel::gpu::vreg {

enum : uint32_t {
    vertexAx = 2, vertexAy = 3, vertexBx = 4, vertexBy = 5, vertexCx = 6, vertexCy = 7,
    startR = 8, startG = 9, startB = 10, startZ = 11, startA = 12,
    dRdX = 16, dGdX = 17, dBdX = 18, dZdX = 19, dAdX = 20,
    dRdY = 24, dGdY = 25, dBdY = 26, dZdY = 27, dAdY = 28,
    fbzColorPath = 65, fogMode = 66, alphaMode = 67, fbzMode = 68, lfbMode = 69,
    clipLeftRight = 70, clipLowYHighY = 71,
    fogColor = 75, zaColor = 76, chromaKey = 77, chromaRange = 78,
    stipple = 80, color0 = 81, color1 = 82,
    fbiInit3 = 135,
    sSetupMode = 152, sVx = 153, sVy = 154, sARGB = 155,
    sRed = 156, sGreen = 157, sBlue = 158, sAlpha = 159, sVz = 160, sWb = 161,
    sWtmu0 = 162, sS_W0 = 163, sT_W0 = 164, sWtmu1 = 165, sS_W1 = 166, sT_W1 = 167,
    textureMode = 192, tLOD = 193, tDetail = 194,
    texBaseAddr = 195, texBaseAddr_1 = 196, texBaseAddr_2 = 197, texBaseAddr_3_8 = 198,
    trexInit1 = 200,
    nccTable0 = 201, nccTable1 = 213,
};

// Float bits to fixed point with `fraction` fraction bits (32-bit result).
int32_t float_to_fixed32(uint32_t bits, int fraction);
// Float bits to a 64-bit value with 32 fraction bits.
int64_t float_to_fixed64(uint32_t bits);

}  // namespace qel::gpu::vreg

/*
 * Answers whether a texture's content key is in one of two fixed lists, one for water and one for
 * lava. Both lists are sorted tables searched by halving, and fluid_draw_rule uses the two
 * yes-or-no tests to classify a draw. The spans point at arrays with static storage, so they stay
 * valid for the whole run.
 */
#include "runtime/renderer/surfaces/fluid_keys.h"

#include <algorithm>
#include <array>

namespace qel::scene_render::surfaces::fluid_hash {
namespace {

constexpr std::array<std::uint64_t, 27> kWater = {
    0x025E760058FF3229ull, 0x0A024852A085BDF2ull, 0x0F6F901A8452CB95ull, 0x296D0E132428522Full,
    0x2A58A7BE733AA7E7ull, 0x2F50E49ED7587BA3ull, 0x3FA91CC58337AE0Cull, 0x469688F8B5027C42ull,
    0x51DFD1975A46BAADull, 0x52A76CDF4B9C493Aull, 0x59986AF22E2B8C32ull, 0x6769B586F2EC60ABull,
    0x68A00C3C248E7E6Eull, 0x6BD52F30BB14AC63ull, 0x81FB122FA524D9F7ull, 0x92D701F42E3D9C1Bull,
    0x9679349F42CA40EEull, 0x9AABCAE9092A6580ull, 0x9B1F86B9EF3D204Dull, 0xA956BA05BBCFD420ull,
    0xB7FEC5AD47F8C2A1ull, 0xC176462B2943756Aull, 0xC8E62FCF692D5BC6ull, 0xD3FF5149D1DB93EFull,
    0xF3928F2DF6F236D7ull, 0xF684154ADC2A2FF7ull, 0xFD47F15B5D0F13B2ull};

constexpr std::array<std::uint64_t, 9> kLava = {
    0x037A01C05668A0EAull, 0x357EA9BF438DBD9Bull, 0x4E81DAEFA5ACCFCDull, 0x56370A70BF37226Cull,
    0x79ECEBF3A247B3ACull, 0x932F0BF025B9764Dull, 0x9C1C7112C23BDC0Full, 0xA053EEB51872920Eull,
    0xC5BE519ACA285883ull};

// The binary searches need ascending order, so a key added out of place stops the build here.
// Equal neighbours pass, and a repeated key changes no answer.
static_assert(std::is_sorted(kWater.begin(), kWater.end()) && std::is_sorted(kLava.begin(), kLava.end()));

}  // namespace

std::span<const std::uint64_t> water() { return kWater; }
std::span<const std::uint64_t> lava() { return kLava; }
bool is_water(std::uint64_t key) { return key != 0 && std::binary_search(kWater.begin(), kWater.end(), key); }
bool is_lava(std::uint64_t key) { return key != 0 && std::binary_search(kLava.begin(), kLava.end(), key); }

}  // namespace qel::scene_render::surfaces::fluid_hash

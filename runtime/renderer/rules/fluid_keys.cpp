/*
 * Answers whether a texture's content key belongs to the water or the lava list, by binary search
 * over two constant tables.
 */
#include "runtime/renderer/rules/fluid_keys.h"

#include <algorithm>

namespace qel::scene_render::rules::fluid_hash {
namespace {

// Keep the keys ascending when adding one, and the array size equal to their number: a larger size
// would append zeros, which break the order the search relies on.
constexpr std::uint64_t kWater[27] = {
    0x025E760058FF3229, 0x0A024852A085BDF2, 0x0F6F901A8452CB95, 0x296D0E132428522F, 0x2A58A7BE733AA7E7,
    0x2F50E49ED7587BA3, 0x3FA91CC58337AE0C, 0x469688F8B5027C42, 0x51DFD1975A46BAAD, 0x52A76CDF4B9C493A,
    0x59986AF22E2B8C32, 0x6769B586F2EC60AB, 0x68A00C3C248E7E6E, 0x6BD52F30BB14AC63, 0x81FB122FA524D9F7,
    0x92D701F42E3D9C1B, 0x9679349F42CA40EE, 0x9AABCAE9092A6580, 0x9B1F86B9EF3D204D, 0xA956BA05BBCFD420,
    0xB7FEC5AD47F8C2A1, 0xC176462B2943756A, 0xC8E62FCF692D5BC6, 0xD3FF5149D1DB93EF, 0xF3928F2DF6F236D7,
    0xF684154ADC2A2FF7, 0xFD47F15B5D0F13B2};
constexpr std::uint64_t kLava[9] = {0x037A01C05668A0EA, 0x357EA9BF438DBD9B, 0x4E81DAEFA5ACCFCD,
                                    0x56370A70BF37226C, 0x79ECEBF3A247B3AC, 0x932F0BF025B9764D,
                                    0x9C1C7112C23BDC0F, 0xA053EEB51872920E, 0xC5BE519ACA285883};

// Zero is refused before the search, so a texture without a content key never matches.
bool contains(std::span<const std::uint64_t> keys, std::uint64_t key) {
    return key != 0 && std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const std::uint64_t> water() { return kWater; }
std::span<const std::uint64_t> lava() { return kLava; }
bool is_water(std::uint64_t key) { return contains(kWater, key); }
bool is_lava(std::uint64_t key) { return contains(kLava, key); }

}  // namespace qel::scene_render::rules::fluid_hash

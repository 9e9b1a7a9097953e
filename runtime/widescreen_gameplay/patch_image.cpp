// The widescreen guest patch image: the game routines it recognises and the
// four routines it emits (the EnemyIsOnScreen replacement, the MBDrawFrame
// wrapper, the CameraFitExtent copy with its widened division and the
// placed-creature distance variant).
#include "runtime/widescreen_gameplay/patch_image.h"

#include <cstring>

#include "runtime/platform/fnv1a.h"

namespace qel::widescreen {

const Target kTargets[kTargetCount] = {
    {0x8003D6D4u, 31, 0x27BDFFE8u, 0xAFBF0010u, 0x08003C40u, kEnemyEntry, "EnemyIsOnScreen"},
    {0x80056DF0u, 142, 0x27BDFF98u, 0xAFB5003Cu, 0x08003D00u, kFitEntry, "CameraFitExtent"},
    {0x800A6474u, 86, 0x27BDFFD8u, 0xAFBF0020u, 0x08003C80u, kDrawEntry, "MBDrawFrame"},
};

namespace {

constexpr std::uint32_t kOnScreenTest = 0x800A48F0u;

std::uint32_t word_at(const std::uint8_t* ram, std::uint32_t address) {
    std::uint32_t w;
    std::memcpy(&w, ram + (address - 0x80000000u), 4);
    return w;
}

std::uint32_t low16(std::uint32_t v) { return v & 0xFFFFu; }

void put_word(std::vector<std::uint8_t>& image, std::uint32_t address, std::uint32_t word) {
    std::memcpy(image.data() + (address - kRegion), &word, 4);
}

void put_float(std::vector<std::uint8_t>& image, std::uint32_t address, float value) {
    std::memcpy(image.data() + (address - kRegion), &value, 4);
}

void put_code(std::vector<std::uint8_t>& image, const Code& code) {
    std::memcpy(image.data() + (code.base - kRegion), code.words.data(), 4 * code.words.size());
}

// Where the game's flag rule would answer "not on screen", ask the game's
// on-screen test, which sees the widened views.
Code enemy_is_on_screen() {
    Code c{kEnemyEntry, {}};
    c.count(kCountEnemy);
    c.put(0x948200ACu);                               // lhu $v0, 0xac($a0)
    c.put(0x30424000u);                               // andi $v0, $v0, 0x4000
    const std::size_t no_flag = c.branch(0x10400000u);  // beqz $v0, tail
    c.put(0);
    c.put(0x8C850004u);                               // lw $a1, 4($a0)
    c.put(0x8CA20004u);                               // lw $v0, 4($a1)
    c.put(0x30420002u);                               // andi $v0, $v0, 2
    const std::size_t hidden = c.branch(0x14400000u);   // bnez $v0, tail
    c.put(0);
    c.put(0x8C820054u);                               // lw $v0, 0x54($a0)
    const std::size_t no_link = c.branch(0x10400000u);  // beqz $v0, unlinked
    c.put(0);
    c.put(0x8C420000u);                               // lw $v0, 0($v0)
    c.put(0x90420001u);                               // lbu $v0, 1($v0)
    c.put(0x30420010u);                               // andi $v0, $v0, 0x10
    const std::size_t linked_shown = c.branch(0x14400000u);  // bnez $v0, answer
    c.put(0);
    const std::size_t linked_ask = c.branch(0x10000000u);    // b ask
    c.put(0);
    c.land(no_link);
    c.put(0x80A30000u);                               // lb $v1, 0($a1)
    c.put(0x24020002u);                               // addiu $v0, $zero, 2
    const std::size_t not_two = c.branch(0x14620000u);  // bne $v1, $v0, answer
    c.put(0x24020001u);                               // addiu $v0, $zero, 1
    c.put(0x90A20001u);                               // lbu $v0, 1($a1)
    c.put(0x30420010u);                               // andi $v0, $v0, 0x10
    const std::size_t unlinked_shown = c.branch(0x14400000u);  // bnez $v0, answer
    c.put(0);
    c.land(linked_ask);
    c.put(0x27BDFFE0u);                               // addiu $sp, $sp, -0x20
    c.put(0xAFBF0018u);                               // sw $ra, 0x18($sp)
    c.put(0x8C8500BCu);                               // lw $a1, 0xbc($a0)
    c.put(0x0C000000u | ((kOnScreenTest >> 2) & 0x03FFFFFFu));  // jal on-screen test
    c.put(0x2484003Cu);                               // addiu $a0, $a0, 0x3c
    const std::size_t not_seen = c.branch(0x10400000u);  // beqz $v0, done
    c.put(0);
    c.count(kCountWide);
    c.land(not_seen);
    c.put(0x8FBF0018u);                               // lw $ra, 0x18($sp)
    c.put(0x03E00008u);                               // jr $ra
    c.put(0x27BD0020u);                               // addiu $sp, $sp, 0x20
    c.land(linked_shown);
    c.land(not_two);
    c.land(unlinked_shown);
    c.put(0x03E00008u);                               // jr $ra (answer in $v0)
    c.put(0);
    c.land(no_flag);
    c.land(hidden);
    c.put(0x8C8500BCu);                               // lw $a1, 0xbc($a0)
    c.put(0x08000000u | ((kOnScreenTest >> 2) & 0x03FFFFFFu));  // j on-screen test
    c.put(0x2484003Cu);                               // addiu $a0, $a0, 0x3c
    return c;
}

// Puts each view's unwidened extent back while the game draws, then calls
// the game's routine with its own first two words restored.
Code draw_frame_wrapper() {
    Code c{kDrawEntry, {}};
    c.put(0x27BDFFE0u);  // addiu $sp, $sp, -0x20
    c.put(0xAFBF0018u);  // sw $ra, 0x18($sp)
    c.count(kCountDraws);
    for (std::uint32_t i = 0; i < 4; ++i) {
        c.put(0x3C0A8025u);                               // lui $t2, 0x8025
        c.put(0x254A0000u | low16(0xAF60u + 0x138u * i));  // addiu $t2, $t2, view i
        c.put(0x3C018001u);                               // lui $at, 0x8001
        c.put(0x24210000u | low16(0xF040u + 16u * i));     // addiu $at, $at, mirror i
        c.put(0x8D480024u);                               // lw $t0, 0x24($t2)
        c.put(0x8C290000u);                               // lw $t1, 0($at)
        const std::size_t rewritten = c.branch(0x15090000u);  // bne $t0, $t1, next view
        c.put(0);
        c.put(0x8C280008u);  // lw $t0, 8($at)
        c.put(0xAD480024u);  // sw $t0, 0x24($t2)
        c.put(0x8C28000Cu);  // lw $t0, 0xc($at)
        c.put(0xAD480034u);  // sw $t0, 0x34($t2)
        c.land(rewritten);
    }
    const std::uint32_t draw = kTargets[kMbDrawFrame].address;
    c.put(0x3C018001u);                          // lui $at, 0x8001
    c.put(0x8C280000u | low16(kDrawOwnWords));   // lw $t0, first word
    c.put(0x8C290000u | low16(kDrawOwnWords + 4));  // lw $t1, second word
    c.put(0x3C0A0000u | (draw >> 16));           // lui $t2, 0x800a
    c.put(0xAD490000u | low16(draw + 4));        // sw $t1, 0x6478($t2)
    c.put(0xAD480000u | low16(draw));            // sw $t0, 0x6474($t2)
    c.put(0x0C000000u | ((draw >> 2) & 0x03FFFFFFu));  // jal MBDrawFrame
    c.put(0);
    c.put(0x3C018001u);                          // lui $at, 0x8001
    c.put(0x8C280000u | low16(kDrawOwnWords + 8));  // lw $t0, jump word
    c.put(0x3C0A0000u | (draw >> 16));           // lui $t2, 0x800a
    c.put(0xAD400000u | low16(draw + 4));        // sw $zero, 0x6478($t2)
    c.put(0xAD480000u | low16(draw));            // sw $t0, 0x6474($t2)
    c.put(0x8FBF0018u);                          // lw $ra, 0x18($sp)
    c.put(0x03E00008u);                          // jr $ra
    c.put(0x27BD0020u);                          // addiu $sp, $sp, 0x20
    return c;
}

// The game's routine word for word, its one division of the players' span
// by the half screen width made a division by play_extent times that width.
// No branch of the routine crosses the division, so both pieces keep their
// relative branches.
Code camera_fit_copy(const std::uint8_t* ram) {
    Code c{kFitEntry, {}};
    const std::uint32_t start = kTargets[kCameraFitExtent].address;
    for (std::uint32_t a = start; a < kFitDivision; a += 4) c.put(word_at(ram, a));
    c.count(kCountFit);
    c.put(0x3C018001u);                           // lui $at, 0x8001
    c.put(0xC4240000u | low16(kPlayExtentWord));  // lwc1 $f4, play_extent
    c.put(0x46040902u);                           // mul.s $f4, $f1, $f4
    c.put(0x46041083u);                           // div.s $f2, $f2, $f4
    for (std::uint32_t a = kFitDivision + 4; a <= 0x80057024u; a += 4) c.put(word_at(ram, a));
    return c;
}

// Divides the part of the placed creature's distance along the camera's
// horizontal axis by view_extent, then does the replaced lui and returns.
Code placed_creature_variant() {
    Code c{kPlacedEntry, {}};
    c.put(0x27BDFFE0u);  // addiu $sp, $sp, -0x20
    c.put(0xF7A40008u);  // sdc1 $f4, 8($sp)
    c.put(0xF7A60010u);  // sdc1 $f6, 0x10($sp)
    c.put(0xFFA80018u);  // sd $t0, 0x18($sp)
    c.count(kCountPlaced);
    c.put(0x3C018001u);                             // lui $at, 0x8001
    c.put(0xC7A00080u);                             // lwc1 $f0, 0x80($sp)
    c.put(0xC4240000u | low16(kCameraAxis));        // lwc1 $f4, nx
    c.put(0x46040182u);                             // mul.s $f6, $f0, $f4
    c.put(0xC7A00084u);                             // lwc1 $f0, 0x84($sp)
    c.put(0xC4240000u | low16(kCameraAxis + 4));    // lwc1 $f4, ny
    c.put(0x46040002u);                             // mul.s $f0, $f0, $f4
    c.put(0x46003180u);                             // add.s $f6, $f6, $f0
    c.put(0xC7A00088u);                             // lwc1 $f0, 0x88($sp)
    c.put(0xC4240000u | low16(kCameraAxis + 8));    // lwc1 $f4, nz
    c.put(0x46040002u);                             // mul.s $f0, $f0, $f4
    c.put(0x46003180u);                             // add.s $f6, $f6, $f0
    c.put(0x46063182u);                             // mul.s $f6, $f6, $f6
    c.put(0xC4240000u | low16(kCameraAxis + 12));   // lwc1 $f4, k
    c.put(0x46043182u);                             // mul.s $f6, $f6, $f4
    c.put(0x46021002u);                             // mul.s $f0, $f2, $f2
    c.put(0x46060001u);                             // sub.s $f0, $f0, $f6
    c.put(0x44802000u);                             // mtc1 $zero, $f4
    c.put(0x4604003Cu);                             // c.lt.s $f0, $f4
    const std::size_t not_negative = c.branch(0x45000000u);  // bc1f root
    c.put(0);
    c.put(0x46002006u);  // mov.s $f0, $f4
    c.land(not_negative);
    c.put(0x46000084u);  // sqrt.s $f2, $f0
    c.put(0xD7A40008u);  // ldc1 $f4, 8($sp)
    c.put(0xD7A60010u);  // ldc1 $f6, 0x10($sp)
    c.put(0xDFA80018u);  // ld $t0, 0x18($sp)
    c.put(0x27BD0020u);  // addiu $sp, $sp, 0x20
    c.put(kPlacedGameWord);                                      // lui $at, 0x4248
    c.put(0x08000000u | (((kPlacedSite + 8) >> 2) & 0x03FFFFFFu));  // j back after the site
    c.put(0x44810000u);                                          // mtc1 $at, $f0
    return c;
}

}  // namespace

void Code::count(std::uint32_t address) {
    put(0x3C018001u);                    // lui $at, 0x8001
    put(0x8C280000u | low16(address));   // lw $t0, address($at)
    put(0x25080001u);                    // addiu $t0, $t0, 1
    put(0xAC280000u | low16(address));   // sw $t0, address($at)
}

std::uint64_t routine_digest(const std::uint8_t* ram, std::uint32_t address, std::uint32_t words) {
    return fnv1a64(kFnvOffsetBasis, ram + (address - 0x80000000u), 4u * words);
}

std::vector<std::uint8_t> build_image(const std::uint8_t* ram, std::string& message, const ImageInputs& in) {
    for (unsigned t = 0; t < kTargetCount; ++t) {
        const Target& target = kTargets[t];
        const std::uint64_t expected = in.digests.of[t];
        if (expected == 0 || routine_digest(ram, target.address, target.digest_words) != expected) {
            message = std::string(target.name) + " differs from the expected game code";
            return {};
        }
    }
    if (word_at(ram, kFitDivision) != kFitDivisionWord) {
        message = "CameraFitExtent division not found";
        return {};
    }
    const std::uint32_t site = word_at(ram, kPlacedSite);
    if (site != kPlacedGameWord && !(in.placed_jump != 0 && site == in.placed_jump)) {
        message = "placed-creature distance not found";
        return {};
    }

    std::vector<std::uint8_t> image(kRegionBytes, 0);
    const Target& draw = kTargets[kMbDrawFrame];
    put_word(image, kRegion, kTag);
    put_float(image, kViewExtentWord, in.view_extent);
    put_float(image, kPlayExtentWord, in.play_extent);
    put_word(image, kDrawOwnWords, draw.first);
    put_word(image, kDrawOwnWords + 4, draw.second);
    put_word(image, kDrawOwnWords + 8, draw.jump);

    const Code enemy = enemy_is_on_screen();
    const Code wrapper = draw_frame_wrapper();
    if (enemy.words.size() * 4 > 256 || wrapper.words.size() * 4 > 512) {
        message = "variant layout overflow (EnemyIsOnScreen " + std::to_string(enemy.words.size()) +
                  " words, MBDrawFrame wrapper " + std::to_string(wrapper.words.size()) + " words)";
        return {};
    }
    put_code(image, enemy);
    put_code(image, wrapper);

    const Code fit = camera_fit_copy(ram);
    if (fit.words.size() * 4 > 1024) {
        message = "variant layout overflow (CameraFitExtent copy " + std::to_string(fit.words.size()) + " words)";
        return {};
    }
    const Code placed = placed_creature_variant();
    // The copy ends where the variant's room begins.
    if (placed.words.size() * 4 > 256 || fit.words.size() * 4 > 768) {
        message = "variant layout overflow (placed-creature variant)";
        return {};
    }
    put_code(image, fit);
    put_code(image, placed);
    return image;
}

}  // namespace qel::widescreen

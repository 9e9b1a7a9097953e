// Widescreen gameplay hook: switches, factors, install and removal of the
// guest patch, the widened limits and views, the census, the log and the
// exit report.
#include "runtime/widescreen_gameplay/widescreen_hook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/widescreen_gameplay/program_digests.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::widescreen {
namespace {

constexpr float kFourThirds = 4.0f / 3.0f;
// Compared with the view extent, not the aspect: 1.34 gives 1.005 and still counts as 4:3, while
// 16:9 gives 1.3333 and counts as wide.
constexpr float kWideThreshold = 1.0075f;
// draw_frame_wrapper spells out this address and the stride in its instruction words (0x8025 with
// the sign-extended low half 0xAF60, plus 0x138 per view), so both places must change together.
constexpr std::uint32_t kViews = 0x8024AF60u;
constexpr std::uint32_t kViewStride = 0x138u;
constexpr std::uint32_t kLimitLeft = 0x8021CECCu;
constexpr std::uint32_t kLimitRight = 0x8021CF38u;
constexpr std::uint32_t kCameraPointer = 0x8021D1F4u;
constexpr std::uint32_t kStateWord = 0x8021CC00u;
constexpr std::uint32_t kCameraDistance = 0x8022C324u;
constexpr std::uint32_t kCreatures = 0x80220BB4u;
constexpr std::uint32_t kCreatureStride = 0x368u;
constexpr std::uint32_t kPlayers = 0x8021E4B8u;
constexpr std::uint32_t kPlayerStride = 0x964u;

// Guest RAM, guest address A at index A - 0x80000000, little-endian words.
std::uint32_t r32(const std::uint8_t* ram, std::uint32_t a) {
    std::uint32_t v;
    std::memcpy(&v, ram + (a - 0x80000000u), 4);
    return v;
}
std::uint16_t r16(const std::uint8_t* ram, std::uint32_t a) {
    std::uint16_t v;
    std::memcpy(&v, ram + (a - 0x80000000u), 2);
    return v;
}
float rf(const std::uint8_t* ram, std::uint32_t a) {
    float v;
    std::memcpy(&v, ram + (a - 0x80000000u), 4);
    return v;
}
void w32(std::uint8_t* ram, std::uint32_t a, std::uint32_t v) { std::memcpy(ram + (a - 0x80000000u), &v, 4); }
void wf(std::uint8_t* ram, std::uint32_t a, float v) { std::memcpy(ram + (a - 0x80000000u), &v, 4); }
// Views are compared by bit pattern, so a record counts as unchanged only when it holds exactly
// the word that was written.
std::uint32_t bits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// In the game's RAM below the top record's end, and word aligned.
bool camera_valid(std::uint32_t p) {
    // As signed numbers guest addresses are negative, so a null pointer fails. The highest address
    // accepted is 0x807FFEC8, which leaves 0x138 bytes before 0x80800000 for the reads made
    // through the pointer.
    const auto s = static_cast<std::int32_t>(p);
    return s < static_cast<std::int32_t>(0x807FFEC9u) && s < 0 && (p & 3u) == 0;
}

enum class Band { centre, side, beyond };

// Projects a point with the camera's matrix and compares its sideways offset sx with the half
// width of the view at its depth dz. With g 0.6, dz 10 and view_extent 4/3, the centre reaches
// |sx| = 6 and the side band 8.
Band classify(const std::uint8_t* ram, std::uint32_t camera, float view_extent, float x, float y, float z) {
    const std::uint32_t m = camera + 0x94;
    const float sx = ((x * rf(ram, m + 0x00) + y * rf(ram, m + 0x0C)) + z * rf(ram, m + 0x18)) + rf(ram, m + 0x24);
    const float dz = ((x * rf(ram, m + 0x08) + y * rf(ram, m + 0x14)) + z * rf(ram, m + 0x20)) + rf(ram, m + 0x2C);
    const float g = rf(ram, camera + 0x24);
    // Written as negated comparisons so that a NaN depth or extent also ends up beyond, as does a
    // point behind the camera.
    if (!(dz > 0) || !(g > 0)) return Band::beyond;
    if (g * dz >= std::fabs(sx)) return Band::centre;
    if ((g * view_extent) * dz >= std::fabs(sx)) return Band::side;
    return Band::beyond;
}

// A float truncated toward zero, held to the range of the limit words.
std::int32_t truncated(float v) {
    // Converting an out-of-range float to an integer is undefined in C++, so both ends are cut off
    // first. The negated test also sends NaN to INT32_MIN.
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Accepts "a:b", "window" or a plain number. "16:9" gives 1.7778; a plain number must lie strictly
// between 1.3 and 4, a limit the ratio form does not have. "window" gives 0, which compute_factors
// raises to 4:3. Other text reads as 4:3.
float parse_aspect(const std::string& text) {
    if (text.empty() || text == "4:3") return kFourThirds;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        // strtod stops at the colon, so this call reads the left number and the next one starts
        // just after the colon. A zero, negative or unreadable right side falls back to 4:3 before
        // the division.
        const double a = std::strtod(text.c_str(), nullptr);
        const double b = std::strtod(text.c_str() + colon + 1, nullptr);
        if (!(b > 0)) return kFourThirds;
        return static_cast<float>(a / b);
    }
    if (text == "window") return 0.0f;
    const double v = std::strtod(text.c_str(), nullptr);
    if (v > 1.3 && v < 4) return static_cast<float>(v);
    return kFourThirds;
}

WidescreenHook::~WidescreenHook() {
    if (g_.log) std::fclose(g_.log);
}

bool WidescreenHook::read_activation() const { return sources_.activation && sources_.activation(); }

// Runs once, at the first frame event. The switches are read first because the fields below are
// filled from them.
void WidescreenHook::first_event() {
    g_.initialised = true;
    if (sources_.switches) switches_ = sources_.switches();
    g_.active = read_activation();
    g_.census = switches_.census;
    g_.mechanism_test = sources_.mechanism_test;
    // report prints this text. compute_factors does not use it: it parses wide_aspect itself, or
    // asks the view_aspect source.
    if (!switches_.wide_aspect.empty()) g_.aspect_text = switches_.wide_aspect;
    else if (switches_.scene_aspect) g_.aspect_text = *switches_.scene_aspect;
    else g_.aspect_text = "4:3";
    g_.safe_area = switches_.safe_area;
    if (switches_.log) g_.log = open_diagnostic_output(*switches_.log, "widescreen log", OutputMode::replace);
}

// Turns the aspect into two factors relative to 4:3. For 16:9 view is 1.3333, and a safe area of
// 0.9 makes play 1.2; a safe area of 0.5 would give 0.667 and is raised to 1, so play is not
// narrowed below the game's own width.
void WidescreenHook::compute_factors(bool& wide) {
    float aspect = kFourThirds;
    if (!switches_.wide_aspect.empty()) {
        aspect = std::max(kFourThirds, parse_aspect(switches_.wide_aspect));
    } else {
        const float d = sources_.view_aspect ? sources_.view_aspect() : 0.0f;
        // A missing source yields 0, and that or any other value not above 1 is taken as 4:3.
        aspect = d > 1 ? std::max(kFourThirds, d) : kFourThirds;
    }
    float view = std::max(1.0f, aspect / kFourThirds);
    float play = std::max(1.0f, g_.safe_area * view);
    wide = view > kWideThreshold;
    // The mechanism test installs the whole patch with both factors at 1, so the emitted routines
    // run while the geometry keeps its 4:3 size. Setting wide makes the 4:3 aspect count as worth
    // patching.
    if (g_.active && g_.mechanism_test) {
        view = play = 1.0f;
        wide = true;
    }
    g_.aspect = aspect;
    g_.view_extent = view;
    g_.play_extent = play;
}

// Handles two program points. The view hook just reapplies the widened views of an installed
// patch; the frame hook decides whether the patch should be in place, then installs, refreshes or
// removes it. Factors are computed before observe, since the census classifies by view_extent.
void WidescreenHook::on_event(std::uint8_t* ram, unsigned pc) {
    if (!ram) return;
    if (pc == kViewHook) {
        if (g_.installed) apply_views(ram);
        return;
    }
    if (pc != kFrameHook) return;

    if (!g_.initialised) first_event();
    else if (g_.frames % 16 == 0) g_.active = read_activation();
    // The return comes before the frame count rises. Activation changes at a multiple of 16, so an
    // idle hook stays on that count and asks again at each frame event until it is switched on.
    if (!g_.active && !g_.census) {
        if (g_.installed) uninstall(ram);
        return;
    }
    ++g_.frames;
    bool wide = false;
    compute_factors(wide);
    if (!g_.active) {
        observe(ram);  // census only: an installed patch stays, refreshed by nothing but the view hook
        return;
    }
    if (!g_.mechanism_test && !wide) {
        // Removal precedes observe here, so the log line for this frame shows the patch as not
        // installed and the limits as the game has them.
        if (g_.installed) uninstall(ram);
        observe(ram);
        return;
    }
    observe(ram);
    // When the tag or a jump has been overwritten, the flag is dropped without an uninstall:
    // install then judges whatever now lies in RAM. After a refusal no further attempt is made,
    // which keeps the message from repeating each frame.
    if (g_.installed && !patch_intact(ram)) g_.installed = false;
    if (!g_.installed) {
        if (g_.refused) return;
        if (!install(ram)) return;
    }
    // install leaves the camera axis at zero and the placed-creature site unpatched; this call
    // supplies both, so it must follow a fresh install as well as run on later frames.
    refresh_patch(ram);
    widen_limits(ram);
    apply_views(ram);
}

// Checks the tag and the three routines but not the placed-creature site, which refresh_patch
// handles itself. The MBDrawFrame wrapper puts the game's words back while a draw runs, so this
// test would fail if made inside one.
bool WidescreenHook::patch_intact(const std::uint8_t* ram) const {
    if (r32(ram, kRegion) != kTag) return false;
    for (const Target& t : kTargets)
        if (r32(ram, t.address) != t.jump || r32(ram, t.address + 4) != 0) return false;
    return true;
}

bool WidescreenHook::install(std::uint8_t* ram) {
    std::string message;
    // The tag marks the region as an earlier image, left there by uninstall or a lost patch, and
    // free to be overwritten. Without it the whole 2048 bytes must be zero, since otherwise the
    // game may be using them.
    const bool tagged = r32(ram, kRegion) == kTag;
    std::vector<std::uint8_t> image;
    if (!tagged) {
        for (std::uint32_t a = kRegion; a < kRegion + kRegionBytes; a += 4)
            if (r32(ram, a) != 0) {
                message = "patch region 0x8000F000 is in use";
                break;
            }
    }
    if (message.empty()) {
        ImageInputs in;
        in.view_extent = g_.view_extent;
        in.play_extent = g_.play_extent;
        in.placed_jump = g_.placed_jump;
        // build_image hashes the routines as they lie in RAM, so they must begin with the game's
        // own words at this point; one that still starts with a jump does not match and the
        // install is refused.
        in.digests = expected_digests(digests_, recorded_digests());
        image = build_image(ram, message, in);
    }
    // Empty in both failure cases: the region was in use and nothing was built, or build_image
    // refused and set the message. Guest RAM has not been written yet.
    if (image.empty()) {
        std::fprintf(sources_.messages ? sources_.messages : stderr, "WIDE gameplay: not installed: %s\n",
                     message.c_str());
        g_.refused = true;
        return false;
    }
    // The counters go on counting across installs.
    if (tagged) std::memcpy(image.data() + (kCountWide - kRegion), ram + (kCountWide - 0x80000000u), 20);
    // The image goes in before the jumps, so no jump leads into an unfilled region. The counters
    // kept above are the five words from 0x8000F00C up to the draw words at 0x8000F020.
    std::memcpy(ram + (kRegion - 0x80000000u), image.data(), kRegionBytes);
    for (const Target& t : kTargets) {
        w32(ram, t.address, t.jump);
        // MIPS executes the word after a jump before the target is reached. Zero is a no-op there;
        // the routine's own second word, a store to the stack, would otherwise run on the way into
        // the patch.
        w32(ram, t.address + 4, 0);
    }
    g_.installed = true;
    ++g_.installs;
    return true;
}

void WidescreenHook::refresh_patch(std::uint8_t* ram) {
    wf(ram, kViewExtentWord, g_.view_extent);
    wf(ram, kPlayExtentWord, g_.play_extent);

    // Zeros are the neutral setting: with k at 0 the placed-creature variant subtracts nothing, so
    // its distance stays the game's when there is no usable camera.
    float axis[4] = {0, 0, 0, 0};
    const std::uint32_t camera = r32(ram, kCameraPointer);
    if (camera_valid(camera)) {
        // These three floats are the matrix entries classify uses for sx, the camera's horizontal
        // axis. They are normalised because the variant takes a dot product with them; the length
        // test keeps out zero, huge and NaN axes.
        const float x = rf(ram, camera + 0x94), y = rf(ram, camera + 0xA0), z = rf(ram, camera + 0xAC);
        const float v = std::sqrt((x * x + y * y) + z * z);
        if (v > 1e-6f && v < 1e6f) {
            axis[0] = x / v;
            axis[1] = y / v;
            axis[2] = z / v;
            // The variant computes d² - k·h², where h is the part along the axis, which leaves h²
            // divided by view_extent². With 4/3, k is 0.4375: a creature 8 along and 6 across has
            // 100 - 28 = 72, the same as 6 along and 6 across.
            axis[3] = 1.0f - 1.0f / (g_.view_extent * g_.view_extent);
        }
    }
    for (int i = 0; i < 4; ++i) wf(ram, kCameraAxis + 4u * i, axis[i]);

    const std::uint32_t site = r32(ram, kPlacedSite);
    // Writes the jump over the game's word or over the jump written before, and leaves any other
    // word alone. The remembered jump lets build_image and uninstall recognise the site later.
    if (site == kPlacedGameWord || (g_.placed_jump != 0 && site == g_.placed_jump)) {
        w32(ram, kPlacedSite, kPlacedJump);
        g_.placed_jump = kPlacedJump;
    }
}

// Widens the left and right limits about their midpoint by play_extent. With 1.25, limits of -100
// and 300 have centre 100 and half width 200, and become -150 and 350.
void WidescreenHook::widen_limits(std::uint8_t* ram) {
    const auto left = static_cast<std::int32_t>(r32(ram, kLimitLeft));
    const auto right = static_cast<std::int32_t>(r32(ram, kLimitRight));
    std::int32_t l0 = left, r0 = right;
    // If both words are still the ones written last time, the widening starts again from the
    // remembered game values. Starting from the words themselves would widen them further each
    // frame; a changed word means the game has set new limits.
    if (g_.limits_valid && left == g_.limits_widened[0] && right == g_.limits_widened[1]) {
        l0 = g_.limits_game[0];
        r0 = g_.limits_game[1];
    } else {
        g_.limits_game[0] = left;
        g_.limits_game[1] = right;
        g_.limits_valid = true;
    }
    // An empty or reversed range has no width to scale and is left as it is.
    if (r0 <= l0) return;
    // Added in 64 bits, because two limits near the ends of the 32-bit range would overflow an
    // int.
    const float c = static_cast<float>(std::int64_t{l0} + r0) * 0.5f;
    const float h = static_cast<float>(std::int64_t{r0} - l0) * 0.5f;
    const std::int32_t nl = truncated(c - g_.play_extent * h);
    const std::int32_t nr = truncated(c + g_.play_extent * h);
    if (nl != left || nr != right) {
        w32(ram, kLimitLeft, static_cast<std::uint32_t>(nl));
        w32(ram, kLimitRight, static_cast<std::uint32_t>(nr));
    }
    g_.limits_widened[0] = nl;
    g_.limits_widened[1] = nr;
}

// Scales each view's extent at 0x24 and stores the matching cosine at 0x34. An extent of 0.75 with
// view_extent 4/3 becomes 1, and its cosine goes from 0.8 to 0.7071. This can run several times a
// frame without the factor building up.
void WidescreenHook::apply_views(std::uint8_t* ram) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        ViewEntry& v = g_.views[i];
        const std::uint32_t record = kViews + kViewStride * i;
        const std::uint32_t mirror = kMirrors + 16u * i;
        const float e = rf(ram, record + 0x24);
        float e0, c0;
        // The record still holds the last widened value, so the base is the remembered one. Any
        // other plausible value comes from the game, or from the draw wrapper putting the base
        // back, and becomes the new base.
        if (v.valid && bits(e) == bits(v.widened)) {
            e0 = v.unwidened;
            c0 = v.unwidened_cos;
        } else if (e > 0 && e < 100) {
            e0 = e;
            c0 = rf(ram, record + 0x34);
            v.unwidened = e0;
            v.unwidened_cos = c0;
            v.valid = true;
        } else {
            v.valid = false;
            // The wrapper compares the mirror's first word with the record's extent. All ones
            // match no ordinary extent, so it leaves this view alone during the draw.
            w32(ram, mirror, 0xFFFFFFFFu);
            continue;
        }
        const float e1 = e0 * g_.view_extent;
        const float c1 = 1.0f / std::sqrt(e1 * e1 + 1.0f);
        wf(ram, record + 0x24, e1);
        wf(ram, record + 0x34, c1);
        v.widened = e1;
        // The order is fixed by draw_frame_wrapper: it compares the word at 0 with the record and,
        // if equal, copies the words at 8 and 12 back to 0x24 and 0x34. The first word must
        // therefore be the very bits written to the record.
        wf(ram, mirror, e1);
        wf(ram, mirror + 4, c1);
        wf(ram, mirror + 8, e0);
        wf(ram, mirror + 12, c0);
    }
}

// Puts back the game's values, but just where RAM still holds what the patch wrote, so anything
// the game has changed since is kept. The image and its tag stay in the region, which is how a
// later install knows the region and carries the counters on.
void WidescreenHook::uninstall(std::uint8_t* ram) {
    // Must come before placed_jump is cleared below, since the comparison needs it.
    if (g_.placed_jump != 0 && r32(ram, kPlacedSite) == g_.placed_jump) w32(ram, kPlacedSite, kPlacedGameWord);
    for (std::uint32_t i = 0; i < 4; ++i) {
        ViewEntry& v = g_.views[i];
        const std::uint32_t record = kViews + kViewStride * i;
        if (v.valid && r32(ram, record + 0x24) == bits(v.widened)) {
            wf(ram, record + 0x24, v.unwidened);
            wf(ram, record + 0x34, v.unwidened_cos);
        }
        v.valid = false;
    }
    g_.placed_jump = 0;
    for (const Target& t : kTargets)
        if (r32(ram, t.address) == t.jump) {
            w32(ram, t.address, t.first);
            w32(ram, t.address + 4, t.second);
        }
    if (g_.limits_valid && static_cast<std::int32_t>(r32(ram, kLimitLeft)) == g_.limits_widened[0] &&
        static_cast<std::int32_t>(r32(ram, kLimitRight)) == g_.limits_widened[1]) {
        w32(ram, kLimitLeft, static_cast<std::uint32_t>(g_.limits_game[0]));
        w32(ram, kLimitRight, static_cast<std::uint32_t>(g_.limits_game[1]));
    }
    // The next widen_limits then takes the words in RAM as the game's own instead of comparing
    // them with an old pair.
    g_.limits_valid = false;
    g_.installed = false;
    ++g_.uninstalls;
}

// Reads guest RAM and sorts creatures and players into bands; it needs no installed patch, which
// is why it can run on its own.
void WidescreenHook::census(const std::uint8_t* ram) {
    const std::uint32_t camera = r32(ram, kCameraPointer);
    if (!camera_valid(camera) || rf(ram, camera + 0x14) < 400) return;
    const std::uint16_t state = r16(ram, kStateWord);
    if (state != 0x400F && state != 0x4010) {
        // Forgetting the ids makes creatures count as first seen again once one of the two counted
        // states returns.
        std::fill(std::begin(g_.last_id), std::end(g_.last_id), 0u);
        return;
    }
    const float d = rf(ram, kCameraDistance);
    // The range test also fails for NaN, which would otherwise spoil the sum for the rest of the
    // run.
    if (d > 0 && d < 1000) {
        g_.camera_distance_sum += d;
        ++g_.camera_distance_samples;
    }
    for (std::uint32_t s = 0; s < 25; ++s) {
        const std::uint32_t slot = kCreatures + kCreatureStride * s;
        const std::uint32_t id = r32(ram, slot);
        if (id == 0) {
            g_.last_id[s] = 0;
            continue;
        }
        const float x = rf(ram, slot + 0x28), y = rf(ram, slot + 0x2C), z = rf(ram, slot + 0x30);
        // A creature is known by its slot and id together, so a new id in a reused slot counts as
        // first seen. Movement is the x and z change since the last counted frame, above 0.01;
        // height is ignored, and a first sighting does not count as moving.
        const bool seen = g_.last_id[s] == id;
        const bool moving =
            seen && std::fabs(x - g_.last_position[s][0]) + std::fabs(z - g_.last_position[s][2]) > 0.01f;
        switch (classify(ram, camera, g_.view_extent, x, y, z)) {
            case Band::centre:
                ++g_.centre_frames;
                g_.centre_moving += moving;
                g_.first_seen_centre += !seen;
                break;
            case Band::side:
                ++g_.side_frames;
                g_.side_moving += moving;
                g_.first_seen_side += !seen;
                break;
            case Band::beyond:
                ++g_.beyond_frames;
                g_.first_seen_outside += !seen;
                break;
        }
        g_.last_position[s][0] = x;
        g_.last_position[s][1] = y;
        g_.last_position[s][2] = z;
        g_.last_id[s] = id;
    }
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t player = kPlayers + kPlayerStride * p;
        if (r32(ram, player) != 1) continue;
        // The coordinates lie before the word tested above: for player 0 that word is at
        // 0x8021E4B8 and x is at 0x8021E434.
        const float x = rf(ram, player - 0x84), y = rf(ram, player - 0x80), z = rf(ram, player - 0x7C);
        if (classify(ram, camera, g_.view_extent, x, y, z) == Band::side) ++g_.player_side_frames;
    }
}

// Needs an open log, which observe checks. Limits and counters are read straight from guest RAM,
// so they show what is there at this moment rather than the host's copies.
void WidescreenHook::write_log(const std::uint8_t* ram) {
    std::fprintf(g_.log,
                 "frame %llu state %04X aspect %.4f view %.4f play %.4f installed %d L %d R %d eis %u eis_wide %u "
                 "draws %u fit %u camdist %.2f px",
                 static_cast<unsigned long long>(g_.frames), unsigned{r16(ram, kStateWord)}, double{g_.aspect},
                 double{g_.view_extent}, double{g_.play_extent}, g_.installed ? 1 : 0,
                 static_cast<int>(r32(ram, kLimitLeft)), static_cast<int>(r32(ram, kLimitRight)),
                 r32(ram, kCountEnemy), r32(ram, kCountWide), r32(ram, kCountDraws), r32(ram, kCountFit),
                 double{rf(ram, kCameraDistance)});
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t player = kPlayers + kPlayerStride * p;
        // An absent player gets a dash, so a line has four player columns whoever is playing.
        if (r32(ram, player) == 1) std::fprintf(g_.log, " %.1f", double{rf(ram, player + 0x768)});
        else std::fputs(" -", g_.log);
    }
    std::fputc('\n', g_.log);
    std::fflush(g_.log);
}

// On a frame that keeps or installs the patch this runs before the limits and views are rewritten,
// so it sees them as the game left them.
void WidescreenHook::observe(std::uint8_t* ram) {
    census(ram);
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t player = kPlayers + kPlayerStride * p;
        if (r32(ram, player) != 1) continue;
        const float sx = rf(ram, player + 0x768);
        if (std::isnan(sx)) continue;
        g_.player_x_min = std::min(g_.player_x_min, sx);
        g_.player_x_max = std::max(g_.player_x_max, sx);
    }
    if (g_.log && g_.frames % 60 == 0) write_log(ram);
    // Without the tag the counter words are not the patch's. The host copies let report print the
    // totals, as it is given no guest RAM.
    if (r32(ram, kRegion) == kTag) {
        g_.eis_calls = r32(ram, kCountEnemy);
        g_.eis_wide = r32(ram, kCountWide);
        g_.wrapped_draws = r32(ram, kCountDraws);
        g_.fit_calls = r32(ram, kCountFit);
        g_.placed_tests = r32(ram, kCountPlaced);
    }
}

void WidescreenHook::report(std::FILE* out) {
    // Depends on the state at the time of the call: a run whose activation has since been switched
    // off, with no census, prints nothing.
    if (g_.active || g_.census) {
        const double mean =
            g_.camera_distance_samples ? g_.camera_distance_sum / double(g_.camera_distance_samples) : 0.0;
        std::fprintf(out,
                     "WIDE census: creature-frames centre in 4:3 view %llu (moving %llu), in the wide side bands %llu "
                     "(moving %llu), beyond %llu; creatures first seen in the side bands %llu, in 4:3 %llu, outside "
                     "the view %llu; player-frames in the side bands %llu; mean camera distance %.3f\n",
                     static_cast<unsigned long long>(g_.centre_frames), static_cast<unsigned long long>(g_.centre_moving),
                     static_cast<unsigned long long>(g_.side_frames), static_cast<unsigned long long>(g_.side_moving),
                     static_cast<unsigned long long>(g_.beyond_frames),
                     static_cast<unsigned long long>(g_.first_seen_side),
                     static_cast<unsigned long long>(g_.first_seen_centre),
                     static_cast<unsigned long long>(g_.first_seen_outside),
                     static_cast<unsigned long long>(g_.player_side_frames), mean);
        std::fprintf(out,
                     "WIDE gameplay: aspect %s -> %.4f view_extent %.4f play_extent %.4f safe_area %.2f frames %llu "
                     "installs %llu uninstalls %llu limits %d..%d (4:3 %d..%d) EnemyIsOnScreen calls %u wide-only %u "
                     "wrapped draws %u CameraFitExtent calls %u placed-creature tests %u player screen x %.1f..%.1f\n",
                     g_.aspect_text.c_str(), double{g_.aspect}, double{g_.view_extent}, double{g_.play_extent},
                     double{g_.safe_area}, static_cast<unsigned long long>(g_.frames),
                     static_cast<unsigned long long>(g_.installs), static_cast<unsigned long long>(g_.uninstalls),
                     g_.limits_widened[0], g_.limits_widened[1], g_.limits_game[0], g_.limits_game[1], g_.eis_calls,
                     g_.eis_wide, g_.wrapped_draws, g_.fit_calls, g_.placed_tests, double{g_.player_x_min},
                     double{g_.player_x_max});
        std::fflush(out);
    }
    if (g_.log) {
        std::fclose(g_.log);
        // Cleared so that the destructor does not close the file a second time and observe stops
        // logging.
        g_.log = nullptr;
    }
}

}  // namespace qel::widescreen

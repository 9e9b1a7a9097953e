/*
 * Builds the fog settings for a realm and sub-level and lets single settings be reached by name.
 * fog_look() starts from a default FogLook, passes it to the function of its realm, and that
 * function writes a shared row first and then the differences of the sub-level. Because later
 * assignments win, the order inside each realm function matters, and a field that nothing assigns
 * keeps its FogLook default. fog_look_field() works on a finished look: it finds a text key in a
 * constant table and returns a pointer into the caller's object, so a value can be overridden
 * after the realm row is in place.
 */
#include <cstring>

#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {
namespace {

// Replaces the whole triple. Rows that change one channel assign it by index instead, and the
// other channels then keep what the shared row gave them.
void set3(float* f, float a, float b, float c) {
    f[0] = a;
    f[1] = b;
    f[2] = c;
}

// Realm 2's sub-levels 2 to 6 and up share one row apart from cap and graze.
void realm2_inner(FogLook& l, float cap) {
    // Runs after realm2() has written its shared row, and replaces most of it. wind_angle is not
    // assigned here, so the 2.1 from realm2() stays in force.
    l.ground = 0.82f, l.height = 2.1f, l.cap = cap, l.cover = 0.58f, l.air = 1.95f, l.ambient = 1.42f;
    set3(l.mist_color, 0.94f, 0.78f, 0.7f);
    l.wind = 1.35f, l.pale_dark = 1.38f, l.noise_amp[1] = 0.44f;
    set3(l.mist2_color, 1.62f, 0.72f, 0.38f);
    l.mist2_w = 0.64f;
    set3(l.gothic_color, 1.28f, 0.68f, 0.62f);
    l.dark_floor = 0.014f, l.tint_x = 1.32f, l.air_pale = 0.85f, l.tint_z = 0.38f, l.day_pale = 1.12f;
    // look_f4 becomes the puff style of hero wakes in FogSmoke::update(), where 0 turns wakes off.
    l.day_near = 1.0f, l.haze = 0.25f, l.air_cap = 0.065f, l.source_gain = 1.3f, l.look_f4 = 7;
}

// The first block holds for each k; the branches then overwrite parts of it. For k = 3 the ground
// goes from 0.6 to 0.54 and the cap from 0.38 to 0.35, while wind 0.72 and the three colours stay.
// A k without a branch, such as 6, keeps the shared block as it is.
void realm1(FogLook& l, int k) {
    l.ground = 0.6f, l.height = 1.8f, l.cap = 0.38f, l.cover = 0.55f, l.ambient = 1.4f;
    set3(l.mist_color, 0.8f, 0.89f, 1.05f);
    l.wind = 0.72f, l.wind_angle = 0.5f, l.pale_dark = 1.36f, l.noise_amp[1] = 0.46f;
    set3(l.mist2_color, 1.18f, 0.95f, 0.76f);
    l.mist2_w = 0.34f;
    set3(l.gothic_color, 0.64f, 0.8f, 1.3f);
    l.dark_floor = 0.012f, l.tint_x = 1.4f;
    if (k == 0) {
        l.ground = 0.52f, l.height = 1.75f, l.cap = 0.34f, l.cover = 0.52f, l.ambient = 1.35f, l.dark_floor = 0.007f;
        l.day_pale = 1.1f, l.day_near = 0.54f, l.haze = 0.45f, l.air_cap = 0.058f;
    } else if (k == 1 || k == 2) {
        // These two sub-levels are the denser ones of the realm: ground, height, cap and cover all
        // rise above the shared block, and the second mist colour turns from warm to blue.
        l.ground = 0.76f, l.height = 2.05f, l.cap = 0.43f, l.cover = 0.62f, l.air = 1.95f, l.ambient = 1.36f;
        l.pale_dark = 1.44f, l.noise_amp[1] = 0.5f;
        set3(l.mist2_color, 0.76f, 0.92f, 1.28f);
        l.mist2_w = 0.45f, l.dark_floor = 0.016f, l.tint_x = 1.5f;
    } else if (k == 3) {
        l.ground = 0.54f, l.height = 1.65f, l.cap = 0.35f, l.cover = 0.54f, l.ambient = 1.32f, l.dark_floor = 0.011f;
        l.day_pale = 1.06f;
    } else if (k == 4) {
        l.ground = 0.58f, l.height = 1.75f, l.cap = 0.36f, l.cover = 0.54f, l.noise_amp[0] = 0.34f;
        l.noise_amp[1] = 0.5f, l.day_near = 0.58f, l.haze = 0.42f, l.air_cap = 0.058f;
    } else if (k == 5) {
        l.ground = 0.58f, l.cap = 0.36f, l.cover = 0.54f, l.graze = 0.34f, l.noise_amp[1] = 0.48f;
        l.dark_floor = 0.01f, l.tint_x = 1.45f;
    }
}

// Sub-level 0 uses this block unchanged and 1 adds a wake style. The others go through
// realm2_inner(), which must come after the block because it overwrites it.
void realm2(FogLook& l, int k) {
    l.height = 2.0f, l.cap = 0.38f, l.cover = 0.56f, l.ambient = 1.4f;
    set3(l.mist_color, 0.85f, 0.94f, 1.05f);
    l.wind = 1.05f, l.wind_angle = 2.1f;
    set3(l.mist2_color, 0.8f, 0.96f, 1.22f);
    l.mist2_w = 0.42f, l.gothic_color[0] = 0.66f, l.gothic_color[1] = 0.85f, l.dark_floor = 0.008f;
    l.day_pale = 1.1f, l.day_near = 0.5f, l.haze = 0.52f, l.air_cap = 0.058f;
    if (k == 1) l.look_f4 = 7;
    else if ((k >= 2 && k <= 4) || k >= 6) realm2_inner(l, 0.43f);
    else if (k == 5) {
        // The graze is set after the call and the cap is passed in, which are the two differences
        // from the neighbouring sub-levels: 0.39 here against 0.43 there.
        realm2_inner(l, 0.39f);
        l.graze = 0.32f;
    }
}

// A low, thin layer with strong wind is the base. Sub-level 3 turns it into a deeper and slower
// one, and 4 only changes cap, wind and graze.
void realm3(FogLook& l, int k) {
    l.ground = 0.42f, l.height = 1.45f, l.cap = 0.29f, l.cover = 0.46f, l.wisp = 0.96f, l.air = 1.65f;
    l.ambient = 1.36f;
    set3(l.mist_color, 1.14f, 0.88f, 0.58f);
    l.wind = 2.3f, l.wind_angle = 0.2f;
    set3(l.mist2_color, 1.3f, 0.9f, 0.54f);
    l.mist2_w = 0.56f;
    set3(l.gothic_color, 1.06f, 0.78f, 0.62f);
    l.dark_floor = 0.005f, l.day_pale = 1.08f, l.day_near = 0.46f, l.haze = 0.55f, l.air_cap = 0.058f, l.look_f4 = 7;
    // Wind drops from 2.3 to 0.75 and both secondary colours move from warm to blue, but
    // mist_color keeps the warm triple of the shared block.
    if (k == 3) {
        l.ground = 0.68f, l.height = 1.85f, l.cap = 0.4f, l.cover = 0.56f, l.wind = 0.75f;
        set3(l.mist2_color, 0.76f, 0.96f, 1.32f);
        l.mist2_w = 0.48f;
        set3(l.gothic_color, 0.72f, 0.84f, 1.24f);
        l.dark_floor = 0.013f, l.day_near = 0.82f;
    } else if (k == 4) {
        l.cap = 0.28f, l.wind = 0.95f, l.graze = 0.32f;
    }
}

// Sub-levels 0, 1 and 4 have their own changes; 2, 3 and anything above 4 use the shared block.
void realm4(FogLook& l, int k) {
    l.ground = 0.78f, l.height = 2.05f, l.cap = 0.43f, l.cover = 0.6f, l.air = 1.9f, l.ambient = 1.46f;
    set3(l.mist_color, 0.72f, 1.0f, 0.78f);
    l.wind = 0.62f, l.wind_angle = 1.3f, l.noise_amp[1] = 0.46f;
    set3(l.mist2_color, 1.18f, 0.98f, 0.66f);
    l.mist2_w = 0.42f;
    set3(l.gothic_color, 0.56f, 0.88f, 1.1f);
    l.dark_floor = 0.013f, l.tint_x = 1.35f, l.day_pale = 1.14f;
    if (k == 0) {
        l.ground = 0.96f, l.height = 2.35f, l.cap = 0.46f, l.cover = 0.65f, l.ambient = 1.54f;
        set3(l.mist_color, 0.64f, 1.02f, 0.54f);
        set3(l.mist2_color, 0.72f, 1.18f, 0.44f);
        l.mist2_w = 0.64f;
        set3(l.gothic_color, 0.52f, 0.98f, 0.76f);
        l.day_pale = 1.18f, l.day_near = 0.78f, l.haze = 0.5f;
    } else if (k == 1) {
        l.ground = 0.48f, l.height = 1.6f, l.cap = 0.32f, l.cover = 0.48f, l.ambient = 1.32f;
        // Only red and blue change, so green stays at 1.0 and the triple ends as 0.76, 1.0, 0.72.
        // The gothic colour below is treated the same way and ends as 0.56, 0.94, 0.92.
        l.mist_color[0] = 0.76f, l.mist_color[2] = 0.72f;
        set3(l.mist2_color, 0.8f, 1.12f, 0.58f);
        l.mist2_w = 0.52f, l.gothic_color[1] = 0.94f, l.gothic_color[2] = 0.92f, l.dark_floor = 0.006f;
        l.day_pale = 1.06f, l.day_near = 0.42f, l.haze = 0.48f, l.air_cap = 0.058f;
    } else if (k == 4) {
        l.cap = 0.38f, l.graze = 0.32f;
    }
}

// Takes no sub-level: one row serves the whole realm. Of the glow values only the first is
// replaced.
void realm5(FogLook& l) {
    l.ground = 0.82f, l.height = 2.0f, l.cap = 0.43f, l.cover = 0.6f, l.air = 1.95f, l.ambient = 1.52f;
    set3(l.mist_color, 1.04f, 0.88f, 0.68f);
    l.wind = 0.52f, l.wind_angle = 2.8f, l.pale_dark = 1.42f, l.noise_amp[1] = 0.48f;
    set3(l.mist2_color, 1.32f, 0.92f, 0.56f);
    l.mist2_w = 0.55f;
    set3(l.gothic_color, 0.64f, 0.78f, 1.3f);
    l.dark_floor = 0.014f, l.tint_x = 1.45f, l.glow[0] = 0.26f, l.day_pale = 1.16f, l.day_near = 0.88f, l.haze = 0.35f;
}

// One row for all sub-levels as well. It sets air_height, which otherwise only realm 12's
// sub-level 0 changes.
void realm6(FogLook& l) {
    l.ground = 0.96f, l.height = 2.35f, l.cap = 0.46f, l.cover = 0.62f, l.air = 2.0f, l.air_height = 12.0f;
    l.ambient = 1.62f;
    set3(l.mist_color, 1.22f, 0.6f, 0.4f);
    l.wind = 1.05f, l.wind_angle = 4.0f, l.pale_dark = 1.48f, l.noise_amp[1] = 0.46f;
    set3(l.mist2_color, 1.72f, 0.62f, 0.3f);
    l.mist2_w = 0.7f;
    set3(l.gothic_color, 1.18f, 0.48f, 0.56f);
    l.dark_floor = 0.016f, l.tint_x = 1.22f, l.air_pale = 0.82f, l.tint_z = 0.38f, l.day_pale = 1.22f;
    l.source_gain = 1.38f, l.look_f4 = 7;
}

// Sub-levels 3 and 4 thicken the layer and shift its colours to green and cyan; the rest keep the
// shared block.
void realm7(FogLook& l, int k) {
    l.ground = 0.78f, l.height = 2.05f, l.cap = 0.42f, l.cover = 0.6f, l.air = 1.85f, l.ambient = 1.42f;
    set3(l.mist_color, 0.82f, 0.9f, 1.06f);
    l.wind = 0.85f, l.wind_angle = 5.1f, l.pale_dark = 1.4f, l.noise_amp[1] = 0.46f;
    set3(l.mist2_color, 1.26f, 0.92f, 0.62f);
    l.mist2_w = 0.48f;
    set3(l.gothic_color, 0.6f, 0.76f, 1.34f);
    l.dark_floor = 0.014f, l.tint_x = 1.38f, l.day_pale = 1.08f;
    if (k == 3) {
        l.ground = 0.86f, l.height = 2.15f, l.cap = 0.45f, l.cover = 0.63f;
        set3(l.mist_color, 0.68f, 0.98f, 0.92f);
        set3(l.mist2_color, 0.66f, 1.16f, 0.76f);
        l.mist2_w = 0.56f;
        set3(l.gothic_color, 0.54f, 0.92f, 1.12f);
        l.dark_floor = 0.016f;
    } else if (k == 4) {
        l.ground = 0.88f, l.height = 2.15f, l.cap = 0.45f, l.cover = 0.63f;
        // Blue is left at the shared 1.06, so the mist triple here is 0.7, 0.96, 1.06.
        l.mist_color[0] = 0.7f, l.mist_color[1] = 0.96f, l.graze = 0.34f;
        set3(l.mist2_color, 0.66f, 1.12f, 1.18f);
        l.mist2_w = 0.58f;
        set3(l.gothic_color, 0.56f, 0.88f, 1.24f);
        l.dark_floor = 0.015f;
    }
}

// Cover is not assigned in any branch, so this realm uses the default cover of FogLook.
void realm8(FogLook& l, int k) {
    l.ground = 0.8f, l.height = 2.25f, l.cap = 0.43f, l.air = 1.9f, l.air_contrast = 3.2f, l.ambient = 1.42f;
    set3(l.mist_color, 0.92f, 0.84f, 0.8f);
    l.wind = 1.3f, l.wind_angle = 3.3f, l.pale_dark = 1.38f, l.noise_amp[0] = 0.3f, l.noise_amp[1] = 0.48f;
    set3(l.mist2_color, 1.38f, 0.82f, 0.52f);
    l.mist2_w = 0.56f;
    set3(l.gothic_color, 0.66f, 0.78f, 1.2f);
    l.dark_floor = 0.014f, l.tint_x = 1.4f, l.air_pale = 0.86f, l.tint_z = 0.38f, l.look_f4 = 7;
    // Sub-level 1 leans to blue and 2 and 3 to red. Both inherit wind, air and tint from above, so
    // a change to those reaches all sub-levels.
    if (k == 1) {
        l.ground = 0.86f, l.cap = 0.44f;
        set3(l.mist_color, 0.78f, 0.86f, 1.06f);
        set3(l.mist2_color, 0.78f, 0.92f, 1.28f);
        l.mist2_w = 0.48f, l.dark_floor = 0.016f;
    } else if (k == 2 || k == 3) {
        l.ground = 0.72f, l.height = 1.95f, l.cap = 0.4f;
        set3(l.mist_color, 1.02f, 0.82f, 0.74f);
        l.noise_amp[0] = 0.32f, l.noise_amp[1] = 0.5f;
        set3(l.mist2_color, 1.48f, 0.76f, 0.48f);
        l.mist2_w = 0.6f;
        set3(l.gothic_color, 0.92f, 0.62f, 0.88f);
        l.dark_floor = 0.012f, l.pool_raise = 1.2f;
    }
}

// Cap is left at its default, and so is the green channel of gothic_color because just channels 0
// and 2 are written. The wake style is 12 here, where the other rows that set one use 7.
void realm9(FogLook& l) {
    l.ground = 0.72f, l.height = 1.75f, l.cover = 0.62f, l.wisp = 0.96f, l.air = 1.8f, l.ambient = 1.42f;
    set3(l.mist_color, 0.8f, 0.94f, 1.08f);
    l.wind = 2.1f, l.wind_angle = 0.9f;
    set3(l.mist2_color, 0.7f, 0.95f, 1.36f);
    l.mist2_w = 0.52f, l.gothic_color[0] = 0.58f, l.gothic_color[2] = 1.36f, l.day_near = 0.56f, l.haze = 0.5f;
    l.air_cap = 0.058f, l.look_f4 = 12;
}

// look_f0 is the factor FogSmoke applies to flash strength, so flashes are written 1.5 times as
// strong in this realm.
void realm10(FogLook& l, int k) {
    l.ground = 0.7f, l.height = 2.05f, l.air = 1.8f, l.ambient = 1.4f;
    set3(l.mist_color, 0.88f, 0.76f, 1.12f);
    l.wind = 0.55f, l.wind_angle = 1.9f;
    set3(l.mist2_color, 1.32f, 0.74f, 1.12f);
    l.mist2_w = 0.64f;
    set3(l.gothic_color, 0.74f, 0.64f, 1.36f);
    l.dark_floor = 0.012f, l.glow[0] = 0.28f, l.day_pale = 1.1f, l.day_near = 0.54f, l.haze = 0.48f;
    l.air_cap = 0.058f, l.look_f0 = 1.5f;
    // Must follow the shared 0.28, which it replaces for the first sub-level alone.
    if (k == 0) l.glow[0] = 0.16f;
}

// The one realm row that fills the cloud settings; elsewhere they stay at their defaults unless
// changed through fog_look_field(). It also scales flashes by 1.5, like realm 10.
void realm11(FogLook& l) {
    l.ground = 0.46f, l.height = 1.75f, l.cap = 0.32f, l.cover = 0.48f, l.wisp = 0.96f, l.air = 1.85f;
    l.air_contrast = 3.2f, l.ambient = 1.48f;
    set3(l.mist_color, 0.98f, 0.98f, 1.02f);
    l.wind = 2.8f, l.wind_angle = 0.4f;
    set3(l.mist2_color, 1.1f, 0.98f, 0.86f);
    l.mist2_w = 0.38f;
    set3(l.gothic_color, 0.74f, 0.86f, 1.2f);
    l.dark_floor = 0.005f, l.air_max = 0.22f, l.day_pale = 1.15f, l.day_near = 0.42f, l.haze = 0.55f;
    l.air_cap = 0.058f, l.cloud = 0.68f, l.cloud_level = 1.5f, l.cloud_below = 4.0f, l.cloud_upper = 0.24f;
    l.cloud_cover = 0.4f, l.cloud_size = 36.0f, l.cloud_far = 1.75f, l.look_f0 = 1.5f;
}

// Has the most sub-levels, 0 to 8, each with its own case after a short shared block. The block
// leaves cap, air and dark_floor alone, so a case that does not set them gets the FogLook
// defaults.
void realm12(FogLook& l, int k) {
    l.ground = 0.68f, l.height = 2.4f, l.cover = 0.56f;
    set3(l.mist_color, 0.88f, 0.92f, 1.02f);
    l.wind = 0.8f, l.wind_angle = 1.2f;
    switch (k) {
    case 0:
        // With ground and dark_floor at 0 this sub-level keeps only a reduced air term, 0.45 over
        // a height of 6. Sub-level 2 does the same with 0.35.
        l.ground = 0.0f, l.air = 0.45f, l.air_height = 6.0f, l.dark_floor = 0.0f;
        set3(l.mist_color, 0.96f, 0.98f, 1.0f);
        break;
    case 1:
        // Blue is not touched, so the mist triple becomes 1.0, 0.86, 1.02.
        l.ground = 0.62f, l.cap = 0.38f, l.cover = 0.55f, l.mist_color[0] = 1.0f, l.mist_color[1] = 0.86f;
        l.wind = 0.6f, l.mist2_w = 0.55f, l.day_near = 0.5f, l.haze = 0.45f, l.air_cap = 0.058f;
        set3(l.mist2_color, 0.84f, 0.98f, 1.22f);
        break;
    case 2:
        l.ground = 0.0f, l.air = 0.35f, l.dark_floor = 0.0f;
        set3(l.mist_color, 0.8f, 0.7f, 1.0f);
        break;
    case 3:
        l.ground = 0.84f, l.height = 2.3f, l.cap = 0.44f, l.cover = 0.64f, l.mist_color[0] = 0.78f;
        l.mist_color[2] = 1.12f, l.wind = 0.45f, l.wind_angle = 0.8f, l.mist2_w = 0.48f;
        set3(l.mist2_color, 0.82f, 0.98f, 1.26f);
        break;
    case 4:
        l.ground = 0.64f, l.height = 2.1f, l.cap = 0.38f, l.cover = 0.54f, l.wind = 1.9f, l.wind_angle = 2.4f;
        set3(l.mist_color, 1.02f, 0.86f, 0.74f);
        set3(l.mist2_color, 1.2f, 0.92f, 0.72f);
        l.mist2_w = 0.45f, l.look_f4 = 7;
        break;
    case 5:
        l.ground = 0.82f, l.height = 2.3f, l.cap = 0.43f, l.cover = 0.62f, l.wind = 1.1f, l.wind_angle = 0.3f;
        set3(l.mist_color, 0.84f, 0.96f, 1.04f);
        set3(l.mist2_color, 0.8f, 0.98f, 1.24f);
        l.mist2_w = 0.48f;
        break;
    case 6:
        l.ground = 0.64f, l.cap = 0.38f, l.cover = 0.54f, l.mist_color[0] = 1.0f, l.mist_color[2] = 0.8f;
        l.wind_angle = 1.6f, l.mist2_w = 0.48f, l.day_near = 0.52f, l.haze = 0.45f, l.air_cap = 0.058f;
        set3(l.mist2_color, 1.22f, 0.96f, 0.7f);
        break;
    case 7:
        l.ground = 0.7f, l.height = 2.6f, l.wind = 1.0f, l.wind_angle = 2.2f, l.mist2_w = 0.52f;
        set3(l.mist_color, 0.84f, 0.9f, 1.08f);
        set3(l.mist2_color, 0.82f, 0.92f, 1.28f);
        break;
    case 8:
        l.ground = 0.8f, l.height = 2.7f, l.cap = 0.42f, l.cover = 0.54f, l.wind = 1.0f, l.wind_angle = 3.0f;
        set3(l.mist_color, 0.92f, 0.76f, 0.68f);
        set3(l.mist2_color, 1.52f, 0.78f, 0.46f);
        l.mist2_w = 0.58f;
        set3(l.gothic_color, 1.24f, 0.66f, 0.7f);
        l.dark_floor = 0.014f;
        break;
    // Numbers outside 0 to 8 are accepted and keep the shared block.
    default:
        break;
    }
}

// Pairs a text key with a pointer to member, so one table serves any FogLook object. The pointer
// type admits plain float members only; elements of arrays such as mist_color or glow cannot be
// listed this way.
struct Key {
    const char* name;
    float FogLook::*field;
};

// Each key is spelled like its field. Some fields, such as plume, swamp or stir, are set by no
// realm row and hold their defaults until written through this table.
const Key kKeys[] = {
    {"ground", &FogLook::ground},         {"height", &FogLook::height},
    {"cap", &FogLook::cap},               {"cover", &FogLook::cover},
    {"wisp", &FogLook::wisp},             {"air", &FogLook::air},
    {"air_height", &FogLook::air_height}, {"air_contrast", &FogLook::air_contrast},
    {"ambient", &FogLook::ambient},       {"wind", &FogLook::wind},
    {"pale_dark", &FogLook::pale_dark},   {"graze", &FogLook::graze},
    {"dark_floor", &FogLook::dark_floor}, {"air_pale", &FogLook::air_pale},
    {"pool_raise", &FogLook::pool_raise}, {"air_max", &FogLook::air_max},
    {"day_pale", &FogLook::day_pale},     {"day_near", &FogLook::day_near},
    {"haze", &FogLook::haze},             {"air_floor", &FogLook::air_floor},
    {"air_cap", &FogLook::air_cap},       {"cloud", &FogLook::cloud},
    {"cloud_level", &FogLook::cloud_level}, {"cloud_below", &FogLook::cloud_below},
    {"cloud_above", &FogLook::cloud_above}, {"cloud_upper", &FogLook::cloud_upper},
    {"cloud_cover", &FogLook::cloud_cover}, {"cloud_size", &FogLook::cloud_size},
    {"cloud_far", &FogLook::cloud_far},   {"glow_nort", &FogLook::glow_nort},
    {"plume", &FogLook::plume},           {"swamp", &FogLook::swamp},
    {"rise", &FogLook::rise},             {"even", &FogLook::even},
    {"shelter", &FogLook::shelter},       {"stir", &FogLook::stir},
};
// Adding or removing a key means changing this count too, or the build stops here.
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == 36);

}  // namespace

// Returns a fresh copy on each call, so callers may change theirs freely. A realm outside 1 to 12
// is not an error and yields the defaults.
FogLook fog_look(int realm, int kind) {
    FogLook l;
    switch (realm) {
    case 1: realm1(l, kind); break;
    case 2: realm2(l, kind); break;
    case 3: realm3(l, kind); break;
    case 4: realm4(l, kind); break;
    case 5: realm5(l); break;
    case 6: realm6(l); break;
    case 7: realm7(l, kind); break;
    case 8: realm8(l, kind); break;
    case 9: realm9(l); break;
    case 10: realm10(l, kind); break;
    case 11: realm11(l); break;
    case 12: realm12(l, kind); break;
    default: break;
    }
    // Written for unknown realms too: fog_look(99, 0) gives default settings with realm 99.
    l.realm = realm;
    return l;
}

// The name need not end in a zero byte; `length` bounds it. Lengths are compared first, so "air"
// does not match "air_height" and no byte past the name is read. The comparison is case-sensitive,
// and an unknown or empty name gives null. The result points into `look` and is valid only as long
// as that object.
float* fog_look_field(FogLook& look, const char* name, std::size_t length) {
    for (const Key& k : kKeys)
        if (std::strlen(k.name) == length && std::memcmp(k.name, name, length) == 0) return &(look.*k.field);
    return nullptr;
}

}  // namespace qel::atmosphere

// The scene depth that the decal and particle layers test against: the
// texture at the register the including shader names in SP_DEPTH_REGISTER,
// multisampled when SP_SAMPLES (1 to 8) is above 1, and the nearest depth of
// a pixel over its samples (the stored depth grows towards the eye).
#pragma once
#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
#if SP_SAMPLES > 1
Texture2DMS<float> depth_tex : register(SP_DEPTH_REGISTER);
#else
Texture2D<float> depth_tex : register(SP_DEPTH_REGISTER);
#endif

float nearest_depth(int2 p) {
#if SP_SAMPLES > 1
    float d = 0.0;
    [unroll] for (int s = 0; s < SP_SAMPLES; ++s) d = max(d, depth_tex.Load(p, s));
    return d;
#else
    return depth_tex.Load(int3(p, 0));
#endif
}

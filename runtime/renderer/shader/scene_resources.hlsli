// The variant switches, the constant blocks, the textures and samplers, and
// the vertex and pixel records every stage shares.

#if defined(QEL_RT_SOLID_WORLD)
#define QEL_SOLID_OPAQUE 1
#define QEL_NO_PARALLAX 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_RT_SOLID_POM)
#define QEL_SOLID_OPAQUE 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_FLUID_LAVA) || defined(QEL_FLUID_ICE) || defined(QEL_FLUID_MISC)
#define QEL_FLUID_VARIANT 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_SLIME) || defined(QEL_WATER_PASS)
#define QEL_NO_PARALLAX 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_SOLID_OPAQUE) || defined(QEL_EARLY_DEPTH)
#define EARLY_DEPTH [earlydepthstencil]
#else
#define EARLY_DEPTH
#endif

// The draw flags (F_*) and the Draw (b0) and Frame (b1) constant blocks.
#include "shared/scene_constants.h"

Texture2D tex0 : register(t0);
Texture2D tex1 : register(t1);
Texture2D dsttex : register(t2);
Texture2D mat_n : register(t3);
Texture2D mat_rm : register(t4);
Texture2D mat_he : register(t5);
Texture2D mat_al : register(t6);
Texture2D ripple_map : register(t7);
// The soft shafts' depth copy (reverse depth) in the material-map table.
Texture2D soft_depth : register(t3);
// The full-screen passes' names of the same registers.
Texture2D post_col : register(t0);
Texture2D post_mv : register(t1);
Texture2DMS<float> depth_ms : register(t2);

SamplerState s_ww : register(s0);
SamplerState s_cw : register(s1);
SamplerState s_wc : register(s2);
SamplerState s_cc : register(s3);

struct VsIn {
    float3 pos : POSITION0;
    float2 uv : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float3 nrm : NORMAL0;
    float shade : TEXCOORD2;
};

struct VsOut {
    float3 opos : TEXCOORD0;               // object-space position
    float4 pos : SV_Position;
    float2 uv : TEXCOORD1;                 // texture coordinates
    float2 uv1 : TEXCOORD2;                // light-map coordinates
    noperspective float2 uva : TEXCOORD3;  // texture coordinates without perspective
    float4 col : COLOR0;                   // iterated colour
    float4 cur : TEXCOORD4;                // this frame's unjittered clip position
    float4 prev : TEXCOORD5;               // previous displayed frame's clip position
    float4 vnrm : TEXCOORD6;               // view-space normal; w = direct shade / 255
    float4 vpos : TEXCOORD7;               // view position; w = ambient shade / 255
};

struct PsOut {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
#if defined(QEL_SLIME)
    float depth : SV_Depth;
#endif
};

struct PsOutRT {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
    float4 normal : SV_Target2;
    float4 albedo : SV_Target3;
    float4 material : SV_Target4;
#if defined(QEL_SLIME)
    float depth : SV_Depth;
#endif
};

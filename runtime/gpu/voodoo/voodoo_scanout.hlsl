// GPU Voodoo renderer: the scan-out shader. One triangle over the whole
// target; each pixel reads the colour buffer (stored bottom-up) at its own
// row and column.
cbuffer Latch : register(b0) {
    uint4 g_clut[8];
    uint g_flags, g_yorigin, g_scale, g_height;
};
Texture2D<float4> g_src : register(t0);

static const int dither4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
static const int dither2x2[16] = {8, 10, 8, 10, 11, 9, 11, 9, 8, 10, 8, 10, 11, 9, 11, 9};

float4 vs_scanout(uint id : SV_VertexID) : SV_Position {
    float2 p = float2(float((id << 1) & 2), float(id & 2));
    return float4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.5, 1.0);
}

uint clut_byte(uint i) {
    uint w = g_clut[i >> 4][(i >> 2) & 3];
    return (w >> ((i & 3) * 8)) & 0xFF;
}

float4 ps_scanout(float4 pos : SV_Position) : SV_Target0 {
    if ((g_flags & 1) != 0) return float4(0.0, 0.0, 0.0, 1.0);
    uint X = uint(pos.x), Y = uint(pos.y);
    float4 c = g_src.Load(int3(int(X), int(g_height * g_scale - 1 - Y), 0));
    int r = int(round(c.r * 255.0)), g = int(round(c.g * 255.0)), b = int(round(c.b * 255.0));
    uint tag = uint(round(c.a * 255.0));
    uint x = X / g_scale, row = Y / g_scale;
    int r5, g6, b5;
    if ((tag & 1) != 0) {
        uint drow = (tag & 4) != 0 ? g_yorigin - row : row;
        uint i = (drow & 3) * 4 + (x & 3);
        int d = (tag & 2) != 0 ? dither2x2[i] : dither4x4[i];
        r5 = ((r << 1) - (r >> 4) + (r >> 7) + d) >> 4;
        g6 = ((g << 2) - (g >> 4) + (g >> 6) + d) >> 4;
        b5 = ((b << 1) - (b >> 4) + (b >> 7) + d) >> 4;
    } else {
        r5 = r >> 3;
        g6 = g >> 2;
        b5 = b >> 3;
    }
    r5 &= 31;
    g6 &= 63;
    b5 &= 31;
    uint3 o;
    if ((g_flags & 2) != 0)
        o = uint3(clut_byte(uint(r5)), clut_byte(32 + uint(g6)), clut_byte(96 + uint(b5)));
    else
        o = uint3((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2));
    return float4(float3(o) / 255.0, 1.0);
}

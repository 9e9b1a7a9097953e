#version 450
// A shadow-mask tube with a curved face in one pass: the picture seen
// through the bulged glass, each point a Gaussian of three texels across
// and of the two nearest scanlines down (`hard_pix` and `hard_scan` set
// how sharp), a little bloom from a wider kernel, the dot-triad mask at the
// screen's pixels and the tube's dark rounded edges.

#pragma parameter warp "Curvature" 0.12 0.0 0.5 0.01
#pragma parameter corner "Corner rounding" 0.03 0.0 0.2 0.005
#pragma parameter hard_scan "Scanline hardness" 8.0 1.0 20.0 0.5
#pragma parameter hard_pix "Pixel hardness" 3.0 1.0 10.0 0.25
#pragma parameter bloom_amount "Bloom" 0.12 0.0 1.0 0.01
#pragma parameter mask_pitch "Mask pixels per phosphor" 1.0 1.0 4.0 1.0
#pragma parameter mask_dark "Mask: light through other phosphors" 0.45 0.0 1.0 0.05
#pragma parameter mask_boost "Brightness against the mask" 1.5 1.0 3.0 0.05
#pragma parameter crt_gamma_in "Source gamma" 2.4 1.0 3.0 0.05
#pragma parameter crt_gamma_out "Display gamma" 2.2 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OutputSize;
    float warp;
    float corner;
    float hard_scan;
    float hard_pix;
    float bloom_amount;
    float mask_pitch;
    float mask_dark;
    float mask_boost;
    float crt_gamma_in;
    float crt_gamma_out;
} params;

layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;

#include "crt_common.inc"

#pragma stage vertex
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 TexCoord;
layout(location = 0) out vec2 vTexCoord;
void main() {
    gl_Position = global.MVP * Position;
    vTexCoord = TexCoord;
}

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;

vec3 texel(vec2 at) { return crt_to_light(texture(Source, (floor(at) + 0.5) * params.SourceSize.zw).rgb, params.crt_gamma_in); }

// The light of the row `dy` rows from the nearest one: `taps` texels
// across, weighed by a Gaussian of `hard`.
vec3 row_light(vec2 pos, float dy, int reach, float hard) {
    vec2 base = floor(pos) + vec2(0.0, dy);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        float d = base.x + float(i) + 0.5 - pos.x;
        float w = exp2(-hard * d * d);
        sum += texel(base + vec2(float(i), 0.0)) * w;
        total += w;
    }
    return sum / total;
}

void main() {
    vec2 uv = crt_warp(vTexCoord, params.warp);
    float edge = crt_edges(uv, params.corner);
    vec2 pos = uv * params.SourceSize.xy;
    float f = fract(pos.y) - 0.5;
    float near_row = f < 0.0 ? -1.0 : 1.0;
    float d0 = f, d1 = f - near_row;
    vec3 lit = row_light(pos, 0.0, 1, params.hard_pix) * exp2(-params.hard_scan * d0 * d0) +
               row_light(pos, near_row, 1, params.hard_pix) * exp2(-params.hard_scan * d1 * d1);
    vec3 glow = row_light(pos, 0.0, 2, params.hard_pix * 0.25) * 0.5 +
                row_light(pos, near_row, 2, params.hard_pix * 0.25) * 0.5;
    vec3 mask = crt_mask(vTexCoord * params.OutputSize.xy, 2.0, params.mask_pitch, params.mask_dark);
    vec3 colour = (lit * mask * params.mask_boost + glow * params.bloom_amount) * edge;
    FragColor = vec4(crt_to_display(colour, params.crt_gamma_out), 1.0);
}

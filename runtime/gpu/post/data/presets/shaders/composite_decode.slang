#version 450
// A consumer television's composite input, second half: the YIQ signal
// decoded back to colour with the set's saturation, a faint ghost of the
// line a little to the right (the cable's reflection), then shown on the
// set's curved shadow-mask tube with soft scanlines and dark corners.

#pragma parameter tv_saturation "Saturation" 1.1 0.0 2.0 0.05
#pragma parameter ghost "Ghost" 0.08 0.0 0.5 0.01
#pragma parameter ghost_offset "Ghost offset (texels)" 3.0 0.0 10.0 0.5
#pragma parameter warp "Curvature" 0.2 0.0 0.5 0.01
#pragma parameter corner "Corner rounding" 0.06 0.0 0.2 0.005
#pragma parameter scan_dark "Scanline darkness" 0.3 0.0 1.0 0.05
#pragma parameter mask_pitch "Mask pixels per phosphor" 1.0 1.0 4.0 1.0
#pragma parameter mask_dark "Mask: light through other phosphors" 0.6 0.0 1.0 0.05
#pragma parameter mask_boost "Brightness against the mask" 1.3 1.0 3.0 0.05
#pragma parameter crt_gamma_in "Source gamma" 2.4 1.0 3.0 0.05
#pragma parameter crt_gamma_out "Display gamma" 2.2 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OutputSize;
    float tv_saturation;
    float ghost;
    float ghost_offset;
    float warp;
    float corner;
    float scan_dark;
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

const mat3 kToRgb = mat3(1.0, 1.0, 1.0, 0.956, -0.272, -1.106, 0.621, -0.647, 1.703);

void main() {
    vec2 uv = crt_warp(vTexCoord, params.warp);
    float edge = crt_edges(uv, params.corner);
    vec3 yiq = texture(Source, uv).xyz;
    yiq += texture(Source, uv - vec2(params.ghost_offset * params.SourceSize.z, 0.0)).xyz * params.ghost;
    yiq.yz *= params.tv_saturation;
    vec3 light = crt_to_light(kToRgb * yiq, params.crt_gamma_in);
    float phase = fract(uv.y * params.SourceSize.y) - 0.5;
    light *= 1.0 - params.scan_dark * phase * phase * 4.0;
    vec3 mask = crt_mask(vTexCoord * params.OutputSize.xy, 2.0, params.mask_pitch, params.mask_dark);
    FragColor = vec4(crt_to_display(light * mask * params.mask_boost * edge, params.crt_gamma_out), 1.0);
}

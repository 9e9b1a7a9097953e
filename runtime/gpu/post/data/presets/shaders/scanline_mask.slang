#version 450
// The second half of the scanline-and-mask look: the resampled rows drawn
// as scanlines whose thickness follows their brightness, through the
// phosphor mask at the screen's pixels, brightened against the mask, with a
// soft glow of the row's own light between the lines.

#pragma parameter scan_thin "Scanline width at black" 0.30 0.1 1.0 0.02
#pragma parameter scan_wide "Scanline width at white" 0.55 0.1 1.2 0.02
#pragma parameter mask_type "Mask (0 grille, 1 slot, 2 shadow, 3 magenta-green)" 3.0 0.0 3.0 1.0
#pragma parameter mask_pitch "Mask pixels per phosphor" 1.0 1.0 4.0 1.0
#pragma parameter mask_dark "Mask: light through other phosphors" 0.35 0.0 1.0 0.05
#pragma parameter mask_boost "Brightness against the mask" 1.45 1.0 3.0 0.05
#pragma parameter line_glow "Light between the lines" 0.08 0.0 0.5 0.01
#pragma parameter crt_gamma_out "Display gamma" 2.2 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OutputSize;
    float scan_thin;
    float scan_wide;
    float mask_type;
    float mask_pitch;
    float mask_dark;
    float mask_boost;
    float line_glow;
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
void main() {
    float y = vTexCoord.y * params.SourceSize.y - 0.5;
    float row = floor(y);
    float f = y - row;
    vec3 above = texture(Source, vec2(vTexCoord.x, (row + 0.5) * params.SourceSize.w)).rgb;
    vec3 below = texture(Source, vec2(vTexCoord.x, (row + 1.5) * params.SourceSize.w)).rgb;
    vec3 lit = above * crt_beam(f, above, params.scan_thin, params.scan_wide) +
               below * crt_beam(1.0 - f, below, params.scan_thin, params.scan_wide);
    lit += mix(above, below, f) * params.line_glow;
    vec3 mask = crt_mask(vTexCoord * params.OutputSize.xy, params.mask_type, params.mask_pitch, params.mask_dark);
    FragColor = vec4(crt_to_display(lit * mask * params.mask_boost, params.crt_gamma_out), 1.0);
}

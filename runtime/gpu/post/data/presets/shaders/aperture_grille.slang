#version 450
// An aperture-grille tube (or, with mask_type 1, a slot-mask one): each
// scanline a beam whose width follows its brightness, drawn through the
// phosphor mask at the screen's own pixels, with halation (light the glass
// scatters back around bright parts) and bloom (bright parts spreading over
// the mask's dark lines) from the blurred picture before it.
// Reads the picture in light (Linear) and its glow (Source).

#pragma parameter beam_thin "Beam width at black" 0.32 0.1 1.0 0.02
#pragma parameter beam_wide "Beam width at white" 0.62 0.1 1.2 0.02
#pragma parameter mask_type "Mask (0 grille, 1 slot, 2 shadow, 3 magenta-green)" 0.0 0.0 3.0 1.0
#pragma parameter mask_pitch "Mask pixels per phosphor" 1.0 1.0 4.0 1.0
#pragma parameter mask_dark "Mask: light through other phosphors" 0.25 0.0 1.0 0.05
#pragma parameter mask_boost "Brightness against the mask" 1.6 1.0 3.0 0.05
#pragma parameter halation "Halation" 0.12 0.0 1.0 0.01
#pragma parameter bloom "Bloom" 0.25 0.0 1.0 0.01
#pragma parameter crt_gamma_out "Display gamma" 2.2 1.0 3.0 0.05

layout(push_constant) uniform Push {
    vec4 OutputSize;
    vec4 LinearSize;
    float beam_thin;
    float beam_wide;
    float mask_type;
    float mask_pitch;
    float mask_dark;
    float mask_boost;
    float halation;
    float bloom;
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
layout(set = 0, binding = 3) uniform sampler2D Linear;
void main() {
    float y = vTexCoord.y * params.LinearSize.y - 0.5;
    float row = floor(y);
    float f = y - row;
    vec3 above = texture(Linear, vec2(vTexCoord.x, (row + 0.5) * params.LinearSize.w)).rgb;
    vec3 below = texture(Linear, vec2(vTexCoord.x, (row + 1.5) * params.LinearSize.w)).rgb;
    vec3 lit = above * crt_beam(f, above, params.beam_thin, params.beam_wide) +
               below * crt_beam(1.0 - f, below, params.beam_thin, params.beam_wide);
    vec3 mask = crt_mask(vTexCoord * params.OutputSize.xy, params.mask_type, params.mask_pitch, params.mask_dark);
    vec3 glow = texture(Source, vTexCoord).rgb;
    vec3 colour = lit * mask * params.mask_boost;
    colour = mix(colour, max(colour, glow), params.bloom);
    colour += glow * params.halation;
    FragColor = vec4(crt_to_display(colour, params.crt_gamma_out), 1.0);
}

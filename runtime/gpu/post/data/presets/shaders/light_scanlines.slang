#version 450
// A light scanline look for slow machines: one texture read a pixel, the
// picture's rows darkened between their centres (less so where the picture
// is bright) and a faint two-pixel mask, with no change of tone curve.

#pragma parameter scan_dark "Darkness between the lines" 0.45 0.0 1.0 0.05
#pragma parameter scan_bright_keep "Bright rows keep their light" 0.5 0.0 1.0 0.05
#pragma parameter mask_dark "Mask darkening" 0.15 0.0 0.5 0.01
#pragma parameter bright_boost "Brightness" 1.15 1.0 2.0 0.05

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OutputSize;
    float scan_dark;
    float scan_bright_keep;
    float mask_dark;
    float bright_boost;
} params;

layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;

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
    vec3 c = texture(Source, vTexCoord).rgb;
    float phase = fract(vTexCoord.y * params.SourceSize.y) - 0.5;
    float between = phase * phase * 4.0;  // 0 at a row's centre, 1 between rows
    float bright = max(c.r, max(c.g, c.b));
    float line = 1.0 - params.scan_dark * between * (1.0 - params.scan_bright_keep * bright);
    float column = mod(floor(vTexCoord.x * params.OutputSize.x), 2.0);
    vec3 mask = column < 1.0 ? vec3(1.0, 1.0 - params.mask_dark, 1.0) : vec3(1.0 - params.mask_dark, 1.0, 1.0 - params.mask_dark);
    FragColor = vec4(clamp(c * line * mask * params.bright_boost, 0.0, 1.0), 1.0);
}

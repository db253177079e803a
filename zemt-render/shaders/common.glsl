// Common header of every program but "lum": the per-frame uniform and the
// colour helpers. Flags are floats compared against 0.5.

layout(std140, binding = 0) uniform Frame {
    mat4 view_proj;
    mat4 inv_view_proj;
    vec4 eye;
    vec4 fog;
    vec4 fog_params;
    vec4 lm_gain;
    vec4 style;
    vec4 gamma;
    vec4 sun_dir;
    vec4 sun_color;
    vec4 grid_origin;
    vec4 grid_step;
    vec4 grid_dims;
    vec4 ambient;
    vec4 sky;
    vec4 post;
} frame;

vec3 srgb_encode(vec3 c) {
    return mix(1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThanEqual(c, vec3(0.0031308)));
}

vec3 srgb_decode(vec3 c) {
    return mix(pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

float luminance(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// The full-screen triangle: (-1, -1), (3, -1), (-1, 3) for vertices 0, 1, 2.
vec2 fullscreen_corner(int i) {
    return vec2(float((i << 1) & 2), float(i & 2)) * 2.0 - 1.0;
}

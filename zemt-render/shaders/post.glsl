// The post pass: exposure and the neutral tone-map (or a clamp) of "hdr" into
// the 8-bit target, with a plain 2.2 gamma; the target is not sRGB.

#ifdef ZEMT_VERTEX

layout(location = 0) out vec2 v_uv;

void vs() {
    vec2 p = fullscreen_corner(gl_VertexID);
    gl_Position = vec4(p, 0.0, 1.0);
    v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);  // v grows downwards
}

void main() { vs(); }

#endif

#ifdef ZEMT_FRAGMENT

layout(binding = 11) uniform sampler2D hdr;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

// The Khronos PBR Neutral operator.
vec3 tonemap_neutral(vec3 c) {
    const float start = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(c.r, min(c.g, c.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    c -= offset;
    float peak = max(c.r, max(c.g, c.b));
    if (peak < start) return c;
    float d = 1.0 - start;
    float new_peak = 1.0 - d * d / (peak + d - start);
    c *= new_peak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
    return mix(c, vec3(new_peak), g);
}

void fs() {
    vec3 c = texture(hdr, v_uv).rgb * frame.post.x;
    if (frame.post.y > 0.5) c = clamp(c, 0.0, 1.0);
    else c = tonemap_neutral(max(c, vec3(0.0)));
    out_color = vec4(pow(max(c, vec3(0.0)), vec3(1.0 / 2.2)), 1.0);
}

void main() { fs(); }

#endif

// The sky, drawn into "hdr" at depth 0 (the infinitely far plane): with the
// greater-equal test it fills only the pixels no surface has drawn.

#ifdef ZEMT_VERTEX

layout(location = 0) out vec4 v_ray;

void vs() {
    vec2 p = fullscreen_corner(gl_VertexID);
    gl_Position = vec4(p, 0.0, 1.0);
    v_ray = frame.inv_view_proj * vec4(p, 0.0, 1.0);
}

void main() { vs(); }

#endif

#ifdef ZEMT_FRAGMENT

layout(binding = 8) uniform samplerCube sky_cube;

layout(location = 0) in vec4 v_ray;
layout(location = 0) out vec4 out_color;

void fs() {
    vec3 dir = normalize(v_ray.xyz - v_ray.w * frame.eye.xyz);
    vec3 colour;
    if (frame.sky.x > 0.5) {
        colour = texture(sky_cube, dir).rgb;
        if (frame.gamma.x > 0.5)
            colour = srgb_decode(clamp(srgb_encode(colour) * frame.gamma.w * frame.gamma.y, 0.0, 1.0));
    } else {
        float up = clamp(dir.y * 0.5 + 0.5, 0.0, 1.0);
        vec3 horizon = frame.fog.rgb;
        vec3 zenith = horizon * frame.sky.y;
        colour = mix(horizon, zenith, pow(up, 0.55));
        colour = mix(colour, horizon, pow(1.0 - abs(dir.y), 8.0) * 0.5);
        float s = max(dot(dir, frame.sun_dir.xyz), 0.0);
        colour += frame.sun_color.rgb * pow(s, 900.0) * 8.0 + frame.sun_color.rgb * pow(s, 12.0) * 0.18;
    }
    out_color = vec4(colour, 1.0);
}

void main() { fs(); }

#endif

// The world program: level surfaces and props into "hdr".

layout(std140, binding = 1) uniform Draw {
    mat4 model;
    uvec4 flags;   // x: 1 lightmapped, 2 water; y: blend; z: alpha test; w: material
    vec4 tint;
    vec4 uv_scale;
    vec4 mask;     // x strength, y exponent, z layer bits, w mask source
} draw;

#ifdef ZEMT_VERTEX

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec2 in_lm_uv;
layout(location = 4) in vec4 in_color;
layout(location = 5) in vec4 in_tangent;  // declared, not read

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
layout(location = 3) out vec2 v_lm_uv;
layout(location = 4) out vec4 v_color;
layout(location = 5) out float v_depth;

void vs() {
    vec4 world = draw.model * vec4(in_pos, 1.0);
    v_world = world.xyz;
    gl_Position = frame.view_proj * world;
    v_normal = normalize(mat3(draw.model) * in_normal);
    v_uv = in_uv;
    v_lm_uv = in_lm_uv;
    v_color = vec4(pow(in_color.rgb, vec3(2.2)), in_color.a);
    v_depth = gl_Position.w;
}

void main() { vs(); }

#endif

#ifdef ZEMT_FRAGMENT

// The switches of the fragment program. The general program reads them from
// the uniforms; a program made for one kind of draw in one view mode gets
// them as constants (ZEMT_KNOWN, from world_variant_defines), so that the
// compiler drops every branch the draw never takes: a software rasteriser
// otherwise runs both sides of each branch, texture reads and all.
#ifdef ZEMT_KNOWN
#define VIEW_MODE ZEMT_MODE
#define FOG_MODE ZEMT_FOG_MODE
#define FRAME_LIGHTMAP ZEMT_FRAME_LIGHTMAP
#define FRAME_GRID ZEMT_FRAME_GRID
#define FRAME_GAMMA ZEMT_FRAME_GAMMA
#define FRAME_NO_L1 ZEMT_FRAME_NO_L1
#define FRAME_SUN ZEMT_FRAME_SUN
#define FRAME_SKY ZEMT_FRAME_SKY
#define DRAW_BLEND ZEMT_BLEND
#define DRAW_ALPHA_TEST ZEMT_ALPHA_TEST
#define DRAW_LIGHTMAPPED ZEMT_LIGHTMAPPED
#define DRAW_WATER ZEMT_WATER
#define DRAW_LAYERS ZEMT_LAYERS
#else
#define VIEW_MODE int(frame.ambient.w)
#define FOG_MODE int(frame.fog_params.y)
#define FRAME_LIGHTMAP (frame.lm_gain.w > 0.5)
#define FRAME_GRID (frame.grid_step.w > 0.5)
#define FRAME_GAMMA (frame.gamma.x > 0.5)
#define FRAME_NO_L1 (frame.style.y < 0.5)
#define FRAME_SUN (frame.style.z > 0.5)
#define FRAME_SKY (frame.sky.x > 0.5)
#define DRAW_BLEND draw.flags.y
#define DRAW_ALPHA_TEST draw.flags.z
#define DRAW_LIGHTMAPPED ((draw.flags.x & 1u) != 0u)
#define DRAW_WATER ((draw.flags.x & 2u) != 0u)
#define DRAW_LAYERS ((uint(draw.mask.z) & 3u) != 0u)
#endif

layout(binding = 0) uniform sampler2D lightmap;
layout(binding = 1) uniform sampler2D lm_l1_r;
layout(binding = 2) uniform sampler2D lm_l1_g;
layout(binding = 3) uniform sampler2D lm_l1_b;
layout(binding = 4) uniform sampler2D lm_sun;
layout(binding = 5) uniform sampler2D grid_ambient;
layout(binding = 6) uniform sampler2D grid_directional;
layout(binding = 7) uniform sampler2D grid_direction;
layout(binding = 8) uniform samplerCube sky_cube;
layout(binding = 9) uniform sampler2D albedo_tex;
layout(binding = 10) uniform sampler2D albedo_b_tex;

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) in vec2 v_lm_uv;
layout(location = 4) in vec4 v_color;
layout(location = 5) in float v_depth;

layout(location = 0) out vec4 out_color;

float fog_amount(float depth, vec3 world) {
    float d = max(depth, 0.0);
    int mode = FOG_MODE;
    float greatest = frame.fog_params.x;
    float start = frame.fog_params.z;
    float end_ = max(frame.fog_params.w, start + 1.0);
    if (mode == 1) return clamp((d - start) / (end_ - start), 0.0, 1.0) * greatest;
    if (mode == 2) return clamp(1.0 - exp(-max(d - start, 0.0) * frame.fog.a), 0.0, greatest);
    if (mode == 4) {
        float t = clamp((length(world - frame.eye.xyz) - start) / (end_ - start), 0.0, 1.0);
        return pow(t, max(frame.fog.a, 0.001)) * greatest;
    }
    return clamp(1.0 - exp(-d * frame.fog.a), 0.0, greatest);
}

vec3 grid_texel(sampler2D t, ivec3 cell) {
    ivec3 counts = ivec3(frame.grid_dims.xyz);
    ivec3 c = clamp(cell, ivec3(0), max(counts - 1, ivec3(0)));
    int index = (c.z * counts.y + c.y) * counts.x + c.x;
    int width = max(int(frame.grid_dims.w), 1);
    return texelFetch(t, ivec2(index % width, index / width), 0).rgb;
}

vec3 grid_light(vec3 p, vec3 n) {
    vec3 f = (p - frame.grid_origin.xyz) / max(frame.grid_step.xyz, vec3(0.001));
    vec3 base = floor(f);
    vec3 t = f - base;
    ivec3 b = ivec3(base);
    float total = 0.0;
    vec3 ambient_sum = vec3(0.0);
    vec3 directional_sum = vec3(0.0);
    vec3 direction_sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        ivec3 d = ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        vec3 wv = mix(1.0 - t, t, bvec3(d));
        float w = wv.x * wv.y * wv.z;
        vec3 a = grid_texel(grid_ambient, b + d);
        vec3 l = grid_texel(grid_directional, b + d);
        if (all(lessThanEqual(a, vec3(0.0))) && all(lessThanEqual(l, vec3(0.0)))) continue;
        total += w;
        ambient_sum += a * w;
        directional_sum += l * w;
        direction_sum += (grid_texel(grid_direction, b + d) * 2.0 - 1.0) * w;
    }
    float norm = (total > 0.0 && total < 0.99) ? 1.0 / total : 1.0;
    float g = frame.grid_origin.w * norm;
    vec3 dir = dot(direction_sum, direction_sum) < 1e-6 ? vec3(0.0, 1.0, 0.0) : normalize(direction_sum);
    return ambient_sum * g + directional_sum * g * max(dot(n, dir), 0.0);
}

// Linear lightmap light, with the L1 planes when the level has them; their
// direction is the fixed (0, 0, 1), the surface normal takes no part.
vec3 lightmap_irradiance(vec3 L, vec2 uv) {
    if (FRAME_NO_L1) return L;
    vec3 wr = (texture(lm_l1_r, uv).rgb * 255.0 - 128.0) / 127.0;
    vec3 wg = (texture(lm_l1_g, uv).rgb * 255.0 - 128.0) / 127.0;
    vec3 wb = (texture(lm_l1_b, uv).rgb * 255.0 - 128.0) / 127.0;
    const vec3 up = vec3(0.0, 0.0, 1.0);
    return vec3(L.r * max(1.0 - length(wr), 0.0) + max(dot(wr, up), 0.0) * L.r,
                L.g * max(1.0 - length(wg), 0.0) + max(dot(wg, up), 0.0) * L.g,
                L.b * max(1.0 - length(wb), 0.0) + max(dot(wb, up), 0.0) * L.b);
}

// A colour given in sRGB values, lit by a fixed light so that shapes read.
vec3 shade(vec3 c, vec3 n) {
    return srgb_decode(c) * (0.55 + 0.45 * max(dot(n, normalize(vec3(0.35, 0.8, 0.5))), 0.0));
}

// Successive material numbers step around the hue circle by the golden ratio.
vec3 hue(float i) {
    float h = fract(i * 0.61803398875 + 0.13);
    vec3 p = abs(fract(h + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), 0.6) * 0.9;
}

vec3 kind_colour(bool water, uint blend, uint alpha_test, bool lightmapped) {
    if (water) return vec3(0.25, 0.5, 1.0);
    if (blend == 1u) return vec3(1.0, 0.6, 0.2);
    if (blend == 2u) return vec3(1.0, 0.3, 0.9);
    if (alpha_test != 0u) return vec3(0.35, 0.9, 0.4);
    if (!lightmapped) return vec3(0.95, 0.9, 0.35);
    return vec3(0.7, 0.7, 0.72);
}

float checker(vec2 p) {
    ivec2 ij = ivec2(floor(p));
    return float((ij.x + ij.y) & 1);
}

void fs() {
    uint blend = DRAW_BLEND;
    uint alpha_test = DRAW_ALPHA_TEST;
    bool lightmapped = DRAW_LIGHTMAPPED;
    bool water = DRAW_WATER;
    int mode = VIEW_MODE;

    vec2 uv = v_uv * draw.uv_scale.xy;
    vec4 texel = texture(albedo_tex, uv);
    if (alpha_test == 1u && texel.a <= 0.0) discard;
    if (alpha_test == 2u && texel.a >= 0.5) discard;
    if (alpha_test == 3u && texel.a < 0.5) discard;
    vec3 base = texel.rgb;
    float alpha = texel.a * v_color.a;

    uint bits = uint(draw.mask.z);
    if (DRAW_LAYERS) {
        // The second layer is read only here: nothing else uses it.
        vec4 texel_b = texture(albedo_b_tex, uv);
        float weight = 1.0 - v_color.a;
        if ((bits & 2u) != 0u) {
            float h = (draw.mask.w > 0.5 && draw.mask.w < 1.5) ? texel.a : (draw.mask.w > 1.5 ? texel_b.a : 0.0);
            if ((bits & 8u) != 0u) h = 1.0 - h;
            float x = (bits & 4u) != 0u ? v_color.a * (1.0 + draw.mask.x * h) : draw.mask.x * h;
            weight = x <= 0.0 ? 0.0 : clamp(pow(max(x, 1e-6), draw.mask.y), 0.0, 1.0);
        }
        if ((bits & 1u) != 0u) {
            base = mix(texel.rgb, texel_b.rgb, weight);
            alpha = texel.a;
        } else if (blend == 1u) {
            alpha = weight;
        } else {
            alpha = texel.a;
        }
    }

    vec3 albedo = base * v_color.rgb * draw.tint.rgb;
    vec3 n = normalize(v_normal);
    float fog = fog_amount(v_depth, v_world);

    // A multiplying surface ends here in every mode: fog fades it to no effect.
    if (blend == 3u) {
        out_color = vec4(mix(albedo, vec3(1.0), fog), 1.0);
        return;
    }

    bool has_lightmap = FRAME_LIGHTMAP && lightmapped;
    bool has_grid = FRAME_GRID;
    bool gamma_space = FRAME_GAMMA;
    vec3 light = vec3(1.0);
    vec3 colour = albedo;
    vec3 sun_term = frame.sun_color.rgb * frame.sun_dir.w * max(dot(n, frame.sun_dir.xyz), 0.0);

    if (blend == 2u) {
        colour = albedo;
    } else if (has_lightmap && gamma_space) {
        vec3 lg = srgb_encode(texture(lightmap, v_lm_uv).rgb) * frame.lm_gain.rgb;
        float top = max(lg.r, max(lg.g, lg.b));
        if (top > 1.0) lg /= top;
        light = lg;
        colour = srgb_decode(clamp(pow(clamp(srgb_encode(albedo) * lg, 0.0, 1.0), vec3(frame.gamma.z)) * frame.gamma.y,
                                   0.0, 1.0));
    } else if (has_lightmap) {
        light = lightmap_irradiance(texture(lightmap, v_lm_uv).rgb, v_lm_uv) * frame.lm_gain.rgb;
        if (FRAME_SUN) light += sun_term * texture(lm_sun, v_lm_uv).r;
        colour = albedo * light;
    } else if (has_grid && !gamma_space) {
        light = max(grid_light(v_world, n) * frame.lm_gain.rgb, frame.ambient.rgb);
        if (FRAME_SUN) light += sun_term;
        colour = albedo * light;
    } else if (gamma_space) {
        light = vec3(frame.gamma.w);
        colour = srgb_decode(
            clamp(pow(clamp(srgb_encode(albedo) * frame.gamma.w, 0.0, 1.0), vec3(frame.gamma.z)) * frame.gamma.y, 0.0, 1.0));
    } else {
        light = max(vec3(frame.style.w), frame.ambient.rgb);
        colour = albedo * light;
    }

    if (water) {
        vec3 view = normalize(frame.eye.xyz - v_world);
        float F = 0.04 + 0.96 * pow(1.0 - max(dot(n, view), 0.0), 5.0);
        vec3 reflection = draw.tint.rgb;
        if (FRAME_SKY) reflection = texture(sky_cube, reflect(-view, n)).rgb;
        colour = mix(colour, reflection, F);
        alpha = max(alpha, 0.55);
    }

    if (mode == 1) {
        colour = albedo;
    } else if (mode == 2) {
        colour = light;
    } else if (mode == 3) {
        colour = n * 0.5 + 0.5;
    } else if (mode == 4) {
        colour = vec3(fract(v_lm_uv), 0.0);
    } else if (mode == 5) {
        colour = shade(hue(float(draw.flags.w)), n);
    } else if (mode == 6) {
        colour = shade(kind_colour(water, blend, alpha_test, lightmapped), n);
    } else if (mode == 7) {
        if (!has_lightmap) {
            colour = shade(vec3(0.55, 0.2, 0.2), n);
        } else {
            float c = mix(0.18, 0.6, checker(v_lm_uv * vec2(textureSize(lightmap, 0))));
            colour = vec3(c * (0.5 + 0.5 * clamp(luminance(light), 0.0, 1.0)));
        }
    } else if (mode == 8) {
        colour = !has_lightmap ? shade(vec3(0.55, 0.2, 0.2), n) : vec3(textureLod(lm_sun, v_lm_uv, 0.0).r);
    } else if (mode == 9) {
        colour = !has_grid ? shade(vec3(0.3), n) : grid_light(v_world, n) * frame.lm_gain.rgb;
    } else if (mode == 10) {
        colour = v_color.rgb;
    } else if (mode == 11) {
        colour = shade(vec3(mix(0.25, 0.85, checker(uv * 8.0))), n);
    } else if (mode >= 12) {
        colour = albedo;
    }

    if (mode == 0) colour = mix(colour, blend == 2u ? vec3(0.0) : frame.fog.rgb, fog);
    out_color = blend == 1u ? vec4(colour, alpha) : vec4(colour, 1.0);
}

void main() { fs(); }

#endif

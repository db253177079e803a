#version 450 core
// Linear luminance of "hdr" before exposure at the centres of a 64 x 64 grid
// of cells, truncated to whole texels.

layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 12) uniform sampler2D hdr;
layout(std430, binding = 0) buffer Lum {
    float lum_out[4096];
};

void cs() {
    uvec2 id = gl_GlobalInvocationID.xy;
    if (id.x >= 64u || id.y >= 64u) return;
    uvec2 size = uvec2(textureSize(hdr, 0));
    uint x = min((id.x * size.x) / 64u + size.x / 128u, size.x - 1u);
    uint y = min((id.y * size.y) / 64u + size.y / 128u, size.y - 1u);
    vec3 rgb = texelFetch(hdr, ivec2(x, y), 0).rgb;
    lum_out[id.y * 64u + id.x] = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
}

void main() { cs(); }

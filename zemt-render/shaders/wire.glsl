// The level's triangles as lines: a pale blue at 30 % coverage.

layout(std140, binding = 1) uniform Draw {
    mat4 model;
    uvec4 flags;
    vec4 tint;
    vec4 uv_scale;
    vec4 mask;
} draw;

#ifdef ZEMT_VERTEX

layout(location = 0) in vec3 in_pos;

void vs() { gl_Position = frame.view_proj * (draw.model * vec4(in_pos, 1.0)); }

void main() { vs(); }

#endif

#ifdef ZEMT_FRAGMENT

layout(location = 0) out vec4 out_color;

void fs() { out_color = vec4(0.8, 0.9, 1.0, 0.3); }

void main() { fs(); }

#endif

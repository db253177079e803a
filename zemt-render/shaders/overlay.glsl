// The line program of the overlays: display colours, blended by their alpha
// over the finished 8-bit image.

#ifdef ZEMT_VERTEX

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec4 in_color;
layout(location = 0) out vec4 v_color;

void vs() {
    gl_Position = frame.view_proj * vec4(in_pos, 1.0);
    v_color = in_color;
}

void main() { vs(); }

#endif

#ifdef ZEMT_FRAGMENT

layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void fs() { out_color = v_color; }

void main() { fs(); }

#endif

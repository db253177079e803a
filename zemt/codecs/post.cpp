#include "zemt/codecs/post.hpp"

#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim_util.hpp"

namespace zemt::codecs {

PostProcess decode_post_process(const fb::PostProcess& t) {
    using F = fb::PostProcess;
    const Vec3 one{1.0f, 1.0f, 1.0f};
    PostProcess p;
    p.tonemap = t.tonemap();
    p.exposure = t.exposure();
    p.exposure_min = from_optional(t.exposure_min());
    p.exposure_max = from_optional(t.exposure_max());
    p.exposure_rate = t.exposure_rate();
    p.exposure_compensation = t.exposure_compensation();
    p.bloom_scale = t.bloom_scale();
    p.bloom_threshold = t.bloom_threshold();
    p.bloom_exponent = t.bloom_exponent();
    p.film_contrast = t.film_contrast();
    p.film_brightness = t.film_brightness();
    p.film_desaturation = t.film_desaturation();
    p.light_tint = struct_or<Vec3>(&t, F::VT_LIGHT_TINT);
    p.dark_tint = struct_or<Vec3>(&t, F::VT_DARK_TINT);
    p.gamma = t.gamma();
    p.lut = from_optional(t.lut());
    p.film_slope = t.film_slope();
    p.film_toe = t.film_toe();
    p.film_shoulder = t.film_shoulder();
    p.film_black_clip = t.film_black_clip();
    p.film_white_clip = t.film_white_clip();
    p.vignette = t.vignette();
    p.mid_tint = struct_or<Vec3>(&t, F::VT_MID_TINT, one);
    p.mid_start = t.mid_start();
    p.mid_end = t.mid_end();
    p.dark_feather = t.dark_feather();
    p.light_feather = t.light_feather();
    p.contrast = struct_or<Vec3>(&t, F::VT_CONTRAST, one);
    p.saturation = struct_or<Vec3>(&t, F::VT_SATURATION, one);
    p.color_temp = struct_or<Vec3>(&t, F::VT_COLOR_TEMP, one);
    p.bleach = struct_or<Vec3>(&t, F::VT_BLEACH);
    p.curve_shoulder = t.curve_shoulder();
    p.curve_linear = t.curve_linear();
    p.curve_linear_angle = t.curve_linear_angle();
    p.curve_toe = t.curve_toe();
    p.curve_toe_numerator = t.curve_toe_numerator();
    p.curve_toe_denominator = t.curve_toe_denominator();
    return p;
}

flatbuffers::Offset<fb::PostProcess> encode_post_process(flatbuffers::FlatBufferBuilder& b,
                                                         const PostProcess& p) {
    const fb::Vec3 light_tint = fb_vec3(p.light_tint), dark_tint = fb_vec3(p.dark_tint),
                   mid_tint = fb_vec3(p.mid_tint), contrast = fb_vec3(p.contrast),
                   saturation = fb_vec3(p.saturation), color_temp = fb_vec3(p.color_temp),
                   bleach = fb_vec3(p.bleach);
    return fb::CreatePostProcess(
        b, p.tonemap, p.exposure, to_optional(p.exposure_min), to_optional(p.exposure_max),
        p.exposure_rate, p.exposure_compensation, p.bloom_scale, p.bloom_threshold,
        p.bloom_exponent, p.film_contrast, p.film_brightness, p.film_desaturation, &light_tint,
        &dark_tint, p.gamma, to_optional(p.lut), p.film_slope, p.film_toe, p.film_shoulder,
        p.film_black_clip, p.film_white_clip, p.vignette, &mid_tint, p.mid_start, p.mid_end,
        p.dark_feather, p.light_feather, &contrast, &saturation, &color_temp, &bleach,
        p.curve_shoulder, p.curve_linear, p.curve_linear_angle, p.curve_toe,
        p.curve_toe_numerator, p.curve_toe_denominator);
}

std::uint64_t post_process_bound() { return bound::table(37) + 7 * bound::struct_field(12); }

}  // namespace zemt::codecs

#include "zemt-bake/source2/post.hpp"

#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr std::string_view kPostStockNote = "no post_processing_volume: the stock hable curve";

// 4*N*N*N, none when it does not fit 64 bits.
std::optional<std::uint64_t> post_lut_bytes(std::uint32_t n) {
    std::uint64_t v = 4;
    for (int i = 0; i < 3; ++i)
        if (__builtin_mul_overflow(v, std::uint64_t{n}, &v)) return std::nullopt;
    return v;
}

// A resource number: Bool, Int, UInt or Double through f64 to the nearest
// f32, kept only when finite.
std::optional<float> post_number(const Kv3Value& object, std::string_view key) {
    const Kv3Value* v = object.find(key);
    if (v == nullptr) return std::nullopt;
    double d = 0.0;
    if (const bool* b = v->get_if<bool>()) d = *b ? 1.0 : 0.0;
    else if (const auto* i = v->get_if<std::int64_t>()) d = static_cast<double>(*i);
    else if (const auto* u = v->get_if<std::uint64_t>()) d = static_cast<double>(*u);
    else if (const double* x = v->get_if<double>()) d = *x;
    else return std::nullopt;
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

bool post_flag(const Kv3Value& object, std::string_view key) {
    const Kv3Value* v = object.find(key);
    if (v == nullptr) return false;
    if (const bool* b = v->get_if<bool>()) return *b;
    if (const auto* i = v->get_if<std::int64_t>()) return *i != 0;
    if (const auto* u = v->get_if<std::uint64_t>()) return *u != 0;
    return false;
}

bool post_nonempty_object(const Kv3Value* v) {
    const auto* obj = v != nullptr ? v->get_if<Kv3Object>() : nullptr;
    return obj != nullptr && !obj->empty();
}

// An entity number: trimmed, parsed, kept only when finite.
std::optional<float> post_entity_number(const IrEntity& e, std::string_view key) {
    auto v = entity_f32(e, key);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

struct PostExposure {
    float min = 0.25f, max = 8.0f, compensation = 0.0f, rate = 1.0f;
};

PostExposure post_exposure(const IrEntity& e) {
    PostExposure x;
    if (auto en = entity_get(e, "enableexposure"); en && trim_unicode_space(*en) == "0") {
        x.min = x.max = 1.0f;
        return x;
    }
    if (auto v = post_entity_number(e, "minexposure")) x.min = std::fmax(*v, 0.0f);
    else if (auto l = post_entity_number(e, "minlogexposure")) x.min = std::fmax(std::exp2(*l), 0.0f);
    if (auto v = post_entity_number(e, "maxexposure")) x.max = std::fmax(*v, 0.0f);
    else if (auto l = post_entity_number(e, "maxlogexposure")) x.max = std::fmax(std::exp2(*l), 0.0f);
    if (auto v = post_entity_number(e, "exposurecompensation")) x.compensation = *v;
    else if (auto c = post_entity_number(e, "exposure_compensation")) x.compensation = *c;
    if (auto v = post_entity_number(e, "exposurespeedup"); v && *v > 0.0f) x.rate = *v;
    return x;
}

std::string post_from_note(std::string_view name, const PostResourceSettings& s) {
    std::string cc;
    if (s.lut) {
        const std::uint32_t n = s.color_correction_size;
        cc = fmt::format("a {}x{}x{} colour correction volume moving a colour {:.1f} steps on average", n, n, n,
                         lut_identity_error(*s.lut, n));
    } else if (s.color_correction_size > 0) {
        const std::uint32_t n = s.color_correction_size;
        cc = fmt::format("a {}x{}x{} colour correction volume with no data the bake reads", n, n, n);
    } else {
        cc = "no colour correction";
    }
    const std::string bloom =
        s.bloom ? fmt::format("bloom {:.3f} over {:.3f},", s.bloom_strength, s.bloom_threshold) : "no bloom,";
    return fmt::format("post from {}: {} {} {}", name, s.tonemap ? "its own tonemap," : "the stock hable curve,",
                       bloom, cc);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> reorder_color_lut(std::span<const std::uint8_t> bytes, std::uint32_t n) {
    if (n == 0) return std::nullopt;
    const auto want = post_lut_bytes(n);
    if (!want || bytes.size() != *want) return std::nullopt;
    const std::size_t N = n;
    std::vector<std::uint8_t> out(bytes.size());
    for (std::size_t b = 0; b < N; ++b)
        for (std::size_t g = 0; g < N; ++g)
            for (std::size_t r = 0; r < N; ++r) {
                const std::size_t from = ((b * N + g) * N + r) * 4, to = (g * N * N + b * N + r) * 4;
                for (std::size_t k = 0; k < 4; ++k) out[to + k] = bytes[from + k];
            }
    return out;
}

float lut_identity_error(std::span<const std::uint8_t> bytes, std::uint32_t n) {
    if (n < 2) return 0.0f;
    const auto want = post_lut_bytes(n);
    if (!want || bytes.size() != *want) return 0.0f;
    const std::size_t N = n;
    const float step = 255.0f / static_cast<float>(n - 1);
    float sum = 0.0f;
    for (std::size_t g = 0; g < N; ++g)
        for (std::size_t b = 0; b < N; ++b)
            for (std::size_t r = 0; r < N; ++r) {
                const std::size_t at = (g * N * N + b * N + r) * 4;
                sum += std::fabs(static_cast<float>(bytes[at]) - static_cast<float>(r) * step);
                sum += std::fabs(static_cast<float>(bytes[at + 1]) - static_cast<float>(g) * step);
                sum += std::fabs(static_cast<float>(bytes[at + 2]) - static_cast<float>(b) * step);
            }
    return sum / (3.0f * static_cast<float>(N * N * N));
}

const IrEntity* find_entity_by_class(std::span<const IrEntity> entities, std::string_view class_name) {
    const auto is_class = [&](const IrEntity& e) {
        auto c = entity_get(e, "classname");
        return c && *c == class_name;
    };
    for (const IrEntity& e : entities) {
        if (!is_class(e)) continue;
        if (auto m = entity_get(e, "master"); m && trim_unicode_space(*m) == "1") return &e;
    }
    for (const IrEntity& e : entities)
        if (is_class(e)) return &e;
    return nullptr;
}

PostResourceSettings read_post_resource(const Kv3Value& root) {
    PostResourceSettings s;
    if (!post_nonempty_object(&root)) return s;
    if (post_flag(root, "m_bHasTonemapParams")) {
        if (const Kv3Value* t = root.find("m_toneMapParams")) {
            s.tonemap = true;
            if (post_nonempty_object(t)) {
                s.shoulder_strength = post_number(*t, "m_flShoulderStrength").value_or(0.15f);
                s.linear_strength = post_number(*t, "m_flLinearStrength").value_or(0.5f);
                s.linear_angle = post_number(*t, "m_flLinearAngle").value_or(0.1f);
                s.toe_strength = post_number(*t, "m_flToeStrength").value_or(0.2f);
                s.toe_numerator = post_number(*t, "m_flToeNum").value_or(0.02f);
                s.toe_denominator = post_number(*t, "m_flToeDenom").value_or(0.3f);
                s.white_point = std::fmax(post_number(*t, "m_flWhitePoint").value_or(4.0f), 0.001f);
                s.exposure_bias = post_number(*t, "m_flExposureBias").value_or(0.0f);
            }
        }
    }
    if (post_flag(root, "m_bHasBloomParams")) {
        if (const Kv3Value* b = root.find("m_bloomParams")) {
            s.bloom = true;
            if (post_nonempty_object(b)) {
                if (auto v = post_number(*b, "m_flBloomStrength"); v && *v > 0.0f) s.bloom_strength = *v;
                else if (auto w = post_number(*b, "m_flScreenBloomStrength")) s.bloom_strength = std::fmax(*w, 0.0f);
                s.bloom_threshold = post_number(*b, "m_flBloomThreshold").value_or(1.05f);
                s.bloom_threshold_width = post_number(*b, "m_flBloomThresholdWidth").value_or(1.661f);
            }
        }
    }
    if (post_flag(root, "m_bHasVignetteParams")) {
        const Kv3Value* v = root.find("m_vignetteParams");
        if (post_nonempty_object(v)) s.vignette_strength = post_number(*v, "m_flVignetteStrength").value_or(0.0f);
    }
    if (post_flag(root, "m_bHasColorCorrection")) {
        if (const Kv3Value* d = root.find("m_nColorCorrectionVolumeDim"))
            if (auto n = kv3_as_i64(d); n && *n > 0) s.color_correction_size = static_cast<std::uint32_t>(*n);
        if (const Kv3Value* blob = root.find("m_colorCorrectionVolumeData"))
            if (const auto* b = blob->get_if<Kv3Blob>())
                s.lut = reorder_color_lut(
                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b->data()), b->size()),
                    s.color_correction_size);
    }
    return s;
}

Source2Post read_source2_post(const Source2Vfs& vfs, std::span<const IrEntity> entities) {
    Source2Post out;
    const IrEntity* entity = find_entity_by_class(entities, "post_processing_volume");
    if (entity == nullptr) entity = find_entity_by_class(entities, "env_tonemap_controller");

    PostExposure exposure;
    PostResourceSettings settings;  // the stock curve until a resource is read
    std::string note(kPostStockNote);
    if (entity != nullptr) {
        exposure = post_exposure(*entity);
        auto name = entity_get(*entity, "postprocessing");
        if (!name) name = entity_get(*entity, "postprocessingresource");
        if (name && !name->empty()) {
            const std::string path = slash_normalised(*name);
            auto res = load_resource(vfs, path);
            if (!res || !*res) {
                note = path + " is missing";
            } else if (auto root = resource_block_kv3(**res, "DATA"); !root) {
                note = fmt::format("{}: {}", path, root.error().to_string());
            } else {
                settings = read_post_resource(root->root());
                note = post_from_note(path, settings);
            }
        }
    }

    const PostResourceSettings& s = settings;
    PostProcess& p = out.post;
    p.tonemap = 2;
    p.exposure = 1.0f;
    p.exposure_min = exposure.min;
    p.exposure_max = exposure.max;
    p.exposure_rate = exposure.rate;
    p.exposure_compensation = exposure.compensation;
    p.bloom_scale = s.bloom ? s.bloom_strength : 0.0f;
    p.bloom_threshold = s.bloom ? s.bloom_threshold : 0.0f;
    p.bloom_exponent = s.bloom ? s.bloom_threshold_width : 0.0f;
    p.film_contrast = s.white_point;
    p.film_brightness = s.exposure_bias;
    p.film_desaturation = 0.0f;
    p.light_tint = {};
    p.dark_tint = {};
    p.gamma = 2.2f;
    p.lut.reset();
    p.film_slope = s.shoulder_strength;
    p.film_toe = s.toe_strength;
    p.film_shoulder = s.linear_strength;
    p.film_black_clip = s.toe_numerator;
    p.film_white_clip = s.toe_denominator;
    p.vignette = s.vignette_strength;
    p.mid_tint = {1.0f, 1.0f, 1.0f};
    p.mid_start = 0.0f;
    p.mid_end = 1.0f;
    p.dark_feather = 0.0f;
    p.light_feather = 0.0f;
    p.contrast = {1.0f, 1.0f, 1.0f};
    p.saturation = {1.0f, 1.0f, 1.0f};
    p.color_temp = {1.0f, 1.0f, 1.0f};
    p.bleach = {};
    p.curve_shoulder = s.shoulder_strength;
    p.curve_linear = s.linear_strength;
    p.curve_linear_angle = s.linear_angle;
    p.curve_toe = s.toe_strength;
    p.curve_toe_numerator = s.toe_numerator;
    p.curve_toe_denominator = s.toe_denominator;

    out.lut = std::move(settings.lut);
    out.lut_size = settings.color_correction_size;
    out.notes.push_back(std::move(note));
    out.notes.push_back(fmt::format("exposure {:.3f}..{:.3f} at {:.2f}/s, compensation {:.2f}", exposure.min,
                                    exposure.max, exposure.rate, exposure.compensation));
    return out;
}

}  // namespace zemt::bake::source2

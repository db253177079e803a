#include "zemt-app/ui/value_forms.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "platform/float_text.hpp"
#include "zemt-diag/dump.hpp"

namespace zemt::app::ui {

namespace {

// The fixed form of a NaN or an infinity, none for a finite value.
std::optional<std::string> not_finite(double v) {
    if (std::isnan(v)) return std::string("nan");
    if (std::isinf(v)) return std::string(v < 0 ? "-inf" : "inf");
    return std::nullopt;
}

}  // namespace

std::string int_text(std::uint64_t v) { return fmt::format("{}", v); }

std::string real_text(float v) {
    if (auto s = not_finite(v)) return *s;
    return diag::shortest_float_text(v);
}

std::string real_fixed(double v, int decimals) {
    if (auto s = not_finite(v)) return *s;
    // to_chars rounds the exact binary value, a tie to the even digit, and
    // writes the sign of a negative value that rounds to zero.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "nan";
    return std::string(buf, r.ptr);
}

std::string debug_real(float v) {
    if (auto s = not_finite(v)) return *s;
    std::string out = std::signbit(v) ? "-" : "";
    if (v == 0.0f) return out + "0.0";
    const platform::ShortestDigits sd = platform::shortest_digits(v);
    const std::string_view digits(sd.digits, sd.count);
    const int e = sd.exponent, n = sd.count;
    const float mag = std::fabs(v);
    if (mag >= 1e16f || mag < 1e-4f) {
        out += digits.substr(0, 1);
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", e);
        return out;
    }
    if (e < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out += digits;
    } else if (e >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(e - n + 1), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(e + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(e + 1));
    }
    return out;
}

std::string hex_text(std::uint64_t v) { return fmt::format("0x{:x}", v); }

std::string point_text(Vec3 p) {
    return real_fixed(p.x, 0) + "," + real_fixed(p.y, 0) + "," + real_fixed(p.z, 0);
}

std::string box_text(Vec3 lo, Vec3 hi) {
    return real_fixed(lo.x, 0) + ".." + real_fixed(hi.x, 0) + " " + real_fixed(lo.y, 0) + ".." +
           real_fixed(hi.y, 0) + " " + real_fixed(lo.z, 0) + ".." + real_fixed(hi.z, 0);
}

std::string size_text(Vec3 lo, Vec3 hi) {
    // The extents in float, as the box holds them.
    return real_fixed(hi.x - lo.x, 0) + "x" + real_fixed(hi.y - lo.y, 0) + "x" + real_fixed(hi.z - lo.z, 0);
}

std::string option_text(const std::optional<std::uint32_t>& v) {
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

std::string debug_vec(Vec3 v) { return "[" + debug_real(v.x) + ", " + debug_real(v.y) + ", " + debug_real(v.z) + "]"; }

std::string door_kind_text(const DoorKind& kind) {
    if (const auto* s = std::get_if<Slide>(&kind))
        return "Slide { dir: " + debug_vec(s->dir) + ", distance: " + debug_real(s->distance) + " }";
    const auto& w = std::get<Swing>(kind);
    return "Swing { hinge: " + debug_vec(w.hinge) + ", degrees: " + debug_real(w.degrees) +
           ", axis: " + debug_vec(w.axis) + " }";
}

std::string falloff_text(const Falloff& falloff) {
    if (const auto* q = std::get_if<SourceQuadratic>(&falloff))
        return "SourceQuadratic { c: " + debug_real(q->c) + ", l: " + debug_real(q->l) + ", q: " + debug_real(q->q) +
               ", fifty: " + debug_real(q->fifty) + ", hundred: " + debug_real(q->hundred) + " }";
    if (const auto* w = std::get_if<Iw3>(&falloff)) return "Iw3 { radius: " + debug_real(w->radius) + " }";
    return "Smooth";
}

}  // namespace zemt::app::ui

#include "zemt-app/settings_toml.hpp"

#include "zemt-app/settings_text.hpp"

namespace zemt::app::toml_read {

using platform::failf;

platform::Result<toml::table> parse(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        const auto& b = e.source().begin;
        return failf("not TOML (line {}, column {}): {}", b.line, b.column, e.description());
    }
}

static std::unexpected<platform::Error> expected(std::string_view key, std::string_view what) {
    return failf("{}: expected {}", key, what);
}

platform::Status to_u32(const toml::node& n, std::string_view key, std::uint32_t& out) {
    const auto* v = n.as_integer();
    if (!v || v->get() < 0 || v->get() > 4294967295LL)
        return expected(key, "an integer from 0 to 4294967295");
    out = static_cast<std::uint32_t>(v->get());
    return {};
}

platform::Status to_i32(const toml::node& n, std::string_view key, std::int32_t& out) {
    const auto* v = n.as_integer();
    if (!v || v->get() < -2147483648LL || v->get() > 2147483647LL)
        return expected(key, "an integer from -2147483648 to 2147483647");
    out = static_cast<std::int32_t>(v->get());
    return {};
}

platform::Status to_u64(const toml::node& n, std::string_view key, std::uint64_t& out) {
    const auto* v = n.as_integer();
    if (!v || v->get() < 0) return expected(key, "an integer of at least 0");
    out = static_cast<std::uint64_t>(v->get());
    return {};
}

platform::Status to_bool(const toml::node& n, std::string_view key, bool& out) {
    const auto* v = n.as_boolean();
    if (!v) return expected(key, "true or false");
    out = v->get();
    return {};
}

platform::Status to_string(const toml::node& n, std::string_view key, std::string& out) {
    const auto* v = n.as_string();
    if (!v) return expected(key, "a string");
    out = v->get();
    return {};
}

platform::Status to_f32(const toml::node& n, std::string_view key, float& out) {
    if (const auto* f = n.as_floating_point()) {
        out = narrow_to_f32(f->get());
        return {};
    }
    if (const auto* i = n.as_integer()) {
        out = static_cast<float>(i->get());
        return {};
    }
    return expected(key, "a number");
}

platform::Status to_string_list(const toml::node& n, std::string_view key,
                                std::vector<std::string>& out) {
    const auto* a = n.as_array();
    if (!a) return expected(key, "an array of strings");
    std::vector<std::string> list;
    list.reserve(a->size());
    for (const auto& e : *a) {
        const auto* s = e.as_string();
        if (!s) return expected(key, "an array of strings");
        list.push_back(s->get());
    }
    out = std::move(list);
    return {};
}

const toml::table* as_table(const toml::node& n) { return n.as_table(); }

}  // namespace zemt::app::toml_read

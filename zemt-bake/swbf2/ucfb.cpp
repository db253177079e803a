#include "zemt-bake/swbf2/ucfb.hpp"

#include <bit>
#include <cstring>

#include "platform/utf8.hpp"

namespace zemt::bake::swbf2 {

namespace {

thread_local const UcfbDamageSink* t_damage_sink = nullptr;

Bytes up_to_nul(Bytes b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] == std::byte{0}) return b.first(i);
    return b;
}

// One "DATA" payload as an entry, or none when a value does not fit.
std::optional<ConfigEntry> data_entry(Bytes p) {
    ConfigEntry e;
    e.hash = u32_at(p, 0);
    const std::uint64_t n = std::to_integer<std::uint8_t>(p[4]);
    const std::uint64_t size = p.size();
    e.values.reserve(n);
    bool four = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (9 + 4 * i > size) return std::nullopt;
        e.values.push_back(u32_at(p, 5 + 4 * i));
        four = four || e.values.back() == 4;
    }
    if (size >= 9 + 4 * n) {
        const std::uint64_t t = u32_at(p, 5 + 4 * n);
        if (t != 0 && 9 + 4 * n + t <= size) e.text = cstr_text(p.subspan(9 + 4 * n, t));
    }
    // A value of exactly the word 4 leaves the entry without values.
    if (four) e.values.clear();
    return e;
}

void read_config(Bytes payload, int depth, std::vector<ConfigEntry>& out) {
    for (const UcfbChunk& c : ucfb_children(payload)) {
        if (c.id == fourcc("DATA") && c.data.size() >= 5) {
            if (auto e = data_entry(c.data)) out.push_back(std::move(*e));
        } else if (c.id == fourcc("SCOP") && depth < kConfigMaxDepth) {
            std::vector<ConfigEntry> nested;
            read_config(c.data, depth + 1, nested);
            std::vector<ConfigEntry>& to = out.empty() ? out : out.back().children;
            to.insert(to.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
        }
    }
}

}  // namespace

UcfbDamageScope::UcfbDamageScope(UcfbDamageSink sink) : sink_(std::move(sink)), previous_(t_damage_sink) {
    t_damage_sink = &sink_;
}

UcfbDamageScope::~UcfbDamageScope() { t_damage_sink = previous_; }

void UcfbChildren::iterator::advance() {
    const std::uint64_t length = payload_.size();
    const std::uint64_t h = next_;
    if (h > length || length - h < 8) {
        done_ = true;
        return;
    }
    const std::uint64_t size = u32_at(payload_, h + 4);
    if (size > length - h - 8) {
        done_ = true;
        next_ = length + 1;
        if (t_damage_sink != nullptr && *t_damage_sink) (*t_damage_sink)(UcfbDamage{payload_, h, u32_at(payload_, h), size});
        return;
    }
    chunk_ = UcfbChunk{payload_.subspan(h + 8, size), h + 8, u32_at(payload_, h)};
    next_ = (h + 8 + size + 3) & ~std::uint64_t{3};
    done_ = false;
}

std::optional<UcfbChunk> first_child(Bytes payload, std::uint32_t id) {
    for (const UcfbChunk& c : ucfb_children(payload))
        if (c.id == id) return c;
    return std::nullopt;
}

std::string cstr_text(Bytes bytes) { return platform::utf8_lossy(up_to_nul(bytes)); }

std::string lowercase_cstr(Bytes bytes) {
    std::string s = cstr_text(bytes);
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch | 0x20);
    return s;
}

std::optional<std::string> child_text_lower(Bytes payload, std::uint32_t id) {
    const auto c = first_child(payload, id);
    if (!c) return std::nullopt;
    return lowercase_cstr(c->data);
}

std::optional<std::string> chunk_name(Bytes payload) { return child_text_lower(payload, fourcc("NAME")); }

std::uint32_t swbf2_name_hash(std::string_view text) {
    std::uint32_t h = 0x811C9DC5u;
    for (const char ch : text) {
        std::uint8_t b = std::uint8_t(ch);
        if (b >= 0x41 && b <= 0x5A) b |= 0x20;
        else if (b == 0x5C) b = 0x2F;
        else if (b == 0x5F) b = 0x7F;
        h = (h ^ b) * 0x01000193u;
    }
    return h;
}

std::vector<ConfigEntry> read_ucfb_config(const UcfbChunk& chunk) {
    std::vector<ConfigEntry> out;
    read_config(chunk.data, 0, out);
    return out;
}

ConfigEntry read_config_root(const UcfbChunk& chunk) {
    ConfigEntry root;
    if (const auto name = first_child(chunk.data, fourcc("NAME"))) root.text = cstr_text(name->data);
    root.children = read_ucfb_config(chunk);
    return root;
}

float config_float(std::uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace zemt::bake::swbf2

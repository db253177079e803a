#include "zemt-bake/q3/shader_table.hpp"

#include <algorithm>
#include <optional>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"

namespace zemt::bake::q3 {

ShaderScripts read_shader_scripts(const Pk3Vfs& vfs) {
    ShaderScripts out;
    out.keys = pk3_vfs_list(
        vfs, [](std::string_view key) { return key.starts_with("scripts/") && key.ends_with(".shader"); });
    using Tokens = std::unique_ptr<ShaderTokens>;
    out.peaks.assign(out.keys.size(), 0);
    const auto read_one = [&](std::size_t i) -> platform::Result<Tokens> {
        const std::string& key = out.keys[i];
        std::optional<platform::Error> why;
        platform::MemoryReservation share;
        out.peaks[i] = pk3_vfs_read_hold(vfs, key);
        auto bytes = pk3_vfs_read(vfs, key, &why, &share);
        if (!bytes) {
            if (why && platform::is_memory_refusal(*why)) return std::unexpected(std::move(*why));
            return Tokens{};
        }
        // Beside the bytes: their text, the comment pieces kept (reserved to
        // the text's size) and the token list's first room.
        const std::uint64_t n = bytes->size();
        const std::uint64_t first_room = (n / 6 + 1) * sizeof(std::string_view);
        ZEMT_TRY_VOID(share.grow("shader scripts", key, platform::sat_add(2 * n, first_room)));
        Tokens tokens = tokenize_shader_script(utf8_lossy(*bytes));
        bytes.reset();
        // The text as it came out (invalid bytes take three each) and a
        // token list grown past its first room are counted as they are.
        const std::uint64_t held = platform::sat_add(
            platform::sat_add(tokens->text.capacity(), tokens->kept.capacity()),
            platform::sat_mul(tokens->tokens.capacity(), sizeof(std::string_view)));
        const std::uint64_t counted = share.bytes() > n ? share.bytes() - n : 0;
        if (held > counted) ZEMT_TRY_VOID(share.grow("shader scripts", key, held - counted));
        out.peaks[i] = std::max(out.peaks[i], share.bytes());
        share.shrink_to(std::max(held, counted));
        tokens->held = std::move(share);
        return tokens;
    };
    auto scripts = platform::pool::try_map<Tokens>(out.keys.size(), read_one);
    if (scripts && platform::pool::threads() > 1) {
        out.scripts = std::move(*scripts);
        if (scripts_fit_in_order(out)) return out;
        // Read beside each other they passed where one after another they
        // would not (each read's most beside all the shares before it):
        // read again in order below, for the refusal one thread meets.
        out.scripts.clear();
        scripts = std::unexpected(platform::Error("read again in order"));
    }
    if (!scripts && platform::pool::threads() > 1) {
        // Which script the plan refuses, and at which step, depends on what
        // the scripts read beside it hold at that moment. The refusal the
        // bake reports is the one of the scripts read in order, one at a
        // time, as on one thread: every share of the parallel pass is given
        // back, and the scripts are read again in order up to the one
        // refused.
        std::vector<Tokens> in_order;
        in_order.reserve(out.keys.size());
        for (std::size_t i = 0; i < out.keys.size(); ++i) {
            auto one = read_one(i);
            if (!one) {
                scripts = std::unexpected(std::move(one).error());
                break;
            }
            in_order.push_back(std::move(*one));
        }
        if (in_order.size() == out.keys.size()) scripts = std::move(in_order);
    }
    if (!scripts) {
        out.refused = std::move(scripts).error();
        return out;
    }
    out.scripts = std::move(*scripts);
    return out;
}

bool scripts_fit_in_order(const ShaderScripts& scripts) {
    const std::uint64_t plan = platform::memory_plan();
    if (plan == 0) return true;
    std::uint64_t mine = 0;
    for (const auto& t : scripts.scripts)
        if (t) mine = platform::sat_add(mine, t->held.bytes());
    const std::uint64_t now = platform::memory_reserved();
    std::uint64_t held = now > mine ? now - mine : 0;
    for (std::size_t i = 0; i < scripts.keys.size(); ++i) {
        if (i < scripts.peaks.size() && platform::sat_add(held, scripts.peaks[i]) > plan) return false;
        if (i < scripts.scripts.size() && scripts.scripts[i])
            held = platform::sat_add(held, scripts.scripts[i]->held.bytes());
    }
    return true;
}

namespace {

ShaderTable load_table(const ShaderScripts& scripts, const std::unordered_set<std::string>* wanted) {
    ShaderTable table;
    const auto& keys = scripts.keys;
    // Each script parsed on the pool on its own; the table is then filled
    // from them in key order, so a later definition still wins.
    struct Script {
        std::vector<Q3Shader> shaders;
        std::vector<std::string> others;  // names walked past
    };
    ShaderWanted want;
    if (wanted) want = [wanted](const std::string& name) { return wanted->contains(name); };
    auto parsed = platform::pool::map<std::optional<Script>>(keys.size(), [&](std::size_t i) {
        if (!scripts.scripts[i]) return std::optional<Script>{};
        Script s;
        s.shaders = parse_shader_tokens_for(*scripts.scripts[i], want, s.others);
        return std::optional(std::move(s));
    });
    std::unordered_set<std::string> others;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!parsed[i]) continue;
        const std::string& key = keys[i];
        for (auto& shader : parsed[i]->shaders) {
            shader.script = key;
            std::string name = shader.name;
            table.shaders.insert_or_assign(std::move(name), std::move(shader));
        }
        for (auto& name : parsed[i]->others) others.insert(std::move(name));
        parsed[i].reset();
        table.scripts.push_back(key);
    }
    // A name is either wanted or not, so the two sets are apart.
    table.defined = table.shaders.size() + others.size();
    return table;
}

}  // namespace

ShaderTable load_shader_table(const Pk3Vfs& vfs) { return load_table(read_shader_scripts(vfs), nullptr); }

ShaderTable load_shader_table(const Pk3Vfs& vfs, const std::unordered_set<std::string>& wanted) {
    return load_table(read_shader_scripts(vfs), &wanted);
}

ShaderTable load_shader_table(const ShaderScripts& scripts, const std::unordered_set<std::string>& wanted) {
    return load_table(scripts, &wanted);
}

const Q3Shader* find_shader(const ShaderTable& table, std::string_view name) {
    const auto it = table.shaders.find(ascii_lower(name));
    return it == table.shaders.end() ? nullptr : &it->second;
}

}  // namespace zemt::bake::q3

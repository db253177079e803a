#include "zemt/symbols/sidecar.hpp"

#include <cstring>
#include <new>

#include <fmt/format.h>
#include <zstd.h>

#include "platform/file.hpp"
#include "platform/log.hpp"

namespace zemt::symbols {

namespace {

constexpr char kQeltMagic[8] = {'Q', 'E', 'L', 'T', 0, 0, 0, 0};
constexpr char kLevelMagic[8] = {'Z', 'E', 'M', 'T', 0, 0, 0, 0};
constexpr std::size_t kLevelHeaderBytes = 64;

std::uint32_t le32(const std::byte* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}
std::uint64_t le64(const std::byte* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
    return v;
}
void put32(std::byte* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>(v >> (8 * i));
}
void put64(std::byte* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::byte>(v >> (8 * i));
}

// The same system error under another context line ("read {}" where the
// platform said "open {}").
platform::Error recontext(const platform::Error& e, std::string line) {
    platform::Error out(e.message());
    out.context(std::move(line));
    return out;
}

struct QeltHeader {
    std::uint64_t identity = 0;
    std::uint32_t raw = 0;
    std::uint64_t packed = 0;
};

// Tests 1 to 5 of a file of `file_len` bytes whose first bytes are `head`
// (all 24 of them when the file has that many).
platform::Result<QeltHeader> check_header(std::span<const std::byte> head, std::uint64_t file_len) {
    if (file_len < kQeltHeaderBytes) return platform::failf("not a .qelt: {} bytes", file_len);
    if (std::memcmp(head.data(), kQeltMagic, 8) != 0) return platform::fail("not a .qelt: bad magic");
    std::uint32_t version = le32(head.data() + 8);
    if (version != kQeltVersion)
        return platform::failf("`.qelt` version {}, this build reads {}", version, kQeltVersion);
    QeltHeader h;
    h.identity = le64(head.data() + 12);
    h.raw = le32(head.data() + 20);
    h.packed = file_len - kQeltHeaderBytes;
    if (h.packed > kMaxPackedBytes) return platform::failf("`.qelt` is {} B packed, over {}", h.packed, kMaxPackedBytes);
    if (h.raw > kMaxSymbolsBytes || h.raw > h.packed * kRawPerPacked + kRawSlack)
        return platform::failf("`.qelt` claims {} B raw for {} B packed", h.raw, h.packed);
    return h;
}

// Steps 6 to 8: decompress the body into the raw size and decode.
platform::Result<Symbols> decode_body(const QeltHeader& h, std::span<const std::byte> body) {
    std::vector<std::byte> raw;
    try {
        raw.assign(h.raw, std::byte{0});
    } catch (const std::bad_alloc&) {
        return platform::failf("`.qelt` claims {} B raw for {} B packed", h.raw, h.packed);
    }
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx) return platform::fail("zstd: cannot create a decompression context");
    std::size_t n = ZSTD_decompressDCtx(ctx, raw.data(), raw.size(), body.data(), body.size());
    ZSTD_freeDCtx(ctx);
    if (ZSTD_isError(n)) return platform::failf("zstd: {}", ZSTD_getErrorName(n));
    ZEMT_TRY(Symbols s, decode_symbols(std::span<const std::byte>(raw.data(), n)));
    s.identity = h.identity;
    return s;
}

fs::path with_extension(const fs::path& p, std::string_view ext) {
    std::string name = p.filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        name += '.';
        name += ext;
    } else {
        name.resize(dot + 1);
        name += ext;
    }
    return p.parent_path() / name;
}

}  // namespace

std::string fmt_symbols_status(const SymbolsStatus& status) {
    struct V {
        std::string operator()(const Matches&) const { return "matches"; }
        std::string operator()(const Missing&) const { return "missing"; }
        std::string operator()(const Stale& s) const {
            return fmt::format("stale: sidecar is for {:016x}, the level is {:016x}", s.sidecar, s.level);
        }
        std::string operator()(const Version& v) const {
            return fmt::format("version {}, this build reads {}", v.found, v.supported);
        }
        std::string operator()(const Unreadable& u) const { return "unreadable: " + u.message; }
    };
    return std::visit(V{}, status);
}

fs::path symbols_sidecar_path(const fs::path& level) { return with_extension(level, "qelt"); }

platform::Result<std::uint64_t> read_level_identity(const fs::path& level) {
    ZEMT_TRY(platform::File f, platform::File::open(level, platform::Access::Read));
    std::byte head[kLevelHeaderBytes];
    ZEMT_TRY_VOID(f.read_exact_at(0, head));
    if (std::memcmp(head, kLevelMagic, 8) != 0) {
        platform::Error e("not a .zemt: bad magic");
        return platform::fail(std::move(e).context(level.string()));
    }
    std::uint32_t version = le32(head + 8);
    if (version != 0) {
        platform::Error e = platform::Error::format("`.zemt` version {}, this build reads {}: re-bake the map", version, 0);
        return platform::fail(std::move(e).context(level.string()));
    }
    return le64(head + 16);
}

platform::Result<Symbols> parse_symbols_file(std::span<const std::byte> file) {
    ZEMT_TRY(QeltHeader h, check_header(file, file.size()));
    return decode_body(h, file.subspan(kQeltHeaderBytes));
}

platform::Result<Symbols> read_symbols_file(const fs::path& sidecar) {
    const std::string read_line = "read " + sidecar.string();
    auto opened = platform::File::open(sidecar, platform::Access::Read);
    if (!opened) return platform::fail(recontext(opened.error(), read_line));
    platform::File f = std::move(*opened);
    auto size = f.size();
    if (!size) return platform::fail(recontext(size.error(), read_line));
    const std::uint64_t len = *size;

    // The header and the length are judged before the body is read, so a huge
    // file is refused without being read.
    std::byte head[kQeltHeaderBytes] = {};
    const std::size_t head_len = static_cast<std::size_t>(std::min<std::uint64_t>(len, kQeltHeaderBytes));
    if (auto r = f.read_exact_at(0, std::span<std::byte>(head, head_len)); !r)
        return platform::fail(recontext(r.error(), read_line));
    auto h = check_header(std::span<const std::byte>(head, head_len), len);
    if (!h) return platform::fail(std::move(h.error()).context(sidecar.string()));

    std::vector<std::byte> body(static_cast<std::size_t>(h->packed));
    if (auto r = f.read_exact_at(kQeltHeaderBytes, body); !r) return platform::fail(recontext(r.error(), read_line));
    f.close();
    return with_context(decode_body(*h, body), sidecar.string());
}

SymbolsStatus sidecar_header_status(const fs::path& level, std::uint64_t identity) {
    const fs::path path = symbols_sidecar_path(level);
    auto opened = platform::File::open(path, platform::Access::Read);
    if (!opened) {
        auto st = platform::stat_if_exists(path);
        if (st && !st->has_value()) return Missing{};
        return Unreadable{opened.error().to_string()};
    }
    std::byte head[kQeltHeaderBytes];
    if (auto r = opened->read_exact_at(0, head); !r) return Unreadable{r.error().to_string()};
    opened->close();
    if (std::memcmp(head, kQeltMagic, 8) != 0) return Unreadable{"not a .qelt: bad magic"};
    std::uint32_t version = le32(head + 8);
    if (version != kQeltVersion) return Version{version, kQeltVersion};
    std::uint64_t stored = le64(head + 12);
    if (stored == identity) return Matches{};
    return Stale{stored, identity};
}

SymbolsSidecar load_symbols_sidecar(const fs::path& level, std::uint64_t identity) {
    SymbolsSidecar out{symbols_sidecar_path(level), std::nullopt, Missing{}};
    out.status = sidecar_header_status(level, identity);
    if (!std::holds_alternative<Matches>(out.status)) return out;
    auto parsed = read_symbols_file(out.path);
    if (!parsed) {
        out.status = Unreadable{parsed.error().to_string()};
        return out;
    }
    if (parsed->identity != identity) {
        out.status = Stale{parsed->identity, identity};
        return out;
    }
    out.symbols = std::move(*parsed);
    return out;
}

SymbolsSidecar symbols_status(const fs::path& level) {
    auto id = read_level_identity(level);
    if (!id) return SymbolsSidecar{symbols_sidecar_path(level), std::nullopt, Unreadable{id.error().to_string()}};
    return load_symbols_sidecar(level, *id);
}

platform::Result<std::vector<std::byte>> serialize_symbols(const Symbols& s) {
    ZEMT_TRY_VOID(with_context(validate_symbols(s), "serialize symbols"));
    ZEMT_TRY(std::vector<std::byte> fb, with_context(encode_symbols(s), "serialize symbols"));
    if (fb.size() > kMaxSymbolsBytes) return platform::failf("symbols are {} B, over {}", fb.size(), kMaxSymbolsBytes);

    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    if (!ctx) return platform::fail("zstd: cannot create a compression context");
    std::vector<std::byte> out(kQeltHeaderBytes + ZSTD_compressBound(fb.size()));
    std::size_t n = ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, 3);
    if (!ZSTD_isError(n))
        n = ZSTD_compress2(ctx, out.data() + kQeltHeaderBytes, out.size() - kQeltHeaderBytes, fb.data(), fb.size());
    ZSTD_freeCCtx(ctx);
    if (ZSTD_isError(n)) return platform::failf("zstd: {}", ZSTD_getErrorName(n));
    out.resize(kQeltHeaderBytes + n);
    std::memcpy(out.data(), kQeltMagic, 8);
    put32(out.data() + 8, kQeltVersion);
    put64(out.data() + 12, s.identity);
    put32(out.data() + 20, static_cast<std::uint32_t>(fb.size()));
    return out;
}

platform::Result<fs::path> write_symbols_file(const fs::path& level, Symbols& s) {
    ZEMT_TRY(std::uint64_t identity, read_level_identity(level));
    s.identity = identity;
    const fs::path path = symbols_sidecar_path(level);
    if (!path.parent_path().empty()) ZEMT_TRY_VOID(platform::create_dirs(path.parent_path()));
    ZEMT_TRY(std::vector<std::byte> bytes, serialize_symbols(s));

    const fs::path tmp = with_extension(path, "qelt.tmp");
    auto opened = platform::File::open(tmp, platform::Access::Truncate);
    if (!opened) return platform::fail(recontext(opened.error(), "create " + tmp.string()));
    ZEMT_TRY_VOID(opened->write_all_at(0, bytes));
    // Flushed before the rename so that a crash never leaves a sidecar that
    // names the level but holds no symbols.
    ZEMT_TRY_VOID(opened->sync());
    opened->close();
    if (auto r = platform::rename_replace(tmp, path); !r)
        return platform::fail(recontext(r.error(), "rename to " + path.string()));
    return path;
}

platform::Result<std::optional<fs::path>> copy_symbols_sidecar(const fs::path& from, const fs::path& to) {
    const fs::path source = symbols_sidecar_path(from);
    auto st = platform::stat(source);
    if (!st || !st->is_regular) return std::optional<fs::path>{};
    // A source level that is gone (moved away, or deleted after it was
    // written elsewhere) leaves nothing to judge the sidecar against: it is
    // copied as it stands.
    if (auto level = platform::stat_if_exists(from); level && !level->has_value()) {
        ZEMT_TRY(Symbols symbols, read_symbols_file(source));
        ZEMT_TRY(fs::path written, write_symbols_file(to, symbols));
        return std::optional<fs::path>(written);
    }
    // Otherwise only a sidecar that matches its own level is copied: a stale
    // one holds the symbols of another state of the level, and stamping it
    // with the destination's identity would make wrong symbols look current.
    SymbolsSidecar side = symbols_status(from);
    if (auto* stale = std::get_if<Stale>(&side.status)) {
        platform::log::warn("zemt::symbols", "{} is not copied: {}", source.string(), fmt_symbols_status(*stale));
        return std::optional<fs::path>{};
    }
    if (std::holds_alternative<Missing>(side.status)) return std::optional<fs::path>{};
    if (auto* v = std::get_if<Version>(&side.status)) {
        platform::Error e = platform::Error::format("`.qelt` version {}, this build reads {}", v->found, v->supported);
        return platform::fail(std::move(e).context(source.string()));
    }
    if (auto* u = std::get_if<Unreadable>(&side.status)) return platform::fail(u->message);
    ZEMT_TRY(fs::path written, write_symbols_file(to, *side.symbols));
    return std::optional<fs::path>(written);
}

}  // namespace zemt::symbols

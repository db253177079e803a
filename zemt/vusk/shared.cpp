#include "zemt/vusk/shared.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "platform/file.hpp"
#include "platform/publish.hpp"
#include "platform/utf8.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::vusk {

using platform::Error;
using platform::failf;
using platform::Result;
using platform::Status;

std::string part_file_name(std::uint32_t number) { return fmt::format("shared.{:03}.vusk", number); }

std::optional<std::uint32_t> parse_part_number(std::string_view name) {
    constexpr std::string_view prefix = "shared.";
    constexpr std::string_view suffix = ".vusk";
    if (name.size() < 15 || !name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() < 3) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    if (v == 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> Manifest::next_part_number() const {
    std::uint32_t top = 0;
    for (const Part& p : parts)
        if (auto n = parse_part_number(p.name)) top = std::max(top, *n);
    if (top == UINT32_MAX) return std::nullopt;
    return top + 1;
}

Part make_manifest_part(std::string name, std::uint64_t bytes, std::uint32_t blobs, std::uint64_t content_id) {
    return Part{std::move(name), bytes, blobs, fmt::format("{:016x}", content_id)};
}

// ---- writing ----

namespace {

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string format_manifest(const Manifest& m) {
    std::string out = "{\n";
    out += fmt::format("  \"version\": {},\n", m.version);
    if (m.parts.empty()) {
        out += "  \"parts\": []\n}\n";
        return out;
    }
    out += "  \"parts\": [\n";
    for (std::size_t i = 0; i < m.parts.size(); ++i) {
        const Part& p = m.parts[i];
        out += "    {\n      \"name\": ";
        append_json_string(out, p.name);
        out += fmt::format(",\n      \"bytes\": {},\n      \"blobs\": {},\n      \"content\": ", p.bytes, p.blobs);
        append_json_string(out, p.content);
        out += i + 1 < m.parts.size() ? "\n    },\n" : "\n    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

// ---- reading ----

namespace {

struct JsonValue;
struct JsonMember;  // a named struct, not a std::pair: the pair of an incomplete type does not build with clang
using JsonMembers = std::vector<JsonMember>;

struct JsonNumber {
    std::string text;
    bool integer = false;  // no fraction, no exponent
    bool negative = false;
};

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    JsonNumber number;
    std::string string;
    std::vector<JsonValue> array;
    JsonMembers object;
    std::size_t line = 1, column = 1;  // where the value starts
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

constexpr int kMaxDepth = 128;

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    Result<JsonValue> read_document() {
        ZEMT_TRY(JsonValue v, value(0));
        skip_ws();
        if (pos_ != text_.size()) return error("trailing characters");
        return v;
    }

private:
    std::unexpected<Error> error(std::string_view what) const {
        auto [line, col] = where(pos_);
        return failf("{} at line {} column {}", what, line, col);
    }
    std::pair<std::size_t, std::size_t> where(std::size_t at) const {
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        return {line, col};
    }
    void skip_ws() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    Result<JsonValue> value(int depth) {
        skip_ws();
        if (pos_ >= text_.size()) return error("EOF while parsing a value");
        JsonValue v;
        std::tie(v.line, v.column) = where(pos_);
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
            if (depth >= kMaxDepth) return error("recursion limit exceeded");
            ++pos_;
            if (c == '{') {
                v.kind = JsonValue::Kind::Object;
                skip_ws();
                if (pos_ < text_.size() && text_[pos_] == '}') {
                    ++pos_;
                    return v;
                }
                for (;;) {
                    skip_ws();
                    if (pos_ >= text_.size()) return error("EOF while parsing an object");
                    if (text_[pos_] != '"') return error("key must be a string");
                    ZEMT_TRY(std::string key, string());
                    skip_ws();
                    if (pos_ >= text_.size()) return error("EOF while parsing an object");
                    if (text_[pos_] != ':') return error("expected `:`");
                    ++pos_;
                    ZEMT_TRY(JsonValue member, value(depth + 1));
                    v.object.push_back(JsonMember{std::move(key), std::move(member)});
                    skip_ws();
                    if (pos_ >= text_.size()) return error("EOF while parsing an object");
                    if (text_[pos_] == ',') {
                        ++pos_;
                        continue;
                    }
                    if (text_[pos_] == '}') {
                        ++pos_;
                        return v;
                    }
                    return error("expected `,` or `}`");
                }
            }
            v.kind = JsonValue::Kind::Array;
            skip_ws();
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                ZEMT_TRY(JsonValue element, value(depth + 1));
                v.array.push_back(std::move(element));
                skip_ws();
                if (pos_ >= text_.size()) return error("EOF while parsing a list");
                if (text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (text_[pos_] == ']') {
                    ++pos_;
                    return v;
                }
                return error("expected `,` or `]`");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            ZEMT_TRY(v.string, string());
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            ZEMT_TRY(v.number, number());
            return v;
        }
        if (literal("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return v;
        }
        if (literal("false")) {
            v.kind = JsonValue::Kind::Bool;
            return v;
        }
        if (literal("null")) return v;
        return error("expected value");
    }

    Result<JsonNumber> number() {
        JsonNumber n;
        const std::size_t start = pos_;
        auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
        if (text_[pos_] == '-') {
            n.negative = true;
            ++pos_;
        }
        if (!digit()) return error("invalid number");
        if (text_[pos_] == '0') {
            ++pos_;
            if (digit()) return error("invalid number");
        } else {
            while (digit()) ++pos_;
        }
        n.integer = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            n.integer = false;
            ++pos_;
            if (!digit()) return error("invalid number");
            while (digit()) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            n.integer = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digit()) return error("invalid number");
            while (digit()) ++pos_;
        }
        n.text = std::string(text_.substr(start, pos_ - start));
        return n;
    }

    Result<unsigned> hex4() {
        if (pos_ + 4 > text_.size()) return error("EOF while parsing a string");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return error("invalid escape");
        }
        return v;
    }

    static void put_utf8(std::string& out, unsigned cp) { platform::append_utf8(out, cp); }

    // At an opening quote; the text is valid UTF-8 already.
    Result<std::string> string() {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    ZEMT_TRY(unsigned cp, hex4());
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!literal("\\u")) return error("lone leading surrogate in hex escape");
                        ZEMT_TRY(unsigned lo, hex4());
                        if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: return error("invalid escape");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::unexpected<Error> at(const JsonValue& v, std::string what) {
    return failf("{} at line {} column {}", what, v.line, v.column);
}

std::string describe(const JsonValue& v) {
    switch (v.kind) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
        case JsonValue::Kind::Number:
            return fmt::format("{} `{}`", v.number.integer ? "integer" : "floating point", v.number.text);
        case JsonValue::Kind::String: {
            std::string s;
            append_json_string(s, v.string);
            return "string " + s;
        }
        case JsonValue::Kind::Array: return "sequence";
        case JsonValue::Kind::Object: return "map";
    }
    return "value";
}

Result<std::uint64_t> as_unsigned(const JsonValue& v, std::uint64_t max, const char* type) {
    if (v.kind != JsonValue::Kind::Number || !v.number.integer)
        return at(v, fmt::format("invalid type: {}, expected {}", describe(v), type));
    std::uint64_t out = 0;
    const std::string& t = v.number.text;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (v.number.negative || ec != std::errc() || ptr != t.data() + t.size() || out > max)
        return at(v, fmt::format("invalid value: integer `{}`, expected {}", t, type));
    return out;
}

Result<std::string> as_string(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::String) return at(v, fmt::format("invalid type: {}, expected a string", describe(v)));
    return v.string;
}

// Reads a record given as an object (keys in any order, unknown keys ignored)
// or as an array of its fields in order. `set(i, value)` stores field i.
template <typename Set>
platform::Status read_record(const JsonValue& v, const char* record, std::span<const char* const> fields, Set&& set) {
    const std::size_t n = fields.size();
    if (v.kind == JsonValue::Kind::Array) {
        if (v.array.size() != n)
            return at(v, fmt::format("invalid length {}, expected {} with {} elements", v.array.size(), record, n));
        for (std::size_t i = 0; i < n; ++i) ZEMT_TRY_VOID(set(i, v.array[i]));
        return {};
    }
    if (v.kind != JsonValue::Kind::Object)
        return at(v, fmt::format("invalid type: {}, expected {}", describe(v), record));
    std::vector<bool> seen(n, false);
    for (const auto& [key, member] : v.object) {
        for (std::size_t i = 0; i < n; ++i) {
            if (key != fields[i]) continue;
            if (seen[i]) return at(member, fmt::format("duplicate field `{}`", fields[i]));
            seen[i] = true;
            ZEMT_TRY_VOID(set(i, member));
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!seen[i]) return at(v, fmt::format("missing field `{}`", fields[i]));
    return {};
}

Result<Part> read_part(const JsonValue& v) {
    static constexpr const char* fields[] = {"name", "bytes", "blobs", "content"};
    Part p;
    ZEMT_TRY_VOID(read_record(v, "struct Part", fields, [&](std::size_t i, const JsonValue& f) -> Status {
        switch (i) {
            case 0: {
                ZEMT_TRY(p.name, as_string(f));
                break;
            }
            case 1: {
                ZEMT_TRY(p.bytes, as_unsigned(f, UINT64_MAX, "u64"));
                break;
            }
            case 2: {
                ZEMT_TRY(std::uint64_t b, as_unsigned(f, UINT32_MAX, "u32"));
                p.blobs = static_cast<std::uint32_t>(b);
                break;
            }
            default: {
                ZEMT_TRY(p.content, as_string(f));
                break;
            }
        }
        return {};
    }));
    return p;
}

Result<Manifest> read_manifest_value(const JsonValue& v) {
    static constexpr const char* fields[] = {"version", "parts"};
    Manifest m;
    ZEMT_TRY_VOID(read_record(v, "struct Manifest", fields, [&](std::size_t i, const JsonValue& f) -> Status {
        if (i == 0) {
            ZEMT_TRY(std::uint64_t ver, as_unsigned(f, UINT32_MAX, "u32"));
            m.version = static_cast<std::uint32_t>(ver);
            return {};
        }
        if (f.kind != JsonValue::Kind::Array)
            return at(f, fmt::format("invalid type: {}, expected a sequence", describe(f)));
        m.parts.clear();
        m.parts.reserve(f.array.size());
        for (const JsonValue& e : f.array) {
            ZEMT_TRY(Part p, read_part(e));
            m.parts.push_back(std::move(p));
        }
        return {};
    }));
    return m;
}

// One optional "+", then hexadecimal digits in either case, the value below 2^64.
bool reads_as_hex_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (v > (UINT64_MAX >> 4)) return false;
        v = (v << 4) | d;
    }
    return true;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    JsonReader reader(text);
    auto doc = reader.read_document();
    Result<Manifest> m = doc ? read_manifest_value(*doc) : Result<Manifest>(std::unexpected(std::move(doc).error()));
    if (!m) return std::unexpected(std::move(m).error().context("shared.json is not a manifest"));
    if (m->version != kManifestVersion)
        return failf("shared.json is version {}, and this reads up to {}", m->version, kManifestVersion);
    for (const Part& p : m->parts) {
        if (!parse_part_number(p.name))
            return failf("shared.json names a part {}, which is not shared.NNN.vusk", p.name);
        if (!reads_as_hex_u64(p.content))
            return failf("part {} has a content id {} that is not 16 hex digits", p.name, p.content);
    }
    return m;
}

Result<std::optional<Manifest>> read_manifest(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kManifestName;
    auto st = platform::stat_if_exists(path);
    if (!st || !*st || !(*st)->is_regular) return std::optional<Manifest>{};
    auto bytes = platform::read_file(path, kMaxManifestBytes);
    if (!bytes) return std::unexpected(std::move(bytes).error().context(path.string()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text))
        return std::unexpected(Error("stream did not contain valid UTF-8").context(path.string()));
    auto m = parse_manifest(text);
    if (!m) return std::unexpected(std::move(m).error().context(path.string()));
    return std::optional<Manifest>(std::move(*m));
}

namespace {

// Where a manifest is written: the path itself, or, when it is a symbolic
// link, the file the link (and any link it names) comes to, so the new
// manifest replaces the linked file and the link stays a link. A link that
// names nothing is followed to the path it names, which the write creates.
Result<std::filesystem::path> manifest_target(const std::filesystem::path& path) {
    constexpr int kMaxLinks = 40;  // as the system's own lookup gives up
    std::filesystem::path at = path;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        const auto st = std::filesystem::symlink_status(at, ec);
        if (ec || !std::filesystem::is_symlink(st)) return at;
        if (hops == kMaxLinks) return failf("too many levels of symbolic links at {}", at.string());
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return std::unexpected(Error(ec.message()).context("read link " + at.string()));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

}  // namespace

Status write_manifest(const Manifest& manifest, const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kManifestName;
    const std::string text = format_manifest(manifest);
    auto write = [&]() -> Status {
        ZEMT_TRY(const std::filesystem::path target, manifest_target(path));
        // The new file takes the permission bits of the one it replaces.
        std::optional<mode_t> mode;
        if (struct stat st {}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
        return platform::publish_file(target, [&](const std::filesystem::path& tmp) -> Status {
            ZEMT_TRY(platform::File f, platform::File::open(tmp, platform::Access::Truncate));
            ZEMT_TRY_VOID(f.write_all_at(
                0, std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size())));
            if (mode && ::fchmod(f.fd(), *mode) != 0)
                return std::unexpected(Error(std::strerror(errno)).context("chmod " + tmp.string()));
            return {};
        });
    };
    if (auto st = write(); !st) return std::unexpected(std::move(st).error().context(path.string()));
    return {};
}

}  // namespace zemt::vusk

// Shared part names and the "shared.json" manifest: exact written text,
// strict reading, and writes that never leave a half-written manifest.

#include <algorithm>
#include <functional>
#include <vector>

#include "zemt/tests/stores_util.hpp"
#include "zemt/vusk/shared.hpp"

using namespace stores_test;

namespace {

std::string read_text(const std::filesystem::path& p) {
    Bytes b = read_bytes(p);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

void write_text(const std::filesystem::path& p, std::string_view s) { write_bytes(p, platform::testutil::as_bytes(s)); }

}  // namespace

TEST(SharedParts, FileNamesAndNumbers) {
    EXPECT_EQ(part_file_name(1), "shared.001.vusk");
    EXPECT_EQ(part_file_name(12), "shared.012.vusk");
    EXPECT_EQ(part_file_name(1234), "shared.1234.vusk");
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"shared.001.vusk", 1},        {"shared.1234.vusk", 1234},     {"shared.0007.vusk", 7},
        {"shared.4294967295.vusk", 4294967295u},
        {"shared.01.vusk", {}},        {"shared.000.vusk", {}},        {"shared.4294967296.vusk", {}},
        {"Shared.001.vusk", {}},       {"shared.+01.vusk", {}},        {"shared.001.vusk.tmp", {}},
        {"shared.001.VUSK", {}},       {"shared.0a1.vusk", {}},        {"", {}},
        {"shared.00000000000000000000001.vusk", 1},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(parse_part_number(name), number) << name;

    Manifest m;
    EXPECT_EQ(m.next_part_number(), 1u);
    m.parts.push_back(make_manifest_part("shared.001.vusk", 10, 1, 1));
    m.parts.push_back(make_manifest_part("shared.007.vusk", 10, 1, 1));
    m.parts.push_back(make_manifest_part("other.vusk", 10, 1, 1));
    EXPECT_EQ(m.next_part_number(), 8u);
    m.parts.push_back(make_manifest_part("shared.4294967295.vusk", 10, 1, 1));
    EXPECT_EQ(m.next_part_number(), std::nullopt);

    EXPECT_EQ(make_manifest_part("shared.002.vusk", 5, 2, 0xabc).content, "0000000000000abc");
}

TEST(SharedManifest, WrittenTextIsExact) {
    Manifest m;
    EXPECT_EQ(format_manifest(m), "{\n  \"version\": 1,\n  \"parts\": []\n}\n");
    m.parts.push_back(make_manifest_part("shared.001.vusk", 123456789012, 42, 0x0123456789abcdef));
    const std::string one =
        "{\n"
        "  \"version\": 1,\n"
        "  \"parts\": [\n"
        "    {\n"
        "      \"name\": \"shared.001.vusk\",\n"
        "      \"bytes\": 123456789012,\n"
        "      \"blobs\": 42,\n"
        "      \"content\": \"0123456789abcdef\"\n"
        "    }\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(format_manifest(m), one);
    m.parts.push_back(make_manifest_part("shared.002.vusk", 0, 0, 0));
    const std::string two =
        "{\n"
        "  \"version\": 1,\n"
        "  \"parts\": [\n"
        "    {\n"
        "      \"name\": \"shared.001.vusk\",\n"
        "      \"bytes\": 123456789012,\n"
        "      \"blobs\": 42,\n"
        "      \"content\": \"0123456789abcdef\"\n"
        "    },\n"
        "    {\n"
        "      \"name\": \"shared.002.vusk\",\n"
        "      \"bytes\": 0,\n"
        "      \"blobs\": 0,\n"
        "      \"content\": \"0000000000000000\"\n"
        "    }\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(format_manifest(m), two);
    auto back = parse_manifest(two);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(*back, m);

    // Strings carry JSON escapes.
    Manifest odd;
    odd.parts.push_back(Part{"a\"b\\c\n\x01\xc3\xa9", 1, 1, "x"});
    EXPECT_NE(format_manifest(odd).find("\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\""), std::string::npos);
}

TEST(SharedManifest, ReaderAcceptsBothFormsAndIgnoresExtraKeys) {
    auto m = parse_manifest(R"({"parts": [{"content": "+00AB", "extra": [1, {"x": null}], "blobs": 3,
                               "name": "shared.010.vusk", "bytes": 18446744073709551615}], "comment": "hi", "version": 1})");
    ASSERT_TRUE(m) << error_text(m);
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].name, "shared.010.vusk");
    EXPECT_EQ(m->parts[0].bytes, UINT64_MAX);
    EXPECT_EQ(m->parts[0].blobs, 3u);
    EXPECT_EQ(m->parts[0].content, "+00AB");
    EXPECT_EQ(format_manifest(*m).find("extra"), std::string::npos);

    auto arr = parse_manifest(R"([1, [["shared.001.vusk", 5, 1, "00000000000000ff"]]]  )" "\n");
    ASSERT_TRUE(arr) << error_text(arr);
    ASSERT_EQ(arr->parts.size(), 1u);
    EXPECT_EQ(arr->parts[0].content, "00000000000000ff");
    auto escaped = parse_manifest(R"({"version": 1, "parts": [{"name": "shared.\u0030\u00301.vusk", "bytes": 1,
                                     "blobs": 1, "content": "0000000000000000000000ab"}]})");
    ASSERT_TRUE(escaped) << error_text(escaped);
    EXPECT_EQ(escaped->parts[0].name, "shared.001.vusk");
}

TEST(SharedManifest, ReaderRefusesMalformedManifests) {
    const std::string not_manifest = "shared.json is not a manifest: ";
    const std::pair<std::string, std::string> prefix_cases[] = {
        {R"({"parts": []})", not_manifest + "missing field `version`"},
        {R"({"version": 1})", not_manifest + "missing field `parts`"},
        {R"({"version": 1, "parts": [], "version": 1})", not_manifest + "duplicate field `version`"},
        {R"({"version": 1, "parts": [{"name": "shared.001.vusk", "bytes": 1, "blobs": 1}]})",
         not_manifest + "missing field `content`"},
        {R"({"version": 1, "parts": [{"name": "shared.001.vusk", "name": "x", "bytes": 1, "blobs": 1, "content": "1"}]})",
         not_manifest + "duplicate field `name`"},
        {R"("text")", not_manifest + "invalid type: string \"text\", expected struct Manifest"},
        {R"({"version": 1, "parts": [7]})", not_manifest + "invalid type: integer `7`, expected struct Part"},
        {R"({"version": -1, "parts": []})", not_manifest + "invalid value: integer `-1`, expected u32"},
        {R"({"version": 4294967296, "parts": []})", not_manifest + "invalid value: integer `4294967296`, expected u32"},
        {R"({"version": 1.0, "parts": []})", not_manifest + "invalid type: floating point `1.0`, expected u32"},
        {R"({"version": 1, "parts": [{"name": 5, "bytes": 1, "blobs": 1, "content": "1"}]})",
         not_manifest + "invalid type: integer `5`, expected a string"},
        {R"({"version": 1, "parts": []} x)", not_manifest + "trailing characters"},
        {R"({"version": 1, "parts": []}{})", not_manifest + "trailing characters"},
        {R"({"version": 1, "parts": [})", not_manifest},
        {"", not_manifest},
        {std::string(200, '['), not_manifest + "recursion limit exceeded"},
        {R"([1])", not_manifest + "invalid length 1, expected struct Manifest with 2 elements"},
    };
    for (const auto& [text, prefix] : prefix_cases) {
        auto r = parse_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().to_string().starts_with(prefix)) << text << " -> " << r.error().to_string();
    }
    const std::pair<std::string, std::string> exact_cases[] = {
        {R"({"version": 2, "parts": []})", "shared.json is version 2, and this reads up to 1"},
        {R"({"version": 0, "parts": []})", "shared.json is version 0, and this reads up to 1"},
        {R"({"version": 1, "parts": [{"name": "shared.01.vusk", "bytes": 1, "blobs": 1, "content": "1"}]})",
         "shared.json names a part shared.01.vusk, which is not shared.NNN.vusk"},
        {R"({"version": 1, "parts": [{"name": "shared.001.vusk", "bytes": 1, "blobs": 1, "content": "ab"},
                                     {"name": "shared.002.vusk", "bytes": 1, "blobs": 1, "content": "0x12"}]})",
         "part shared.002.vusk has a content id 0x12 that is not 16 hex digits"},
        {R"({"version": 1, "parts": [{"name": "shared.001.vusk", "bytes": 1, "blobs": 1, "content": "10000000000000000"}]})",
         "part shared.001.vusk has a content id 10000000000000000 that is not 16 hex digits"},
        {R"({"version": 1, "parts": [{"name": "shared.001.vusk", "bytes": 1, "blobs": 1, "content": "+"}]})",
         "part shared.001.vusk has a content id + that is not 16 hex digits"},
    };
    for (const auto& [text, message] : exact_cases) EXPECT_EQ(error_text(parse_manifest(text)), message) << text;
}

TEST(SharedManifest, FolderReadAndWrite) {
    platform::testutil::TempDir dir;
    auto none = read_manifest(dir.path());
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "sub" / "shared.json");
    auto folder = read_manifest(dir / "sub");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(*folder);

    Manifest m;
    m.parts.push_back(make_manifest_part("shared.001.vusk", 4096, 0, 77));
    ASSERT_TRUE(write_manifest(m, dir.path()));
    EXPECT_EQ(read_text(dir / "shared.json"), format_manifest(m));
    auto back = read_manifest(dir.path());
    ASSERT_TRUE(back && *back) << error_text(back);
    EXPECT_EQ(**back, m);
    // Rewriting replaces the file whole and leaves no temporary file.
    m.parts.push_back(make_manifest_part("shared.002.vusk", 8192, 3, 78));
    ASSERT_TRUE(write_manifest(m, dir.path()));
    EXPECT_EQ(read_text(dir / "shared.json"), format_manifest(m));
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    const std::string path = (dir / "shared.json").string();
    write_text(dir / "shared.json", R"({"version": 3, "parts": []})");
    EXPECT_EQ(error_text(read_manifest(dir.path())), path + ": shared.json is version 3, and this reads up to 1");
    write_text(dir / "shared.json", "{\"version\": 1, \"parts\": [], \"x\": \"\xff\"}");
    EXPECT_EQ(error_text(read_manifest(dir.path())), path + ": stream did not contain valid UTF-8");

    // An oversized manifest is refused before it is read.
    {
        auto f = platform::File::open(dir / "shared.json", platform::Access::Truncate);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(kMaxManifestBytes + 1));
    }
    auto big = read_manifest(dir.path());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().chain().front(), path);
    EXPECT_NE(big.error().message().find(std::to_string(kMaxManifestBytes + 1)), std::string::npos)
        << big.error().to_string();

    // A failed write names the manifest.
    auto failed = write_manifest(m, dir / "missing");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain().front(), (dir / "missing" / "shared.json").string());
}

TEST(SharedManifest, EveryTruncationIsRefused) {
    Manifest m;
    m.parts.push_back(make_manifest_part("shared.001.vusk", 4096, 2, 0xfeed));
    m.parts.push_back(make_manifest_part("shared.002.vusk", 8192, 3, 0xbeef));
    const std::string text = format_manifest(m);
    for (std::size_t n = 0; n + 1 < text.size(); ++n) {
        auto r = parse_manifest(std::string_view(text).substr(0, n));
        ASSERT_FALSE(r) << n;
        EXPECT_TRUE(r.error().to_string().starts_with("shared.json is not a manifest: ")) << r.error().to_string();
    }
    // Only the final line break may go.
    auto whole = parse_manifest(std::string_view(text).substr(0, text.size() - 1));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, m);
}

namespace {

std::filesystem::perms mode_of(const std::filesystem::path& p) {
    return std::filesystem::status(p).permissions() & std::filesystem::perms::mask;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(SharedManifest, ALinkedManifestStaysALinkAndTheFileKeepsItsMode) {
    using std::filesystem::perms;
    Manifest m;
    m.parts.push_back(make_manifest_part("shared.001.vusk", 4096, 2, 0x1234));
    const std::string text = format_manifest(m);
    struct Case {
        const char* name;
        // Lays out the folder; returns the file the manifest's text must land in.
        std::function<std::filesystem::path(const std::filesystem::path&)> lay_out;
    };
    const Case cases[] = {
        {"a relative link into another folder",
         [](const std::filesystem::path& d) {
             std::filesystem::create_directory(d / "real");
             write_text(d / "real" / "manifest.json", "old");
             std::filesystem::create_symlink("real/manifest.json", d / "shared.json");
             return d / "real" / "manifest.json";
         }},
        {"an absolute link",
         [](const std::filesystem::path& d) {
             write_text(d / "kept.json", "old");
             std::filesystem::create_symlink(d / "kept.json", d / "shared.json");
             return d / "kept.json";
         }},
        {"a link to a link",
         [](const std::filesystem::path& d) {
             write_text(d / "last.json", "old");
             std::filesystem::create_symlink("last.json", d / "middle.json");
             std::filesystem::create_symlink("middle.json", d / "shared.json");
             return d / "last.json";
         }},
        {"a link to nothing yet",
         [](const std::filesystem::path& d) {
             std::filesystem::create_symlink("later.json", d / "shared.json");
             return d / "later.json";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testutil::TempDir dir;
        const std::filesystem::path target = c.lay_out(dir.path());
        const std::filesystem::path link_text = std::filesystem::read_symlink(dir / "shared.json");
        ASSERT_TRUE(write_manifest(m, dir.path()));
        ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "shared.json")));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "shared.json"), link_text);
        EXPECT_EQ(read_text(target), text);
        auto back = read_manifest(dir.path());
        ASSERT_TRUE(back && *back) << error_text(back);
        EXPECT_EQ(**back, m);
        // No temporary file left beside the link or beside the target.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }

    // The replaced file's permission bits stay, also through a link.
    for (perms p : {perms::owner_read | perms::owner_write, perms::owner_read | perms::owner_write |
                                                               perms::group_read | perms::others_read,
                    perms::owner_read}) {
        SCOPED_TRACE(static_cast<int>(p));
        platform::testutil::TempDir dir;
        write_text(dir / "shared.json", "old");
        std::filesystem::permissions(dir / "shared.json", p);
        ASSERT_TRUE(write_manifest(m, dir.path())) << error_text(write_manifest(m, dir.path()));
        EXPECT_EQ(mode_of(dir / "shared.json"), p);
        EXPECT_EQ(read_text(dir / "shared.json"), text);

        write_text(dir / "target.json", "old");
        std::filesystem::permissions(dir / "target.json", p | perms::owner_write);
        std::filesystem::remove(dir / "shared.json");
        std::filesystem::create_symlink("target.json", dir / "shared.json");
        ASSERT_TRUE(write_manifest(m, dir.path()));
        EXPECT_EQ(mode_of(dir / "target.json"), p | perms::owner_write);
    }

    // A loop of links is refused under the manifest's path, and nothing is written.
    platform::testutil::TempDir dir;
    std::filesystem::create_symlink("b.json", dir / "shared.json");
    std::filesystem::create_symlink("shared.json", dir / "b.json");
    auto loop = write_manifest(m, dir.path());
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().chain().front(), (dir / "shared.json").string());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.json", "shared.json"}));
}

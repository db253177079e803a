// The tool windows' plain functions: the tags text, the Edit metadata form
// filled from a level's summary and read back into the "edit" request, the
// Blob files window's enabled rules and requests (paths that are not UTF-8
// refused), and the diagnostics text.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/app_log.hpp"
#include "zemt-app/ui/blob_files.hpp"
#include "zemt-app/ui/diagnostics_report.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/table.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using namespace zemt::app::ui;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ToolsTags, ParseTagLines) {
    struct Case {
        std::string text;
        Pairs pairs;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"mode = ctf", {{"mode", "ctf"}}},                              // one pair, no line feed
        {"a = b = c", {{"a", "b = c"}}},                                // first "=" splits
        {"= v\nno sign\n\nk =", {{"k", ""}}},                           // empty key, no "=", empty line; empty value
        {"k = v\r\n", {{"k", "v"}}},                                    // CR LF as LF
        {" \tk\t = \t v \t", {{"k", "v"}}},                             // spaces and tabs dropped
        {"k = 1\nk = 2", {{"k", "1"}, {"k", "2"}}},                     // repeats kept in order
        {"\u3000k\u00a0=\u2003v\u3000", {{"k", "v"}}},                  // Unicode white space
        {"a=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},                       // a last empty piece gives nothing
        {"x=\u00e9t\u00e9", {{"x", "\u00e9t\u00e9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_tag_lines(c.text), c.pairs);
    }
}

InspectorState with_level(fs::path path, std::uint32_t version, std::vector<zemt::KeyValue> tags = {}) {
    InspectorState in;
    in.level_path = path;
    LevelSummary s;
    s.path = std::move(path);
    s.meta.title = "Dust";
    s.meta.author = "someone";
    s.meta.description = "two\nlines";
    s.meta.version = version;
    s.meta.tags = std::move(tags);
    in.summary = std::move(s);
    in.edit_status = "Not written: an old message";
    return in;
}

TEST(ToolsMetadataForm, FilledFromTheLevel) {
    struct Case {
        fs::path path;
        std::uint32_t version;
        std::string out;
        std::uint32_t new_version;
    };
    const std::vector<Case> cases = {
        {"/maps/dust.zemt", 3, "/maps/dust-v4.zemt", 4},
        {"/maps/dust.final.zemt", 0, "/maps/dust.final-v1.zemt", 1},
        {"/maps/.zemt", 0, "/maps/.zemt-v1.zemt", 1},  // a name starting with its only dot is its own stem
        {"/maps/dust", 7, "/maps/dust-v8.zemt", 8},
        {"/maps/dust.zemt", 4294967295u, "/maps/dust-v0.zemt", 0},  // wraps in 32 bits
        {"relative/a.b.c", 1, "relative/a.b-v2.zemt", 2},
        {fs::path("/m/\xff" "d.zemt"), 1, "/m/\xef\xbf\xbd" "d-v2.zemt", 2},  // not UTF-8: U+FFFD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        InspectorState in = with_level(c.path, c.version);
        fill_metadata_form(in);
        ASSERT_TRUE(in.edit_form);
        EXPECT_EQ(in.edit_form->out, c.out);
        EXPECT_EQ(in.edit_form->version, c.new_version);
        EXPECT_EQ(in.edit_form->title, "Dust");
        EXPECT_EQ(in.edit_form->author, "someone");
        EXPECT_EQ(in.edit_form->description, "two\nlines");
        EXPECT_EQ(in.edit_form->tags, "");
        EXPECT_FALSE(in.edit_form->origin);
        EXPECT_FALSE(in.edit_status);
    }
    EXPECT_EQ(file_stem_text(".."), "..");
    EXPECT_EQ(file_stem_text("/maps/"), "");
}

TEST(ToolsMetadataForm, TagsOneALineAndEveryFieldFilledAgain) {
    InspectorState in = with_level("/maps/dust.zemt", 1, {{"mode", "ctf"}, {"mode", "tdm = yes"}});
    fill_metadata_form(in);
    ASSERT_TRUE(in.edit_form);
    EXPECT_EQ(in.edit_form->tags, "mode = ctf\nmode = tdm = yes");
    in.edit_form->title = "typed";
    in.edit_form->origin = true;
    fill_metadata_form(in);
    EXPECT_EQ(in.edit_form->title, "Dust");
    EXPECT_FALSE(in.edit_form->origin);
}

TEST(ToolsMetadataForm, NothingChangesWithoutALevelSummary) {
    enum What { Nothing, Store, Loading };
    for (What what : {Nothing, Store, Loading}) {
        SCOPED_TRACE(what);
        InspectorState in = with_level("/maps/dust.zemt", 3);
        MetadataForm kept;
        kept.title = "kept";
        in.edit_form = kept;
        if (what == Nothing) in.summary.reset();
        if (what == Store) in.summary->store = true;
        if (what == Loading) in.summary.reset();  // a load in progress holds no summary yet
        fill_metadata_form(in);
        ASSERT_TRUE(in.edit_form);
        EXPECT_EQ(in.edit_form->title, "kept");
        EXPECT_EQ(in.edit_status, "Not written: an old message");
    }
}

TEST(ToolsMetadataForm, TheEditRequest) {
    MetadataForm f;
    f.title = "   ";
    f.author = "\tme\n";
    f.description = " two\nlines ";
    f.tags = "a = b = c\n=x\nk =\r\nk = 2";
    f.out = "  /maps/dust-v4.zemt \n";
    f.version = 4294967295u;
    f.origin = true;
    auto r = edit_request(f, "/maps/dust.zemt", zemt::LevelMeta{});
    ASSERT_TRUE(r) << r.error().to_string();
    const auto* e = std::get_if<zp::request::Edit>(&*r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, "/maps/dust.zemt");
    EXPECT_EQ(e->out, "/maps/dust-v4.zemt");
    EXPECT_FALSE(e->meta.name);
    EXPECT_EQ(e->meta.title, std::optional<std::string>(""));  // present, empty
    EXPECT_EQ(e->meta.author, std::optional<std::string>("me"));
    EXPECT_EQ(e->meta.description, std::optional<std::string>("two\nlines"));
    EXPECT_EQ(e->meta.version, std::optional<std::uint32_t>(4294967295u));
    EXPECT_EQ(e->meta.tags, (std::optional<std::vector<zp::TagPair>>(Pairs{{"a", "b = c"}, {"k", ""}, {"k", "2"}})));
    EXPECT_TRUE(e->origin);
    // What the form leaves as the level has it stays out of the request:
    // the copy keeps the level's own values, blanks included.
    zemt::LevelMeta level;
    level.title = " Dust ";
    level.author = "Ann O'Neil";
    level.description = "old";
    level.version = 3;
    level.tags = {{"mode", "ctf"}, {"k", ""}};
    MetadataForm same;
    same.title = " Dust ";
    same.author = "Ann O'Neil";
    same.description = "new ";
    same.version = 3;
    same.tags = "mode = ctf\nk =";
    auto r2 = edit_request(same, "/maps/dust.zemt", level);
    ASSERT_TRUE(r2);
    const auto& kept = std::get<zp::request::Edit>(*r2).meta;
    EXPECT_FALSE(kept.title);
    EXPECT_FALSE(kept.author);
    EXPECT_EQ(kept.description, std::optional<std::string>("new"));
    EXPECT_FALSE(kept.version);
    EXPECT_FALSE(kept.tags);
    same.tags = "mode = ctf";
    same.version = 4;
    auto r3 = edit_request(same, "/maps/dust.zemt", level);
    ASSERT_TRUE(r3);
    EXPECT_EQ(std::get<zp::request::Edit>(*r3).meta.tags,
              (std::optional<std::vector<zp::TagPair>>(Pairs{{"mode", "ctf"}})));
    EXPECT_EQ(std::get<zp::request::Edit>(*r3).meta.version, std::optional<std::uint32_t>(4));
    auto bad = edit_request(f, fs::path("/maps/\xff.zemt"), level);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("/maps/\xef\xbf\xbd.zemt"), std::string::npos) << bad.error().to_string();
}

TEST(ToolsBlobFiles, EnabledRules) {
    struct Case {
        bool files, cache, folder, busy;
        bool verify, preview, compact;
    };
    const std::vector<Case> cases = {
        {false, false, false, false, false, false, false},
        {true, false, false, false, true, false, false},
        {false, true, false, false, false, false, true},  // a cache alone: only Compact
        {false, true, true, false, false, true, true},
        {false, false, true, false, false, false, false},
        {true, true, true, true, false, false, false},  // busy: nothing sends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.files << c.cache << c.folder << c.busy);
        BlobFilesState s;
        if (c.files) s.check = {"/s/a.vusk"};
        if (c.cache) s.cache_file = fs::path("/c/cache.vusk");
        if (c.folder) s.cache_folders = {"/levels"};
        if (c.busy) s.run.emplace();
        EXPECT_EQ(blob_action_enabled(s, BlobAction::Verify), c.verify);
        EXPECT_EQ(blob_action_enabled(s, BlobAction::Preview), c.preview);
        EXPECT_EQ(blob_action_enabled(s, BlobAction::LetGo), c.preview);
        EXPECT_EQ(blob_action_enabled(s, BlobAction::Compact), c.compact);
    }
}

TEST(ToolsBlobFiles, Requests) {
    BlobFilesState s;
    s.check = {"/s/a.vusk", "/s/shared.vusk"};
    s.cache_file = fs::path("/c/cache.vusk");
    s.cache_folders = {"/levels/one", "/levels/two"};
    struct Case {
        BlobAction action;
        zp::request::Vusk want;
    };
    const std::vector<Case> cases = {
        {BlobAction::Verify, {"verify", {"/s/a.vusk", "/s/shared.vusk"}, {}, false}},
        {BlobAction::Preview, {"gc", {"/c/cache.vusk"}, {"/levels/one", "/levels/two"}, true}},
        {BlobAction::LetGo, {"gc", {"/c/cache.vusk"}, {"/levels/one", "/levels/two"}, false}},
        {BlobAction::Compact, {"compact", {"/c/cache.vusk"}, {}, false}},  // no maps whatever is listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.verb);
        auto r = blob_request(s, c.action);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(std::get<zp::request::Vusk>(*r), c.want);
    }
}

TEST(ToolsBlobFiles, APathThatIsNotUtf8IsRefusedNamingIt) {
    const fs::path bad("/s/b\xe9t.vusk");
    const std::vector<std::pair<BlobAction, BlobFilesState>> cases = [&] {
        std::vector<std::pair<BlobAction, BlobFilesState>> v;
        BlobFilesState a;
        a.check = {"/s/good.vusk", bad};
        v.emplace_back(BlobAction::Verify, std::move(a));
        BlobFilesState b;
        b.cache_file = bad;
        b.cache_folders = {"/levels"};
        v.emplace_back(BlobAction::Compact, std::move(b));
        BlobFilesState c;
        c.cache_file = fs::path("/c/cache.vusk");
        c.cache_folders = {"/levels", fs::path("/l\xe9vels")};
        v.emplace_back(BlobAction::Preview, std::move(c));
        return v;
    }();
    for (const auto& [action, s] : cases) {
        auto r = blob_request(s, action);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().to_string().find("not valid UTF-8"), std::string::npos) << r.error().to_string();
        EXPECT_NE(r.error().to_string().find("\xef\xbf\xbd"), std::string::npos) << r.error().to_string();
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

TEST(ToolsDiagnostics, TheReportsLines) {
    App app;
    const auto table = zemt::bake::games::games_table();
    ASSERT_EQ(table.size(), 19u);
    for (int n = 1; n <= 250; ++n) log_line("line " + std::to_string(n));
    {
        const auto lines = lines_of(diagnostics_report(app));
        ASSERT_EQ(lines.size(), 1u + 1 + 1 + 19 + 1 + 60);
        EXPECT_EQ(lines[0], "zemt-app 0.12.0 on linux x86_64");
        EXPECT_EQ(lines[1], "GPU: none the window can draw levels with");
        EXPECT_EQ(lines[2], "Steam libraries: ");
        EXPECT_EQ(lines[22], "log:");
        // Of the 250 lines, the last 60: lines 191 to 250, each with its time.
        EXPECT_TRUE(lines[23].ends_with(" line 191")) << lines[23];
        EXPECT_TRUE(lines[82].ends_with(" line 250")) << lines[82];
        EXPECT_EQ(lines[23].size(), std::string("00:00:00 line 191").size());
        for (std::size_t i = 0; i < 19; ++i) {
            const std::string head = "  " + std::string(table[i].id) + ": ";
            EXPECT_TRUE(lines[3 + i].starts_with(head)) << lines[3 + i];
        }
    }
    app.view.gpu.emplace();
    app.view.gpu->adapter = "llvmpipe (LLVM 15.0.6, 256 bits)";
    app.steam_library_list = {{"/home/u/.steam/steam", {}}, {"/mnt/games", {}}};
    app.game_statuses["q3"] = zemt::bake::games::check::Found{"/usr/share/games/openarena", {}, {}};
    app.game_statuses["urt"] = zemt::bake::games::check::Missing{"/tmp/urt", "there is no such folder"};
    app.game_statuses["quakelive"] = zemt::bake::games::check::Found{"/ql", {}, {}};
    app.game_statuses["css"] = zemt::bake::games::check::Found{"/css", {}, {}};
    auto line_of = [&](std::string_view id) {
        for (const auto& l : lines_of(diagnostics_report(app)))
            if (l.starts_with("  " + std::string(id) + ": ")) return l.substr(id.size() + 4);
        return std::string("(none)");
    };
    const auto lines = lines_of(diagnostics_report(app));
    EXPECT_EQ(lines[1], "GPU: llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(lines[2], "Steam libraries: /home/u/.steam/steam, /mnt/games");
    EXPECT_EQ(line_of("q3"), "found at /usr/share/games/openarena");
    EXPECT_EQ(line_of("urt"), "invalid at /tmp/urt: there is no such folder");
    app.game_statuses["urt"] = zemt::bake::games::check::NotFound{};
    EXPECT_EQ(line_of("urt"), "not found");
    app.game_statuses.erase("urt");
    EXPECT_EQ(line_of("urt"), "not found");  // not reported by any scan
    // Quake Live, Valorant and Overwatch 2 are off with their rows' reasons,
    // even when a folder was found; a game whose importer this build lacks
    // is off too, found or not.
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        if (row.reason) {
            EXPECT_EQ(line_of(row.id), "off: " + std::string(*row.reason));
        }
        if (const auto why = zemt::bake::games::game_unavailable_reason(row); why && !row.reason) {
            EXPECT_EQ(line_of(row.id), "off: needs files this tool cannot make itself");
        }
    }
    for (const char* id : {"quakelive", "valorant", "ow2"}) EXPECT_TRUE(line_of(id).starts_with("off: ")) << id;
    EXPECT_FALSE(diagnostics_report(app).ends_with('\n'));
}

}  // namespace

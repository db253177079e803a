#include "zemt-bake/job/edit.hpp"

#include "platform/log.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt/checks.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::bake::games {

platform::Result<proto::Edited> save_edited_level(const fs::path& path, const fs::path& out,
                                                  const proto::MetaPatch& meta, bool origin) {
    // Refused before anything is read: another spelling of the same file
    // (a relative form, a link) resolves to the same canonical path. An out
    // that does not exist yet does not resolve.
    {
        std::error_code ec_in;
        std::error_code ec_out;
        const fs::path in_canon = fs::canonical(path, ec_in);
        const fs::path out_canon = fs::canonical(out, ec_out);
        if (!ec_in && !ec_out && in_canon == out_canon) return platform::fail(std::string(kEditSameFile));
    }

    auto opened = open_level_with_stores(path);
    if (!opened) return std::unexpected(std::move(opened).error().context(path.string()));
    const LevelFile& file = *opened;
    const std::uint64_t before = file.identity();

    auto loaded = load_and_verify_level(file);
    if (!loaded) return std::unexpected(std::move(loaded).error().context(path.string() + std::string(kEditImagesAtHand)));
    Level level = std::move(*loaded);

    if (origin) level.meta().origin = MapOrigin{level.name(), before, level.meta().kind};
    apply_meta_overrides(meta, level);

    ZEMT_TRY_VOID(write_level_through_temp(out, level));

    if (auto copied = symbols::copy_symbols_sidecar(path, out); !copied)
        platform::log::warn("zemt_bake::job", "{}: symbols not carried over: {}", out.string(), copied.error());

    ZEMT_TRY(const std::uint64_t identity, open_level_header(out));
    return proto::Edited{out.string(), before, identity};
}

}  // namespace zemt::bake::games

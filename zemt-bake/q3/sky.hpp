#pragma once
// Quake III skies: the sky boxes of a mounted game (six face images named
// <base>_ft, _bk, _up, _dn, _rt, _lf under env/), ranked by the mean
// luminance of their front face, and the day or night counterpart of a
// map's sky chosen among them; a sky box loaded from its six faces; the
// mounted file set as the sky source of a bake, which reads and decodes
// each face image once for all it is asked.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/q3/images.hpp"

namespace zemt::bake::q3 {

// The mean Rec. 709 luminance of the texels in 0..1, alpha ignored.
float mean_luminance(const RgbaImage& image);

// Every base under env/ with six or more face files whose front face is
// found and decodes, in ascending byte order of the base.
std::vector<SkyCandidate> list_sky_boxes(const Pk3Vfs& vfs);
// The brightest sky box of the day band (bright) or the darkest of the
// night band, other than the current sky.
std::optional<SkyCandidate> counterpart_sky_q3(const Pk3Vfs& vfs, bool bright, std::string_view current);

// The faces <name>_ft, _bk, _up, _dn, _rt, _lf found by image name, each
// halved to the limit (0: none), made into one cube no larger than the
// limit. A missing face fails with "no <face> for sky <name>", one that does
// not decode with the context "sky face <key>".
platform::Result<CubeFaces> load_sky_q3(const Pk3Vfs& vfs, std::string_view name, std::uint32_t limit);

// A sky face image found by name and decoded at its full size.
struct SkyFace {
    std::string key;                    // the name the file was found under
    platform::Result<RgbaImage> image;  // the texels, or why the file does not decode
    platform::MemoryReservation held;   // the texels' share of the memory plan
};
using SkyFacePtr = std::shared_ptr<const SkyFace>;
// Reads a face image by name; null when no file is found under it.
using SkyFaceReader = std::function<SkyFacePtr(std::string_view name)>;

// Finds the image `name` (find_q3_image) and decodes it.
SkyFacePtr read_sky_face(const Pk3Vfs& vfs, std::string_view name);

// Face images read once each, by the first caller to ask for a name (in
// the file set's key form); callers asking at the same time from several
// threads get the one reading. The faces, and their shares of the memory
// plan, are held until `clear`.
class SkyFaceCache {
public:
    explicit SkyFaceCache(SkyFaceReader read) : read_(std::move(read)) {}
    SkyFacePtr face(std::string_view name);
    void clear();

private:
    struct Entry {
        platform::pool::Once once;
        SkyFacePtr face;
    };
    SkyFaceReader read_;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

// The file set a Quake III map was read from, as the source of its skies:
// the map's sky, the counterpart's choice and the counterpart's faces read
// each face image once, whichever asks first, until `release`.
class Pk3SkySource final : public SkySource {
public:
    explicit Pk3SkySource(Pk3Vfs vfs);
    // Reads faces with `read` instead of from the file set.
    Pk3SkySource(Pk3Vfs vfs, SkyFaceReader read) : vfs_(std::move(vfs)), faces_(std::move(read)) {}
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override;
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override;
    void release() override { faces_.clear(); }

private:
    Pk3Vfs vfs_;
    SkyFaceCache faces_;
};

}  // namespace zemt::bake::q3

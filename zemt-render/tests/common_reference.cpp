// The reference images of the frame tests: PNG files kept beside the tests.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "zemt-render/tests/render_frames.hpp"

namespace zemt::render::ftest {
namespace {

const std::filesystem::path kReferenceDir = std::filesystem::path(ZEMT_SOURCE_DIR) / "zemt-render/tests/references";
const std::filesystem::path kFailureDir = std::filesystem::path(ZEMT_TEST_BINARY_DIR) / "render-failures";

bool write_png(const std::filesystem::path& path, const Image8& img) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (uint32_t y = 0; y < img.height; ++y)
        png_write_row(p, const_cast<png_bytep>(img.rgba.data() + size_t(y) * img.width * 4));
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
    return true;
}

std::optional<Image8> read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Image8 out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace

::testing::AssertionResult matches_reference(const Image8& image, const std::string& name) {
    const auto ref_path = kReferenceDir / (name + ".png");
    if (std::getenv("ZEMT_RENDER_WRITE_REFERENCES")) {
        if (!write_png(ref_path, image)) return ::testing::AssertionFailure() << "cannot write " << ref_path;
        return ::testing::AssertionSuccess();
    }
    const auto ref = read_png(ref_path);
    std::string why;
    if (!ref) {
        why = "no reference image " + ref_path.string();
    } else if (ref->width != image.width || ref->height != image.height) {
        why = "the reference is " + std::to_string(ref->width) + "x" + std::to_string(ref->height);
    } else {
        const size_t beyond = pixels_beyond(image, *ref, 3);
        const size_t allowed = size_t(image.width) * image.height / 200;  // 0.5 %
        if (beyond <= allowed) return ::testing::AssertionSuccess();
        why = std::to_string(beyond) + " pixels differ by more than 3 (at most " + std::to_string(allowed) + ")";
    }
    write_png(kFailureDir / (name + ".png"), image);
    if (ref && ref->width == image.width && ref->height == image.height) {
        Image8 diff{image.width, image.height, std::vector<uint8_t>(image.rgba.size())};
        for (size_t i = 0; i < diff.rgba.size(); i += 4) {
            for (int c = 0; c < 3; ++c)
                diff.rgba[i + c] = uint8_t(std::min(255, 8 * std::abs(int(image.rgba[i + c]) - int(ref->rgba[i + c]))));
            diff.rgba[i + 3] = 255;
        }
        write_png(kFailureDir / (name + ".diff.png"), diff);
    }
    return ::testing::AssertionFailure() << name << ": " << why << "; the frame is in " << kFailureDir.string();
}

}  // namespace zemt::render::ftest

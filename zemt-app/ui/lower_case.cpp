#include "zemt-app/ui/lower_case.hpp"

#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

namespace zemt::app::ui {

namespace {

// One case map of the root locale per thread: ICU's maps are not shared
// between threads while they are used.
UCaseMap* root_case_map() {
    struct Closer {
        void operator()(UCaseMap* m) const { ucasemap_close(m); }
    };
    thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        return std::unique_ptr<UCaseMap, Closer>(U_SUCCESS(status) ? m : nullptr);
    }();
    return map.get();
}

bool plain_ascii_lower(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

}  // namespace

std::string lower_case(std::string_view text) {
    // Most texts are lower-case ASCII already; those need no case map.
    if (plain_ascii_lower(text)) return std::string(text);
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UCaseMap* map = root_case_map();
    if (!map || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3))
        return std::string(text);
    // Lower case grows a UTF-8 text by at most half again (İ: 2 bytes to 3);
    // a second pass with the size ICU asks for covers anything else.
    std::string out(text.size() + text.size() / 2 + 4, '\0');
    for (int pass = 0; pass < 2; ++pass) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()),
                                                    text.data(), static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && pass == 0 && n > 0) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status) || n < 0) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

}  // namespace zemt::app::ui

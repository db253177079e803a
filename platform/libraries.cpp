#include "platform/libraries.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace platform {

int keep_loaded_libraries() {
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The program itself has an empty name; the vDSO is no file.
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    int kept = 0;
    for (const std::string& name : names)
        // RTLD_NOLOAD finds the loaded object without loading anything; with
        // RTLD_NODELETE it is never unmapped. The reference is kept on purpose.
        if (::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) ++kept;
    return kept;
}

}  // namespace platform

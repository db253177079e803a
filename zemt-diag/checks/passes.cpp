#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"

namespace zemt::diag {

// The check passes; each fills its own set.

Findings collider_pass(const DiagIndex&, const DiagView&, const DiagMesh&, const symbols::Symbols*,
                       const CheckOptions& options) {
    return Findings(options.max_per_id);
}

Findings check_surfaces(const DiagIndex&, const DiagView&, const DiagMesh&, const symbols::Symbols*,
                        const CheckOptions& options) {
    return Findings(options.max_per_id);
}

Findings check_gameplay(const DiagIndex&, const DiagView&, const DiagMesh&, const symbols::Symbols*,
                        const CheckOptions& options) {
    return Findings(options.max_per_id);
}

Findings check_content(const DiagIndex&, const DiagView&, const DiagMesh&, const symbols::Symbols*,
                       const CheckOptions& options) {
    return Findings(options.max_per_id);
}

}  // namespace zemt::diag

// The worker's headless GPU.

#include "zemt-app/view/headless_gpu.hpp"

namespace zemt::app::view {

const std::expected<render::Gpu, std::string>& headless_gpu() { return render::shared_gpu(); }

platform::Result<GpuLease> lend_headless_gpu() {
    const auto& cell = headless_gpu();
    if (!cell) return platform::fail(cell.error());
    return GpuLease(*cell);
}

platform::Error renderer_broke_error() { return platform::Error("the renderer broke on this level"); }

}  // namespace zemt::app::view

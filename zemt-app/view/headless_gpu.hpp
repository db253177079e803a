#pragma once
// The worker's GPU for its built-in stills renderer: one windowless device
// per process, opened on first use and kept; a failure to open one is kept
// too, as its whole text, and never retried. A GL context is current on one
// thread at a time: a lease makes the device's context current on the
// caller's thread, under the device's lock, for one stills job.

#include <expected>
#include <string>

#include "platform/error.hpp"
#include "zemt-render/gpu.hpp"

namespace zemt::app::view {

// The process's windowless `Gpu` (the renderer's one cell: `ZEMT_GPU_ADAPTER`
// names the adapter), or the full text of why it could not be opened.
const std::expected<render::Gpu, std::string>& headless_gpu();

// The device with its context current on this thread while the lease lives.
class GpuLease {
public:
    explicit GpuLease(const render::Gpu& gpu) : gpu_(&gpu), scope_(gpu.use()) {}
    const render::Gpu& gpu() const { return *gpu_; }

private:
    const render::Gpu* gpu_;
    render::GpuScope scope_;
};

// Lends the headless GPU for one job; fails with the kept text as its
// message when there is none.
platform::Result<GpuLease> lend_headless_gpu();

// A fault of the built-in stills renderer, its payload dropped: "the
// renderer broke on this level".
platform::Error renderer_broke_error();

}  // namespace zemt::app::view

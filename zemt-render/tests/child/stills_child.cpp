// A program that renders stills of the level file named by its argument on
// the shared windowless GPU, as the worker does, and says nothing: its exit
// code tells the test how it went (0 the stills were made, opaque and not
// uniform; 1 a failure; 2 a bad command line).

#include <cstdint>
#include <vector>

#include "zemt-render/stills.hpp"

int main(int argc, char** argv) {
    using namespace zemt::render;
    if (argc != 2) return 2;
    const auto& gpu = shared_gpu();
    if (!gpu) return 1;
    auto file = zemt::LevelFile::open(argv[1]);
    if (!file) return 1;
    CameraPose pose;
    pose.yaw = -45;
    pose.pitch = 15;
    pose.fov_x = 100;
    const StillSize sizes[] = {{160, 96}, kThumbStill};
    auto stills = render_stills_offscreen(*gpu, *file, pose, sizes);
    if (!stills || stills->size() != 2) return 1;
    for (const Still& s : *stills) {
        bool varied = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i % 4 == 3 && s[i] != 255) return 1;
            if (s[i] != s[i % 4]) varied = true;
        }
        if (!varied) return 1;
    }
    return 0;
}

#include "zemt-app/program.hpp"
#include "zemt-app/ui/hooks.hpp"

int main(int argc, char** argv) { return zemt::app::program_main(argc, argv, &zemt::app::ui::window_hooks); }

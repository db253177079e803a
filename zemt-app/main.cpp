#include "zemt-app/program.hpp"

int main(int argc, char** argv) { return zemt::app::program_main(argc, argv); }

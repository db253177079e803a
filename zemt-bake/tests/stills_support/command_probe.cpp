// Prints the stills renderer command this program finds from where it sits
// and the folder it runs in: the program and its arguments one a line, or
// "error: " and the message. The stills tests copy it into folder trees of
// their own to see the search from an executable's place.

#include <cstdio>

#include "zemt-bake/stills/shots_external.hpp"

int main() {
    auto command = zemt::bake::find_shots_command();
    if (!command) {
        std::printf("error: %s\n", command.error().to_string().c_str());
        return 1;
    }
    std::printf("%s\n", command->program.c_str());
    for (const std::string& a : command->args) std::printf("%s\n", a.c_str());
    return 0;
}

// kestro-hook: the hook program every agent runs before its tool calls.
#include <cstdio>
#include <string>
#include <string_view>

#include "model/Brand.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::string line = std::string(brask::Brand::hookBinaryName) + " (" + std::string(brask::Brand::appName) +
                               ") " + brask::Brand::version() + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            return 0;
        }
    }
    return 0;
}

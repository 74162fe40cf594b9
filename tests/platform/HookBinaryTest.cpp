#include <gtest/gtest.h>

#include "model/Brand.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

TEST(HookBinary, VersionWithoutBuildInformationIsDev) {
    auto r = test::runProcess(test::hookPath(), {"--version"}, "");
    EXPECT_EQ(r.out, "kestro-hook (Kestro) dev\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Brand::version(), "dev");
    EXPECT_EQ(Brand::build(), "0");
}

// The hook starts on every tool call, so it carries its libraries inside it.
TEST(HookBinary, LinksOnlyTheCLibraryDynamically) {
    auto r = test::runProcess("/usr/bin/ldd", {test::hookPath()}, "");
    if (r.out.find("libasan") != std::string::npos) GTEST_SKIP() << "sanitizer builds link their runtimes dynamically";
    // libm too: loading it costs every call about a tenth of a millisecond.
    for (auto lib : {"libstdc++", "libgcc_s", "libpcre2", "libutf8proc", "libuuid", "libm.so"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " in\n" << r.out;
}

}  // namespace
}  // namespace brask

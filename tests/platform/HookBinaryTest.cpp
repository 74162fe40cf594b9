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

// The hook starts on every tool call, so it carries all its libraries inside it and needs
// no dynamic loader.
TEST(HookBinary, IsLinkedStatically) {
    auto r = test::runProcess("/usr/bin/ldd", {test::hookPath()}, "");
    if (r.out.find("libasan") != std::string::npos) GTEST_SKIP() << "sanitizer builds link their runtimes dynamically";
    EXPECT_NE((r.out + r.err).find("not a dynamic executable"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace brask

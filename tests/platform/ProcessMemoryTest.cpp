#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessMemory.h"

namespace brask {
namespace {

// After the heap is set up for large pages, blocks of every size still come and go as
// before, and what is written into them stays as written.
TEST(ProcessMemory, AllocationsWorkAfterLargePagesArePreferred) {
    platform::keepFreedMemory();
    platform::preferLargePages();
    std::vector<std::string> kept;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t k = 0; k < 20000; ++k) {
        kept.push_back(std::string(16 + k % 300, static_cast<char>('a' + k % 26)));
        if (k % 1000 == 0) {
            const size_t size = (k + 1) * 512;  // up to about 10 MB
            blocks.emplace_back(new char[size]);
            std::memset(blocks.back().get(), static_cast<int>(k % 251), size);
        }
        if (k % 3 == 0) kept[k / 2].clear();
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        if (kept[k].empty()) continue;
        ASSERT_EQ(kept[k], std::string(16 + k % 300, static_cast<char>('a' + k % 26))) << k;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t k = i * 1000, size = (k + 1) * 512;
        EXPECT_EQ(blocks[i][0], static_cast<char>(k % 251));
        EXPECT_EQ(blocks[i][size - 1], static_cast<char>(k % 251));
    }
}

// A second call finds the heap already grown and changes nothing that matters.
TEST(ProcessMemory, PreferringLargePagesTwiceIsHarmless) {
    platform::preferLargePages();
    platform::preferLargePages();
    std::vector<int> numbers(1 << 20, 7);
    EXPECT_EQ(numbers.back(), 7);
}

}  // namespace
}  // namespace brask

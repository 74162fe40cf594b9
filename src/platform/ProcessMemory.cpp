#include "platform/ProcessMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace brask::platform {
namespace {

// Blocks up to this size come from the heap and stay there when freed; larger ones are
// mapped on their own and unmapped when freed (the allocator's upper limit for the
// setting). The freed top of the heap is given back only beyond the second figure.
constexpr int kMapThresholdBytes = 32 << 20;
constexpr int kTrimThresholdBytes = 64 << 20;

// The size of a large page, and the room the heap is grown by at once for a long message.
constexpr uintptr_t kLargePageBytes = 2 << 20;
constexpr int kLargeHeapBytes = 16 << 20;

uintptr_t alignUp(uintptr_t value) { return (value + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }
uintptr_t alignDown(uintptr_t value) { return value & ~(kLargePageBytes - 1); }

}  // namespace

void keepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

void preferLargePages() {
    // The free top of the heap runs up to the heap's end. A block larger than it makes the
    // heap grow once by the block and the room below, one stretch the advice can cover.
    ::mallopt(M_TOP_PAD, kLargeHeapBytes);
    const size_t topBytes = ::mallinfo2().keepcost;
    const auto topStart = reinterpret_cast<uintptr_t>(::sbrk(0)) - topBytes;
    const size_t probeBytes = topBytes + (64 << 10);
    // volatile: the compiler may otherwise drop a block freed unused, and the growth with it.
    void* volatile probe = ::malloc(probeBytes);
    if (!probe) return;
    const auto probeAt = reinterpret_cast<uintptr_t>(probe);
    ::free(probe);
    const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
    // Only a heap laid out as assumed is advised: the probe came from its top.
    if (probeAt < topStart || probeAt >= end) return;
    // The allocator wrote the size of what was left after the probe at its end: that page
    // is already in memory in small pages, so the advice starts at the next boundary. What
    // lies below the boundary is taken by a block that is never touched, so that the
    // allocations that follow begin on it.
    const uintptr_t start = alignUp(topStart + probeBytes + 64);
    const uintptr_t stop = alignDown(end);
    if (start >= stop) return;
    void* gap = ::malloc(start - topStart - 32);
    if (!gap) return;
    ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
}

}  // namespace brask::platform

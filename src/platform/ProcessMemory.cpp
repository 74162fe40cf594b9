#include "platform/ProcessMemory.h"

#include <malloc.h>

namespace brask::platform {
namespace {

// Blocks up to this size come from the heap and stay there when freed; larger ones are
// mapped on their own and unmapped when freed (the allocator's upper limit for the
// setting). The freed top of the heap is given back only beyond the second figure.
constexpr int kMapThresholdBytes = 32 << 20;
constexpr int kTrimThresholdBytes = 64 << 20;

}  // namespace

void keepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

}  // namespace brask::platform

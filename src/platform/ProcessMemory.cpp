#include "platform/ProcessMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <link.h>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
// Never called: their addresses mark the ends of the hot code (see hotCodeEnd).
__attribute__((noinline, used)) void kestroHotCodeStart() { asm volatile(""); }
__attribute__((noinline, used)) void kestroHotCodeEnd() { asm volatile(""); }
}

namespace brask::platform {
namespace {

// Blocks up to this size come from the heap and stay there when freed; larger ones are
// mapped on their own and unmapped when freed (the allocator's upper limit for the
// setting). The freed top of the heap is given back only beyond the second figure.
constexpr int kMapThresholdBytes = 32 << 20;
constexpr int kTrimThresholdBytes = 64 << 20;

// Named here as well: the build machine's headers may predate them (Linux 5.14). An older
// kernel refuses them and the pages come in one fault at a time as before.
constexpr int kPopulateRead = 22;
constexpr int kPopulateWrite = 23;

constexpr uintptr_t kPage = 4096;

// The size of a large page, and the room the heap is grown by at once for a long message.
constexpr uintptr_t kLargePageBytes = 2 << 20;
constexpr int kLargeHeapBytes = 16 << 20;

// The address space held back for the moment memory runs out (given back then), and
// whether this process holds any back at all.
constexpr size_t kRoomBytes = 256 << 10;
void* heldRoom = nullptr;
bool holdsRoom = false;

uintptr_t alignUp(uintptr_t value) { return (value + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }
uintptr_t alignDown(uintptr_t value) { return value & ~(kLargePageBytes - 1); }

uintptr_t pageDown(uintptr_t address) { return address & ~(kPage - 1); }
uintptr_t pageUp(uintptr_t address) { return pageDown(address + kPage - 1); }

void populate(uintptr_t from, uintptr_t to, int advice) {
    from = pageDown(from);
    to = pageUp(to);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Where the code a typical call runs begins and ends when the link has put it together
// (the hook's list of hot functions names these two first and last); then only that stretch
// of the code is mapped at the start, and the rest, which few calls reach, page by page.
constexpr uintptr_t kHotCodeSlack = 64 << 10;

uintptr_t hotCodeEnd(uintptr_t start, uintptr_t end) {
    const auto first = reinterpret_cast<uintptr_t>(&kestroHotCodeStart);
    const auto last = reinterpret_cast<uintptr_t>(&kestroHotCodeEnd);
    const bool together = first >= start && first < start + kHotCodeSlack && last > first && last < end;
    return together ? last : end;
}

// The program's own segments: the hot code read, its writable data written (past the part
// that is made read-only after start). The constants are left to come in by fault: a call
// reads a few dozen of their pages, scattered over nearly a megabyte of tables, and mapping
// every page of them cost more than the faults it saved.
int populateSegments(dl_phdr_info* info, size_t, void*) {
    uintptr_t relroEnd = 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& header = info->dlpi_phdr[k];
        if (header.p_type == PT_GNU_RELRO) relroEnd = info->dlpi_addr + header.p_vaddr + header.p_memsz;
    }
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& header = info->dlpi_phdr[k];
        if (header.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + header.p_vaddr, end = start + header.p_memsz;
        if ((header.p_flags & PF_W) == 0) {
            if (header.p_flags & PF_X) populate(start, hotCodeEnd(start, end), kPopulateRead);
        } else {
            populate(std::max(start, pageUp(relroEnd)), end, kPopulateWrite);
        }
    }
    return 1;  // the first object listed is the program itself
}

}  // namespace

void keepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

void mapProgramAtOnce() {
    ::dl_iterate_phdr(populateSegments, nullptr);
    // The heap the allocator has taken from the system so far, beyond what it has handed out.
    void* probe = std::malloc(1);
    if (probe == nullptr) return;
    populate(reinterpret_cast<uintptr_t>(probe), reinterpret_cast<uintptr_t>(::sbrk(0)), kPopulateWrite);
    std::free(probe);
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

void holdRoomForExhaustion() {
    holdsRoom = true;
    holdRoomAgain();
    std::set_new_handler([] {
        ::mallopt(M_TOP_PAD, 0);
        if (heldRoom) ::munmap(heldRoom, kRoomBytes);
        heldRoom = nullptr;
        throw std::bad_alloc();
    });
}

void holdRoomAgain() {
    if (!holdsRoom || heldRoom) return;
    void* held = ::mmap(nullptr, kRoomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (held != MAP_FAILED) heldRoom = held;
}

}  // namespace brask::platform

#pragma once
// How a short-lived process manages its memory.

namespace brask::platform {

// Tells the allocator to keep the memory the process frees for its own later allocations
// rather than hand it back to the system at once. A hook call that reads a long command
// frees and allocates megabytes; given back, every page is faulted in again, and a page
// fault costs far more than the work done on the page. For processes that end soon after.
void keepFreedMemory();

// Has the system map the program's hot code and its data and the heap it has so far in
// one call each instead of one page fault at a time. A hook process lives a few
// milliseconds and touches some hundred of these pages, and on a virtual machine a page
// fault costs as much as tens of thousands of instructions. For processes that end soon
// after; costs nothing where the system does not offer it.
void mapProgramAtOnce();

// For a long message: has the heap's fresh memory come in large pages. Each first touch of
// a small page is a fault, and on a virtual machine a fault can cost as much as tens of
// thousands of instructions; a large page is one fault for 512 small ones. Call it once,
// after the allocations that every call makes.
void preferLargePages();

// Holds back some address space for the moment memory runs out. When an allocation fails,
// that room is given back before the failure is thrown, and from then on the heap grows by
// what is asked of it and no more (its usual headroom, 128 KB or the room preferLargePages
// makes, may not be there when the little that is needed still is): the unwinding and
// whatever answers the failure have room. For processes that end soon after.
void holdRoomForExhaustion();
// After a failure has been answered and work goes on: holds the room back again for the
// next one, where there is address space for it. Does nothing in a process that never
// held room back.
void holdRoomAgain();

}  // namespace brask::platform

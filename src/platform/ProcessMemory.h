#pragma once
// How a short-lived process manages its memory.

namespace brask::platform {

// Tells the allocator to keep the memory the process frees for its own later allocations
// rather than hand it back to the system at once. A hook call that reads a long command
// frees and allocates megabytes; given back, every page is faulted in again, and a page
// fault costs far more than the work done on the page. For processes that end soon after.
void keepFreedMemory();

}  // namespace brask::platform

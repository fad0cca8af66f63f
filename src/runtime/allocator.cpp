#include "runtime/allocator.hpp"

#include <malloc.h>

namespace zentik::runtime {

void tune_allocator() {
    // Blocks up to 16 MiB come from the heap rather than fresh mappings, and
    // up to 32 MiB of free heap top is kept for the next request.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace zentik::runtime

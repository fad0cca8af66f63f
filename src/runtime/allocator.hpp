#pragma once

namespace zentik::runtime {

// Keeps freed heap memory in the process instead of handing it back to the
// kernel after every large listing: returning and re-faulting a few MB of
// pages per call cost more than the query itself. Call once, first thing in main().
void tune_allocator();

}  // namespace zentik::runtime

// Settings of the program's allocator (jemalloc, see
// cmake/parts/allocator.cmake), read by jemalloc when the process starts.
//
// A crawl frees the model's activation buffers (megabytes each) thousands of
// times per page on every model thread, and parses pages of up to a few
// megabytes on every task thread. All threads share one arena (an arena per
// thread, or per core, keeps each one's freed memory to itself: two arenas
// instead of one raise the peak of a crawl without the model by about 10 %
// at the same speed; arenas per core also make jemalloc print a warning on
// standard error whenever the process may run on fewer cores than the
// machine has, as under taskset or in a container; small allocations come
// from each thread's cache, so the arena's lock is seldom taken); freed
// memory goes back to the system after half a second
// instead of ten (a background thread does the purging, off the crawl's
// threads), and straight away rather than through lazily freed pages, which
// would still count as the process's memory.
extern "C" {
// NOLINTNEXTLINE: the name is jemalloc's.
const char* malloc_conf = "background_thread:true,narenas:1,dirty_decay_ms:500,muzzy_decay_ms:0";
}

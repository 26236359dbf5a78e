#pragma once

// The host reads large server answers on a worker thread and hands the results to the main
// thread, which frees them. With glibc's default of one allocation arena per thread, the
// worker's arena gives its pages back after every large answer and takes them again, page by
// page, for the next one: a 5 MB compressed answer then costs twice the page faults and about
// half as much time again as reading it on the main thread. One arena for the whole host
// process keeps those pages in reuse; its few other threads allocate little, and each thread
// keeps its own small-allocation cache, so they rarely meet at the arena's lock.
//
// Call first thing in main(), before any thread starts.
void useOneMallocArena();

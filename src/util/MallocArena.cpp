#include "util/MallocArena.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

void useOneMallocArena()
{
    // A choice made in the environment (for measuring, or by a packager) is left to stand.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "malloc.arena_max")))
        return;
    mallopt(M_ARENA_MAX, 1);
}

#include "FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: no limit.
std::atomic<size_t> s_limit { 0 };

void* allocate(size_t size) noexcept
{
    size_t limit = s_limit.load(std::memory_order_relaxed);
    if (limit && size > limit)
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

FailingLargeAllocations::FailingLargeAllocations(size_t limit)
{
    s_limit = limit;
}

FailingLargeAllocations::~FailingLargeAllocations()
{
    s_limit = 0;
}

// Every form that pairs with another is replaced, so what one allocates the other frees (the
// aligned forms stay the library's, a pair of their own).
void* operator new(size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

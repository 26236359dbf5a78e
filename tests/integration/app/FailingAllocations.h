#pragma once

#include <cstddef>

// While one lives, every C++ allocation in the process larger than the limit fails with
// std::bad_alloc, as it does when memory runs out; smaller ones go on as usual. Linking this
// file replaces the global allocation functions of the test program.
class FailingLargeAllocations {
public:
    explicit FailingLargeAllocations(size_t limit);
    ~FailingLargeAllocations();
    FailingLargeAllocations(const FailingLargeAllocations&) = delete;
    FailingLargeAllocations& operator=(const FailingLargeAllocations&) = delete;
};

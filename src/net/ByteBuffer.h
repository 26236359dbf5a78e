#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A heap byte buffer that grows to exactly the size asked for (realloc), so a large result is
// extended in place where the allocator can, instead of being copied at every step.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&&) noexcept;
    ByteBuffer& operator=(ByteBuffer&&) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return !m_size; }
    std::span<const uint8_t> span() const { return { m_data, m_size }; }

    // Returns false (and keeps the buffer as it was) when memory runs out.
    bool append(const uint8_t* bytes, size_t length);

private:
    uint8_t* m_data { nullptr };
    size_t m_size { 0 };
};

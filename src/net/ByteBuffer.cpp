/*
 * Owns one malloc-family block, which moves hand over, leaving the source empty.
 */
#include "net/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    std::free(m_data);
}

bool ByteBuffer::append(const uint8_t* bytes, size_t length)
{
    // Keeps realloc() from being asked for zero bytes when the buffer is empty.
    if (!length)
        return true;
    // Written as a subtraction because m_size + length could wrap round.
    if (length > SIZE_MAX - m_size)
        return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(m_data, m_size + length));
    // A failed realloc() leaves the old block valid, so m_data is still right.
    if (!grown)
        return false;
    std::memcpy(grown + m_size, bytes, length);
    m_data = grown;
    m_size += length;
    return true;
}

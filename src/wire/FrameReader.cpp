/*
 * Collects bytes that arrive in pieces of any size and cuts them into frames, each a header with a
 * little-endian length and then the body. After append, next is called repeatedly until it stops
 * returning Frame, since one append may complete several.
 */
#include "wire/FrameReader.h"

#include "wire/WireProtocol.h"

FrameReader::FrameReader(size_t maxFrameSize)
    : m_maxFrameSize(maxFrameSize)
{
}

void FrameReader::append(const uint8_t* data, size_t size)
{
    // Drop what has been consumed before growing, so the buffer holds at most one frame more.
    if (m_start) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

FrameReader::Status FrameReader::next(std::span<const uint8_t>& body, std::string& error)
{
    if (m_failed)
        return Status::Error;
    size_t available = m_buffer.size() - m_start;
    if (available < WireProtocol::headerSize)
        return Status::NeedMore;
    const uint8_t* header = m_buffer.data() + m_start;
    // Header bytes 05 01 00 00 give 5 + 1 * 256 = 261.
    size_t length = static_cast<size_t>(header[0]) | static_cast<size_t>(header[1]) << 8
        | static_cast<size_t>(header[2]) << 16 | static_cast<size_t>(header[3]) << 24;
    // Checked before waiting for the body, so an oversized length is refused without buffering it.
    if (!length || length > m_maxFrameSize) {
        m_failed = true;
        error = "frame length " + std::to_string(length) + " out of range";
        return Status::Error;
    }
    if (available < WireProtocol::headerSize + length)
        return Status::NeedMore;
    body = { header + WireProtocol::headerSize, length };
    m_start += WireProtocol::headerSize + length;
    return Status::Frame;
}

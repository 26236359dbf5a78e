#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Cuts a byte stream into frame bodies. A length of zero or above the wire's maximum is an
// error that ends the stream: nothing after it can be trusted to start on a frame boundary.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Error };

    explicit FrameReader(size_t maxFrameSize);

    void append(const uint8_t* data, size_t size);
    // A stream may allow larger frames once it has shown who it is; applies from the next
    // frame whose length is read.
    void setMaxFrameSize(size_t size) { m_maxFrameSize = size; }

    // On Frame, body refers to the frame's bytes until the next append() or next().
    Status next(std::span<const uint8_t>& body, std::string& error);

    size_t bufferedSize() const { return m_buffer.size() - m_start; }

private:
    size_t m_maxFrameSize;
    std::vector<uint8_t> m_buffer;
    size_t m_start { 0 };
    bool m_failed { false };
};

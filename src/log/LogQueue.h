#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

// First-in first-out list without a size limit: the log's pending items and the last-lines ring.
// Not synchronised; the owner holds its own lock.
template <typename T> class LogQueue {
public:
    void enqueue(T item) { m_items.push_back(std::move(item)); }

    // The head item, removed; nothing when empty.
    std::optional<T> dequeue()
    {
        if (m_items.empty())
            return std::nullopt;
        std::optional<T> head(std::move(m_items.front()));
        m_items.pop_front();
        return head;
    }

    // The item `index` places from the head; null when the index is past the end.
    const T* peek(size_t index) const { return index < m_items.size() ? &m_items[index] : nullptr; }
    const T* peekHead() const { return peek(0); }
    const T* peekTail() const { return m_items.empty() ? nullptr : &m_items.back(); }

    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::deque<T> m_items;
};

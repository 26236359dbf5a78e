#pragma once

#include "notify/Notification.h"

#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Notifications in the order they were added, at most one per identifier, taken out by identifier
// in constant time: answering one of thousands costs no more than answering one of a few.
class NotificationList {
public:
    using const_iterator = std::list<Notification>::const_iterator;

    // Replaces one under the same identifier.
    void push_back(Notification);
    // None when it holds nothing under the identifier.
    std::optional<Notification> take(const std::string& identifier);
    // Everything, in order; the list is empty afterwards.
    std::vector<Notification> takeAll();

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    std::list<Notification> m_items;
    std::unordered_map<std::string, std::list<Notification>::iterator> m_byIdentifier;
};

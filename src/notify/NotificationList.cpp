/*
 * Keeps a linked list for the order and a hash map of iterators into it for the lookup; both
 * change together.
 */
#include "notify/NotificationList.h"

#include <iterator>

void NotificationList::push_back(Notification notification)
{
    // Without this the older entry would stay in the list with nothing in the map leading to it.
    take(notification.identifier);
    std::string identifier = notification.identifier;
    m_items.push_back(std::move(notification));
    // List iterators stay valid while other elements come and go, so they can be stored.
    m_byIdentifier[identifier] = std::prev(m_items.end());
}

std::optional<Notification> NotificationList::take(const std::string& identifier)
{
    auto found = m_byIdentifier.find(identifier);
    if (found == m_byIdentifier.end())
        return std::nullopt;
    Notification taken = std::move(*found->second);
    m_items.erase(found->second);
    m_byIdentifier.erase(found);
    return taken;
}

std::vector<Notification> NotificationList::takeAll()
{
    std::vector<Notification> all(std::make_move_iterator(m_items.begin()), std::make_move_iterator(m_items.end()));
    m_items.clear();
    m_byIdentifier.clear();
    return all;
}

/*
 * Keeps the page's latest messages under a lock and supplies the time and text helpers that shape
 * each entry; leave builds its entry before it takes the lock, so only work on the list itself is
 * guarded.
 */
#include "crash/Breadcrumbs.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <glib.h>

std::string truncatedUTF8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte: "aé"
    // cut to 2 bytes gives "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

double secondsNow()
{
    return double(g_get_real_time()) / G_USEC_PER_SEC;
}

std::string isoTimestampUTC(double secondsSince1970)
{
    // floor rather than a plain cast keeps millis from going negative before 1970: -0.25 gives
    // whole -1 and millis 750.
    time_t whole = time_t(std::floor(secondsSince1970));
    int millis = int((secondsSince1970 - double(whole)) * 1000);
    struct tm utc;
    gmtime_r(&whole, &utc);
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

void Breadcrumbs::leave(std::string_view message)
{
    Value::Dictionary crumb;
    crumb.append("timestamp", Value(isoTimestampUTC(secondsNow())));
    crumb.append("name", Value(truncatedUTF8(message, maxMessageBytes)));
    std::lock_guard lock(m_lock);
    m_crumbs.emplace_back(std::move(crumb));
    while (m_crumbs.size() > capacity)
        m_crumbs.pop_front();
}

Value::Array Breadcrumbs::snapshot() const
{
    std::lock_guard lock(m_lock);
    return { m_crumbs.begin(), m_crumbs.end() };
}

void Breadcrumbs::clear()
{
    std::lock_guard lock(m_lock);
    m_crumbs.clear();
}

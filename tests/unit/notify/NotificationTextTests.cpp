/*
 * Checks how notificationBody joins subtitle and informative text: a newline stands between them
 * only when both are non-empty, and the characters < > & " ' become entities only for
 * BodyMarkup::Markup.
 */
#include "notify/NotificationText.h"

#include <gtest/gtest.h>

namespace {

TEST(NotificationText, BodyIsTheSubtitleOverTheTextEscapedOnlyForMarkup)
{
    struct Case {
        const char* subtitle;
        const char* text;
        BodyMarkup markup;
        const char* body;
    };
    const Case cases[] = {
        { "Ann", "wants to chat", BodyMarkup::Plain, "Ann\nwants to chat" },
        { "<b>Ann</b> & co", "it's \"x\"", BodyMarkup::Plain, "<b>Ann</b> & co\nit's \"x\"" },
        { "<b>Ann</b> & co", "it's \"x\"", BodyMarkup::Markup,
            "&lt;b&gt;Ann&lt;/b&gt; &amp; co\nit&apos;s &quot;x&quot;" },
        { "", "only text", BodyMarkup::Markup, "only text" },
        { "only subtitle", "", BodyMarkup::Plain, "only subtitle" },
        { "", "", BodyMarkup::Plain, "" },
    };
    for (auto& test : cases) {
        Notification notification;
        notification.subtitle = test.subtitle;
        notification.informativeText = test.text;
        // The inputs are streamed so that a failure names its row; the loop itself adds no trace.
        EXPECT_EQ(notificationBody(notification, test.markup), test.body) << test.subtitle << " / " << test.text;
    }
}

} // namespace

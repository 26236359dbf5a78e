#include "wire/TrustedDocument.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* uri;
    bool trusted;
};

TEST(TrustedDocument, OnlyFilesUnderTheHTMLFolderAreTrusted)
{
    const Case cases[] = {
        { "file:///opt/px/HTML/", true }, // the root page loaded with the folder as its location
        { "file:///opt/px/HTML", true },
        { "file:///opt/px/HTML/pxroot.html", true },
        { "file:///opt/px/HTML/sub/frame.html?x=1#/chats", true },
        { "file:///opt/px/HTML/a%20b.html", true },
        { "FILE:///opt/px/HTML/pxroot.html", true },
        { "file:///opt/px/HTML/../secret.html", false },
        { "file:///opt/px/HTML/%2e%2e/secret.html", false },
        { "file:///opt/px/HTMLX/pxroot.html", false },
        { "file:///opt/px/pxroot.html", false },
        { "file://evil.example/opt/px/HTML/pxroot.html", false },
        { "file:///opt/px/HTML/a%00.html", false },
        { "http://127.0.0.1/opt/px/HTML/pxroot.html", false },
        { "about:blank", false },
        { "data:text/html,<p>x</p>", false },
        { "", false },
        { "not a uri", false },
    };
    for (auto& test : cases)
        EXPECT_EQ(isTrustedDocumentURI(test.uri, "/opt/px/HTML"), test.trusted) << test.uri;
}

TEST(TrustedDocument, FolderGivenWithTrailingSlashOrDotsMatchesTheSame)
{
    EXPECT_TRUE(isTrustedDocumentURI("file:///opt/px/HTML/pxroot.html", "/opt/px/HTML/"));
    EXPECT_TRUE(isTrustedDocumentURI("file:///opt/px/HTML/pxroot.html", "/opt/px/bin/../HTML"));
    EXPECT_FALSE(isTrustedDocumentURI("file:///opt/px/HTML/pxroot.html", ""));
    EXPECT_FALSE(isTrustedDocumentURI("file:///opt/px/HTML/pxroot.html", "relative/HTML"));
}

} // namespace

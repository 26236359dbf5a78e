/*
 * Checks the decision whether a document address names a file inside one given folder, against a
 * real temporary tree with symbolic links. The fixture builds the tree before each test and
 * removes it afterwards. The tests then ask about addresses that stay inside, lead out, come back
 * in, name nothing or use another scheme. The last test keeps the addresses and varies the way the
 * folder is written.
 */
#include "wire/TrustedDocument.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A bundle on disk:
//   px/HTML/{pxroot.html, a b.html, sub/frame.html}
//   px/HTML/alias.html -> sub/frame.html      (a link that stays inside)
//   px/HTML/out.html -> ../secret.html        (a link that leads out)
//   px/HTML/up -> ..                          (a folder link that leads out)
//   px/HTML/gone.html -> missing.html         (a dangling link)
//   px/{secret.html, pxroot.html, HTMLX/pxroot.html}
//   px/HTML-link -> HTML                      (the folder reached through a link)
class TrustedDocument : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a modifiable string;
        // afterwards it holds the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "px-trusted-XXXXXX").native();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_root = pattern;
        px = m_root + "/px";
        html = px + "/HTML";
        // Creates the missing parents as well, so px and px/HTML come into being here.
        fs::create_directories(html + "/sub");
        fs::create_directories(px + "/HTMLX");
        for (const char* file : { "/HTML/pxroot.html", "/HTML/a b.html", "/HTML/sub/frame.html", "/secret.html",
                 "/pxroot.html", "/HTMLX/pxroot.html" })
            std::ofstream(px + file) << "<p>x";
        fs::create_symlink("sub/frame.html", html + "/alias.html");
        // A link's target is read from the folder the link is in: ../secret.html inside px/HTML
        // means px/secret.html.
        fs::create_symlink("../secret.html", html + "/out.html");
        fs::create_symlink("..", html + "/up");
        // Making a symbolic link does not require its target to exist.
        fs::create_symlink("missing.html", html + "/gone.html");
        fs::create_directory_symlink("HTML", px + "/HTML-link");
    }

    void TearDown() override
    {
        // The overload with an error code does not throw on a file system error, so cleaning up
        // cannot add a failure of its own.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Escapes nothing: a path with a space has to be passed with %20 already in it.
    std::string url(const std::string& path) const { return "file://" + path; }

    std::string m_root;
    std::string px;
    std::string html;
};

struct Case {
    std::string uri;
    bool trusted;
};

TEST_F(TrustedDocument, OnlyFilesUnderTheHTMLFolderAreTrusted)
{
    // HTMLX starts with the letters of HTML, so comparing bare prefixes without a separator would
    // accept px/HTMLX/pxroot.html. The %2e%2e case shows that dots count after percent-decoding
    // too, and the case ending in ?x=1#/chats that query and fragment are no part of the file
    // name.
    const Case cases[] = {
        { url(html + "/"), true }, // the root page loaded with the folder as its location
        { url(html), true },
        { url(html + "/pxroot.html"), true },
        { url(html + "/sub/frame.html?x=1#/chats"), true },
        { url(html + "/a%20b.html"), true },
        { "FILE://" + html + "/pxroot.html", true },
        { url(html + "/../secret.html"), false },
        { url(html + "/%2e%2e/secret.html"), false },
        { url(px + "/HTMLX/pxroot.html"), false },
        { url(px + "/pxroot.html"), false },
        { "file://evil.example" + html + "/pxroot.html", false },
        { url(html + "/pxroot.html%00.html"), false },
        { "http://127.0.0.1" + html + "/pxroot.html", false },
        { "about:blank", false },
        { "data:text/html,<p>x</p>", false },
        { "", false },
        { "not a uri", false },
    };
    for (auto& test : cases)
        EXPECT_EQ(isTrustedDocumentURI(test.uri, html), test.trusted) << test.uri;
}

TEST_F(TrustedDocument, LinksAreFollowedBeforeTheFolderIsCompared)
{
    // The link up stands for px, so up/secret.html is px/secret.html and lies outside, while
    // up/HTML/pxroot.html is px/HTML/pxroot.html again. HTML-link/out.html comes in through one
    // link and leaves through another, so resolving just the folder part would not be enough.
    const Case cases[] = {
        { url(html + "/alias.html"), true },
        { url(html + "/out.html"), false },
        { url(html + "/up/secret.html"), false },
        { url(html + "/up/HTML/pxroot.html"), true }, // out and back in: the same file
        { url(html + "/gone.html"), false },
        { url(html + "/missing.html"), false },
        { url(html + "/sub/../missing/../pxroot.html"), true }, // dot segments are the address's own
        { url(px + "/HTML-link/pxroot.html"), true },
        { url(px + "/HTML-link/out.html"), false },
    };
    for (auto& test : cases)
        EXPECT_EQ(isTrustedDocumentURI(test.uri, html), test.trusted) << test.uri;
}

TEST_F(TrustedDocument, FolderGivenThroughALinkATrailingSlashOrDotsMatchesTheSame)
{
    // Three spellings of px/HTML. The answers have to be the same for each, so the folder needs
    // resolving just as the document does.
    for (auto& folder : { html + "/", px + "/HTMLX/../HTML", px + "/HTML-link" }) {
        EXPECT_TRUE(isTrustedDocumentURI(url(html + "/pxroot.html"), folder)) << folder;
        EXPECT_TRUE(isTrustedDocumentURI(url(html + "/"), folder)) << folder;
        EXPECT_FALSE(isTrustedDocumentURI(url(html + "/out.html"), folder)) << folder;
    }
    // A folder that is empty, relative or not on disk trusts nothing, even for a document that is
    // accepted with the proper folder.
    EXPECT_FALSE(isTrustedDocumentURI(url(html + "/pxroot.html"), ""));
    EXPECT_FALSE(isTrustedDocumentURI(url(html + "/pxroot.html"), "relative/HTML"));
    EXPECT_FALSE(isTrustedDocumentURI(url(html + "/pxroot.html"), px + "/missing/HTML"));
}

} // namespace

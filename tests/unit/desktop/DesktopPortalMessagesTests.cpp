/*
 * Pins down the form of the portal's file chooser messages as plain data, with no bus connection
 * involved. The sending side is checked as an object path and as a parameter tuple taken apart
 * again. The receiving side starts from GVariant text, which is parsed and handed to the response
 * reader. Each test walks a table of cases and labels failures with the case, so covering one more
 * input means adding one more row.
 */
#include "desktop/DesktopPortalMessages.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace DesktopPortal;

// A parse failure is reported here but does not stop the test, so the result can be null and
// callers have to check it before use.
GRefPtr<GVariant> parse(const char* type, const char* text)
{
    GUniquePtr<GError> error;
    // The type steers how bare literals are read: under "(ua{sv})" the 0 in "(0, ...)" becomes a
    // uint32, while without a type it would be an int32. The returned reference is already owned,
    // hence the adoption below.
    GVariant* value = g_variant_parse(type ? G_VARIANT_TYPE(type) : nullptr, text, nullptr, nullptr, &GOutPtr(error));
    EXPECT_TRUE(value) << text << ": " << (error ? error->message : "");
    return adoptGRef(value);
}

// The option's value in its text form, or "" when the options do not hold it.
std::string optionOf(GVariant* parameters, const char* name)
{
    // Child 2 is the a{sv} of the "(ssa{sv})" tuple. Both GLib getters here return a new
    // reference, which has to be adopted or it would leak.
    GRefPtr<GVariant> options = adoptGRef(g_variant_get_child_value(parameters, 2));
    GRefPtr<GVariant> value = adoptGRef(g_variant_lookup_value(options.get(), name, nullptr));
    if (!value)
        return "";
    // Printed without type annotations, a string keeps its quotes and a boolean does not:
    // 'plivox3' against true. An option holding an empty string therefore prints as two quotes and
    // stays distinct from a missing one.
    GUniquePtr<char> text(g_variant_print(value.get(), FALSE));
    return text.get();
}

// The leading colon is dropped and each dot becomes an underscore, so ":1.2.3" gives the path
// element "1_2_3".
TEST(DesktopPortalMessages, TheRequestPathFollowsTheCallersUniqueNameAndToken)
{
    struct {
        const char* uniqueName;
        const char* token;
        const char* path;
    } cases[] = {
        { ":1.42", "plivox7", "/org/freedesktop/portal/desktop/request/1_42/plivox7" },
        { ":1.2.3", "t", "/org/freedesktop/portal/desktop/request/1_2_3/t" },
        { ":120.9999", "plivox12", "/org/freedesktop/portal/desktop/request/120_9999/plivox12" },
    };
    for (auto& c : cases) {
        std::string path = requestPath(c.uniqueName, c.token);
        EXPECT_EQ(path, c.path) << c.uniqueName;
        // Object path elements may hold only ASCII letters, digits and underscores, so a dot or
        // colon left over from the unique name would fail here.
        EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
    }
}

TEST(DesktopPortalMessages, OpenAsksForOneFileAndSaveOffersTheName)
{
    struct {
        const char* name;
        FileDialog dialog;
        std::optional<std::string> currentName;
        // The three expectations are in the printed form optionOf() gives. For the save rows ""
        // means the option must be absent, which is stricter than being false.
        const char* multiple;
        const char* directory;
        const char* offeredName;
    } cases[] = {
        { "open", FileDialog::Open, std::nullopt, "false", "false", "" },
        { "open ignores a name", FileDialog::Open, std::string("x.txt"), "false", "false", "" },
        { "save with a name", FileDialog::Save, std::string("Chat 1 – Grüße.txt"), "", "", "'Chat 1 – Grüße.txt'" },
        { "save without", FileDialog::Save, std::nullopt, "", "", "" },
    };
    for (auto& c : cases) {
        GRefPtr<GVariant> parameters(
            fileChooserParameters(c.dialog, "x11:4a0002c", "A title", "plivox3", c.currentName));
        // Has to stop the test on a mismatch, because g_variant_get() below requires a value that
        // fits its format string.
        ASSERT_TRUE(g_variant_is_of_type(parameters.get(), G_VARIANT_TYPE("(ssa{sv})"))) << c.name;
        const char* parent = nullptr;
        const char* title = nullptr;
        // With "&s" the strings point into the variant's own data, so they are valid only while
        // parameters lives. The null skips the options, which optionOf() reads separately.
        g_variant_get(parameters.get(), "(&s&s@a{sv})", &parent, &title, nullptr);
        EXPECT_STREQ(parent, "x11:4a0002c") << c.name;
        EXPECT_STREQ(title, "A title") << c.name;
        EXPECT_EQ(optionOf(parameters.get(), "handle_token"), "'plivox3'") << c.name;
        EXPECT_EQ(optionOf(parameters.get(), "modal"), "true") << c.name;
        EXPECT_EQ(optionOf(parameters.get(), "multiple"), c.multiple) << c.name;
        EXPECT_EQ(optionOf(parameters.get(), "directory"), c.directory) << c.name;
        EXPECT_EQ(optionOf(parameters.get(), "current_name"), c.offeredName) << c.name;
    }
}

// Only the one local file of a chosen answer is a file; every other answer is the cancel, and
// the log hears why unless the user cancelled.
TEST(DesktopPortalMessages, AResponseGivesALocalPathOrNone)
{
    struct {
        const char* name;
        const char* type; // null: the text names its own type
        const char* response;
        std::optional<std::string> path;
        const char* problem; // text the problem holds; "" for none
    } cases[] = {
        { "chosen", "(ua{sv})", "(0, {'uris': <['file:///tmp/a%20b.txt']>})", "/tmp/a b.txt", "" },
        { "escaped UTF-8", "(ua{sv})", "(0, {'uris': <['file:///home/u/Gr%C3%BC%C3%9Fe.txt']>})", "/home/u/Grüße.txt",
            "" },
        { "localhost", "(ua{sv})", "(0, {'uris': <['file://localhost/srv/x']>, 'choices': <@a(ss) []>})", "/srv/x",
            "" },
        { "cancelled", "(ua{sv})", "(1, @a{sv} {})", std::nullopt, "" },
        { "cancelled with uris", "(ua{sv})", "(1, {'uris': <['file:///tmp/x']>})", std::nullopt, "" },
        { "ended otherwise (Escape)", "(ua{sv})", "(2, @a{sv} {})", std::nullopt, "" },
        { "unknown code", "(ua{sv})", "(7, {'uris': <['file:///tmp/x']>})", std::nullopt, "unknown code 7" },
        { "remote file", "(ua{sv})", "(0, {'uris': <['sftp://host/home/x']>})", std::nullopt, "not a local file" },
        { "another machine's file", "(ua{sv})", "(0, {'uris': <['file://elsewhere/x']>})", std::nullopt,
            "not a local file" },
        { "relative file URI", "(ua{sv})", "(0, {'uris': <['file:x']>})", std::nullopt, "not a local file" },
        { "no uris", "(ua{sv})", "(0, @a{sv} {})", std::nullopt, "0 files" },
        { "empty uris", "(ua{sv})", "(0, {'uris': <@as []>})", std::nullopt, "0 files" },
        { "uris of another type", "(ua{sv})", "(0, {'uris': <'file:///tmp/x'>})", std::nullopt, "0 files" },
        { "two files", "(ua{sv})", "(0, {'uris': <['file:///a', 'file:///b']>})", std::nullopt, "2 files" },
        { "not a response", nullptr, "('file:///tmp/x',)", std::nullopt, "of type (s)" },
        { "code of another type", nullptr, "(int32 0, {'uris': <['file:///tmp/x']>})", std::nullopt,
            "of type (ia{sv})" },
    };
    for (auto& c : cases) {
        // The last two rows pass no type, since their text deliberately does not fit "(ua{sv})"
        // and would fail to parse under it.
        GRefPtr<GVariant> response = parse(c.type, c.response);
        ASSERT_TRUE(response) << c.name;
        FileChooserAnswer answer = readFileChooserResponse(response.get());
        // An optional without a value differs from one holding "", so an empty path does not pass
        // for a cancel.
        EXPECT_EQ(answer.path, c.path) << c.name;
        // The empty case needs its own comparison: searching for "" succeeds in every string, so
        // find() would accept an unexpected problem.
        if (*c.problem)
            EXPECT_NE(answer.problem.find(c.problem), std::string::npos) << c.name << ": " << answer.problem;
        else
            EXPECT_EQ(answer.problem, "") << c.name;
    }
}

} // namespace

/*
 * Drives the page's open and save dialogs against real files in a temporary folder, with the
 * panels and the page's callback replaced by recorders. A test first starts a dialog, which parks
 * a completion in the fake panels, and then answers it by hand with a result and a path. That
 * answer triggers the reading or writing, and the effects are checked in the recorded callback,
 * the alerts and the folder itself. One test enters through the script method table instead, to
 * check how arguments are passed on.
 */
#include "desktop/PXFileDialogs.h"

#include "desktop/FileDialogScriptMethods.h"
#include "desktop/FileDialogText.h"
#include "desktop/FilePanels.h"
#include "script/MethodDispatcher.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Dialogs the test answers by hand.
class FakeFilePanels final : public FilePanels {
public:
    // Only stores the completion, so nothing happens until the test calls answer(). A second
    // dialog started before that would replace the first one's completion.
    void runOpenPanel(Completion completion) override { pending = std::move(completion); }
    void runSavePanel(const std::string* defaultName, Completion completion) override
    {
        // Copies the name, as the pointer belongs to the caller. Null is kept apart from an empty
        // name, so tests can tell that no name was offered.
        offeredName = defaultName ? std::optional<std::string>(*defaultName) : std::nullopt;
        pending = std::move(completion);
    }
    void showAlert(const std::string& message, const std::string& informative, const std::string& button) override
    {
        alerts.push_back({ message, informative, button });
    }
    // Needs a dialog to be pending. The completion is taken out and the slot cleared before the
    // call, so a dialog started from inside the completion would keep its own entry.
    void answer(int result, std::string path)
    {
        auto completion = std::move(pending);
        pending = nullptr;
        completion(result, std::move(path));
    }

    Completion pending;
    std::optional<std::string> offeredName;
    struct Alert {
        std::string message, informative, button;
    };
    std::vector<Alert> alerts;
};

// Stands in for the page's function: it keeps the arguments and description of each call in order,
// so a test can check both that a call came and how many did.
class RecordingCallback final : public ScriptCallback {
public:
    void invokeAsyncWithArguments(Value::Array arguments, std::string description) override
    {
        calls.push_back({ std::move(arguments), std::move(description) });
    }
    struct Call {
        Value::Array arguments;
        std::string description;
    };
    std::vector<Call> calls;
};

// Gives each test its own empty folder and removes it with its contents afterwards, so entries()
// sees just what that test and the code under test left there.
class FileDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        GUniquePtr<char> made(g_dir_make_tmp("px-file-dialogs-XXXXXX", nullptr));
        folder = made.get();
    }
    void TearDown() override { fs::remove_all(folder); }

    // The name may include a subfolder, as in "taken/inside", but that folder must exist already.
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = folder + "/" + name;
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as "", so comparing with non-empty text also shows that
    // the file exists.
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }
    // Lists the top level only, folders included. Directory order is unspecified, so the names are
    // sorted to allow comparison with a fixed list.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder;
    FakeFilePanels panels;
    // Declared after panels, so it is built on a finished object and destroyed before it.
    PXFileDialogs dialogs { panels };
};

TEST_F(FileDialogs, OpenHandsThePageTheFileURLAndItsContents)
{
    std::string hundred(100, '\0');
    // Values wrap at 256, for example 37 * 7 = 259 gives byte 3. The data thus holds a zero byte
    // and bytes above 127, which text handling could cut short or alter.
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<char>(i * 7);
    struct {
        const char* name;
        std::string file; // empty name: no file chosen
        std::string bytes;
        bool includeContents;
        int result;
        std::string expectedURL; // relative to the folder's URL, "" for none
        // Length of the encoded text, not of the file: 100 bytes make 34 groups of 4 characters,
        // 136 in all, plus two line breaks of 2 characters, giving 140.
        size_t expectedLength;
    } cases[] = {
        { "cancelled", "a.txt", "abc", true, FilePanels::CancelResult, "", 0 },
        { "location only", "a b%.txt", "abc", false, FilePanels::OKResult, "/a%20b%25.txt", 0 },
        { "empty file", "empty", "", true, FilePanels::OKResult, "/empty", 0 },
        { "100 bytes", "hundred.bin", hundred, true, FilePanels::OKResult, "/hundred.bin", 140 },
        { "a folder", "", "", true, FilePanels::OKResult, "", 0 },
        { "larger than a message to the page", "huge", "", true, FilePanels::OKResult, "/huge", 0 },
    };
    GUniquePtr<char> folderURL(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    for (auto& c : cases) {
        // The cancelled case gets a real file too, so its empty URL shows that the result decides
        // and not the path.
        std::string path = c.file.empty() ? folder : write(c.file, c.bytes);
        if (c.file == "huge")
            fs::resize_file(path, maximumContentsBytes + 1); // sparse: nothing is written
        auto completion = std::make_shared<RecordingCallback>();
        dialogs.getUserSelectedFileWithCompletion(completion, c.includeContents);
        EXPECT_TRUE(completion->calls.empty()) << c.name << ": nothing before the dialog answers";
        panels.answer(c.result, path);
        // A cancel must also call back exactly once, or the page would wait for an answer that
        // does not come.
        ASSERT_EQ(completion->calls.size(), 1u) << c.name;
        auto& call = completion->calls[0];
        ASSERT_EQ(call.arguments.size(), 2u) << c.name;
        std::string url = call.arguments[0].asString();
        std::string contents = call.arguments[1].asString();
        // An empty expectedURL is read in two ways: after a cancel the URL itself must be empty,
        // while for the chosen folder it must be the folder's own URL.
        if (c.result != FilePanels::OKResult)
            EXPECT_EQ(url, "") << c.name;
        else if (!c.expectedURL.empty())
            EXPECT_EQ(url, folderURL.get() + c.expectedURL) << c.name;
        else
            EXPECT_EQ(url, folderURL.get()) << c.name;
        EXPECT_EQ(contents.size(), c.expectedLength) << c.name;
        EXPECT_NE(call.description.find(
                      "getUserSelectedFileWithCompletion completion callback. result=" + std::to_string(c.result)),
            std::string::npos)
            << call.description;
    }
}

// Lines hold 64 characters, which encode 48 bytes. The breaks sit at 64 and at 64 + 2 + 64 = 130,
// and the last 4 of the 100 bytes fill the 8 characters from 132 on, padding included.
TEST_F(FileDialogs, ContentsAreLineBrokenBase64)
{
    std::string hundred(100, 'x');
    std::string path = write("x", hundred);
    auto completion = std::make_shared<RecordingCallback>();
    dialogs.getUserSelectedFileWithCompletion(completion, true);
    panels.answer(FilePanels::OKResult, path);
    std::string contents = completion->calls.at(0).arguments.at(1).asString();
    ASSERT_EQ(contents.size(), 140u);
    EXPECT_EQ(contents.substr(64, 2), "\r\n");
    EXPECT_EQ(contents.substr(130, 2), "\r\n");
    EXPECT_EQ(contents.substr(132), "eHh4eA==");
}

// Reserved characters are replaced one for one, so the length stays the same: ten of them give ten
// dashes. Names that are empty or mean a folder ("." and "..") yield none, while
// "../../etc/passwd" loses its slashes and becomes a single file name. The invalid UTF-8 byte
// turns into the three bytes of U+FFFD.
TEST(FileDialogText, DefaultNameOffered)
{
    struct {
        std::string page;
        std::optional<std::string> offered;
    } cases[] = {
        { "Chat: a/b?.txt", "Chat- a-b-.txt" },
        { ":/\\?%*|\"<>", "----------" },
        { "transcript.txt", "transcript.txt" },
        { "", std::nullopt },
        { ".", std::nullopt },
        { "..", std::nullopt },
        { "../../etc/passwd", "..-..-etc-passwd" },
        { std::string("a\0b", 3), "a-b" },
        { "Grüße.txt", "Grüße.txt" },
        { "bad\xff.txt", "bad\xef\xbf\xbd.txt" },
    };
    for (auto& c : cases)
        EXPECT_EQ(defaultFileNameForSavePanel(c.page), c.offered) << c.page;
}

TEST_F(FileDialogs, SaveOffersTheCleanedNameAndWritesUTF8)
{
    std::string text = "Grüße ✓\nline two\n";
    // A null name means the page gave none, and the panel must then be offered none either. The
    // cancel below finishes this dialog before the next one starts.
    dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(nullptr, text);
    EXPECT_EQ(panels.offeredName, std::nullopt);
    panels.answer(FilePanels::CancelResult, "");

    std::string page = "Chat: a/b?.txt";
    dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(&page, text);
    EXPECT_EQ(panels.offeredName, "Chat- a-b-.txt");
    // The old file is far longer than the new text, so overwriting without truncation would leave
    // a tail of 'o' that the comparison catches.
    std::string target = write("chosen.txt", std::string(10000, 'o'));
    panels.answer(FilePanels::OKResult, target);
    EXPECT_EQ(read(target), text) << "the old, longer contents are replaced whole";
    EXPECT_TRUE(panels.alerts.empty());
    EXPECT_EQ(entries(), std::vector<std::string> { "chosen.txt" }) << "no temporary file is left";
}

// Saving over a file keeps who may read it; a new file gets the user's default permissions.
TEST_F(FileDialogs, SavingKeepsTheTargetsPermissions)
{
    // umask() can be read only by setting it, so the old value is put back at once. With a mask of
    // 022 the new file is expected to have 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        std::optional<mode_t> before;
        mode_t after;
    };
    for (const Case& c : { Case { 0600, 0600 }, Case { 0640, 0640 }, Case { 0644, 0644 },
             Case { std::nullopt, static_cast<mode_t>(0666 & ~mask) } }) {
        std::string target = folder + "/saved.txt";
        // Clears the result of the previous round. Without this the last case would replace an
        // existing file instead of creating one.
        fs::remove(target);
        if (c.before) {
            write("saved.txt", "old");
            // Sets the mode explicitly, because the mode a file is created with depends on the
            // umask.
            ASSERT_EQ(chmod(target.c_str(), *c.before), 0);
        }
        SCOPED_TRACE(c.before ? "replacing a file" : "a new file");
        dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(nullptr, "new");
        panels.answer(FilePanels::OKResult, target);
        ASSERT_TRUE(panels.alerts.empty());
        struct stat status { };
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        // st_mode also carries the file type, so the mask keeps only the permission bits,
        // including set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, c.after)
            << std::oct << "expected 0" << c.after << ", got 0" << (status.st_mode & 07777);
        EXPECT_EQ(read(target), "new");
    }
}

TEST_F(FileDialogs, CancelledSaveWritesNothing)
{
    std::string page = "notes.txt";
    dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(&page, "text");
    // Passes a usable path along with the cancel, so a save that looked only at the path would
    // create the file and fail the check.
    panels.answer(FilePanels::CancelResult, folder + "/notes.txt");
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(panels.alerts.empty());
}

// The target cannot be replaced (it is a folder, or its folder is missing): the alert shows the
// error, nothing half-written stays behind, and the page is not called.
TEST_F(FileDialogs, FailedWriteShowsTheAlertAndLeavesNoPart)
{
    fs::create_directory(folder + "/taken");
    write("taken/inside", "keep");
    for (std::string target : { folder + "/taken", folder + "/missing/notes.txt" }) {
        // The fake panels are shared by both rounds, so earlier alerts have to go for the count of
        // one to hold per target.
        panels.alerts.clear();
        dialogs.saveTextFileToUserSpecifiedFileWithDefaultFilename(nullptr, std::string(100000, 'z'));
        panels.answer(FilePanels::OKResult, target);
        ASSERT_EQ(panels.alerts.size(), 1u) << target;
        // The expected text is the last path component in curly quotes: “taken” in the first round
        // and “notes.txt” in the second.
        EXPECT_NE(panels.alerts[0].message.find("\u201c" + fs::path(target).filename().string() + "\u201d"),
            std::string::npos)
            << "names the chosen file, not a temporary one: " << panels.alerts[0].message;
        EXPECT_EQ(panels.alerts[0].informative, "There was a problem writing the file.");
        EXPECT_EQ(panels.alerts[0].button, "OK");
        EXPECT_EQ(entries(), std::vector<std::string> { "taken" }) << target;
        EXPECT_EQ(read(folder + "/taken/inside"), "keep");
    }
}

// Calls go through the dispatcher under their script names, which differ from the C++ ones:
// "getUserSelectedFile" reaches getUserSelectedFileWithCompletion().
TEST_F(FileDialogs, BindingsPassThePageArguments)
{
    MethodDispatcher methods;
    bindFileDialogMethods(methods, dialogs);
    auto completion = std::make_shared<RecordingCallback>();
    MethodCall open(*MethodTable::indexOf("getUserSelectedFile"),
        { MethodCall::Argument(ScriptCallbackRef(completion)), MethodCall::Argument(false) });
    // The call returns undefined while the dialog is still open, and the chosen file arrives later
    // through the callback.
    EXPECT_TRUE(methods.dispatch(open).isUndefined());
    std::string path = write("f.txt", "abc");
    panels.answer(FilePanels::OKResult, path);
    ASSERT_EQ(completion->calls.size(), 1u);
    EXPECT_EQ(completion->calls[0].arguments[1].asString(), "") << "contents were not asked for";

    // A missing string argument must arrive as a null name and not as "" or some literal text,
    // which shows in no name being offered.
    MethodCall save(*MethodTable::indexOf("saveTextToUserSpecifiedFile"),
        { MethodCall::Argument(MethodCall::MissingString()), MethodCall::Argument(std::string("saved")) });
    EXPECT_TRUE(methods.dispatch(save).isUndefined());
    EXPECT_EQ(panels.offeredName, std::nullopt);
    panels.answer(FilePanels::OKResult, folder + "/out.txt");
    EXPECT_EQ(read(folder + "/out.txt"), "saved");
}

} // namespace

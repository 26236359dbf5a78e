// Sound lookup, the result codes of "playSound", and the chooser's rules, against a temporary
// folder tree, a recording player and a panel in memory.
#include "notify/PXSoundSelection.h"
#include "notify/SoundLibrary.h"
#include "notify/SoundPanelFactory.h"
#include "notify/SoundPlayback.h"
#include "notify/SoundScriptMethods.h"
#include "notify/SoundService.h"
#include "script/MethodDispatcher.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// Owns a fresh directory for one test and deletes the whole tree when it goes out of scope, so
// paths taken from it are good only while the object lives.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/px-sounds-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TemporaryFolder() { fs::remove_all(m_path); }
    std::string file(const std::string& relative, const char* content = "RIFF") const
    {
        fs::path path = fs::path(m_path) / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is returned.
        std::ofstream(path) << content;
        return path;
    }
    std::string folder(const std::string& relative) const
    {
        // An existing directory is not an error here, so a folder may be asked for again.
        fs::create_directories(fs::path(m_path) / relative);
        return (fs::path(m_path) / relative).string();
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(SoundLibrary, FindsBareNamesInTheFoldersOnly)
{
    TemporaryFolder root;
    std::string bundle = root.folder("bundle");
    std::string user = root.folder("user");
    root.file("bundle/Chime.wav");
    root.file("user/Chime.aiff");
    root.file("user/Shout.WAV");
    root.file("user/Other.ogg");
    root.file("user/sub/Deep.wav");
    // A directory named like a sound file, which the lookup must pass over.
    root.folder("user/Folder.wav");
    // Lies beside the two folders, where only a name with ".." could reach it.
    root.file("Outside.wav");
    SoundLibrary library({ bundle, user });

    struct Case {
        const char* name;
        std::optional<std::string> file;
    };
    // Names are given without an extension, so "Chime.wav" finds nothing although the file exists.
    // The extension's case doesn't matter: "Shout" finds Shout.WAV, and the answer keeps the
    // spelling on disk. Subfolders are not searched, with or without a path in the name.
    const Case cases[] = {
        { "Chime", bundle + "/Chime.wav" }, // the first folder wins
        { "Shout", user + "/Shout.WAV" },
        { "Other", user + "/Other.ogg" },
        { "Deep", std::nullopt },
        { "sub/Deep", std::nullopt },
        { "../Outside", std::nullopt },
        { "..", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
        { "Folder", std::nullopt },
        { "Chime.wav", std::nullopt },
        { "Missing", std::nullopt },
    };
    for (auto& test : cases)
        EXPECT_EQ(library.fileForSound(test.name), test.file) << test.name;
}

// A started sound stays in the playing set until the test removes it; nothing ends by itself.
class FakePlayback final : public SoundPlayback {
public:
    bool isPlaying(const std::string& name) override { return playing.count(name); }
    bool start(const std::string& name, const std::string& file) override
    {
        // Recorded before the outcome is decided, so a failed start shows up in started but not in
        // playing.
        started.push_back(name + "=" + file);
        if (!startSucceeds)
            return false;
        playing.insert(name);
        return true;
    }
    std::set<std::string> playing;
    std::vector<std::string> started;
    bool startSucceeds { true };
};

TEST(SoundService, AnswersEachResultCode)
{
    TemporaryFolder root;
    std::string folder = root.folder("sounds");
    root.file("sounds/Chime.wav");
    root.file("sounds/Ping.wav");
    SoundLibrary library({ folder });
    FakePlayback playback;
    // Marked as playing without passing through the service, so AlreadyPlaying must come from
    // asking the player.
    playback.playing.insert("Ping");
    SoundService sounds(library, playback);

    // playSound takes a pointer so that a null can mean no name at all; the names need variables
    // whose address can be passed.
    std::string chime = "Chime", ping = "Ping", missing = "Missing", escape = "../sounds/Chime";
    EXPECT_EQ(sounds.playSound(nullptr), SoundService::NoName);
    EXPECT_EQ(sounds.playSound(&missing), SoundService::NotFound);
    // This path would lead to the real Chime.wav, yet a name that is a path is not looked up.
    EXPECT_EQ(sounds.playSound(&escape), SoundService::NotFound);
    EXPECT_EQ(sounds.playSound(&ping), SoundService::AlreadyPlaying);
    EXPECT_EQ(sounds.playSound(&chime), SoundService::Started);
    // The start just before put Chime into the playing set, so the same request now gets another
    // answer.
    EXPECT_EQ(sounds.playSound(&chime), SoundService::AlreadyPlaying);
    // Of the six requests only one reached the player; the others were answered before start was
    // called.
    EXPECT_THAT(playback.started, ElementsAre("Chime=" + folder + "/Chime.wav"));

    // Without clearing the set the request would stop at AlreadyPlaying and never reach the
    // failing start.
    playback.playing.clear();
    playback.startSucceeds = false;
    EXPECT_EQ(sounds.playSound(&chime), SoundService::DidNotStart);
}

TEST(SoundService, AnUnreadableFileDoesNotStart)
{
    // Permission bits don't stop root from reading, so the case can't be produced under that user.
    if (geteuid() == 0)
        GTEST_SKIP() << "every file is readable to root";
    TemporaryFolder root;
    std::string folder = root.folder("sounds");
    // The file can be found but not opened. The folder's cleanup still works, because deleting a
    // file depends on the rights of its directory.
    fs::permissions(root.file("sounds/Locked.wav"), fs::perms::none);
    SoundLibrary library({ folder });
    FakePlayback playback;
    SoundService sounds(library, playback);
    std::string locked = "Locked";
    EXPECT_EQ(sounds.playSound(&locked), SoundService::DidNotStart);
    // The same code as for a failed start, but here the player was never asked.
    EXPECT_TRUE(playback.started.empty());
}

// Panels in memory: the test plays the user.
class FakePanels final : public SoundPanelFactory {
public:
    // Closing only raises the owner's counter. The delegate isn't told, so any effect of a close
    // comes from the chooser itself.
    class Panel final : public SoundPanel {
    public:
        explicit Panel(FakePanels& owner)
            : m_owner(owner)
        {
        }
        void close() override { m_owner.closed++; }

    private:
        FakePanels& m_owner;
    };

    std::unique_ptr<SoundPanel> openPanel(
        const std::string& message, const std::vector<std::string>& folders, SoundPanel::Delegate& delegate) override
    {
        opened++;
        lastMessage = message;
        lastFolders = folders;
        // Kept so the test can report selections and endings as a user would cause them. It is not
        // reset on close and refers to the delegate of the last panel opened.
        this->delegate = &delegate;
        return std::make_unique<Panel>(*this);
    }

    int opened { 0 };
    int closed { 0 };
    std::string lastMessage;
    std::vector<std::string> lastFolders;
    SoundPanel::Delegate* delegate { nullptr };
};

class ChooserTest : public testing::Test {
protected:
    // The returned function holds a reference to the vector, which must outlive any request still
    // open. A null name is written as "(null)" to keep it apart from an empty one.
    std::function<void(const std::string*)> recordInto(std::vector<std::string>& answers)
    {
        return [&answers](const std::string* name) { answers.push_back(name ? *name : "(null)"); };
    }

    FakePanels panels;
    FakePlayback preview;
    // The user's folder is passed first and the system folder second. The fixture creates none of
    // the files named in these tests; the rules are checked on the paths' text.
    PXSoundSelection chooser { panels, "/home/u/.local/share/sounds", "/usr/share/sounds", &preview };
    std::vector<std::string> answers;
};

TEST_F(ChooserTest, TheDelegateRulesAllowTheTwoFoldersAndWavOrAiffOnly)
{
    // An enabled path can be clicked in the panel; an accepted one can be the final choice.
    struct Case {
        const char* path;
        bool enabled;
        bool accepted;
    };
    // The two folders are enabled but can't be the answer. Of the files, "wav" and "aiff" count in
    // any letter case, while "aif" doesn't, and a file named just "wav" has no extension.
    // Acceptance also needs the file to lie directly in one of the folders, so sub/Deep.wav is
    // enabled and still refused.
    const Case cases[] = {
        { "/usr/share/sounds", true, false },
        { "/home/u/.local/share/sounds", true, false },
        { "/usr/share/sounds/", false, false }, // compared as text
        { "/usr/share", false, false },
        { "/usr/share/sounds/X.aiff", true, true },
        { "/home/u/.local/share/sounds/Y.WAV", true, true },
        { "/usr/share/sounds/Z.AiFf", true, true },
        { "/usr/share/sounds/A.aif", false, false },
        { "/usr/share/sounds/B.mp3", false, false },
        { "/usr/share/sounds/C.caf", false, false },
        { "/usr/share/sounds/wav", false, false },
        { "/tmp/Elsewhere.wav", true, false }, // a wav elsewhere shows, but cannot be chosen
        { "/usr/share/sounds/sub/Deep.wav", true, false },
    };
    for (auto& test : cases) {
        EXPECT_EQ(chooser.shouldEnableURL(test.path), test.enabled) << test.path;
        EXPECT_EQ(chooser.validateURL(test.path), test.accepted) << test.path;
    }
}

TEST_F(ChooserTest, ChoosingAnswersTheBareNameAndCancellingTheCurrentSound)
{
    struct Case {
        const char* current;
        SoundPanel::Result result;
        const char* path;
        const char* answer;
    };
    // Only the last extension is dropped, so "my.bell.wav" answers "my.bell". OK with a path that
    // validateURL refuses counts like a cancel and answers the current sound, "Old". Without a
    // current sound, cancelling answers null.
    const Case cases[] = {
        { "Old", SoundPanel::Result::OK, "/usr/share/sounds/X.aiff", "X" },
        { "Old", SoundPanel::Result::OK, "/home/u/.local/share/sounds/Y.WAV", "Y" },
        { "Old", SoundPanel::Result::OK, "/home/u/.local/share/sounds/my.bell.wav", "my.bell" },
        { "Old", SoundPanel::Result::Cancel, "", "Old" },
        { nullptr, SoundPanel::Result::Cancel, "", "(null)" },
        { "Old", SoundPanel::Result::OK, "/tmp/Elsewhere.wav", "Old" },
    };
    for (auto& test : cases) {
        answers.clear();
        std::string current = test.current ? test.current : "";
        // No current sound is passed as a null pointer, not as an empty string, since the answer
        // must give the null back.
        chooser.getUserSelectedSound(test.current ? &current : nullptr, "Pick one", recordInto(answers));
        EXPECT_TRUE(chooser.isOpen());
        EXPECT_EQ(panels.lastMessage, "Pick one");
        // The system folder comes first here, the reverse of the constructor's order.
        EXPECT_THAT(panels.lastFolders, ElementsAre("/usr/share/sounds", "/home/u/.local/share/sounds"));
        panels.delegate->didEnd(test.result, test.path);
        // ElementsAre also checks the count: each request is answered exactly once. The chooser is
        // closed again afterwards, so the next row can reuse it.
        EXPECT_THAT(answers, ElementsAre(test.answer)) << test.path;
        EXPECT_FALSE(chooser.isOpen());
    }
}

TEST_F(ChooserTest, ASecondRequestReplacesTheOpenPanel)
{
    // Separate lists show which request was answered: the replaced one is dropped without a call,
    // and only the second gets "X".
    std::vector<std::string> first;
    chooser.getUserSelectedSound(nullptr, "one", recordInto(first));
    chooser.getUserSelectedSound(nullptr, "two", recordInto(answers));
    EXPECT_EQ(panels.opened, 2);
    EXPECT_EQ(panels.closed, 1);
    panels.delegate->didEnd(SoundPanel::Result::OK, "/usr/share/sounds/X.wav");
    EXPECT_TRUE(first.empty());
    EXPECT_THAT(answers, ElementsAre("X"));
}

TEST_F(ChooserTest, ClosingEndsThePanelWithoutAnAnswer)
{
    chooser.getUserSelectedSound(nullptr, "one", recordInto(answers));
    chooser.close();
    EXPECT_EQ(panels.closed, 1);
    EXPECT_FALSE(chooser.isOpen());
    // With no panel open, closing again does nothing, so the count stays at 1.
    chooser.close();
    EXPECT_EQ(panels.closed, 1);
    EXPECT_TRUE(answers.empty());
}

// The preview follows the rule for choosing, not the one for enabling: Elsewhere.wav is enabled in
// the panel but isn't played.
TEST_F(ChooserTest, SelectingAFilePlaysItAndOnlyAFileThatCanBeChosen)
{
    chooser.getUserSelectedSound(nullptr, "one", recordInto(answers));
    panels.delegate->didSelectURL("/usr/share/sounds/X.aiff");
    panels.delegate->didSelectURL("/usr/share/sounds/B.mp3");
    panels.delegate->didSelectURL("/tmp/Elsewhere.wav");
    EXPECT_THAT(preview.started, ElementsAre("X=/usr/share/sounds/X.aiff"));
}

// Keeps the arguments and description of each call, so a test can check both the answer and how
// often it came.
class RecordingCallback final : public ScriptCallback {
public:
    void invokeAsyncWithArguments(Value::Array arguments, std::string description) override
    {
        calls.push_back({ std::move(arguments), std::move(description) });
    }
    std::vector<std::pair<Value::Array, std::string>> calls;
};

TEST(SoundScriptMethods, AnswerThePageAsTheTableSays)
{
    TemporaryFolder root;
    std::string folder = root.folder("sounds");
    root.file("sounds/Chime.wav");
    SoundLibrary library({ folder });
    FakePlayback playback;
    SoundService sounds(library, playback);
    FakePanels panels;
    // No preview player is given here; the parameter is optional.
    PXSoundSelection chooser(panels, folder, "/usr/share/sounds");
    MethodDispatcher methods;
    bindSoundMethods(methods, sounds, chooser);

    auto dispatch = [&](const char* name, std::vector<MethodCall::Argument> arguments) {
        // The index is dereferenced without a check, so the name must be one the method table
        // knows.
        MethodCall call(*MethodTable::indexOf(name), std::move(arguments));
        Value answer = methods.dispatch(call);
        EXPECT_FALSE(call.scriptException());
        return answer;
    };
    // The page gets the result codes as numbers: 3 started, 2 already playing, 1 not found, 0 no
    // name. The order matters, as the first call is what makes the second answer 2. A missing
    // string is an ordinary answer here and raises no exception.
    EXPECT_EQ(dispatch("playSound", { std::string("Chime") }), Value(3.0));
    EXPECT_EQ(dispatch("playSound", { std::string("Chime") }), Value(2.0));
    EXPECT_EQ(dispatch("playSound", { std::string("Nothing") }), Value(1.0));
    EXPECT_EQ(dispatch("playSound", { MethodCall::MissingString {} }), Value(0.0));

    auto callback = std::make_shared<RecordingCallback>();
    // Opening the panel answers undefined at once; the chosen name comes later through the
    // callback.
    EXPECT_TRUE(dispatch(
        "getUserSelectedSoundFile", { MethodCall::MissingString {}, std::string("Pick"), ScriptCallbackRef(callback) })
                    .isUndefined());
    EXPECT_EQ(panels.lastMessage, "Pick");
    panels.delegate->didEnd(SoundPanel::Result::Cancel, {});
    ASSERT_EQ(callback->calls.size(), 1u);
    // The current sound was missing, and cancelling gives it back to the page as an empty string,
    // not as null.
    EXPECT_EQ(callback->calls[0].first, Value::Array { Value(std::string()) });
    EXPECT_EQ(callback->calls[0].second, "getUserSelectedSoundFile callback");

    dispatch("getUserSelectedSoundFile", { std::string("Old"), std::string("Pick"), ScriptCallbackRef(callback) });
    dispatch("closeSoundSelectionPanel", {});
    EXPECT_FALSE(chooser.isOpen());
    // Still the one call from the first panel: closing the second dropped its request, so "Old"
    // was not sent.
    EXPECT_EQ(callback->calls.size(), 1u);
}

} // namespace

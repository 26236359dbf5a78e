// The login item as the session sees it: for executables at awkward paths, the entry written is
// accepted by desktop-file-validate and GLib starts exactly that file from it, the way a session
// starts its autostart entries; a path no entry launches is refused, logged and reported off.
#include "desktop/AutostartLoginItem.h"

#include "CapturedLog.h"
#include "TestFiles.h"
#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <filesystem>
#include <fstream>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class AutostartLaunch : public testing::Test {
protected:
    void SetUp() override
    {
        GUniquePtr<char> made(g_dir_make_tmp("px-autostart-launch-XXXXXX", nullptr));
        ASSERT_TRUE(made);
        root = made.get();
        folder = root / "autostart";
    }
    void TearDown() override { fs::remove_all(root); }

    // A script at path that writes the name it was started by (its argv[0]) to the record file.
    void plantProgram(const fs::path& path) const
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << record().string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    fs::path record() const { return root / "started-as"; }

    fs::path root;
    fs::path folder;
};

// desktop-file-validate's exit status and what it printed.
std::pair<int, std::string> validate(const std::string& entry)
{
    const char* argv[] = { "desktop-file-validate", entry.c_str(), nullptr };
    char* out = nullptr;
    char* err = nullptr;
    int status = -1;
    GUniquePtr<GError> error;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
            &status, &GOutPtr(error)))
        return { -1, error->message };
    GUniquePtr<char> outText(out);
    GUniquePtr<char> errText(err);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out) + err };
}

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data)
{
    *static_cast<GPid*>(data) = pid;
}

// Starts the entry as a session starts autostart entries, and waits for the program to end.
std::string launch(const std::string& entry)
{
    auto info = adoptGRef(g_desktop_app_info_new_from_filename(entry.c_str()));
    if (!info)
        return "GLib does not load the entry";
    GPid pid = 0;
    GUniquePtr<GError> error;
    if (!g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, rememberPid,
            &pid, &GOutPtr(error)))
        return std::string("GLib does not launch the entry: ") + error->message;
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    return {};
}

TEST_F(AutostartLaunch, EachEntryWrittenValidatesAndStartsTheExactPath)
{
    for (std::string folderName : { "a b", "it's \"quoted\"", "$HOME", "$(touch pwned)", "`id`", "back\\slash",
             "back\\\\\\\"slashes", "tab\there", "new\nline", "carriage\rreturn", "Jos\u00e9", " leading" }) {
        fs::path program = root / folderName / "plivox desktop";
        SCOPED_TRACE(program.string());
        plantProgram(program);
        fs::remove(record());
        AutostartLoginItem item(folder.string(), program.string(), "com.plivox.desktop");
        ASSERT_TRUE(item.setLaunchAtStartup(true));
        ASSERT_TRUE(item.isLaunchAtStartup());
        std::string entry = (folder / "com.plivox.desktop.desktop").string();

        auto [status, said] = validate(entry);
        EXPECT_EQ(status, 0) << said << readFile(entry);
        EXPECT_EQ(launch(entry), "") << readFile(entry);
        EXPECT_EQ(readFile(record()), program.string()) << "started as the exact path\n" << readFile(entry);

        ASSERT_TRUE(item.setLaunchAtStartup(false));
        EXPECT_FALSE(fs::exists(entry));
    }
}

TEST_F(AutostartLaunch, APathNoEntryLaunchesIsRefusedLoggedAndReportedOff)
{
    for (std::string folderName : { "100%", "%U", "escape\x1b", "Jos\xe9" }) {
        fs::path program = root / folderName / "plivox-desktop";
        SCOPED_TRACE(program.string());
        plantProgram(program);
        CapturedLog log;
        AutostartLoginItem item(folder.string(), program.string(), "com.plivox.desktop");
        EXPECT_FALSE(item.setLaunchAtStartup(true));
        EXPECT_FALSE(item.isLaunchAtStartup()) << "the page, asking, learns it is off";
        EXPECT_FALSE(fs::exists(folder / "com.plivox.desktop.desktop"));
        EXPECT_TRUE(log.contains("Could not add a login item")) << "the refusal is logged";
    }
}

} // namespace

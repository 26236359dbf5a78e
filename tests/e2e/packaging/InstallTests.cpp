// The host as a user gets it: installed by `cmake --install` into a throw-away prefix, and the
// Debian package made from the same tree. Each runs from its installed path in a private session.
#include "HostProcess.h"
#include "TestSession.h"
#include "Waiting.h"
#include "X11Window.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Two fixtures each do one slow step for a whole suite, a `cmake --install` or a cpack run, and
// keep the result in static members; SetUp then fails the test with that tool's output when the
// step gave nothing usable. The command-line tools go through runTool, and the checks read its
// exit status and joined output, while a running host is judged by its lines, its window and its
// exit. In the first suite the prefix may move between tests, so files are looked up under
// s_prefix, but text written at install time is compared with s_installedAs. The second suite
// installs into a root inside its own temporary folder.
const char* s_identifier = "com.plivox.desktop";

// Runs a tool to its end; its exit status (-1 when it could not start), standard output and
// standard error together in `output`.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    std::vector<char*> args;
    // GLib wants mutable pointers but does not write through them. They point into the caller's
    // strings, which outlive this synchronous call.
    for (const auto& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    // The array carries no length, so the null entry marks its end.
    args.push_back(nullptr);
    char* out = nullptr;
    char* err = nullptr;
    int status = -1;
    // The search flag lets callers name a tool without its path. When nothing could be started,
    // `output` keeps what it held before the call.
    if (!g_spawn_sync(
            nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, nullptr))
        return -1;
    // The text is replaced, not appended, so one string can serve several calls in a row. Standard
    // error comes after all of standard output, whatever order the tool wrote them in.
    if (output)
        *output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    // The raw wait status packs more than the exit code: a plain exit with 1 arrives as 256 and
    // becomes 1 here. A tool ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string makeTemporaryFolder(const char* pattern)
{
    // GLib replaces the X's of the pattern with a unique ending and creates the folder in the
    // system's temporary folder. A failure gives an empty path.
    char* folder = g_dir_make_tmp(pattern, nullptr);
    std::string path = folder ? folder : "";
    g_free(folder);
    return path;
}

// Each reported "E2E name=value" of the page, the latest per name.
std::map<std::string, std::string> pageResults(const HostProcess& host)
{
    std::map<std::string, std::string> found;
    for (auto& line : host.linesContaining(" E2E ")) {
        // The marker is five characters long, so a line ending in ` E2E missingSound=1` leaves
        // `missingSound=1`. The split is at the first equals sign, and later ones stay in the
        // value.
        std::string entry = line.substr(line.find(" E2E ") + 5);
        size_t equals = entry.find('=');
        if (equals != std::string::npos)
            found[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return found;
}

// Width and height of a PNG file, from its header.
std::pair<int, int> pngSize(const std::string& path)
{
    std::string data = readFile(path);
    // The signature and the first chunk's length and type fill bytes 0 to 15, then come four bytes
    // of width and four of height, hence at least 24. The 0 by 0 answer matches no icon size.
    if (data.size() < 24 || data.compare(1, 3, "PNG"))
        return { 0, 0 };
    // PNG numbers have their highest byte first: 0, 0, 1, 0 is 256. The casts keep a byte of 128
    // or more from turning negative where char is signed.
    auto number = [&](size_t at) {
        return int((uint8_t(data[at]) << 24) | (uint8_t(data[at + 1]) << 16) | (uint8_t(data[at + 2]) << 8)
            | uint8_t(data[at + 3]));
    };
    return { number(16), number(20) };
}

// The files (not folders) under a folder, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& folder)
{
    std::set<std::string> files;
    // Iterating a folder that does not exist would throw. An absent folder counts as one without
    // files, which the check after a package removal relies on.
    if (!fs::exists(folder))
        return files;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), folder).string());
    }
    return files;
}

} // namespace

// One installation for the suite: `cmake --install` of this build tree into a temporary prefix.
class InstalledHost : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = makeTemporaryFolder("px-install-XXXXXX");
        // The prefix is a subfolder, so that the moved copy can later sit beside it under the same
        // root.
        s_installedAs = s_root + "/prefix";
        s_prefix = s_installedAs;
        // The status is only stored here; SetUp reports it for every test of the suite.
        s_installStatus
            = runTool({ PX_CMAKE, "--install", PX_BINARY_DIR, "--prefix", s_installedAs }, &s_installOutput);
    }
    // The moved prefix lies under s_root as well, so this removes the installation wherever it
    // ended up.
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override { ASSERT_EQ(s_installStatus, 0) << s_installOutput; }

    static std::string s_root;
    static std::string s_installedAs; // the prefix given to cmake --install
    static std::string s_prefix; // where the installation is now
    static int s_installStatus;
    static std::string s_installOutput;
};

std::string InstalledHost::s_root;
std::string InstalledHost::s_installedAs;
std::string InstalledHost::s_prefix;
int InstalledHost::s_installStatus = -1;
std::string InstalledHost::s_installOutput;

TEST_F(InstalledHost, RunsFromAMovedPrefixWithItsOwnBundle)
{
    // The whole bundle folder of the build is installed, whatever it holds.
    for (auto& file : filesUnder(PX_BINARY_DIR "/share/plivox-desktop"))
        EXPECT_TRUE(fs::exists(s_prefix + "/share/plivox-desktop/" + file)) << file;
    EXPECT_TRUE(fs::exists(s_prefix + "/lib/plivox-desktop/web-extensions/libplivox-page.so"));

    // The test's page stands in for the bundled one; then the prefix moves elsewhere.
    std::string html = s_prefix + "/share/plivox-desktop/HTML/";
    // The bundle already has a pxroot.html, and without the overwrite option copying onto it would
    // throw.
    for (const char* page : { "pxroot.html", "install-suite.js" })
        fs::copy_file(PX_SOURCE_DIR "/tests/e2e/packaging/pages/" + std::string(page), html + page,
            fs::copy_options::overwrite_existing);
    std::string moved = s_root + "/moved/elsewhere";
    // A rename does not create missing parents, so the folder above the new place has to exist
    // first.
    fs::create_directories(s_root + "/moved");
    fs::rename(s_prefix, moved);
    // Static, so a later test finds the installation at its new place.
    s_prefix = moved;

    TestSession session;
    HostProcess host(session, { .executable = moved + "/bin/plivox-desktop" });
    ASSERT_TRUE(host.waitForLine("E2E done=", 60s)) << "the installed page did not finish";
    auto found = pageResults(host);
    // Values are the page's JSON, hence the leading quote. Searching backwards from position 0 can
    // match only at the start, so the page's address must begin with the moved folder and not the
    // one given at install time.
    EXPECT_EQ(found["page"].rfind("\"" + moved + "/share/plivox-desktop/HTML/", 0), 0u) << found["page"];
    EXPECT_EQ(found["agent"], "\"function\"") << "the installed page agent built the page's object";
    EXPECT_EQ(found["localized"], "\"OK\"");
    EXPECT_EQ(found["bundledSound"], "true");
    EXPECT_EQ(found["missingSound"], "1");
    // A JSON string that itself holds JSON: decoded once, it reads `{"installed":true}`.
    EXPECT_EQ(found["preferences"], "\"{\\\"installed\\\":true}\"");
    EXPECT_TRUE(X11Window::exists(session.display(), "Plivox Desktop"));
    EXPECT_EQ(host.terminate(), 0);
}

TEST_F(InstalledHost, DesktopEntryMetainfoIconsAndManPageAreValid)
{
    std::string output;
    std::string desktop = s_prefix + "/share/applications/" + s_identifier + ".desktop";
    EXPECT_EQ(runTool({ "desktop-file-validate", desktop }, &output), 0) << output;
    // The validator can print hints and warnings and still exit with 0, so the status alone would
    // let them pass.
    EXPECT_EQ(output, "") << "no hints or warnings either";
    // Written for the prefix it was installed under.
    EXPECT_NE(readFile(desktop).find("\nExec=" + s_installedAs + "/bin/plivox-desktop\n"), std::string::npos)
        << readFile(desktop);

    std::string metainfo = s_prefix + "/share/metainfo/" + s_identifier + ".metainfo.xml";
    // Without network access the result does not depend on whether the addresses in the file can
    // be reached.
    EXPECT_EQ(runTool({ "appstreamcli", "validate", "--no-net", "--pedantic", metainfo }, &output), 0) << output;

    EXPECT_TRUE(fs::exists(s_prefix + "/share/icons/hicolor/scalable/apps/" + s_identifier + ".svg"));
    for (int size : { 16, 24, 32, 48, 64, 128, 256, 512 }) {
        std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
        auto [width, height]
            = pngSize(s_prefix + "/share/icons/hicolor/" + dimensions + "/apps/" + s_identifier + ".png");
        EXPECT_EQ(width, size) << dimensions;
        EXPECT_EQ(height, size) << dimensions;
    }

    // As the Debian tools read a man page: any warning of the formatter is a fault.
    std::string man = s_prefix + "/share/man/man1/plivox-desktop.1.gz";
    ASSERT_TRUE(fs::exists(man));
    EXPECT_EQ(runTool({ "env", "LC_ALL=C.UTF-8", "MANWIDTH=80", "man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8",
                          "-Z", man },
                  &output),
        0);
    // The formatter warns on standard error without failing the command; runTool joins that stream
    // to the output searched here.
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    EXPECT_NE(readFile(man).size(), 0u);
}

// The .deb as CPack makes it from this tree (stripped, dependencies from dpkg-shlibdeps), made
// once for the suite.
class DebianPackage : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = makeTemporaryFolder("px-package-XXXXXX");
        // The exit status is not kept. Success is judged by whether a .deb turned up, and SetUp
        // prints this output when none did.
        runTool({ PX_CPACK, "--config", PX_BINARY_DIR "/CPackConfig.cmake", "-B", s_work }, &s_output);
        for (auto& entry : fs::directory_iterator(s_work)) {
            if (entry.path().extension() == ".deb")
                s_deb = entry.path().string();
        }
    }
    static void TearDownTestSuite() { fs::remove_all(s_work); }

    void SetUp() override
    {
        ASSERT_FALSE(s_deb.empty()) << s_output;
        m_work = s_work;
        m_deb = s_deb;
    }

    std::string field(const std::string& name)
    {
        std::string value;
        runTool({ "dpkg-deb", "--field", m_deb, name }, &value);
        // The tool ends the value with a newline, which would defeat the exact comparisons.
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    static std::string s_work;
    static std::string s_deb;
    static std::string s_output;
    std::string m_work;
    std::string m_deb;
};

std::string DebianPackage::s_work;
std::string DebianPackage::s_deb;
std::string DebianPackage::s_output;

TEST_F(DebianPackage, ControlFieldsFileListAndLintian)
{
    std::string architecture;
    runTool({ "dpkg", "--print-architecture" }, &architecture);
    // For `amd64` and a newline the last other character is at 4, so erasing starts at 5. With no
    // other character at all, npos + 1 wraps to 0 and the string is emptied.
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    EXPECT_EQ(field("Package"), "plivox-desktop");
    EXPECT_EQ(field("Version"), PX_VERSION);
    EXPECT_EQ(field("Architecture"), architecture);
    std::string depends = field("Depends");
    // The opening bracket and `>=` make sure that each library comes with a minimum version, not
    // just its name.
    for (const char* library : { "libc6 (>=", "libgtk-4-1 (>=", "libwebkitgtk-6.0-4 (>=", "libcurl4 (>=" })
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from: " << depends;
    EXPECT_NE(field("Recommends").find("gstreamer1.0-plugins-good"), std::string::npos);
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);

    std::string listing;
    ASSERT_EQ(runTool({ "dpkg-deb", "--contents", m_deb }, &listing), 0);
    for (std::string path : { "./usr/bin/plivox-desktop", "./usr/lib/plivox-desktop/web-extensions/libplivox-page.so",
             "./usr/share/plivox-desktop/Info.json", "./usr/share/plivox-desktop/HTML/pxroot.html",
             "./usr/share/plivox-desktop/strings/en.json", "./usr/share/plivox-desktop/sounds/Ping.wav",
             "./usr/share/applications/com.plivox.desktop.desktop",
             "./usr/share/metainfo/com.plivox.desktop.metainfo.xml",
             "./usr/share/icons/hicolor/256x256/apps/com.plivox.desktop.png",
             "./usr/share/man/man1/plivox-desktop.1.gz", "./usr/share/doc/plivox-desktop/copyright" })
        EXPECT_NE(listing.find(" " + path + "\n"), std::string::npos) << path;
    // In the listing a space stands before each path, so these match only at a path's start.
    EXPECT_EQ(listing.find(" ./opt"), std::string::npos);
    EXPECT_EQ(listing.find(" ./usr/local"), std::string::npos);

    // Its dependencies resolve on this system, as `apt-get install ./file.deb` needs.
    std::string simulation;
    EXPECT_EQ(runTool({ "apt-get", "install", "--simulate", "--no-install-recommends", m_deb }, &simulation), 0)
        << simulation;
    // A simulation changes nothing on the machine; its `Inst` line shows that apt would really
    // install the package.
    EXPECT_NE(simulation.find("Inst plivox-desktop"), std::string::npos) << simulation;

    std::string report;
    int status = runTool({ "lintian", "--fail-on", "error", m_deb }, &report);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
    // The search above needs a newline before the tag and so misses an error on the very first
    // line, which this one covers.
    EXPECT_NE(report.rfind("E: ", 0), 0u) << report;
}

TEST_F(DebianPackage, InstallsIntoAThrowAwayRootRunsAndIsRemovedCleanly)
{
    if (geteuid())
        GTEST_SKIP() << "dpkg --root needs root; the package's fields and files are checked by the case before";
    std::string root = m_work + "/root";
    // dpkg keeps its database under the given root, and an empty root has none of these folders.
    for (const char* folder : { "/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers" })
        fs::create_directories(root + folder);
    // The temporary stream creates an empty status file, a database with no package installed.
    // That is why the install has to force the dependencies.
    std::ofstream(root + "/var/lib/dpkg/status");
    std::string output;
    // The libraries it depends on are the machine's own, not the empty root's.
    ASSERT_EQ(runTool({ "dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless", "--install", m_deb },
                  &output),
        0)
        << output;
    ASSERT_TRUE(fs::exists(root + "/usr/bin/plivox-desktop")) << output;

    {
        // The block ends the host and then its session, in reverse order of declaration, before
        // the package's files are removed.
        TestSession session;
        HostProcess host(session, { .executable = root + "/usr/bin/plivox-desktop" });
        auto loaded = host.waitForLine("Page loaded", 60s);
        ASSERT_TRUE(loaded) << "the installed host did not show its bundled page";
        // The path has to include the throw-away root, so a copy installed on the machine itself
        // cannot satisfy this.
        EXPECT_NE(loaded->find("file://" + root + "/usr/share/plivox-desktop/HTML/"), std::string::npos) << *loaded;
        EXPECT_TRUE(waitFor([&] { return X11Window::exists(session.display(), "Plivox Desktop"); }, 10s));
        EXPECT_EQ(host.terminate(), 0);
        EXPECT_TRUE(fs::exists(session.root() + "/config/plivox-desktop/preferences.json"));
    }

    // Maintainer scripts run without a chroot here as well, since the root holds no shell or tools
    // to run them with.
    ASSERT_EQ(
        runTool({ "dpkg", "--root=" + root, "--force-script-chrootless", "--remove", "plivox-desktop" }, &output), 0)
        << output;
    // Folders left behind do not count, and neither does a /usr that is gone altogether.
    EXPECT_EQ(filesUnder(root + "/usr"), std::set<std::string> {}) << "every installed file is removed";
}

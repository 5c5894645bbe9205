// The installed tree: cmake --install of this build into a fresh prefix, then the files checked
// where a system looks for them, the installed viewer started through bin/picview on a picture in
// another folder (it must decode through the engine installed beside it, not the build's copy),
// the desktop entry validated and the man page rendered by man itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_fixture.h"
#include "tests/support/viewer_e2e.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the text is compared byte for byte with no newline
// translation.
std::string TextOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program's standard output and error, and its exit status.
struct TRun {
    // Left empty when the wait yields no status. A comparison with 0 is then false, so such a run
    // counts as a failure.
    std::optional<int> ExitStatus;
    std::string Out, Err;
};

// The folder serves twice: its path is handed to the process, and its output and error files catch
// the two streams. They are read back only after WaitForExit returns, so the text is complete.
TRun RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const ScratchFolder& folder) {
    Process process(argv, folder.Path(), env, folder.OutputFile(), folder.ErrorFile());
    TRun run;
    run.ExitStatus = process.WaitForExit();
    run.Out = folder.StandardOutput();
    run.Err = folder.StandardError();
    return run;
}

// Looks only in these three fixed directories, not in PATH. A tool installed elsewhere makes the
// caller skip.
bool OnPath(const std::string& tool) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / tool)) return true;
    return false;
}

class InstallTest : public ::testing::Test {
protected:
    // The install runs once for the whole suite, and every test reads the same prefix. Prefix and
    // Log are heap objects so they outlive each test and are deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        Prefix = new ScratchFolder;
        Log = new ScratchFolder;
        const TRun run =
            RunCaptured({PICVIEW_CMAKE, "--install", PICVIEW_BUILD_DIR, "--prefix", Prefix->Path()}, {}, *Log);
        // A failed install is remembered rather than asserted here, so SetUp fails each test in
        // turn with the prefix path.
        Installed = run.ExitStatus == 0;
        if (!Installed) std::cerr << "cmake --install failed:\n" << run.Out << run.Err << "\n";
    }
    static void TearDownTestSuite() {
        delete Prefix;
        delete Log;
    }
    void SetUp() override { ASSERT_TRUE(Installed) << "cmake --install into " << Prefix->Path() << " failed"; }

    // The PICVIEW_*_DIR paths are relative, and this places them under the scratch prefix.
    static fs::path At(const std::string& relative) { return fs::path(Prefix->Path()) / relative; }

    static inline ScratchFolder* Prefix = nullptr;
    static inline ScratchFolder* Log = nullptr;
    static inline bool Installed = false;
};

TEST_F(InstallTest, EveryFileIsWhereTheSystemLooksForIt) {
    const struct {
        std::string Path;
        bool Executable;
    } files[] = {
        {PICVIEW_PROGRAM_DIR "/picview", true},
        {PICVIEW_BIN_DIR "/picview", true},
        {PICVIEW_DATA_DIR "/applications/picview.desktop", false},
        {PICVIEW_MAN_DIR "/man1/picview.1", false},
#ifdef PICVIEW_FASTPNG_BUILT
        {PICVIEW_PROGRAM_DIR "/libimgext-mp.so", false},
#endif
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Path);
        const fs::path path = At(f.Path);
        ASSERT_TRUE(fs::is_regular_file(path)) << "missing";
        if (f.Executable) {
            // fs::status follows symlinks, so for bin/picview this checks the owner-execute bit of
            // the link's target.
            EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
    }
    // bin/picview is a relative link to the program in its own directory, so the tree can move.
    const fs::path link = At(PICVIEW_BIN_DIR "/picview");
    // fs::is_symlink looks at the link itself, while the is_regular_file check above followed it.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
    EXPECT_EQ(fs::canonical(link), fs::canonical(At(PICVIEW_PROGRAM_DIR "/picview")));
}

TEST_F(InstallTest, TheInstalledViewerOpensAPictureElsewhereThroughTheEngineBesideIt) {
    XSession x;
    if (!x.Started()) GTEST_SKIP() << x.Error();
    ScratchFolder work, pictures;
    const std::string picture = pictures.Path() + "/holiday photo.png";
    fixture::WriteFile(picture, KnownPicture());
    // The picture sits in a second scratch folder, and its name contains a space. The viewer is
    // started through the installed link, not the build's binary.
    auto viewer = StartViewer(work, {"DISPLAY=" + x.DisplayName()}, LeakCheck::On, {picture},
                              At(PICVIEW_BIN_DIR "/picview").string());
    const auto window = x.WaitForWindowOf(viewer->Pid(), "Form1");
    ASSERT_TRUE(window.has_value()) << "no window; picview's output:\n" << work.Output();
    const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
    std::optional<XSession::Image> image;
    // The window can appear before it is painted, so capture repeats until the picture's top-left
    // pixel shows at the expected corner.
    PollUntil([&] {
        image = x.Capture(*window);
        return image && image->At(cx, cy) == PicturePixel(0, 0);
    });
    // The image can still be empty if no capture ever succeeded.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(KnownPictureMismatch(*image), "");
#ifdef PICVIEW_FASTPNG_BUILT
    // The engine stays loaded once taken: the viewer's mappings name the installed file.
    const std::string maps = TextOf("/proc/" + std::to_string(viewer->Pid()) + "/maps");
    const std::string engine = fs::canonical(At(PICVIEW_PROGRAM_DIR "/libimgext-mp.so")).string();
    EXPECT_NE(maps.find(engine), std::string::npos) << engine << " is not mapped";
    // Any mapping whose path contains the build directory means a build-tree file was loaded
    // instead of the installed one.
    EXPECT_EQ(maps.find(PICVIEW_BUILD_DIR), std::string::npos) << "a file of the build tree is mapped";
#endif
    // Closing through the window message must end the process with status 0.
    x.SendDeleteWindow(*window);
    const auto status = viewer->WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << work.Output();
}

TEST_F(InstallTest, TheDesktopEntryValidatesAndOpensPngFiles) {
    if (!OnPath("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is missing: scripts/deps.sh test installs it";
    const fs::path entry = At(PICVIEW_DATA_DIR "/applications/picview.desktop");
    // Run through /usr/bin/env, so the tool is found by PATH. The check above only saw the three
    // fixed directories.
    const TRun run = RunCaptured({"/usr/bin/env", "desktop-file-validate", entry.string()}, {}, *Log);
    EXPECT_EQ(run.ExitStatus, 0);
    // Any output, even a warning, fails the check along with a non-zero status.
    EXPECT_EQ(run.Out + run.Err, "");
    const std::string text = TextOf(entry);
    // Each line is searched with a newline on both sides, so it must stand as a whole line that is
    // not the first in the file.
    for (const char* line : {"\nExec=picview %f\n", "\nMimeType=image/png;\n", "\nType=Application\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(InstallTest, TheManPageRendersWithoutWarnings) {
    if (!OnPath("man")) GTEST_SKIP() << "man is missing: scripts/deps.sh test installs man-db";
    // groff's "w" is every warning ("all" leaves out undefined macros, among others).
    const std::string page = At(PICVIEW_MAN_DIR "/man1/picview.1").string();
    // -l reads the given file instead of searching the man path. A fixed width and locale keep the
    // rendering stable, and cat as pager sends the page straight into the captured output with no
    // waiting for input.
    const TRun run = RunCaptured({"/usr/bin/env", "man", "--warnings=w", "-l", page},
                                 {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"}, *Log);
    EXPECT_EQ(run.ExitStatus, 0);
    // Warnings go to standard error, so empty error text means none were raised.
    EXPECT_EQ(run.Err, "");
    // The last entry is joined at compile time from the version macro.
    for (const char* part : {"NAME", "SYNOPSIS", "picview [--] [FILE]", "MOUSE AND KEYS", "Delete", "FILES", "Btn.png",
                             "libimgext-mp.so", "EXIT STATUS", "picview " PICVIEW_TEST_VERSION})
        EXPECT_NE(run.Out.find(part), std::string::npos) << part;
}

}  // namespace

// The external-library loader in real processes: a copy of extlib_probe placed in a fresh
// directory with library variants under the candidate names, run with a chosen working directory
// and library search path. Each case checks the probe's answer and its diagnostic log, line by line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "tests/support/png_fixture.h"

namespace fs = std::filesystem;

namespace {

using Picture = fixture::PngRecipe;

// ExpectLog checks such a line by its text before the marker and by a decimal number with no
// leading zero after it.
const char* const kHandle = "<handle>";  // stands for a nonzero decimal handle in expected lines

// Each map gives the candidate name a copy gets and the file it is copied from. Place copies them
// into the probe's directory, the working directory and the search directory.
struct Layout {
    std::map<std::string, std::string> besideProbe;  // candidate name -> variant file
    std::map<std::string, std::string> inWorkingDirectory;
    std::map<std::string, std::string> onSearchPath;
};

// result is the probe's text before the log marker; log holds one entry for each CR LF-terminated
// line after it.
struct ProbeRun {
    std::string result;
    std::vector<std::string> log;
    std::string errors;  // what the probe wrote to stderr
};

// Each test starts on fresh directories, and tests that run many cases call TearDown and SetUp
// themselves between cases.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per process; removing it first clears anything left by an earlier run with
        // the same id.
        root = fs::temp_directory_path() / ("pv_loader_" + std::to_string(::getpid()));
        fs::remove_all(root);
        probeDir = root / "app";
        workDir = root / "work";
        searchDir = root / "lib";
        for (const auto& d : {probeDir, workDir, searchDir}) fs::create_directories(d);
        // Canonical paths make the expected '{dir}' lines match the logged paths even when the
        // temporary directory goes through a symbolic link.
        probeDir = fs::canonical(probeDir);
        searchDir = fs::canonical(searchDir);
        // The copy makes probeDir the directory beside the executable.
        fs::copy_file(EXTLIB_PROBE, probeDir / "extlib_probe");
    }
    void TearDown() override { fs::remove_all(root); }

    // copy_file with default options fails when the target exists, so a layout is placed only on
    // freshly created directories.
    void Place(const Layout& layout) {
        for (const auto& [name, file] : layout.besideProbe) fs::copy_file(file, probeDir / name);
        for (const auto& [name, file] : layout.inWorkingDirectory) fs::copy_file(file, workDir / name);
        for (const auto& [name, file] : layout.onSearchPath) fs::copy_file(file, searchDir / name);
    }

    // Runs the probe in the working directory with LD_LIBRARY_PATH set to libraryPath (unset when
    // nullopt); "<lib>" in it stands for the search directory. pluginLog: PICVIEW_PLUGIN_LOG's
    // value (unset when nullopt).
    ProbeRun Probe(const std::string& arguments, std::optional<std::string> libraryPath = std::nullopt,
                   std::optional<std::string> pluginLog = std::nullopt) {
        // env -u drops inherited values, so only what this call passes reaches the probe.
        std::string environment = "env -u LD_LIBRARY_PATH -u PICVIEW_PLUGIN_LOG";
        if (pluginLog) environment += " PICVIEW_PLUGIN_LOG='" + *pluginLog + "'";
        if (libraryPath) {
            std::string value = *libraryPath;
            // Replaces each five-character '<lib>': '<lib>::/usr/lib' becomes the search directory
            // followed by '::/usr/lib'.
            for (size_t at; (at = value.find("<lib>")) != std::string::npos;) value.replace(at, 5, searchDir.string());
            environment += " LD_LIBRARY_PATH='" + value + "'";
        }
        const fs::path errors = root / "stderr.txt";
        // The probe runs from the working directory, so relative entries and bare file names
        // resolve there; stderr goes to a file that is read back after the run.
        const std::string command = "cd '" + workDir.string() + "' && " + environment + " '" +
                                    (probeDir / "extlib_probe").string() + "' " + arguments + " 2>'" +
                                    errors.string() + "'";
        // Only stdout comes through the pipe.
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot start " << command;
            return {};
        }
        std::string output;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        // A nonzero exit, including 2 for usage, fails the test, but the output is still parsed.
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;

        ProbeRun run;
        const auto errorBytes = fixture::ReadFile(errors.string());
        run.errors.assign(errorBytes.begin(), errorBytes.end());
        const size_t marker = output.find("\n--log--\n");
        if (marker == std::string::npos) {
            ADD_FAILURE() << "no log in: " << output;
            return run;
        }
        run.result = output.substr(0, marker);
        // 9 skips the marker together with its two newlines.
        const std::string log = output.substr(marker + 9);
        // Every log line must end in CR LF; an empty log gives no lines, and a trailing piece
        // without CR LF fails the test.
        for (size_t start = 0; start < log.size();) {
            const size_t end = log.find("\r\n", start);
            if (end == std::string::npos) {
                ADD_FAILURE() << "log line without CR LF: " << log.substr(start);
                break;
            }
            run.log.push_back(log.substr(start, end - start));
            start = end + 2;
        }
        return run;
    }

    // Full paths of a name in the probe's directory or in the search directory.
    std::string Beside(const std::string& name) const { return (probeDir / name).string(); }
    std::string Searched(const std::string& name) const { return (searchDir / name).string(); }

    fs::path root, probeDir, workDir, searchDir;
};

void ExpectLog(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    // Sizes are compared first, so a missing or extra line is reported with the whole log; after
    // that the lines are compared one by one.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        const size_t at = expected[i].find(kHandle);
        if (at == std::string::npos) {
            EXPECT_EQ(actual[i], expected[i]) << "line " << i;
        } else {
            const std::string prefix = expected[i].substr(0, at);
            EXPECT_EQ(actual[i].substr(0, prefix.size()), prefix) << "line " << i;
            // std::min keeps substr in range when the actual line is shorter than the prefix, and
            // the empty rest then fails the match. For example, 'x: <handle>' accepts 'x: 140' but
            // not 'x: 0' or 'x: 012'.
            EXPECT_TRUE(std::regex_match(actual[i].substr(std::min(prefix.size(), actual[i].size())),
                                         std::regex("[1-9][0-9]*")))
                << "line " << i << ": " << actual[i];
        }
    }
}

// Paths of the library variants, fixed when the test is compiled.
const std::string kAccepted = EXTLIB_ACCEPTED;
const std::string kNewer = EXTLIB_NEWER;
const std::string kReportsOther = EXTLIB_REPORTS_OTHER;
const std::string kUnversioned = EXTLIB_UNVERSIONED;
const std::string kNoExport = EXTLIB_NO_EXPORT;
const std::string kCreateFails = EXTLIB_CREATE_FAILS;
const std::string kCreateNothing = EXTLIB_CREATE_NOTHING;

// choice is passed to 'resolve', and engine is the whole result line expected back.
struct ResolveCase {
    const char* name;
    std::map<std::string, std::string> besideProbe;  // candidate name -> variant file
    int choice;
    std::string engine;
    // Expected log; "{dir}" stands for the probe's directory and a trailing path separator.
    std::vector<std::string> log;
};

TEST_F(LoaderTest, AutomaticModeLooksBesideTheExecutable) {
    // Copies a library with its section table moved past the end of the file: the dynamic loader
    // does not need that table, the version reader must refuse it.
    auto hostileBytes = fixture::ReadFile(kAccepted);
    ASSERT_GT(hostileBytes.size(), 0x40u);
    const uint64_t pastTheEnd = hostileBytes.size() + 4096;
    // 0x28 is e_shoff in the ELF64 header; it is set 4096 bytes past the end of the file.
    std::memcpy(hostileBytes.data() + 0x28, &pastTheEnd, sizeof pastTheEnd);  // e_shoff of ELF64
    const fs::path hostile = fs::temp_directory_path() / ("pv_loader_hostile_" + std::to_string(::getpid()) + ".so");
    fixture::WriteFile(hostile.string(), hostileBytes);

    // The five candidate names in the order the log shows them, each with handle 0, as when
    // nothing loads.
    const std::vector<std::string> none = {"{dir}libimgext-mp.so: 0", "{dir}libimgext.so: 0", "{dir}libimgext32.so: 0",
                                           "{dir}libextlib.so: 0", "{dir}libextlib32.so: 0"};
    // The cases show these search rules. A library that loads and creates ends the search, even
    // when its version is then refused (engine 1). A missing export, a failed creation or no
    // library from creation lets the search go on. Choice 1 loads nothing and logs nothing.
    const ResolveCase cases[] = {
        {"accepted", {{"libimgext.so", kAccepted}}, 0, "engine 2",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: 0", "{dir}libimgext.so: <handle>",
          "ExtLib Version: 5.4.0.0", "ExtLib Create: ok"}},
        {"accepted, choice 4", {{"libextlib32.so", kAccepted}}, 4, "engine 2",
         {"ExtLib Initialization...", none[0], none[1], none[2], none[3], "{dir}libextlib32.so: <handle>",
          "ExtLib Version: 5.4.0.0", "ExtLib Create: ok"}},
        {"file and library say 5.4.0.1", {{"libimgext.so", kNewer}}, 0, "engine 1",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: 0", "{dir}libimgext.so: <handle>",
          "ExtLib Version: 5.4.0.1", "ExtLib Create: ok", "Version MISMATCH", "ExtLib Expected Version: 5.4.0.0",
          "ExtLib File Version: 5.4.0.1"}},
        {"library reports another version than its file", {{"libextlib.so", kReportsOther}}, 0, "engine 1",
         {"ExtLib Initialization...", none[0], none[1], none[2], "{dir}libextlib.so: <handle>",
          "ExtLib Version: 5.4.0.0", "ExtLib Create: ok", "Version MISMATCH", "ExtLib Expected Version: 5.4.0.0",
          "ExtLib File Version: 5.4.0.0", "ExtLib DLL Version: 5.3.9.9"}},
        {"file without version", {{"libimgext32.so", kUnversioned}}, 0, "engine 1",
         {"ExtLib Initialization...", none[0], none[1], "{dir}libimgext32.so: <handle>", "ExtLib Version: ",
          "ExtLib Create: ok", "Version MISMATCH", "ExtLib Expected Version: 5.4.0.0", "ExtLib File Version: ",
          "ExtLib DLL Version: 5.4.0.0"}},
        {"hostile section table", {{"libimgext-mp.so", hostile.string()}}, 0, "engine 1",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: <handle>", "ExtLib Version: ", "ExtLib Create: ok",
          "Version MISMATCH", "ExtLib Expected Version: 5.4.0.0", "ExtLib File Version: ",
          "ExtLib DLL Version: 5.4.0.0"}},
        {"no export, then an accepted one",
         {{"libimgext-mp.so", kNoExport}, {"libimgext32.so", kAccepted}}, 0, "engine 2",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: <handle>", "ExtLib Version: 5.4.0.0",
          "ExtLib Create: FAILED", "{dir}libimgext.so: 0", "{dir}libimgext32.so: <handle>", "ExtLib Version: 5.4.0.0",
          "ExtLib Create: ok"}},
        // A library whose creation fails is unusable: it is not kept, and the search goes on.
        {"creation fails, then an accepted one",
         {{"libimgext-mp.so", kCreateFails}, {"libextlib.so", kAccepted}}, 0, "engine 2",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: <handle>", "ExtLib Version: 5.4.0.0",
          "ExtLib Create: FAILED (result -2147024882)", "{dir}libimgext.so: 0", "{dir}libimgext32.so: 0",
          "{dir}libextlib.so: <handle>", "ExtLib Version: 5.4.0.0", "ExtLib Create: ok"}},
        {"creation hands back nothing", {{"libimgext.so", kCreateNothing}}, 0, "engine 1",
         {"ExtLib Initialization...", none[0], "{dir}libimgext.so: <handle>", "ExtLib Version: 5.4.0.0",
          "ExtLib Create: FAILED (no library)", none[2], none[3], none[4]}},
        {"an outdated file stops the search", {{"libimgext.so", kNewer}, {"libextlib.so", kAccepted}}, 0, "engine 1",
         {"ExtLib Initialization...", "{dir}libimgext-mp.so: 0", "{dir}libimgext.so: <handle>",
          "ExtLib Version: 5.4.0.1", "ExtLib Create: ok", "Version MISMATCH", "ExtLib Expected Version: 5.4.0.0",
          "ExtLib File Version: 5.4.0.1"}},
        {"not a library", {{"libimgext.so", "/etc/passwd"}}, 0, "engine 1",
         {"ExtLib Initialization...", none[0], none[1], none[2], none[3], none[4]}},
        {"nothing", {}, 0, "engine 1", {"ExtLib Initialization...", none[0], none[1], none[2], none[3], none[4]}},
        {"explicit libpng choice does not load", {{"libimgext.so", kAccepted}}, 1, "engine 1", {}},
    };
    // Every case gets fresh directories, so copies from the previous case cannot be found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Place(Layout{c.besideProbe, {}, {}});
        const auto run = Probe("resolve " + std::to_string(c.choice));
        EXPECT_EQ(run.result, c.engine);
        std::vector<std::string> expected;
        for (std::string line : c.log) {
            // A line starting with '{dir}' gets the canonical probe directory and a '/' in place
            // of the marker.
            if (line.rfind("{dir}", 0) == 0) line = probeDir.string() + "/" + line.substr(5);
            expected.push_back(line);
        }
        ExpectLog(run.log, expected);
    }
    // The hostile copy lives outside root, so TearDown does not remove it.
    fs::remove(hostile);
}

// Where the last loadable segment of a little-endian ELF64 file ends: what the dynamic loader maps.
size_t LoadableEnd(const std::vector<uint8_t>& elf) {
    // Reads a little-endian value of up to 8 bytes and gives 0 for a read past the end, so a
    // truncated header yields an end of 0.
    const auto at = [&](size_t offset, size_t size) {
        uint64_t value = 0;
        if (offset + size <= elf.size()) std::memcpy(&value, elf.data() + offset, size);
        return value;
    };
    // e_phoff is at 0x20, e_phentsize at 0x36 and e_phnum at 0x38 of the ELF64 header.
    const uint64_t table = at(0x20, 8), entrySize = at(0x36, 2), count = at(0x38, 2);
    size_t end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = size_t(table + i * entrySize);
        constexpr uint32_t kLoadable = 1;
        // A PT_LOAD entry ends at p_offset (entry + 8) plus p_filesz (entry + 0x20). For example,
        // segments at 0 of 0x1000 bytes and at 0x3000 of 0x800 bytes give 0x3800.
        if (at(entry, 4) == kLoadable) end = std::max(end, size_t(at(entry + 8, 8) + at(entry + 0x20, 8)));
    }
    return end;
}

// A library file cut short beside the executable is skipped like one that cannot be loaded: the
// loader would otherwise map its segments past the end of the file and die of SIGBUS in dlopen.
TEST_F(LoaderTest, ALibraryFileCutShortIsSkipped) {
    const auto whole = fixture::ReadFile(kAccepted);
    ASSERT_GT(whole.size(), 40000u);
    const std::vector<std::string> none = {"ExtLib Initialization...", "{dir}libimgext-mp.so: 0",
                                           "{dir}libimgext.so: 0",     "{dir}libimgext32.so: 0",
                                           "{dir}libextlib.so: 0",     "{dir}libextlib32.so: 0"};
    const size_t loadableEnd = LoadableEnd(whole);
    // Together with the size check, this puts every fixed cut up to 36864 inside the loaded
    // segments.
    ASSERT_GT(loadableEnd, 36864u);
    // The cuts fall inside the ELF header, at its 64-byte end, at page multiples, one byte short
    // of the loadable end and at points that may lie past it.
    const size_t cuts[] = {0, 16, 63, 64, 1000, 4096, 8192, 12288, 16384, 20480, 24576, 36864, loadableEnd - 1,
                           whole.size() / 2, whole.size() - 4096, whole.size() - 1};
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
        TearDown();
        SetUp();
        const fs::path file = root / "cut.so";
        // Only the first cut bytes are written, and the copy takes the first candidate name.
        fixture::WriteFile(file.string(), std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        Place(Layout{{{"libimgext-mp.so", file.string()}}, {}, {}});
        const auto run = Probe("resolve 0");
        EXPECT_EQ(run.result, "engine 1");
        // Cut past every loadable segment (debug sections and the section table, which the loader
        // does not map): loaded, but without a readable version; cut anywhere else: skipped.
        if (run.log.size() > 1 && run.log[1] != probeDir.string() + "/libimgext-mp.so: 0") {
            EXPECT_GE(cut, loadableEnd) << ::testing::PrintToString(run.log);
            continue;
        }
        std::vector<std::string> expected;
        for (std::string line : none) {
            if (line.rfind("{dir}", 0) == 0) line = probeDir.string() + "/" + line.substr(5);
            expected.push_back(line);
        }
        ExpectLog(run.log, expected);
    }
    // The whole file still loads.
    TearDown();
    // Fresh directories again, and the uncut library must resolve to engine 2.
    SetUp();
    Place(Layout{{{"libimgext-mp.so", kAccepted}}, {}, {}});
    EXPECT_EQ(Probe("resolve 0").result, "engine 2");
}

// With PICVIEW_PLUGIN_LOG set, each step goes to stderr too, and every file turned down says why.
TEST_F(LoaderTest, ARefusedPluginSaysWhyOnStderrWhenAsked) {
    const auto whole = fixture::ReadFile(kAccepted);
    const fs::path cut = fs::temp_directory_path() / ("pv_loader_cut_" + std::to_string(::getpid()) + ".so");
    // The test above asserts that this file's loaded segments reach past 36864 bytes, so the first
    // 4096 bytes are an incomplete image.
    fixture::WriteFile(cut.string(), std::vector<uint8_t>(whole.begin(), whole.begin() + 4096));
    struct Case {
        const char* name;
        std::map<std::string, std::string> besideProbe;
        std::optional<std::string> pluginLog;
        std::vector<std::string> expectedLines;  // "{dir}" stands for the probe's directory and '/'
    } cases[] = {
        {"cut short", {{"libimgext-mp.so", cut.string()}}, "1",
         {"{dir}libimgext-mp.so not loaded: not a complete ELF image of this machine",
          "{dir}libimgext.so not loaded: No such file or directory"}},
        {"no export", {{"libimgext-mp.so", kNoExport}}, "yes",
         {"ExtLib Create: FAILED", "{dir}libimgext-mp.so refused: it does not export extlib_create"}},
        {"creation fails", {{"libimgext.so", kCreateFails}}, "1",
         {"{dir}libimgext.so refused: its library could not be created"}},
        {"outdated", {{"libimgext.so", kNewer}}, "1",
         {"Version MISMATCH", "ExtLib File Version: 5.4.0.1",
          "the plug-in is not used: file version and reported version must both be 5.4.0.0"}},
        {"not a library", {{"libimgext.so", "/etc/passwd"}}, "1",
         {"{dir}libimgext.so not loaded: not a complete ELF image of this machine"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Place(Layout{c.besideProbe, {}, {}});
        const auto run = Probe("resolve 0", std::nullopt, c.pluginLog);
        // Each expected reason must appear somewhere in stderr as a whole line with the plug-in
        // prefix.
        for (std::string line : c.expectedLines) {
            if (line.rfind("{dir}", 0) == 0) line = probeDir.string() + "/" + line.substr(5);
            EXPECT_NE(run.errors.find("picview: plug-ins: " + line + "\n"), std::string::npos)
                << "missing: " << line << "\nin:\n" << run.errors;
        }
        // Every line of the diagnostic log is there as well, in its order.
        size_t from = 0;
        // Each log line is searched for from where the previous one matched, so stderr must hold
        // them in the same order.
        for (const auto& line : run.log) {
            const size_t at = run.errors.find("picview: plug-ins: " + line + "\n", from);
            EXPECT_NE(at, std::string::npos) << line;
            if (at != std::string::npos) from = at;
        }
    }
    // Unset, empty and '0' all leave stderr empty, even though the library is refused.
    for (const std::optional<std::string>& off : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("0")}) {
        SCOPED_TRACE(off ? "PICVIEW_PLUGIN_LOG='" + *off + "'" : "PICVIEW_PLUGIN_LOG unset");
        TearDown();
        SetUp();
        Place(Layout{{{"libimgext.so", kNoExport}}, {}, {}});
        const auto run = Probe("resolve 0", std::nullopt, off);
        EXPECT_EQ(run.result, "engine 1");
        EXPECT_EQ(run.errors, "");
    }
    fs::remove(cut);
}

// The working directory holds an accepted library, yet no search list here loads it, including the
// unset list and lists with empty or relative entries. The log shows bare names because this mode
// loads by name.
TEST_F(LoaderTest, SearchPathModeNeverLooksInTheWorkingDirectory) {
    Place(Layout{{}, {{"libimgext.so", kAccepted}}, {}});
    const std::vector<std::string> none = {"ExtLib Initialization...", "libimgext-mp.so: 0", "libimgext.so: 0",
                                           "libimgext32.so: 0", "libextlib.so: 0", "libextlib32.so: 0"};
    for (std::optional<std::string> path :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("."),
          std::optional<std::string>(":"), std::optional<std::string>("<lib>:"),
          std::optional<std::string>("<lib>::/usr/lib"), std::optional<std::string>("./")}) {
        SCOPED_TRACE(path ? "LD_LIBRARY_PATH='" + *path + "'" : "LD_LIBRARY_PATH unset");
        const auto run = Probe("compare", path);
        // -1 comes with no library loaded; the next test gets 0 with one.
        EXPECT_EQ(run.result, "compare -1");
        ExpectLog(run.log, none);
    }
}

TEST_F(LoaderTest, SearchPathModeLoadsFromTheLibraryPath) {
    Place(Layout{{}, {}, {{"libimgext.so", kAccepted}}});
    // '<lib>' becomes the search directory, where the bare name is found.
    const auto run = Probe("compare", "<lib>");
    EXPECT_EQ(run.result, "compare 0");
    ExpectLog(run.log, {"ExtLib Initialization...", "libimgext-mp.so: 0", "libimgext.so: <handle>",
                        "ExtLib Version: 5.4.0.0", "ExtLib Create: ok"});
}

TEST_F(LoaderTest, AnAcceptedLibraryDecodesForTheSystem) {
    Place(Layout{{{"libimgext.so", kAccepted}}, {}, {}});
    // A 9 by 7 picture of PNG color type 6 (RGBA) goes in the working directory and is passed by
    // relative name; 7 rows come back, decoded on engine 2.
    Picture picture;
    picture.width = 9;
    picture.height = 7;
    picture.colorType = 6;
    fixture::WriteFile((workDir / "picture.png").string(), fixture::Encode(picture));
    const auto run = Probe("decode picture.png");
    EXPECT_EQ(run.result, "engine 2 rows 7");
}

}  // namespace

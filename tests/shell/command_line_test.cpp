// The viewer's command line: what each argument list asks for, and what is printed (and where)
// for the requests that are answered without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "tests/support/scratch_dir.h"

namespace {

using TRequest = TCommandLine::TRequest;

// One row per argument list: the request expected, the picture file for ShowPicture, and a
// fragment that Problem must contain when the request is Refuse.
struct ArgumentCase {
    const char* Name;
    std::vector<std::string> Arguments;
    TRequest Request;
    std::optional<std::string> PictureFile;  // ShowPicture
    std::string ProblemPart;                 // Refuse: a part of the problem's text
};

// gtest calls this PrintTo to show a parameter in failure messages; printing only the name keeps
// that output to the row's label.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.Name; }

// Run in a scratch working directory holding the directory "photos" and the file "a.png".
const ArgumentCase kArgumentCases[] = {
    {"Nothing", {}, TRequest::ShowPicture, std::nullopt, ""},
    {"OneFile", {"a.png"}, TRequest::ShowPicture, "a.png", ""},
    {"AMissingFileIsLeftToTheLoad", {"missing.png"}, TRequest::ShowPicture, "missing.png", ""},
    {"SpacesAndNonAscii", {"my pictures/\xC3\xA9t\xC3\xA9 \xE2\x98\x80.png"}, TRequest::ShowPicture,
     "my pictures/\xC3\xA9t\xC3\xA9 \xE2\x98\x80.png", ""},
    {"ALeadingDashAfterTheEnd", {"--", "-a.png"}, TRequest::ShowPicture, "-a.png", ""},
    {"AnOptionNameAfterTheEnd", {"--", "--help"}, TRequest::ShowPicture, "--help", ""},
    {"TheEndMarkerAfterTheEnd", {"--", "--"}, TRequest::ShowPicture, "--", ""},
    {"TheEndAfterTheFile", {"a.png", "--"}, TRequest::ShowPicture, "a.png", ""},
    {"ALoneDashIsAName", {"-"}, TRequest::ShowPicture, "-", ""},
    {"ShortHelp", {"-h"}, TRequest::ShowHelp, std::nullopt, ""},
    {"LongHelp", {"--help"}, TRequest::ShowHelp, std::nullopt, ""},
    {"HelpAfterAFile", {"a.png", "--help"}, TRequest::ShowHelp, std::nullopt, ""},
    {"HelpBeforeTwoFiles", {"--help", "a.png", "b.png"}, TRequest::ShowHelp, std::nullopt, ""},
    {"TheFirstOfHelpAndVersionDecides", {"--version", "--help"}, TRequest::ShowVersion, std::nullopt, ""},
    {"HelpBeforeAnUnknownOption", {"--help", "-x"}, TRequest::ShowHelp, std::nullopt, ""},
    {"Version", {"--version"}, TRequest::ShowVersion, std::nullopt, ""},
    {"UnknownShortOption", {"-x"}, TRequest::Refuse, std::nullopt, "unknown option \"-x\""},
    {"UnknownLongOption", {"--zoom=200"}, TRequest::Refuse, std::nullopt, "unknown option \"--zoom=200\""},
    {"OptionsDoNotCombine", {"-hv"}, TRequest::Refuse, std::nullopt, "unknown option \"-hv\""},
    {"NoAbbreviations", {"--vers"}, TRequest::Refuse, std::nullopt, "unknown option \"--vers\""},
    {"AnUnknownOptionBeforeHelp", {"-x", "--help"}, TRequest::Refuse, std::nullopt, "unknown option \"-x\""},
    {"ALeadingDashWithoutTheEnd", {"-a.png"}, TRequest::Refuse, std::nullopt, "goes after \"--\""},
    {"TwoFiles", {"a.png", "b.png"}, TRequest::Refuse, std::nullopt,
     "one file at a time, but 2 were given: \"a.png\", \"b.png\""},
    {"ThreeFiles", {"a", "b", "c"}, TRequest::Refuse, std::nullopt, "but 3 were given: \"a\", \"b\", ..."},
    {"TwoFilesAcrossTheEnd", {"a.png", "--", "-b.png"}, TRequest::Refuse, std::nullopt, "but 2 were given"},
    {"AnEmptyName", {""}, TRequest::Refuse, std::nullopt, "the file name is empty"},
    {"ADirectory", {"photos"}, TRequest::Refuse, std::nullopt, "\"photos\" is a directory"},
    {"ADirectoryWithItsSeparator", {"photos/"}, TRequest::Refuse, std::nullopt, "\"photos/\" is a directory"},
    {"ADirectoryAfterTheEnd", {"--", "."}, TRequest::Refuse, std::nullopt, "\".\" is a directory"},
};

// Dir is a member, so it is constructed with the fixture before SetUp runs. The directory and file
// below are then made inside the scratch directory, which the rows naming photos and a.png rely
// on.
class CommandLineTest : public ::testing::TestWithParam<ArgumentCase> {
protected:
    void SetUp() override {
        // create_directory returns false without throwing if photos already exists.
        std::filesystem::create_directory("photos");
        // An empty file is enough, since the cases only need a.png to exist.
        std::FILE* file = std::fopen("a.png", "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    TScratchDir Dir;
};

TEST_P(CommandLineTest, AsksForWhatTheArgumentsSay) {
    const ArgumentCase& c = GetParam();
    const TCommandLine parsed = ParseCommandLine(c.Arguments);
    EXPECT_EQ(parsed.Request, c.Request);
    EXPECT_EQ(parsed.PictureFile, c.PictureFile);
    // A refusal's Problem must contain the expected fragment and be a single line, since a refusal
    // is printed as one line on the error stream.
    if (c.Request == TRequest::Refuse) {
        EXPECT_NE(parsed.Problem.find(c.ProblemPart), std::string::npos) << parsed.Problem;
        EXPECT_EQ(parsed.Problem.find('\n'), std::string::npos) << parsed.Problem;
    } else {
        // Any other request carries no problem text.
        EXPECT_EQ(parsed.Problem, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.Name); });

#ifndef _WIN32
TEST(CommandLineLinkTest, ALinkToADirectoryIsADirectory) {
    TScratchDir dir;
    std::filesystem::create_directory("photos");
    std::filesystem::create_directory_symlink("photos", "link");
    // The link itself is not a directory, so this refusal shows the parser follows the link to its
    // target.
    const TCommandLine parsed = ParseCommandLine({"link"});
    EXPECT_EQ(parsed.Request, TRequest::Refuse);
    EXPECT_NE(parsed.Problem.find("\"link\" is a directory"), std::string::npos) << parsed.Problem;
}
#endif

// --- What is printed ---------------------------------------------------------------------------

struct TTemporaryFile {
    // std::tmpfile may return null. The tests assert on File before using it, and the destructor
    // closes only a non-null file.
    TTemporaryFile() : File(std::tmpfile()) {}
    ~TTemporaryFile() {
        if (File) std::fclose(File);
    }
    std::string Text() const {
        // Flushing first pushes buffered writes into the file, and rewind then reads from its
        // start, so Text works after writes without closing the file.
        std::fflush(File);
        std::rewind(File);
        std::string text;
        char buffer[256];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, File)) text.append(buffer, n);
        return text;
    }
    std::FILE* File;
};

struct AnswerCase {
    const char* Name;
    std::vector<std::string> Arguments;
    // nullopt means the request is not answered here and needs a window; otherwise this is the
    // exit status AnswerWithoutWindow returns.
    std::optional<int> Status;
    std::string Out, Err;  // exact texts; "*" for the help text
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }

// Help and version go to the output stream with kExitNormal. A refusal goes to the error stream as
// one line (program name, problem, then a pointer to --help) with kExitUsage. A picture request
// prints nothing.
const AnswerCase kAnswerCases[] = {
    {"APictureIsNotAnsweredHere", {"a.png"}, std::nullopt, "", ""},
    {"Help", {"--help"}, kExitNormal, "*", ""},
    {"Version", {"--version"}, kExitNormal, "viewer " PICVIEW_TEST_VERSION "\n", ""},
    {"ARefusalIsOneLineOnTheErrorStream",
     {"a.png", "b.png"},
     kExitUsage,
     "",
     "viewer: one file at a time, but 2 were given: \"a.png\", \"b.png\"; see viewer --help\n"},
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, PrintsOnTheRightStreamAndEndsWithTheStatus) {
    const AnswerCase& c = GetParam();
    TTemporaryFile out, err;
    ASSERT_NE(out.File, nullptr);
    ASSERT_NE(err.File, nullptr);
    // The program name passed here, viewer, is the one every expected text uses.
    EXPECT_EQ(AnswerWithoutWindow(ParseCommandLine(c.Arguments), "viewer", out.File, err.File), c.Status);
    EXPECT_EQ(out.Text(), c.Out == "*" ? HelpText("viewer") : c.Out);
    EXPECT_EQ(err.Text(), c.Err);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HelpTextTest, NamesTheProgramTheOptionsAndTheExitStatusesWithinEightyColumns) {
    const std::string help = HelpText("viewer");
    for (const char* part : {"Usage: viewer [--] [FILE]", "--help", "--version", "Btn.png", "Exit status"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // Walks the text line by line. Each line must end in a line break and be at most 80
    // characters, the break not counted.
    size_t start = 0;
    while (start < help.size()) {
        const size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the text ends without a line break";
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
}

#ifndef _WIN32
// Help asked for and not delivered (a full disk, a closed pipe) is a failure, not a success.
TEST(AnswerFailureTest, AHelpTextThatCannotBeWrittenEndsWithFailure) {
    // Every write to /dev/full fails with no space left, as on a full disk.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
    // The deleter closes the stream on every way out of the test, including a failed expectation.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(full, std::fclose);
    TTemporaryFile err;
    // A help text that could not be written gives kExitFailure rather than kExitNormal.
    EXPECT_EQ(AnswerWithoutWindow(ParseCommandLine({"--help"}), "viewer", full, err.File), kExitFailure);
}
#endif

}  // namespace

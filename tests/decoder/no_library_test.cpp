// The external back end and the loader in a process where no library file exists anywhere.
#include <gtest/gtest.h>

#include "decoder_harness.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "platform/os/file_io.h"
#include "png/ext_png_reader.h"
#include "png/external_library.h"
#include "tests/support/missing_library_text.h"

namespace {

// Appends CRLF after every line, the last one included, so an empty vector yields an empty string
// and one line yields "line\r\n".
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The candidate files, in the loader's order, as this system names library files.
#ifdef _WIN32
const char* const kCandidates[] = {"imgext-mp.dll", "imgext.dll", "imgext32.dll", "extlib.dll", "extlib32.dll"};
#else
// The order here must match the loader's order exactly, because NothingFound builds the expected
// log by walking this array and the tests compare the log as a whole string.
const char* const kCandidates[] = {"libimgext-mp.so", "libimgext.so", "libimgext32.so", "libextlib.so", "libextlib32.so"};
#endif

// The log of one loading round that found nothing: five attempts, each with handle 0.
std::string NothingFound(const std::string& prefix) {
    // The prefix is "" when the loader tries bare names through the search path, or the executable
    // directory plus separator when it looks beside the executable.
    std::vector<std::string> lines = {"ExtLib Initialization..."};
    for (const char* name : kCandidates) lines.push_back(prefix + name + ": 0");
    return Lines(lines);
}

class NoLibraryTest : public ::testing::Test {
protected:
    // Each test starts from an empty log and an unresolved decoder (ResolvedPngDecoder 0), because
    // both live in process-wide settings that earlier tests leave changed.
    void SetUp() override {
        auto& settings = IVGlobalSettings();
        settings.DiagnosticLog.clear();
        settings.ResolvedPngDecoder = 0;
        settings.PngDecoderChoice = kPngDecoderAutomatic;
        InstallExternalLibraryCheck();
    }
    // Builds the prefix the loader puts before each candidate name when it looks beside the
    // executable, matching what NothingFound expects in that mode.
    std::string ExeDirPrefix() const { return os::ExecutableDirectory() + os::kPathSeparator; }
};

TEST_F(NoLibraryTest, AutomaticChoicesResolveToLibpngAfterFiveAttemptsBesideTheExecutable) {
    // Both automatic values are checked, and each pass clears the log and the resolved decoder
    // again, so the second pass cannot reuse the first pass's cached answer.
    for (uint8_t choice : {kPngDecoderAutomatic, kPngDecoderAutomatic2}) {
        SCOPED_TRACE(int(choice));
        auto& settings = IVGlobalSettings();
        settings.DiagnosticLog.clear();
        settings.ResolvedPngDecoder = 0;
        settings.PngDecoderChoice = choice;
        EXPECT_EQ(settings.ResolvePngDecoder(), kPngDecoderLibpng);
        EXPECT_EQ(settings.ResolvedPngDecoder, kPngDecoderLibpng);
        // One round appears, with every name prefixed by the executable directory, which is where
        // automatic resolution looks.
        EXPECT_EQ(settings.DiagnosticLog, NothingFound(ExeDirPrefix()));
        // Resolved once per process: asking again neither loads nor logs.
        EXPECT_EQ(settings.ResolvePngDecoder(), kPngDecoderLibpng);
        EXPECT_EQ(settings.DiagnosticLog, NothingFound(ExeDirPrefix()));
    }
}

// An explicit choice comes back unchanged, kPngDecoderExternal included, even though no library
// exists; the empty log shows no loading round was run.
TEST_F(NoLibraryTest, ExplicitChoicesDoNotLoad) {
    for (uint8_t choice : {kPngDecoderLibpng, kPngDecoderExternal}) {
        SCOPED_TRACE(int(choice));
        auto& settings = IVGlobalSettings();
        settings.ResolvedPngDecoder = 0;
        settings.PngDecoderChoice = choice;
        EXPECT_EQ(settings.ResolvePngDecoder(), choice);
        EXPECT_EQ(settings.DiagnosticLog, "");
    }
}

// Without a library, CompareSignature reports -1 instead of throwing, and it still runs a full
// loading round first.
TEST_F(NoLibraryTest, CompareSignatureAnswersNoMatchWithoutRaising) {
    const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    TIVExtPngR decoder;
    int32_t answer = 0;
    EXPECT_NO_THROW(answer = decoder.CompareSignature(signature, 0, 4));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(IVGlobalSettings().DiagnosticLog, NothingFound("")) << "search-path mode tries the bare names";
}

// Creating the read struct is the point where a missing library surfaces as an EIVPNGException
// carrying kMissingLibraryText, rather than as a return code.
TEST_F(NoLibraryTest, CreateReadStructRaisesTheMissingLibraryException) {
    TIVExtPngR decoder;
    bool aborted = false;
    TIVPngErrorContext context{&aborted, false};
    try {
        decoder.CreateReadStruct(&context, PngErrorCallback, PngWarningCallback);
        FAIL() << "no exception";
    } catch (const EIVPNGException& e) {
        EXPECT_EQ(e.Message(),
                  kMissingLibraryText);
    }
    // The abort flag stays false, so the failure is reported only as the exception and does not go
    // through the PNG error callback.
    EXPECT_FALSE(aborted);
    EXPECT_EQ(IVGlobalSettings().DiagnosticLog, NothingFound(""));
    // DestroyReadStruct is still called after the failed create, and it must leave no library held
    // or current.
    decoder.DestroyReadStruct();
    EXPECT_EQ(HeldExternalLibrary(), nullptr);
    EXPECT_EQ(GetExternalLibrary(), nullptr);
}

// No result is cached between checks: false tries the bare names and true tries the executable
// directory, and each call appends its own full round in call order.
TEST_F(NoLibraryTest, EveryCheckRepeatsTheLoadingRound) {
    EXPECT_FALSE(ExternalLibraryAvailable(false));
    EXPECT_FALSE(ExternalLibraryAvailable(true));
    EXPECT_EQ(IVGlobalSettings().DiagnosticLog, NothingFound("") + NothingFound(ExeDirPrefix()));
}

}  // namespace

namespace {

// The loader writes through the log's limit: the line that crosses 2000 characters is kept whole,
// later ones are dropped.
TEST_F(NoLibraryTest, LoaderLinesStopAtTheLogLimit) {
    // This is one bare-name round, which is exactly what ExternalLibraryAvailable(false) writes
    // when nothing is found.
    const std::string round = NothingFound("");
    struct Case {
        size_t before;
        std::string added;
    } cases[] = {
        {1990, "ExtLib Initialization...\r\n"},
        {2000, "ExtLib Initialization...\r\n"},
        {2001, ""},
        // 1960 + 26 + the first load line: the second line crosses.
        {1960, round.substr(0, round.find(kCandidates[1]))},
    };
    // The cases show the limit rule: a line is written while the log is at most 2000 characters.
    // For example, 1990 + 26 = 2016 keeps the header and drops every load line, 2000 still takes
    // the header, and 2001 takes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The log is pre-filled with dots to exactly c.before characters, so the expected text is
        // those same dots plus whatever the loader managed to add.
        IVGlobalSettings().DiagnosticLog.assign(c.before, '.');
        EXPECT_FALSE(ExternalLibraryAvailable(false));
        EXPECT_EQ(IVGlobalSettings().DiagnosticLog, std::string(c.before, '.') + c.added);
    }
}

}  // namespace

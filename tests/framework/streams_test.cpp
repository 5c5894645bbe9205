/*
 * Tests the stream classes: an in-memory stream's reads, seeks and end-of-data behaviour, and the
 * file stream's opening, its error messages and its refusal under a write lock. The file tests
 * share a fixture that makes a fresh temporary directory before each test and removes it
 * afterwards. Each test therefore creates the files it opens.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <fstream>

#include "platform/framework/exceptions.h"
#include "platform/framework/streams.h"
#include "platform/imaging/wide_file_stream.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

TEST(MemoryStream, ReadsSeeksAndStopsAtTheEnd) {
    TMemoryStream s(std::vector<uint8_t>{1, 2, 3, 4, 5});
    uint8_t buf[8] = {};
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Size(), 5);
    // After the earlier reads the position is 5, and a seek before the start leaves it there.
    EXPECT_EQ(s.Seek(-8, TSeekOrigin::Current), 5) << "a seek before the start is refused";
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::End), 3);
    // From position 3 only 2 bytes remain, so ReadBuffer's demand for 3 throws where Read would
    // return a short count.
    EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testfs::MakeTemporaryDirectory("pv_streams");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileStreamTest, OpensAnExistingFileAndReadsIt) {
    const auto path = dir / "a.bin";
    // The temporary output stream is flushed and closed at the end of this statement, before the
    // file is opened for reading.
    std::ofstream(path) << "hello";
    TIVWideFileStream s(path.string(), kFileOpenReadShareDenyWrite);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(s.FileName(), path.string());
}

TEST_F(FileStreamTest, FailuresCarryTheFullPathAndTheSystemText) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // returns the name to open
        std::string systemText;
    };
    const Case cases[] = {
        {"missing", [&] { return (dir / "missing.png").string(); }, testfs::OpenErrorText(ENOENT)},
        {"directory", [&] { fs::create_directories(dir / "d.png"); return (dir / "d.png").string(); }, testfs::OpenErrorText(EISDIR)},
    };
    for (const auto& c : cases) {
        const std::string name = c.make();
        try {
            TIVWideFileStream s(name, kFileOpenReadShareDenyWrite);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EFOpenError& e) {
            // The message is expected to quote the full path and then append the system's text for
            // the error.
            EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + c.systemText) << c.name;
        }
    }
}

TEST_F(FileStreamTest, ARelativeNameIsReportedAgainstTheWorkingDirectory) {
    const auto old = fs::current_path();
    fs::current_path(dir);
    try {
        TIVWideFileStream s("Btn.png", kFileOpenReadShareDenyWrite);
        ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
        // The relative name must be reported as a full path under the working directory set above.
        EXPECT_EQ(e.Message(), "Cannot open file \"" + testfs::InWorkingDirectory("Btn.png") + "\". " +
                                   testfs::OpenErrorText(ENOENT));
    }
    fs::current_path(old);
}

TEST_F(FileStreamTest, AFileUnderAnExclusiveLockIsRefused) {
    const auto path = dir / "locked.png";
    std::ofstream(path) << "x";
    auto holder = testfs::HoldForWriting(path.string());
    ASSERT_TRUE(holder);
    // While another handle holds the file for writing, a share-deny-write open is refused. Once
    // that handle is released, the same open succeeds.
    EXPECT_THROW(TIVWideFileStream(path.string(), kFileOpenReadShareDenyWrite), EFOpenError);
    holder.reset();
    EXPECT_NO_THROW(TIVWideFileStream(path.string(), kFileOpenReadShareDenyWrite));
}

// The error, warning and read callbacks on their own, called the way libpng calls them.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "platform/framework/exceptions.h"
#include "platform/framework/streams.h"
#include "platform/imaging/global_settings.h"
#include "png/generic_png_reader.h"

namespace {

// A read structure whose error pointer is the given context, freed at the end of the test.
class ReadStruct {
public:
    // The context becomes libpng's error pointer, and the read structure is freed when the wrapper
    // goes.
    explicit ReadStruct(TIVPngErrorContext* context)
        : FPng(png_create_read_struct(PNG_LIBPNG_VER_STRING, context, PngErrorCallback, PngWarningCallback)) {}
    ~ReadStruct() { png_destroy_read_struct(&FPng, nullptr, nullptr); }
    png_structp Get() const { return FPng; }

private:
    png_structp FPng;
};

// Runs call inside a jump boundary; true when it left through png_longjmp instead of returning.
template <class Call>
bool Jumped(png_structp png, Call& call) {
    // setjmp returns 0 on the way in. It returns non-zero when png_longjmp comes back here, which
    // is reported as a jump.
    if (setjmp(png_jmpbuf(png)) != 0) return true;
    call();
    return false;
}

class CallbackTest : public ::testing::Test {
protected:
    // How the callbacks leave depends on the engine setting, as the last test shows, so every test
    // starts on libpng.
    void SetUp() override { IVGlobalSettings().ResolvedPngDecoder = kPngDecoderLibpng; }
};

// Only the exact message is tolerated: it sets the mark and leaves the abort flag down. Every
// other message clears the mark, even one set beforehand, and sets the flag. Every message leaves
// by a jump.
TEST_F(CallbackTest, ErrorCallbackMarksOnlyTheExactExtraDataMessageAsTolerable) {
    struct Case {
        const char* message;
        bool tolerated;
    } cases[] = {
        {"Extra compressed data", true},
        {"IDAT: Extra compressed data", false},  // how libpng 1.6 words it
        {"Extra compressed data.", false},
        {"extra compressed data", false},
        {"Extra compressed", false},
        {"IDAT: CRC error", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (bool markedBefore : {false, true}) {
            bool aborted = false;
            TIVPngErrorContext context{&aborted, markedBefore};
            ReadStruct png(&context);
            auto call = [&] { PngErrorCallback(png.Get(), c.message); };
            EXPECT_TRUE(Jumped(png.Get(), call)) << "the error callback must never return";
            EXPECT_EQ(context.ExtraCompressedData, c.tolerated);
            EXPECT_EQ(aborted, !c.tolerated) << "the abort flag is set for every other message";
        }
    }
}

// With no context there is nothing to mark, but the callback must still jump.
TEST_F(CallbackTest, ErrorCallbackWithoutContextStillLeaves) {
    ReadStruct png(nullptr);
    auto call = [&] { PngErrorCallback(png.Get(), "anything"); };
    EXPECT_TRUE(Jumped(png.Get(), call));
}

// The mark starts true to show the warning does not clear it. The callback returns normally.
TEST_F(CallbackTest, WarningCallbackIgnoresWarnings) {
    bool aborted = false;
    TIVPngErrorContext context{&aborted, true};
    ReadStruct png(&context);
    auto call = [&] { PngWarningCallback(png.Get(), "iCCP: known incorrect sRGB profile"); };
    EXPECT_FALSE(Jumped(png.Get(), call));
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(context.ExtraCompressedData);
}

// Every read raises, the way a failing device does.
class FailingStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { throw EReadError("device gone"); }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// A full read copies the bytes asked for. A short one leaves by a jump. Neither sets the abort
// flag or clears a mark set beforehand.
TEST_F(CallbackTest, ReadCallbackFillsTheBufferOrLeavesWithoutTouchingTheContext) {
    const uint8_t data[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        size_t available, asked;
        bool fails;
    } cases[] = {
        {"all there", 6, 6, false},
        {"part asked", 6, 4, false},
        {"one short", 5, 6, true},
        {"empty", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool aborted = false;
        TIVPngErrorContext context{&aborted, true};
        ReadStruct png(&context);
        TReadOnlyMemoryStream stream(data, c.available);
        png_set_read_fn(png.Get(), &stream, PngReadCallback);
        uint8_t out[8] = {};
        auto call = [&] { PngReadCallback(png.Get(), out, c.asked); };
        EXPECT_EQ(Jumped(png.Get(), call), c.fails);
        if (!c.fails) {
            EXPECT_EQ(std::memcmp(out, data, c.asked), 0);
        }
        EXPECT_FALSE(aborted);
        EXPECT_TRUE(context.ExtraCompressedData);
    }
}

// The stream's exception is turned into a jump inside the callback, and the abort flag stays down.
TEST_F(CallbackTest, ReadCallbackStopsAStreamExceptionBeforeLibpng) {
    bool aborted = false;
    TIVPngErrorContext context{&aborted, false};
    ReadStruct png(&context);
    FailingStream stream;
    png_set_read_fn(png.Get(), &stream, PngReadCallback);
    uint8_t out[4];
    auto call = [&] { PngReadCallback(png.Get(), out, sizeof out); };
    EXPECT_TRUE(Jumped(png.Get(), call));
    EXPECT_FALSE(aborted);
}

// Outside the libpng engine the caller is the external library's trampoline: the callbacks raise.
TEST_F(CallbackTest, OnTheExternalEngineTheCallbacksRaiseTheSilentAbort) {
    // The handle is the context's address, not a read structure. On the external engine the error
    // and read callbacks raise EAbort, and the warning callback does nothing.
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderExternal;
    bool aborted = false;
    TIVPngErrorContext context{&aborted, false};
    uint8_t out[4];
    // No library is loaded in this process, so the handle cannot be mapped to anything.
    auto* unknownHandle = reinterpret_cast<png_structp>(&context);
    EXPECT_THROW(PngErrorCallback(unknownHandle, "IDAT: CRC error"), EAbort);
    EXPECT_THROW(PngReadCallback(unknownHandle, out, sizeof out), EAbort);
    EXPECT_NO_THROW(PngWarningCallback(unknownHandle, "a warning"));
    EXPECT_FALSE(aborted) << "an unknown handle is never taken for a context";
}

}  // namespace

// Each plug-in of ours held to the call contract of png/extlib_abi.h through the contract's own
// interfaces, as a host written from that header alone would drive it: its callbacks find their
// state through GetPNGIOPtr and GetPNGErrorPtr, and raise the way the viewer's do.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "png/extlib_abi.h"
#include "tests/support/png_fixture.h"

namespace {

using namespace extlib;
using Picture = fixture::PngRecipe;
using Bytes = std::vector<uint8_t>;

// name labels the parameter in test names and output; path is the plug-in file, given by a
// build-defined macro.
struct PluginFile {
    const char* name;
    const char* path;
};

// gtest calls this overload to print a parameter, so failure messages show the plug-in's short
// name rather than raw bytes.
void PrintTo(const PluginFile& plugin, std::ostream* out) { *out << plugin.name; }

// The "fast" plug-in is tested only when the build defines PLUGIN_FAST.
const PluginFile kPlugins[] = {
    {"forwarding", PLUGIN_FORWARDING},
    {"strict", PLUGIN_STRICT},
#ifdef PLUGIN_FAST
    {"fast", PLUGIN_FAST},
#endif
};

// Each plug-in is loaded once and stays loaded, as the viewer keeps its library; the library
// objects are given back at exit.
struct LoadedPlugins {
    // Keyed by file path. A plug-in that failed to load never gets an entry, so a later test with
    // the same path tries again.
    std::map<std::string, TExtLib*> libraries;
    ~LoadedPlugins() {
        // Release gets a null count pointer here because the count after the call is not needed.
        for (auto& entry : libraries) entry.second->Release(nullptr);
    }
};

TExtLib* LoadPlugin(const std::string& path) {
    static LoadedPlugins plugins;
    auto& loaded = plugins.libraries;
    // A cached library is returned as is, so every test of one plug-in drives the same library
    // object.
    if (auto found = loaded.find(path); found != loaded.end()) return found->second;
    os::TDynamicLibrary module = os::TDynamicLibrary::Open(path);
    if (!module.Loaded()) return nullptr;
    auto create = reinterpret_cast<TExtLibCreateFunction>(module.Symbol(kCreateExportName));
    TExtLib* library = nullptr;
    // Both a missing create export and a create call that does not return kOk give nullptr, which
    // SetUp turns into a failed assertion.
    if (create == nullptr || create(&library) != kOk) return nullptr;
    // Detach is reached only after create succeeded; on every earlier return the module object is
    // simply dropped.
    module.Detach();
    return loaded[path] = library;
}

// What the callbacks reach through the handle: the source (GetPNGIOPtr) and this record
// (GetPNGErrorPtr).
struct HostState {
    bool errorRaises = true;  // the viewer's error callback always raises
    bool warningRaises = false;
    std::vector<std::string> errors, warnings;
    // Copy of Source::reads taken inside the error callback; compared with the final count, it
    // shows whether the plug-in issued more reads after reporting the error.
    size_t readsWhenTheErrorCame = 0;
};

struct Source {
    Bytes bytes;
    size_t position = 0;
    // A read raises when its end, position + length, would pass this offset. A read that ends
    // exactly at failAt still succeeds.
    size_t failAt = SIZE_MAX;  // a read reaching this offset raises
    // Counts every read call, the failing ones included, because OnRead increments it before the
    // bounds check.
    size_t reads = 0;
};

// Empty exception type thrown out of the callbacks. No test wraps a plug-in call in try, so the
// plug-in itself must stop it and return kAborted.
struct CallbackRaised {};

// The library the callbacks ask; the one the running test drives.
TExtLib* gLibrary = nullptr;

// The state is found only through the plug-in's own GetPNGErrorPtr, as a header-only host would
// do. An unknown handle fails the test and raises, so the decode stops too.
HostState& StateOf(png_structp handle) {
    void* state = nullptr;
    if (gLibrary->GetPNGErrorPtr(handle, &state) != kOk || state == nullptr) {
        ADD_FAILURE() << "GetPNGErrorPtr does not know the handle its own callback was given";
        throw CallbackRaised{};
    }
    return *static_cast<HostState*>(state);
}

// Records the message, with null stored as an empty string, and snapshots the source's read count
// before raising or returning, depending on the case.
void OnError(png_structp handle, png_const_charp message) {
    HostState& state = StateOf(handle);
    state.errors.emplace_back(message ? message : "");
    void* source = nullptr;
    if (gLibrary->GetPNGIOPtr(handle, &source) == kOk && source != nullptr)
        state.readsWhenTheErrorCame = static_cast<Source*>(source)->reads;
    if (state.errorRaises) throw CallbackRaised{};
}

// Records the warning; it raises only when the case asks for it, which lets the test check whether
// a warning that raises also ends the method.
void OnWarning(png_structp handle, png_const_charp message) {
    HostState& state = StateOf(handle);
    state.warnings.emplace_back(message ? message : "");
    if (state.warningRaises) throw CallbackRaised{};
}

// Serves bytes from Source::bytes. A read that would run past the data or past failAt copies
// nothing and raises.
void OnRead(png_structp handle, png_bytep data, size_t length) {
    void* found = nullptr;
    if (gLibrary->GetPNGIOPtr(handle, &found) != kOk || found == nullptr) {
        ADD_FAILURE() << "GetPNGIOPtr does not know the handle its own callback was given";
        throw CallbackRaised{};
    }
    auto& source = *static_cast<Source*>(found);
    ++source.reads;
    if (source.position + length > source.bytes.size() || source.position + length > source.failAt)
        throw CallbackRaised{};
    std::memcpy(data, source.bytes.data() + source.position, length);
    source.position += length;
}

// Minimal owner for one plug-in object: Receive hands out the pointer's address for out
// parameters, and the destructor releases the object once.
template <class T>
struct Ref {
    T* object = nullptr;
    ~Ref() {
        if (object) object->Release(nullptr);
    }
    T** Receive() { return &object; }
    T* operator->() const { return object; }
};

class PluginContractTest : public ::testing::TestWithParam<PluginFile> {
protected:
    // The loaded library is also put into gLibrary, so the callbacks of this test ask the same
    // plug-in that the test drives.
    void SetUp() override {
        library = LoadPlugin(GetParam().path);
        ASSERT_NE(library, nullptr) << GetParam().path;
        gLibrary = library;
    }

    // A decompressor reading `source`, its callbacks reporting into `state`.
    void Open(Ref<TExtLibPNGDecompressor>& decompressor, Source& source, HostState& state) {
        // The HostState becomes the handle's error pointer here, and the Source becomes its IO
        // pointer through SetReadFn. The decompressor must also report itself valid before any
        // reading.
        ASSERT_EQ(library->CreatePNGDecompressor(&state, OnError, OnWarning, decompressor.Receive()), kOk);
        ASSERT_NE(decompressor.object, nullptr);
        int32_t valid = 0;
        ASSERT_EQ(decompressor->IsValid(&valid), kOk);
        ASSERT_NE(valid, 0);
        ASSERT_EQ(decompressor->SetReadFn(&source, OnRead), kOk);
    }

    TExtLib* library = nullptr;
};

// Colour type 3, 5×3 pixels. Entry i is (200+i, 100+i, i), wrapped to a byte, so entry 1 is (201,
// 101, 1); a swapped channel order would be caught because the three values differ.
Picture Palette(int bitDepth, int entries) {
    Picture picture;
    picture.colorType = 3;
    picture.bitDepth = bitDepth;
    picture.width = 5;
    picture.height = 3;
    for (int i = 0; i < entries; ++i) picture.paletteRGB.insert(picture.paletteRGB.end(), {uint8_t(200 + i), uint8_t(100 + i), uint8_t(i)});
    return picture;
}

// A 6×4 image with no palette, text or transparency unless the caller adds them.
Picture Plain(int colorType, int bitDepth) {
    Picture picture;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    picture.width = 6;
    picture.height = 4;
    return picture;
}

// Returns the offset where the chunk begins, its length field, as InsertChunk relies on. A missing
// chunk fails the test and yields 0.
size_t OffsetOf(const Bytes& png, const std::string& type) {
    for (const auto& c : fixture::Chunks(png))
        if (c.type == type) return c.offset;
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// A chunk put in front of the first chunk of type `before`.
void InsertChunk(Bytes& png, const std::string& before, const std::string& type, const Bytes& data) {
    const size_t at = OffsetOf(png, before);
    // The chunk length is written big-endian, so the 3-byte {'k', 0, 'v'} gives 0,0,0,3. The four
    // zero bytes reserve the CRC, which FixCrc then fills in over the inserted chunk.
    Bytes chunk = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8), uint8_t(data.size())};
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    chunk.insert(chunk.end(), 4, 0);
    png.insert(png.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    fixture::FixCrc(png, at);
}

// --- Palette ---------------------------------------------------------------------------------

// GetPLTE hands out libpng's own entries, red first; only GetBKGD's triples are blue first.
TEST_P(PluginContractTest, PaletteEntriesComeAsRedGreenBlue) {
    // Covers the smallest, a middle and the largest palette, at three bit depths.
    for (const Picture& picture : {Palette(1, 2), Palette(4, 11), Palette(8, 256)}) {
        SCOPED_TRACE(std::to_string(picture.bitDepth) + "-bit palette");
        Source source{fixture::Encode(picture)};
        HostState state;
        Ref<TExtLibPNGDecompressor> decompressor;
        Open(decompressor, source, state);
        ASSERT_EQ(decompressor->ReadInfo(), kOk);
        uint8_t* entries = nullptr;
        int32_t count = 0, result = 0;
        ASSERT_EQ(decompressor->GetPLTE(&entries, &count, &result), kOk);
        // result reports the PNG_INFO_PLTE flag when a palette was read.
        EXPECT_EQ(result, PNG_INFO_PLTE);
        ASSERT_EQ(size_t(count) * 3, picture.paletteRGB.size());
        ASSERT_NE(entries, nullptr);
        // The entries must match the file's bytes in file order, red first.
        EXPECT_EQ(Bytes(entries, entries + count * 3), picture.paletteRGB);
    }
}

// --- Callback failures -----------------------------------------------------------------------

struct CallbackCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool errorRaises = true;
    bool warningRaises = false;
    // Only whether this is set matters for inRows cases; the failing offset is then computed from
    // the IDAT position.
    std::optional<size_t> readFailsAt;  // offset into the file
    bool inRows = false;                // the failure comes while rows are read, not in ReadInfo
    // The code that the last method called is expected to return.
    int32_t expected = kAborted;
    // How many times the error callback should have been called.
    size_t errors = 0;
};

// Flips one bit 4 bytes past the start of the chunk data: inside IHDR's 13 data bytes, or inside
// the CRC of the 3-byte tEXt. Either way the stored CRC no longer matches.
void BreakCrc(Bytes& png, const std::string& type) { png[OffsetOf(png, type) + 8 + 4] ^= 0x40; }

TEST_P(PluginContractTest, AFailedCallbackEndsTheMethodWithAborted) {
    // Adds a small tEXt before the image data. Its damaged CRC is expected to give a warning, with
    // 0 errors, instead of an error.
    const auto withText = [](Bytes& png) { InsertChunk(png, "IDAT", "tEXt", {'k', 0, 'v'}); };
    // "error callback returns" still expects kAborted: the plug-in must stop even when the host's
    // error callback returns normally.
    const CallbackCase cases[] = {
        {"error callback raises", [](Bytes& png) { BreakCrc(png, "IHDR"); }, true, false, {}, false, kAborted, 1},
        {"error callback returns", [](Bytes& png) { BreakCrc(png, "IHDR"); }, false, false, {}, false, kAborted, 1},
        {"warning callback returns", [&](Bytes& png) { withText(png); BreakCrc(png, "tEXt"); }, true, false, {},
         false, kOk, 0},
        {"warning callback raises", [&](Bytes& png) { withText(png); BreakCrc(png, "tEXt"); }, true, true, {}, false,
         kAborted, 0},
        {"read callback raises in the header", nullptr, true, false, size_t(20), false, kAborted, 0},
        {"read callback raises in the image data", nullptr, true, false, size_t(0), true, kAborted, 0},
        {"error callback raises in the image data", [](Bytes& png) { png[OffsetOf(png, "IDAT") + 8 + 2] ^= 0xFF; },
         true, false, {}, true, kAborted, 1},
        {"error callback returns in the image data", [](Bytes& png) { png[OffsetOf(png, "IDAT") + 8 + 2] ^= 0xFF; },
         false, false, {}, true, kAborted, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{fixture::Encode(Plain(2, 8))};
        if (c.damage) c.damage(source.bytes);
        // For row-time cases, reads ending more than 4 bytes into the IDAT data raise, so ReadInfo
        // succeeds and the failure comes in ReadRows.
        if (c.readFailsAt) source.failAt = c.inRows ? OffsetOf(source.bytes, "IDAT") + 12 : *c.readFailsAt;
        HostState state;
        state.errorRaises = c.errorRaises;
        state.warningRaises = c.warningRaises;
        Ref<TExtLibPNGDecompressor> decompressor;
        Open(decompressor, source, state);

        int32_t code = decompressor->ReadInfo();
        if (c.inRows) {
            ASSERT_EQ(code, kOk);
            ASSERT_EQ(decompressor->ReadUpdateInfo(), kOk);
            // Row buffer of 6 pixels × 3 bytes, for Plain(2, 8)'s 8-bit RGB rows.
            Bytes row(6 * 3);
            // Reads one row per call and stops at the first code other than kOk, so that code is
            // the one checked.
            for (int y = 0; y < 4 && code == kOk; ++y) {
                uint8_t* rows[] = {row.data()};
                code = decompressor->ReadRows(rows, nullptr, 1);
            }
        }
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(state.errors.size(), c.errors) << ::testing::PrintToString(state.errors);
        if (!state.errors.empty()) {
            // Equal counts mean no read happened after the error was reported.
            EXPECT_EQ(state.readsWhenTheErrorCame, source.reads) << "the decode went on after the error callback";
        }
        if (c.warningRaises) {
            // Exactly one warning means the method stopped at the first warning that raised.
            EXPECT_EQ(state.warnings.size(), 1u) << "the method stopped at the raising warning";
        }
    }
}

// --- Objects ---------------------------------------------------------------------------------

void ExpectReservedSlot(int32_t (*call)(void**), const char* name) {
    // The out value is pre-set to a non-null marker, so the check proves the slot itself cleared
    // it.
    void* out = reinterpret_cast<void*>(uintptr_t{0x10});
    EXPECT_EQ(call(&out), kNotImplemented) << name;
    EXPECT_EQ(out, nullptr) << name;
}

TEST_P(PluginContractTest, ReferenceCountsUnknownKindsAndReservedSlots) {
    Ref<TExtLibInformation> information;
    ASSERT_EQ(library->GetInformation(kInformationVersion, information.Receive()), kOk);
    ASSERT_NE(information.object, nullptr);
    const char* version = nullptr;
    ASSERT_EQ(information->GetVersion(&version), kOk);
    EXPECT_STREQ(version, kRequiredVersion);

    uint32_t count = 0;
    EXPECT_EQ(information->AddRef(&count), kOk);
    // The count is 2 because the Ref already holds one reference.
    EXPECT_EQ(count, 2u) << "AddRef reports the count after the call";
    EXPECT_EQ(information->Release(&count), kOk);
    EXPECT_EQ(count, 1u) << "Release reports the count after the call";

    void* object = reinterpret_cast<void*>(uintptr_t{0x10});
    const char someId[16] = {1, 2, 3};
    // An interface id the plug-in does not know must give kNoInterface and a cleared output.
    EXPECT_EQ(information->QueryInterface(someId, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    // Only kInformationVersion is accepted. 0, 2 and -1 must each give kInvalidArgument and clear
    // the marked output.
    for (const int32_t kind : {0, 2, -1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        auto* other = reinterpret_cast<TExtLibInformation*>(uintptr_t{0x10});
        EXPECT_EQ(library->GetInformation(kind, &other), kInvalidArgument);
        EXPECT_EQ(other, nullptr);
    }

    // The lambdas must not capture to convert to the function pointer ExpectReservedSlot takes, so
    // they reach the objects through these statics.
    static TExtLib* lib;
    static TExtLibInformation* info;
    lib = library;
    info = information.object;
    ExpectReservedSlot([](void** out) { return lib->BaseReserved3(out); }, "library 3");
    ExpectReservedSlot([](void** out) { return lib->BaseReserved5(out); }, "library 5");
    ExpectReservedSlot([](void** out) { return lib->Reserved6(out); }, "library 6");
    ExpectReservedSlot([](void** out) { return lib->Reserved8(out); }, "library 8");
    ExpectReservedSlot([](void** out) { return lib->Reserved19(out); }, "library 19");
    ExpectReservedSlot([](void** out) { return info->BaseReserved4(out); }, "information 4");
    ExpectReservedSlot([](void** out) { return info->Reserved6(out); }, "information 6");
    ExpectReservedSlot([](void** out) { return info->Reserved11(out); }, "information 11");
}

TEST_P(PluginContractTest, HandlesAreKnownOnlyWhileTheirDecompressorLives) {
    // Static for the same reason: Recorder::Read is a plain function and has no other way to
    // report the handle.
    static png_structp seen = nullptr;
    struct Recorder {
        static void Read(png_structp handle, png_bytep data, size_t length) {
            seen = handle;
            OnRead(handle, data, length);
        }
    };
    Source source{fixture::Encode(Plain(0, 8))};
    HostState state;
    {
        Ref<TExtLibPNGDecompressor> decompressor;
        Open(decompressor, source, state);
        // Replaces the read function so the handle the plug-in passes to its callbacks can be
        // captured.
        ASSERT_EQ(decompressor->SetReadFn(&source, Recorder::Read), kOk);
        ASSERT_EQ(decompressor->ReadInfo(), kOk);
        ASSERT_NE(seen, nullptr);
        void* found = nullptr;
        // While the decompressor lives, its handle maps back to the exact Source and HostState
        // given at creation.
        EXPECT_EQ(library->GetPNGIOPtr(seen, &found), kOk);
        EXPECT_EQ(found, &source);
        EXPECT_EQ(library->GetPNGErrorPtr(seen, &found), kOk);
        EXPECT_EQ(found, &state);
    }
    int stranger = 0;
    // After the decompressor is released, its old handle must be as unknown as an arbitrary
    // address or null.
    for (png_structp handle : {seen, reinterpret_cast<png_structp>(&stranger), png_structp{nullptr}}) {
        void* left = &stranger;
        EXPECT_EQ(library->GetPNGIOPtr(handle, &left), kInvalidArgument);
        EXPECT_EQ(library->GetPNGErrorPtr(handle, &left), kInvalidArgument);
        // A rejected handle must leave the caller's output untouched instead of clearing it.
        EXPECT_EQ(left, &stranger) << "the output stays alone";
    }
}

// --- Header, channels and transparency around ReadUpdateInfo ---------------------------------

struct TransformedCase {
    const char* name;
    Picture picture;
    std::function<void(TExtLibPNGDecompressor&)> request;
    int32_t depth, colorType, channels;
    // Expected tRNS count after the transforms.
    std::optional<int32_t> transparencyCount;  // nullopt: no tRNS at all
};

TEST_P(PluginContractTest, HeaderAnswersForTheFileThenForTheTransformedRows) {
    // 2-bit palette with 3 entries, 2 of them with alpha. Grey is 4-bit with colour key 3.
    Picture palette = Palette(2, 3);
    palette.trnsAlpha = {0, 128};
    Picture grey = Plain(0, 4);
    grey.trnsColor = std::vector<uint16_t>{3};
    // Expanding a palette with tRNS yields 8-bit RGBA and a tRNS count of 0. The key-to-alpha case
    // likewise moves the key into an alpha channel at 8 bits.
    const TransformedCase cases[] = {
        {"palette expanded", palette, [](TExtLibPNGDecompressor& d) { d.SetExpand(); }, 8, 6, 4, 0},
        {"palette untouched", palette, [](TExtLibPNGDecompressor&) {}, 2, 3, 1, 2},
        {"16-bit RGB stripped", Plain(2, 16), [](TExtLibPNGDecompressor& d) { d.SetStrip16(); }, 8, 2, 3, std::nullopt},
        {"grey key to alpha", grey, [](TExtLibPNGDecompressor& d) { d.SetTRNSToAlpha(); }, 8, 4, 2, 0},
        {"grey to RGB", Plain(0, 8), [](TExtLibPNGDecompressor& d) { d.SetGrayToRGB(); }, 8, 2, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source source{fixture::Encode(c.picture)};
        HostState state;
        Ref<TExtLibPNGDecompressor> decompressor;
        Open(decompressor, source, state);
        uint32_t width = 0, height = 0;
        int32_t depth = 0, colorType = 0, interlace = -1, compression = -1, filter = -1, result = 0;
        // Before ReadInfo, GetIHDR must fail with a negative code.
        EXPECT_LT(decompressor->GetIHDR(&width, &height, &depth, &colorType, &interlace, &compression, &filter,
                                        &result),
                  0)
            << "no header before ReadInfo";

        ASSERT_EQ(decompressor->ReadInfo(), kOk);
        ASSERT_EQ(decompressor->GetIHDR(&width, &height, &depth, &colorType, &interlace, &compression, &filter,
                                        &result),
                  kOk);
        // result 1 says the header was read. Depth and colour type still describe the file at this
        // point.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(depth, c.picture.bitDepth);
        EXPECT_EQ(colorType, c.picture.colorType);

        // Transform requests are made between ReadInfo and ReadUpdateInfo; only after
        // ReadUpdateInfo does GetIHDR describe the transformed rows.
        c.request(*decompressor.object);
        ASSERT_EQ(decompressor->ReadUpdateInfo(), kOk);
        ASSERT_EQ(decompressor->GetIHDR(&width, &height, &depth, &colorType, &interlace, &compression, &filter,
                                        &result),
                  kOk);
        EXPECT_EQ(width, c.picture.width);
        EXPECT_EQ(height, c.picture.height);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(colorType, c.colorType);
        EXPECT_EQ(interlace, 0);
        int32_t channels = 0;
        ASSERT_EQ(decompressor->GetChannels(&channels), kOk);
        EXPECT_EQ(channels, c.channels);

        // The marker shows whether GetTRNS sets the table pointer.
        uint8_t* table = reinterpret_cast<uint8_t*>(uintptr_t{0x10});
        int32_t count = -1;
        result = -1;
        ASSERT_EQ(decompressor->GetTRNS(&table, &count, &result), kOk);
        // Without tRNS, only result 0 is checked; count and table are not.
        if (!c.transparencyCount) {
            EXPECT_EQ(result, 0);
            continue;
        }
        EXPECT_EQ(result, PNG_INFO_tRNS);
        EXPECT_EQ(count, *c.transparencyCount);
        // Only a palette has a per-entry alpha table. A colour key comes with a null table.
        if (c.colorType == 3) {
            EXPECT_NE(table, nullptr);
        } else {
            EXPECT_EQ(table, nullptr);
        }
    }
}

// --- Texts -----------------------------------------------------------------------------------

Bytes Deflated(const std::string& text) {
    // zlib's compress writes a zlib stream, the form zTXt data uses. compressBound sizes the
    // buffer, which is then trimmed to the real size.
    uLongf size = compressBound(uLong(text.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    out.resize(size);
    return out;
}

// Walks the list the plug-in returns. The swap hands the old entry to next, whose destructor
// releases it at the end of each pass, so only one entry is held at a time.
std::vector<std::pair<std::string, std::string>> Texts(TExtLibPNGDecompressor& decompressor) {
    std::vector<std::pair<std::string, std::string>> texts;
    Ref<TExtLibPNGText> entry;
    int32_t count = -1;
    EXPECT_EQ(decompressor.GetText(entry.Receive(), &count), kOk);
    // The walk stops after count entries or at a null entry, whichever comes first.
    for (int32_t i = 0; i < count && entry.object != nullptr; ++i) {
        const char* key = nullptr;
        const char* text = nullptr;
        EXPECT_EQ(entry->GetKey(&key), kOk);
        EXPECT_EQ(entry->GetText(&text), kOk);
        texts.emplace_back(key, text);
        Ref<TExtLibPNGText> next;
        EXPECT_EQ(entry->GetNext(next.Receive()), kOk);
        std::swap(entry.object, next.object);
    }
    EXPECT_EQ(entry.object, nullptr) << "GetNext gives null after the last of `count` entries";
    return texts;
}

TEST_P(PluginContractTest, TextsAreThoseReadSoFarAndEndAtANulByte) {
    // The iTXt entry is expected not to appear at all. "Later" appears only after ReadEnd, so its
    // chunk comes after the image data.
    Picture picture = Plain(0, 8);
    picture.texts = {{fixture::Text::tEXt, "Title", "before", false},
                     {fixture::Text::iTXt, "Skipped", "international", false},
                     {fixture::Text::zTXt, "Later", "after the image", true}};
    Source source{fixture::Encode(picture)};
    // Keyword "Nul", its terminating 0 and compression method 0, followed by deflated text with an
    // embedded NUL that should cut the text to "ab".
    Bytes zTXt = {'N', 'u', 'l', 0, 0};
    const Bytes packed = Deflated(std::string("ab\0cd", 5));
    zTXt.insert(zTXt.end(), packed.begin(), packed.end());
    // Placed before the image data, so ReadInfo has read it by the first Texts call.
    InsertChunk(source.bytes, "IDAT", "zTXt", zTXt);

    HostState state;
    Ref<TExtLibPNGDecompressor> decompressor;
    Open(decompressor, source, state);
    ASSERT_EQ(decompressor->ReadInfo(), kOk);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Only texts read so far are listed, in file order.
    EXPECT_EQ(Texts(*decompressor.object), (Entries{{"Title", "before"}, {"Nul", "ab"}}));

    ASSERT_EQ(decompressor->ReadUpdateInfo(), kOk);
    // One byte per pixel for 8-bit grey.
    Bytes row(picture.width);
    for (uint32_t y = 0; y < picture.height; ++y) {
        uint8_t* rows[] = {row.data()};
        ASSERT_EQ(decompressor->ReadRows(rows, nullptr, 1), kOk);
    }
    ASSERT_EQ(decompressor->ReadEnd(), kOk);
    // After ReadEnd, the text following the image is appended to the earlier entries.
    EXPECT_EQ(Texts(*decompressor.object), (Entries{{"Title", "before"}, {"Nul", "ab"}, {"Later", "after the image"}}));
}

}  // namespace

// Test names take the plug-in's short name, for example forwarding or strict.
INSTANTIATE_TEST_SUITE_P(Plugins, PluginContractTest, ::testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.name); });

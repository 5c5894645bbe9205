// The Windows Imaging Component through its COM interfaces: the factory, a decoder over an IStream
// of ours, one frame, its palette and pixel-format information, and a format converter. Every COM
// object sits in an owning holder and every HRESULT is looked at.
#include "platform/os/imaging_component.h"

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <new>
#include <utility>

namespace os {

namespace {

std::string HresultText(const char* what, HRESULT result) {
    char text[160];
    std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lx)", what, static_cast<unsigned long>(result));
    return text;
}

// COM's entry points, looked up when the component is first asked for: the viewer starts without
// loading COM, which only engine 3 needs. The library stays loaded for the process.
struct TComFunctions {
    using InitializeFn = HRESULT(WINAPI*)(LPVOID, DWORD);
    using UninitializeFn = void(WINAPI*)();
    using CreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    InitializeFn Initialize = nullptr;
    UninitializeFn Uninitialize = nullptr;
    CreateInstanceFn CreateInstance = nullptr;

    TComFunctions() {
        // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system directory, so a same-named
        // DLL beside the program or in the current directory is not picked up.
        const HMODULE ole32 = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!ole32) return;
        // The casts go through void* because GetProcAddress returns a generic function pointer.
        // Each pointer stays null when its export is missing, and Complete() then reports false.
        Initialize = reinterpret_cast<InitializeFn>(reinterpret_cast<void*>(::GetProcAddress(ole32, "CoInitializeEx")));
        Uninitialize = reinterpret_cast<UninitializeFn>(reinterpret_cast<void*>(::GetProcAddress(ole32, "CoUninitialize")));
        CreateInstance =
            reinterpret_cast<CreateInstanceFn>(reinterpret_cast<void*>(::GetProcAddress(ole32, "CoCreateInstance")));
    }
    bool Complete() const { return Initialize && Uninitialize && CreateInstance; }
};

// This is a function-local static, so ole32 is looked up once, on first use, and C++ makes that
// first initialisation thread-safe. Every later call sees the same result, including a failed
// lookup.
const TComFunctions& Com() {
    static const TComFunctions functions;
    return functions;
}

// One reference to a COM object, released with the holder.
template <class T>
class TComPtr {
public:
    TComPtr() = default;
    // Takes over a reference the caller already owns. No AddRef is done, so the destructor's
    // Release balances the reference that came with the pointer.
    explicit TComPtr(T* adopted) : FObject(adopted) {}
    ~TComPtr() { Reset(); }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    // A move transfers the single reference and leaves the source empty. Copies are deleted
    // because they would need an AddRef that this holder never does.
    TComPtr(TComPtr&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    TComPtr& operator=(TComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            FObject = std::exchange(other.FObject, nullptr);
        }
        return *this;
    }

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }
    // The address to receive a new reference in; whatever was held is released first.
    T** Receive() {
        // Because the old object is released first, a holder can be reused as an out-parameter
        // without leaking, as SourceIn does with the converter.
        Reset();
        return &FObject;
    }
    void Reset() {
        // The pointer is cleared before Release is called, so the holder never keeps a pointer to
        // a released object. An empty holder does nothing.
        if (FObject) std::exchange(FObject, nullptr)->Release();
    }

private:
    T* FObject = nullptr;
};

// COM on the calling thread for the holder's life. A thread that already runs COM in the other
// threading model may still use the component; only a start of our own is undone.
class TComApartment {
public:
    // Asks for a single-threaded apartment. When ole32's functions are missing, the stored result
    // is a failure built from ERROR_PROC_NOT_FOUND, so Usable() is false and no COM call is
    // attempted.
    TComApartment()
        : FResult(Com().Complete() ? Com().Initialize(nullptr, COINIT_APARTMENTTHREADED)
                                   : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) {}
    ~TComApartment() {
        // S_OK and S_FALSE (COM already started in the same model on this thread) both count as
        // success, and each needs its own CoUninitialize. RPC_E_CHANGED_MODE is a failure, so it
        // is not undone.
        if (SUCCEEDED(FResult)) Com().Uninitialize();
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;
    // True after our own start, or when the thread already runs COM in the multithreaded model.
    // Any other result, including missing functions, makes the component unusable on this thread.
    bool Usable() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return FResult; }

private:
    HRESULT FResult;
};

// An IStream over a ByteSource, read-only. The component may keep a reference after the call that
// gave it one, so the holder detaches the source when it lets go: a late call then fails instead
// of reaching a source that is gone.
class TSourceStream final : public IStream {
public:
    // Borrows the source; nothing here owns or closes it.
    explicit TSourceStream(ByteSource& source) : FSource(&source) {}

    void Detach() { FSource = nullptr; }

    // Answers IUnknown, ISequentialStream and IStream with the same pointer and takes a reference
    // for the caller. Any other interface gets E_NOINTERFACE with the out pointer cleared.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) || IsEqualIID(id, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    // The last Release deletes the object. That is why the destructor is private: the stream must
    // come from new and may end only through Release.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --FReferences;
        if (left == 0) delete this;
        return left;
    }

    // A full read gives S_OK and a short one S_FALSE. For example, asking 4096 bytes near the end
    // and getting 100 reports 100 with S_FALSE. A detached stream, a negative result or a result
    // above count is a failure with *done left at 0.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* done) override {
        if (done) *done = 0;
        if (!buffer) return STG_E_INVALIDPOINTER;
        if (!FSource) return E_UNEXPECTED;
        const int64_t got = FSource->Read(buffer, count);
        if (got < 0 || got > int64_t(count)) return STG_E_READFAULT;
        if (done) *done = ULONG(got);
        return ULONG(got) == count ? S_OK : S_FALSE;
    }
    // The stream is read-only, so writing and resizing are refused with STG_E_ACCESSDENIED and
    // *done is only ever set to 0.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* done) override {
        if (done) *done = 0;
        return STG_E_ACCESSDENIED;
    }
    // Maps the three IStream origins to the source's own and passes the signed offset through
    // unchanged. A negative answer from the source becomes STG_E_INVALIDFUNCTION, and position is
    // written only on success.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        if (!FSource) return E_UNEXPECTED;
        SeekFrom from;
        switch (origin) {
        case STREAM_SEEK_SET: from = SeekFrom::Start; break;
        case STREAM_SEEK_CUR: from = SeekFrom::Current; break;
        case STREAM_SEEK_END: from = SeekFrom::End; break;
        default: return STG_E_INVALIDFUNCTION;
        }
        const int64_t now = FSource->Seek(move.QuadPart, from);
        if (now < 0) return STG_E_INVALIDFUNCTION;
        if (position) position->QuadPart = uint64_t(now);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    // Commit and Revert have nothing to do on a read-only stream, so they report success.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    // Only the type, size and read mode are filled, after the rest is zeroed. pwcsName stays null
    // whatever flag is passed, so the caller has nothing to free.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        if (!FSource) return E_UNEXPECTED;
        const int64_t size = FSource->Size();
        if (size < 0) return STG_E_INVALIDFUNCTION;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = uint64_t(size);
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    // Cloning is not offered, but the out pointer is still cleared.
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
        if (copy) *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    // Being private, the destructor keeps the object off the stack and out of reach of delete,
    // except through the last Release.
    ~TSourceStream() = default;

    // Starts at 1; that first reference belongs to TStreamHolder.
    std::atomic<ULONG> FReferences{1};
    // Set to null by Detach. Read, Seek and Stat check it first and return E_UNEXPECTED when it is
    // null.
    ByteSource* FSource;
};

// Our reference to the stream over a source, detached when it is let go.
class TStreamHolder {
public:
    // Nothrow new means a failed allocation leaves Get() null, and every user checks for that
    // before handing the stream to the component.
    explicit TStreamHolder(ByteSource& source) : FStream(new (std::nothrow) TSourceStream(source)) {}
    ~TStreamHolder() {
        if (FStream) {
            // Detach must come before Release. If the component still holds a reference, the
            // object outlives the holder but can no longer reach the ByteSource, which may be
            // destroyed right after.
            FStream->Detach();
            FStream->Release();
        }
    }
    TStreamHolder(const TStreamHolder&) = delete;
    TStreamHolder& operator=(const TStreamHolder&) = delete;
    IStream* Get() const { return FStream; }

private:
    TSourceStream* FStream;
};

HRESULT CreateFactory(TComPtr<IWICImagingFactory>& factory) {
    // Only called inside a usable apartment, which means COM's functions were found.
    return Com().CreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Receive()));
}

// Maps each layout to its pixel format GUID. A value outside the enumeration falls back to 24-bit
// BGR.
const GUID& LayoutFormat(FrameLayout layout) {
    switch (layout) {
    case FrameLayout::BlackWhite: return GUID_WICPixelFormatBlackWhite;
    case FrameLayout::Gray8: return GUID_WICPixelFormat8bppGray;
    case FrameLayout::Gray16: return GUID_WICPixelFormat16bppGray;
    case FrameLayout::Indexed8: return GUID_WICPixelFormat8bppIndexed;
    case FrameLayout::Bgr24: return GUID_WICPixelFormat24bppBGR;
    case FrameLayout::Bgra32: return GUID_WICPixelFormat32bppBGRA;
    }
    return GUID_WICPixelFormat24bppBGR;
}

// Bits per pixel for each layout, which CopyRows uses to size a row. A value outside the
// enumeration gives 0.
uint32_t LayoutBitsPerPixel(FrameLayout layout) {
    switch (layout) {
    case FrameLayout::BlackWhite: return 1;
    case FrameLayout::Gray8: return 8;
    case FrameLayout::Gray16: return 16;
    case FrameLayout::Indexed8: return 8;
    case FrameLayout::Bgr24: return 24;
    case FrameLayout::Bgra32: return 32;
    }
    return 0;
}

// True for an indexed format of any depth; only the 8-bit one has a layout of its own.
bool IsIndexed(const WICPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed) ||
           IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed);
}

// One decoded frame. Open walks from COM start-up through factory, decoder and frame into FInfo;
// CopyRows then reads rows in a chosen layout through the frame or a cached converter, as often as
// wanted.
class TWicFrame final : public ImagingFrame {
public:
    // Only builds the stream over the source; the apartment is entered by its member's
    // constructor, and all other COM work waits for Open.
    explicit TWicFrame(ByteSource& source) : FStream(source) {}

    bool Open(Container container, uint32_t index, std::string& error);
    const FrameInfo& Info() const override { return FInfo; }
    bool CopyRows(FrameLayout layout, uint32_t first, uint32_t count, uint8_t* buffer, size_t stride, size_t bufferSize,
                  std::string& error) override;

private:
    bool ReadFormat(std::string& error);
    bool ReadPalette(std::string& error);
    // The frame itself when it already has the layout's format, else a converter to it.
    IWICBitmapSource* SourceIn(FrameLayout layout, std::string& error);

    // Declared in the order they are needed, so they go in reverse: the frame and decoder before
    // the stream they read, and COM last.
    TComApartment FApartment;
    TStreamHolder FStream;
    TComPtr<IWICImagingFactory> FFactory;
    TComPtr<IWICBitmapDecoder> FDecoder;
    TComPtr<IWICBitmapFrameDecode> FFrame;
    // Made lazily by SourceIn and reused for as long as the same layout is asked for.
    TComPtr<IWICFormatConverter> FConverter;
    // The layout FConverter converts to; it means something only while FConverter is set.
    FrameLayout FConverterLayout = FrameLayout::Bgr24;
    // The frame's own pixel format. ReadFormat fills it, and ReadPalette and SourceIn compare
    // against it.
    WICPixelFormatGUID FFormat{};
    FrameInfo FInfo;
};

// Each step needs the one before it, and the first failure stops with that step named in error.
// Objects made so far stay in their holders and are released with the frame.
bool TWicFrame::Open(Container container, uint32_t index, std::string& error) {
    if (!FApartment.Usable()) {
        error = HresultText("CoInitializeEx", FApartment.Result());
        return false;
    }
    if (!FStream.Get()) {
        error = "no memory for the stream";
        return false;
    }
    HRESULT hr = CreateFactory(FFactory);
    if (FAILED(hr)) {
        error = HresultText("creating the imaging factory", hr);
        return false;
    }
    // For PNG the decoder is chosen outright and then given the stream. For any other container
    // the factory picks a decoder from the stream's own content.
    if (container == Container::Png) {
        hr = FFactory->CreateDecoder(GUID_ContainerFormatPng, nullptr, FDecoder.Receive());
        if (SUCCEEDED(hr)) hr = FDecoder->Initialize(FStream.Get(), WICDecodeMetadataCacheOnDemand);
    } else {
        hr = FFactory->CreateDecoderFromStream(FStream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, FDecoder.Receive());
    }
    if (FAILED(hr)) {
        error = HresultText("reading the picture's header", hr);
        return false;
    }
    UINT frames = 0;
    hr = FDecoder->GetFrameCount(&frames);
    if (FAILED(hr)) {
        error = HresultText("counting the frames", hr);
        return false;
    }
    FInfo.FrameCount = frames;
    // Frames count from 0: with 3 frames, index 3 is refused with a message that names both
    // numbers.
    if (index >= frames) {
        error = "the picture has no frame " + std::to_string(index) + " (" + std::to_string(frames) + " frames)";
        return false;
    }
    hr = FDecoder->GetFrame(index, FFrame.Receive());
    if (FAILED(hr)) {
        error = HresultText("getting the frame", hr);
        return false;
    }
    UINT width = 0, height = 0;
    hr = FFrame->GetSize(&width, &height);
    if (FAILED(hr)) {
        error = HresultText("asking the frame's size", hr);
        return false;
    }
    FInfo.Width = width;
    FInfo.Height = height;
    // A frame without a resolution of its own is left at 0 for the caller's default.
    double dpiX = 0, dpiY = 0;
    if (SUCCEEDED(FFrame->GetResolution(&dpiX, &dpiY))) {
        FInfo.DpiX = dpiX;
        FInfo.DpiY = dpiY;
    }
    // ReadPalette depends on FFormat, which ReadFormat sets. The && keeps that order and skips the
    // palette after a failure.
    return ReadFormat(error) && ReadPalette(error);
}

bool TWicFrame::ReadFormat(std::string& error) {
    HRESULT hr = FFrame->GetPixelFormat(&FFormat);
    if (FAILED(hr)) {
        error = HresultText("asking the frame's pixel format", hr);
        return false;
    }
    TComPtr<IWICComponentInfo> component;
    // Details of the format come through the component-info object for its GUID, then that
    // object's IWICPixelFormatInfo interface.
    hr = FFactory->CreateComponentInfo(FFormat, component.Receive());
    if (FAILED(hr)) {
        error = HresultText("asking about the pixel format", hr);
        return false;
    }
    TComPtr<IWICPixelFormatInfo> format;
    hr = component->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(format.Receive()));
    if (FAILED(hr)) {
        error = HresultText("asking about the pixel format", hr);
        return false;
    }
    UINT bits = 0, channels = 0;
    // hr keeps the code of whichever call failed, so the message carries that call's code.
    if (FAILED(hr = format->GetBitsPerPixel(&bits)) || FAILED(hr = format->GetChannelCount(&channels))) {
        error = HresultText("asking the pixel format's bits and channels", hr);
        return false;
    }
    FInfo.BitsPerPixel = bits;
    FInfo.Channels = channels;
    // Transparency of a non-indexed format (indexed ones carry it in their palette). Without the
    // second interface (before Windows 7) the formats with an alpha channel are known.
    if (!IsIndexed(FFormat)) {
        TComPtr<IWICPixelFormatInfo2> format2;
        BOOL transparent = FALSE;
        // In the fallback, 32bppBGRA has 4 channels and counts as transparent, while the 4-channel
        // CMYK formats are excluded.
        if (SUCCEEDED(component->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(format2.Receive()))) &&
            SUCCEEDED(format2->SupportsTransparency(&transparent)))
            FInfo.HasAlpha = transparent != FALSE;
        else
            FInfo.HasAlpha = channels == 4 && !IsEqualGUID(FFormat, GUID_WICPixelFormat32bppCMYK) &&
                             !IsEqualGUID(FFormat, GUID_WICPixelFormat64bppCMYK);
    }
    return true;
}

bool TWicFrame::ReadPalette(std::string& error) {
    // For indexed formats HasAlpha is set here, from the palette, since ReadFormat leaves them
    // alone.
    if (IsIndexed(FFormat)) {
        TComPtr<IWICPalette> palette;
        HRESULT hr = FFactory->CreatePalette(palette.Receive());
        if (FAILED(hr)) {
            error = HresultText("creating a palette", hr);
            return false;
        }
        UINT count = 0;
        BOOL alpha = FALSE;
        if (FAILED(hr = FFrame->CopyPalette(palette.Get())) || FAILED(hr = palette->GetColorCount(&count)) ||
            FAILED(hr = palette->HasAlpha(&alpha))) {
            error = HresultText("reading the frame's palette", hr);
            return false;
        }
        // An index holds at most 8 bits: a longer palette cannot be reached and is not copied.
        constexpr UINT kMaxEntries = 256;
        // For example, a palette reporting 300 colours gets a 256-entry buffer, and a 16-colour
        // palette gets 16.
        std::vector<WICColor> colors(count < kMaxEntries ? count : kMaxEntries);
        UINT copied = 0;
        // An empty palette skips GetColors and leaves FInfo.Palette empty.
        if (!colors.empty() &&
            FAILED(hr = palette->GetColors(UINT(colors.size()), colors.data(), &copied))) {
            error = HresultText("reading the frame's palette", hr);
            return false;
        }
        // Keeps only the entries GetColors says it wrote, in case fewer arrive than were asked
        // for.
        colors.resize(copied < colors.size() ? copied : colors.size());
        FInfo.Palette.assign(colors.begin(), colors.end());
        FInfo.HasAlpha = alpha != FALSE;
    }
    // Four formats get a layout of their own. Every other format, including 1-, 2- and 4-bit
    // indexed, is reported as Bgra32 or Bgr24 by HasAlpha; a 4-bit palette with alpha entries, for
    // example, gives Bgra32.
    if (IsEqualGUID(FFormat, GUID_WICPixelFormatBlackWhite))
        FInfo.OwnLayout = FrameLayout::BlackWhite;
    else if (IsEqualGUID(FFormat, GUID_WICPixelFormat8bppGray))
        FInfo.OwnLayout = FrameLayout::Gray8;
    else if (IsEqualGUID(FFormat, GUID_WICPixelFormat16bppGray))
        FInfo.OwnLayout = FrameLayout::Gray16;
    else if (IsEqualGUID(FFormat, GUID_WICPixelFormat8bppIndexed))
        FInfo.OwnLayout = FrameLayout::Indexed8;
    else
        FInfo.OwnLayout = FInfo.HasAlpha ? FrameLayout::Bgra32 : FrameLayout::Bgr24;
    return true;
}

// The returned pointer is borrowed from a holder in this frame. It stays valid until the frame
// goes, or until SourceIn builds a converter for another layout.
IWICBitmapSource* TWicFrame::SourceIn(FrameLayout layout, std::string& error) {
    const GUID& wanted = LayoutFormat(layout);
    // No conversion happens when the frame already has the wanted format, such as an 8bppGray
    // frame read as Gray8. This is the only way to obtain Indexed8.
    if (IsEqualGUID(FFormat, wanted)) return FFrame.Get();
    // Indexes mean nothing without their own palette: they are never made from other pixels.
    if (layout == FrameLayout::Indexed8) {
        error = "the frame has no 8-bit palette indexes";
        return nullptr;
    }
    // Only one converter is kept. The same layout reuses it; another layout replaces it through
    // Receive, which releases the old one.
    if (FConverter && FConverterLayout == layout) return FConverter.Get();
    HRESULT hr = FFactory->CreateFormatConverter(FConverter.Receive());
    // No dithering and no palette of our own are used; the indexed target was excluded above, so
    // none is needed.
    if (SUCCEEDED(hr))
        hr = FConverter->Initialize(FFrame.Get(), wanted, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
        // Dropping a half-made converter keeps FConverterLayout from being paired with an object
        // that was never initialized.
        FConverter.Reset();
        error = HresultText("converting the frame's pixels", hr);
        return nullptr;
    }
    FConverterLayout = layout;
    return FConverter.Get();
}

bool TWicFrame::CopyRows(FrameLayout layout, uint32_t first, uint32_t count, uint8_t* buffer, size_t stride,
                         size_t bufferSize, std::string& error) {
    // Bytes in one row of the requested layout, rounded up to a whole byte. For 10 pixels,
    // BlackWhite needs (10 + 7) / 8 = 2 and Bgr24 needs (240 + 7) / 8 = 30.
    const uint64_t rowBytes = (uint64_t(FInfo.Width) * LayoutBitsPerPixel(layout) + 7) / 8;
    // The component takes 32-bit sizes and a rectangle of signed ones.
    if (!buffer || count == 0 || first > FInfo.Height || count > FInfo.Height - first || FInfo.Width > INT_MAX ||
        FInfo.Height > INT_MAX || stride < rowBytes || stride > UINT_MAX || bufferSize > UINT_MAX ||
        uint64_t(count - 1) * stride + rowBytes > bufferSize) {
        // The checks run in an order that avoids wrap-around: count is nonzero before count - 1 is
        // used, and first <= Height is tested before Height - first. The last row needs only
        // rowBytes, not a full stride, so 3 rows with stride 32 and rowBytes 30 need 2 * 32 + 30 =
        // 94 bytes.
        error = "rows " + std::to_string(first) + " + " + std::to_string(count) + " do not fit the frame or the buffer";
        return false;
    }
    // This may build a converter, so it runs only after the range checks pass.
    IWICBitmapSource* source = SourceIn(layout, error);
    if (!source) return false;
    // Always whole rows: x starts at 0 and spans the full width, so only the row range varies.
    const WICRect rect{0, INT(first), INT(FInfo.Width), INT(count)};
    const HRESULT hr = source->CopyPixels(&rect, UINT(stride), UINT(bufferSize), buffer);
    if (FAILED(hr)) {
        error = HresultText("copying the frame's pixels", hr);
        return false;
    }
    return true;
}

}  // namespace

// The check runs once per process. A temporary apartment and factory are made and released at
// once, and the result is cached, failures included; C++ makes the first evaluation thread-safe.
bool ImagingComponentAvailable() {
    static const bool available = [] {
        TComApartment apartment;
        if (!apartment.Usable()) return false;
        TComPtr<IWICImagingFactory> factory;
        return SUCCEEDED(CreateFactory(factory));
    }();
    return available;
}

// Asks the PNG decoder whether it can read the source, without decoding it; any failure along the
// way answers false.
bool ImagingComponentDecodesPng(ByteSource& source) {
    TComApartment apartment;
    if (!apartment.Usable()) return false;
    TStreamHolder stream(source);
    TComPtr<IWICImagingFactory> factory;
    TComPtr<IWICBitmapDecoder> decoder;
    if (!stream.Get() || FAILED(CreateFactory(factory)) ||
        FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Receive())))
        return false;
    DWORD capabilities = 0;
    if (FAILED(decoder->QueryCapability(stream.Get(), &capabilities))) return false;
    // Either flag is enough, so a decoder that can read only some images of this kind still
    // counts.
    constexpr DWORD kCanDecode = WICBitmapDecoderCapabilityCanDecodeAllImages | WICBitmapDecoderCapabilityCanDecodeSomeImages;
    return (capabilities & kCanDecode) != 0;
}

std::unique_ptr<ImagingFrame> ImagingFrame::Open(ByteSource& source, Container container, uint32_t index,
                                                  std::string& error) {
    // Constructing the frame enters COM and builds the stream. Nothrow new turns a failed
    // allocation into an error message.
    auto frame = std::unique_ptr<TWicFrame>(new (std::nothrow) TWicFrame(source));
    if (!frame) {
        error = "no memory for the frame";
        return nullptr;
    }
    // On failure the unique_ptr destroys the frame, which releases its COM objects in reverse
    // declaration order; error already holds the reason.
    if (!frame->Open(container, index, error)) return nullptr;
    return frame;
}

}  // namespace os

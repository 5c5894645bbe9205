// The library side of the external imaging library's call contract (png/extlib_abi.h) that every
// plug-in of ours shares whatever engine decodes: reference counting and the reserved slots, the
// registry of decoder handles, the text cursor, the version object and the library object. A
// plug-in supplies its decompressor class, which must offer
//   Decompressor(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn)
//   void* Source() const; void* ErrorPtr() const;
//   static int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count);
// and register itself in Registry() for its life. Included by one source file of each plug-in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "png/extlib_abi.h"

namespace extlib_plugin {

using namespace extlib;

inline int32_t UnusedSlot(void** out) {
    if (out) *out = nullptr;
    return kNotImplemented;
}

// Reference counting and the three base slots, shared by every object of the library.
template <class Derived, class Interface>
class TObject : public Interface {
public:
    int32_t QueryInterface(const void*, void** object) noexcept override {
        if (object) *object = nullptr;
        return kNoInterface;
    }
    int32_t AddRef(uint32_t* count) noexcept override {
        const uint32_t now = ++FReferences;
        if (count) *count = now;
        return kOk;
    }
    int32_t Release(uint32_t* count) noexcept override {
        const uint32_t now = --FReferences;
        if (count) *count = now;
        if (now == 0) delete static_cast<Derived*>(this);
        return kOk;
    }
    int32_t BaseReserved3(void** out) noexcept override { return UnusedSlot(out); }
    int32_t BaseReserved4(void** out) noexcept override { return UnusedSlot(out); }
    int32_t BaseReserved5(void** out) noexcept override { return UnusedSlot(out); }

private:
    std::atomic<uint32_t> FReferences{1};
};

// The decoder handles handed to the host's callbacks, so that GetPNGIOPtr/GetPNGErrorPtr never
// follow a pointer they were not given by this library.
class THandleRegistry {
public:
    void Add(const void* handle) {
        std::lock_guard<std::mutex> lock(FLock);
        FHandles.insert(handle);
    }
    void Remove(const void* handle) {
        std::lock_guard<std::mutex> lock(FLock);
        FHandles.erase(handle);
    }
    bool Contains(const void* handle) {
        std::lock_guard<std::mutex> lock(FLock);
        return FHandles.count(handle) != 0;
    }

private:
    std::mutex FLock;
    std::unordered_set<const void*> FHandles;
};

inline THandleRegistry& Registry() {
    static THandleRegistry registry;
    return registry;
}

// The texts of one read, kept alive by every cursor that walks them.
struct TTextSnapshot {
    std::vector<std::pair<std::string, std::string>> Entries;
};

class TText final : public TObject<TText, TExtLibPNGText> {
public:
    TText(std::shared_ptr<const TTextSnapshot> texts, size_t index) : FTexts(std::move(texts)), FIndex(index) {}

    int32_t GetKey(const char** key) noexcept override {
        if (key == nullptr) return kInvalidPointer;
        *key = FTexts->Entries[FIndex].first.c_str();
        return kOk;
    }
    int32_t GetText(const char** text) noexcept override {
        if (text == nullptr) return kInvalidPointer;
        *text = FTexts->Entries[FIndex].second.c_str();
        return kOk;
    }
    int32_t GetNext(TExtLibPNGText** next) noexcept override {
        if (next == nullptr) return kInvalidPointer;
        *next = nullptr;
        if (FIndex + 1 >= FTexts->Entries.size()) return kOk;
        *next = new (std::nothrow) TText(FTexts, FIndex + 1);
        return *next != nullptr ? kOk : kOutOfMemory;
    }

private:
    std::shared_ptr<const TTextSnapshot> FTexts;
    size_t FIndex;
};

// GetText's answer: the entries fill() appends to a fresh list, handed out as the first entry and
// their count (null and 0 when fill() adds none). The texts are copied, so the entries outlive
// the decoder and whatever it later does with its own lists.
template <class Fill>
int32_t HandOutTexts(TExtLibPNGText** first, int32_t* count, Fill&& fill) noexcept {
    if (first == nullptr || count == nullptr) return kInvalidPointer;
    *first = nullptr;
    *count = 0;
    try {
        auto snapshot = std::make_shared<TTextSnapshot>();
        fill(snapshot->Entries);
        if (snapshot->Entries.empty()) return kOk;
        const auto entries = static_cast<int32_t>(snapshot->Entries.size());
        *first = new TText(std::move(snapshot), 0);
        *count = entries;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

class TInformation final : public TObject<TInformation, TExtLibInformation> {
public:
    explicit TInformation(const char* version) : FVersion(version) {}
    int32_t Reserved6(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved7(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved8(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved9(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved10(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved11(void** out) noexcept override { return UnusedSlot(out); }
    int32_t GetVersion(const char** version) noexcept override {
        if (version == nullptr) return kInvalidPointer;
        *version = FVersion;
        return kOk;
    }

private:
    const char* FVersion;
};

template <class Decompressor>
class TLibrary final : public TObject<TLibrary<Decompressor>, TExtLib> {
public:
    // version: the text GetInformation's version object reports; it outlives the library.
    explicit TLibrary(const char* version) : FVersion(version) {}
    int32_t Reserved6(void** out) noexcept override { return UnusedSlot(out); }
    int32_t GetInformation(int32_t kind, TExtLibInformation** information) noexcept override {
        if (information == nullptr) return kInvalidPointer;
        *information = nullptr;
        if (kind != kInformationVersion) return kInvalidArgument;
        *information = new (std::nothrow) TInformation(FVersion);
        return *information != nullptr ? kOk : kOutOfMemory;
    }
    int32_t Reserved8(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved9(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved10(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved11(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved12(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved13(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved14(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved15(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved16(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved17(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved18(void** out) noexcept override { return UnusedSlot(out); }
    int32_t Reserved19(void** out) noexcept override { return UnusedSlot(out); }
    int32_t CreatePNGDecompressor(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn,
                                  TExtLibPNGDecompressor** decompressor) noexcept override {
        if (decompressor == nullptr) return kInvalidPointer;
        *decompressor = nullptr;
        try {
            *decompressor = new Decompressor(errorPtr, errorFn, warningFn);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        return kOk;
    }
    int32_t GetPNGIOPtr(png_structp handle, void** source) noexcept override {
        if (source == nullptr) return kInvalidPointer;
        if (!Registry().Contains(handle)) return kInvalidArgument;
        *source = reinterpret_cast<Decompressor*>(handle)->Source();
        return kOk;
    }
    int32_t GetPNGErrorPtr(png_structp handle, void** errorPtr) noexcept override {
        if (errorPtr == nullptr) return kInvalidPointer;
        if (!Registry().Contains(handle)) return kInvalidArgument;
        *errorPtr = reinterpret_cast<Decompressor*>(handle)->ErrorPtr();
        return kOk;
    }
    int32_t PNGSigCmp(const uint8_t* bytes, uint32_t start, uint32_t count, int32_t* result) noexcept override {
        if (bytes == nullptr || result == nullptr) return kInvalidPointer;
        *result = Decompressor::CompareSignature(bytes, start, count);
        return kOk;
    }

private:
    const char* FVersion;
};

// The creation export's body: a new library object for the host.
template <class Decompressor>
int32_t CreateLibrary(const char* version, TExtLib** library) noexcept {
    if (library == nullptr) return kInvalidPointer;
    *library = new (std::nothrow) TLibrary<Decompressor>(version);
    return *library != nullptr ? kOk : kOutOfMemory;
}

}  // namespace extlib_plugin

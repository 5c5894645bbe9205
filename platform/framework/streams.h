// Streams of the class library: a byte source with a position, read by the decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object.h"

enum class TSeekOrigin { Beginning, Current, End };

class TStream : public TObject {
public:
    // Reads up to count bytes; returns how many were read (fewer only at the end of the data).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
    int64_t Size();
    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, int64_t count);
};

// Reads a block of memory that the stream owns.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}
    TMemoryStream(const void* data, size_t size);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Reads a block of memory owned by somebody else, which must outlive the stream.
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* data, size_t size)
        : FData(static_cast<const uint8_t*>(data)), FSize(static_cast<int64_t>(size)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FPosition = 0;
};

// A stream over an open file descriptor, which it closes when freed.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int Handle() const { return FHandle; }

private:
    int FHandle;
};

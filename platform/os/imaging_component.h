// The operating system's imaging component (the Windows Imaging Component): its decoders read a
// picture from a byte source of ours, one frame at a time, and its format converter hands the
// frame's rows over in the layout the caller asks for.
//
// Implemented on Windows over the component's COM interfaces (imaging_component_win32.cpp). Other
// systems have no such component: it counts as unavailable, recognises nothing and opens nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

enum class SeekFrom { Start, Current, End };

// The bytes the component reads, from the current position on. Methods never throw: a failure is
// a negative result, which the component sees as a failed read or seek.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to count bytes; the number read (fewer only at the end), or -1.
    virtual int64_t Read(void* buffer, int64_t count) noexcept = 0;
    // The new position, or -1.
    virtual int64_t Seek(int64_t offset, SeekFrom origin) noexcept = 0;
    // The total size, or -1 when unknown.
    virtual int64_t Size() noexcept = 0;
};

// True when the component's factory can be created. Worked out on first use and kept.
bool ImagingComponentAvailable();

// The component's own PNG decoder asked whether it can decode the bytes from the source's current
// position. The source's position afterwards is undefined. False without the component.
bool ImagingComponentDecodesPng(ByteSource& source);

// Row layouts the frame's pixels are handed over in.
enum class FrameLayout {
    BlackWhite,  // 1 bit a pixel, most significant bit first, 1 = white
    Gray8,       // one grey byte a pixel
    Gray16,      // one 16-bit grey sample a pixel, low byte first
    Indexed8,    // one palette index a pixel (Palette)
    Bgr24,       // blue, green, red
    Bgra32,      // blue, green, red, alpha (not premultiplied)
};

// What the component tells of one frame.
struct FrameInfo {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FrameCount = 0;    // frames in the file
    uint32_t BitsPerPixel = 0;  // of the frame's own pixel format
    uint32_t Channels = 0;      // of the frame's own pixel format
    // The layout that keeps the frame's pixels as the file has them: BlackWhite, Gray8, Gray16 and
    // Indexed8 for those formats, else Bgra32 when the frame has alpha and Bgr24 when not.
    FrameLayout OwnLayout = FrameLayout::Bgr24;
    bool HasAlpha = false;      // the pixel format or the palette carries transparency
    double DpiX = 0;
    double DpiY = 0;
    std::vector<uint32_t> Palette;  // 0xAARRGGBB, for indexed frames
};

// Which of the component's decoders may read a picture.
enum class Container {
    Any,  // the one that recognises the bytes
    Png,  // the PNG decoder only
};

// One decoded frame. Holds the component (and its thread's COM apartment) for its life, so it
// stays on the thread that opened it.
class ImagingFrame {
public:
    virtual ~ImagingFrame() = default;
    // Frame index of the picture from the source's current position on, or nullptr with the
    // reason in error. The source must outlive the frame.
    static std::unique_ptr<ImagingFrame> Open(ByteSource& source, Container container, uint32_t index,
                                              std::string& error);

    virtual const FrameInfo& Info() const = 0;
    // Rows [first, first + count) in the layout, each stride bytes after the one before, into
    // buffer of bufferSize bytes. False with the reason in error.
    virtual bool CopyRows(FrameLayout layout, uint32_t first, uint32_t count, uint8_t* buffer, size_t stride,
                          size_t bufferSize, std::string& error) = 0;
};

}  // namespace os

#include "platform/os/imaging_component.h"

// Only Windows has the imaging component.
namespace os {

bool ImagingComponentAvailable() { return false; }

bool ImagingComponentDecodesPng(ByteSource&) { return false; }

std::unique_ptr<ImagingFrame> ImagingFrame::Open(ByteSource&, Container, uint32_t, std::string& error) {
    error = "the imaging component is not available on this system";
    return nullptr;
}

}  // namespace os

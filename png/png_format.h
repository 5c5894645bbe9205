// PNG as a format of the file-format registry: the content test, and the start-up step that
// hands the PNG reader and the content test to the registry's PNG entry.
#pragma once

#include "platform/framework/streams.h"

// True when the stream's next four bytes are the start of the PNG signature (0x89 'P' 'N' 'G').
// Reads 8 bytes and moves the stream back by what it read. Under the external-library engine
// without a usable library nothing is recognised. Under WIC (engine 3) the imaging component's PNG
// decoder answers, and the position is kept; without the component (on every system but Windows)
// nothing is recognised.
bool IsPngStream(TStream& Stream);

// Installs DecodePngStream as the PNG entry's reader and IsPngStream as its content probe, and
// the external-library check into the global settings. Call once at start, before any load;
// calling it again changes nothing.
void RegisterPngSupport();

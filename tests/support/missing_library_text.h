// What the reader raises when the external library is needed but missing or outdated: the
// system's own wording, with this platform's file names written out independently of the loader.
#pragma once

#ifdef _WIN32
inline constexpr const char* kMissingLibraryText =
    "A required library file (imgext.dll, imgext32.dll, extlib.dll or extlib32.dll) was not found, or is "
    "outdated (Version expected: 5.4.0.0)";
#else
inline constexpr const char* kMissingLibraryText =
    "A required library file (libimgext.so, libimgext32.so, libextlib.so or libextlib32.so) was not found, or "
    "is outdated (Version expected: 5.4.0.0)";
#endif

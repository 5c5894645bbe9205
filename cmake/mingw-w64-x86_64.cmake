# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads flavour, for
# std::thread and std::mutex). Everything the executable needs from the compiler's runtime is
# linked statically, so picview.exe and the plug-in DLL need no runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PICVIEW_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PICVIEW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICVIEW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PICVIEW_MINGW_TRIPLET}-windres)

# Libraries and headers of the target come only from the mingw-w64 tree (and the prefixes the
# build adds, such as the cross-built libpng); programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${PICVIEW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

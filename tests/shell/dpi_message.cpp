// Test helper (Windows): plays a per-monitor aware desktop moving a window between monitors of
// different density, which Wine cannot do itself. For each resolution given it asks the window for
// its size there (WM_GETDPISCALEDSIZE, as Windows 10 does), forms the rectangle Windows would
// suggest (the window's place, that size, or the outer size scaled when the window does not answer)
// and sends WM_DPICHANGED with it. Both messages carry pointers, which must point into the window's
// own process: the structures are written there.
//
// Usage: dpi_message <window caption> <dpi> [<dpi> ...]; prints one line per message sent, exits
// non-zero when the window is not found or a step fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A block of memory in another process, freed with the holder.
class TRemoteBlock {
public:
    TRemoteBlock(HANDLE process, size_t size)
        : FProcess(process), FAddress(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~TRemoteBlock() {
        if (FAddress) ::VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
    }
    TRemoteBlock(const TRemoteBlock&) = delete;
    TRemoteBlock& operator=(const TRemoteBlock&) = delete;
    void* Address() const { return FAddress; }
    template <class T>
    bool Write(const T& value) const {
        return ::WriteProcessMemory(FProcess, FAddress, &value, sizeof value, nullptr) != FALSE;
    }
    template <class T>
    bool Read(T& value) const {
        return ::ReadProcessMemory(FProcess, FAddress, &value, sizeof value, nullptr) != FALSE;
    }

private:
    HANDLE FProcess;
    void* FAddress;
};

class TProcessHandle {
public:
    explicit TProcessHandle(HANDLE handle) : FHandle(handle) {}
    ~TProcessHandle() {
        if (FHandle) ::CloseHandle(FHandle);
    }
    TProcessHandle(const TProcessHandle&) = delete;
    TProcessHandle& operator=(const TProcessHandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

int Fail(const char* what) {
    std::fprintf(stderr, "dpi_message: %s (error %lu)\n", what, ::GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dpi_message <window caption> <dpi> [<dpi> ...]\n");
        return 2;
    }
    const std::string caption = argv[1];
    const HWND window = ::FindWindowA(nullptr, caption.c_str());
    if (!window) return Fail("no window of that caption");
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const TProcessHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    if (!process.Get()) return Fail("cannot open the window's process");
    const TRemoteBlock block(process.Get(), sizeof(RECT));
    if (!block.Address()) return Fail("cannot allocate in the window's process");

    // The window's resolution as the system has it now; then each one this helper gave it.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT previous = getDpi ? getDpi(window) : 96;
    for (int i = 2; i < argc; ++i) {
        const UINT dpi = UINT(std::strtoul(argv[i], nullptr, 10));
        if (dpi == 0 || dpi > 0xFFFF || previous == 0) return Fail("not a resolution");
        RECT place{};
        if (!::GetWindowRect(window, &place)) return Fail("cannot read the window's place");
        SIZE size{::MulDiv(place.right - place.left, int(dpi), int(previous)),
                  ::MulDiv(place.bottom - place.top, int(dpi), int(previous))};
        if (!block.Write(size)) return Fail("cannot write the size");
        if (::SendMessageW(window, WM_GETDPISCALEDSIZE, WPARAM(dpi), reinterpret_cast<LPARAM>(block.Address())) &&
            !block.Read(size))
            return Fail("cannot read the size back");
        const RECT suggested{place.left, place.top, place.left + size.cx, place.top + size.cy};
        if (!block.Write(suggested)) return Fail("cannot write the rectangle");
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(block.Address()));
        std::printf("%u dpi: suggested %ldx%ld at %ld,%ld\n", dpi, size.cx, size.cy, place.left, place.top);
        previous = dpi;
    }
    return 0;
}

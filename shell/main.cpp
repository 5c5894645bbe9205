// The entry point: the platform's start-up, then the application object's four calls.
#include "Unit1.h"
#include "platform/framework/application.h"
#include "platform/framework/layout_reader.h"
#include "platform/os/window/desktop_window_system.h"
#include "png/png_format.h"

int main() {
    // The platform's start-up: the classes stored layouts name, and PNG in the format registry.
    RegisterClass<TImageView>("TImageView");
    RegisterPngSupport();

    Application->SetWindowSystemFactory(os::CreateDesktopWindowSystem);
    Application->Initialize();
    Application->SetTaskbarButtonForMainWindow(true);
    Application->CreateForm(Form1);
    Application->Run();
    return Application->ExitCode();
}

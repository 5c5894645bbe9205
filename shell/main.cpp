// The entry point: the command line, the platform's start-up, then the application object's four
// calls.
#include "Unit1.h"
#include "platform/framework/application.h"
#include "platform/framework/layout_reader.h"
#include "platform/os/program_arguments.h"
#include "platform/os/window/desktop_window_system.h"
#include "png/png_format.h"
#include "shell/command_line.h"

int main(int argc, char** argv) {
    // Help, version and refused command lines are answered before anything opens a window.
    const TCommandLine commandLine = ParseCommandLine(os::ProgramArguments(argc, argv));
    if (const auto status = AnswerWithoutWindow(commandLine, Application->Title(), stdout, stderr)) return *status;

    // The platform's start-up: the classes stored layouts name, and PNG in the format registry.
    RegisterClass<TImageView>("TImageView");
    RegisterPngSupport();

    Application->SetWindowSystemFactory(os::CreateDesktopWindowSystem);
    Application->Initialize();
    Application->SetTaskbarButtonForMainWindow(true);
    Application->CreateForm(Form1, commandLine.PictureFile.value_or(TForm1::StartupPictureFile));
    Application->Run();
    return Application->ExitCode();
}

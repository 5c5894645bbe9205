/*
 * Parses the program's arguments into one request (show a picture, help, version or a refusal) and
 * answers the requests that need no window with text and an exit status. ParseCommandLine reads
 * options until "--" and keeps every other argument as a file name. It then checks the single name
 * before any window exists. AnswerWithoutWindow prints help, version or the refusal line and
 * returns the status, or nullopt when the caller should open the window.
 */
#include "shell/command_line.h"

#include <string>
#include <utility>

#include "picview_version.h"
#include "platform/os/file_io.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

TCommandLine Refusal(std::string problem) {
    TCommandLine refused;
    refused.Request = TCommandLine::TRequest::Refuse;
    refused.Problem = std::move(problem);
    return refused;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine result;
    std::vector<std::string> files;
    // Set by "--"; after it every argument, even one that starts with '-', is kept as a file name.
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // A lone "-" is a name: there is no picture to read from standard input.
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (result.Request != TCommandLine::TRequest::ShowPicture) {
                // The first of help and version decides; later options are not looked at.
            } else if (argument == "-h" || argument == "--help") {
                result.Request = TCommandLine::TRequest::ShowHelp;
            } else if (argument == "--version") {
                result.Request = TCommandLine::TRequest::ShowVersion;
            } else {
                // Only reached while the request is still ShowPicture, so an unknown option after
                // -h or --version is ignored rather than refused.
                return Refusal("unknown option " + Quoted(argument) +
                               " (a file name beginning with \"-\" goes after \"--\")");
            }
            continue;
        }
        // Empty strings are kept as well, so an empty name is refused below instead of being
        // skipped.
        files.push_back(argument);
    }
    // Help and version skip the file checks, so an extra or missing name makes no difference to
    // them.
    if (result.Request != TCommandLine::TRequest::ShowPicture) return result;
    // Names at most the first two files: for the files a, b and c it reads "3 were given: "a",
    // "b", ...".
    if (files.size() > 1)
        return Refusal("one file at a time, but " + std::to_string(files.size()) + " were given: " + Quoted(files[0]) +
                       ", " + Quoted(files[1]) + (files.size() > 2 ? ", ..." : ""));
    // No file leaves PictureFile as the result holds it by default.
    if (files.empty()) return result;
    if (files[0].empty()) return Refusal("the file name is empty");
    // The load would only report that it cannot open a directory, in a box over an empty window.
    if (os::IsDirectory(files[0])) return Refusal(Quoted(files[0]) + " is a directory, not a picture file");
    result.PictureFile = files[0];
    return result;
}

// Names Btn.png as TForm1::StartupPictureFile does, so the two must change together.
std::string HelpText(const std::string& program) {
    return "Usage: " + program + " [--] [FILE]\n"
           "       " + program + " --help | --version\n"
           "Shows the PNG picture FILE in a window, at 100 percent over black with its\n"
           "top-left corner at the centre of the window. Without FILE it shows Btn.png\n"
           "from the working directory.\n"
           "\n"
           "  -h, --help     print this text and exit\n"
           "      --version  print the version and exit\n"
           "  --             end of options: a FILE beginning with \"-\" follows it\n"
           "\n"
           "In the window: click the picture, then turn the mouse wheel to zoom; Delete\n"
           "removes the picture.\n"
           "Exit status: 0 when the window was closed, 1 when no window could be shown,\n"
           "2 when the command line was refused.\n";
}

std::string VersionText(const std::string& program) { return program + " " PICVIEW_VERSION "\n"; }

std::string RefusalLine(const std::string& program, const std::string& problem) {
    return program + ": " + problem + "; see " + program + " --help\n";
}

std::optional<int> AnswerWithoutWindow(const TCommandLine& commandLine, const std::string& program, std::FILE* out,
                                       std::FILE* err) {
    switch (commandLine.Request) {
    case TCommandLine::TRequest::ShowPicture:
        // The caller goes on to open the window.
        return std::nullopt;
    case TCommandLine::TRequest::ShowHelp:
        std::fputs(HelpText(program).c_str(), out);
        break;
    case TCommandLine::TRequest::ShowVersion:
        std::fputs(VersionText(program).c_str(), out);
        break;
    case TCommandLine::TRequest::Refuse:
        std::fputs(RefusalLine(program, commandLine.Problem).c_str(), err);
        // This write is not checked, because the usage status is returned either way.
        std::fflush(err);
        return kExitUsage;
    }
    // Help and version are the answer asked for: a failed write (a closed pipe) is a failure.
    if (std::fflush(out) != 0 || std::ferror(out)) return kExitFailure;
    return kExitNormal;
}

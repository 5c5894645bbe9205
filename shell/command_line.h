// What the viewer is asked to do by its command line: show a picture (the file given, or the
// start-up picture when none is), print its help or version, or refuse a command line it cannot
// use. Refusals and the two texts come before any window, so a script or a user at a terminal
// gets a plain answer and an exit status instead of a window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The exit statuses of the viewer.
// 0: the window was closed (whatever became of the picture), or help or version was printed.
inline constexpr int kExitNormal = 0;
// 1: no display could be opened, the main window could not be built, or help or version could not
// be written.
inline constexpr int kExitFailure = 1;
// 2: the command line was refused; nothing was opened.
inline constexpr int kExitUsage = 2;

struct TCommandLine {
    enum class TRequest { ShowPicture, ShowHelp, ShowVersion, Refuse };
    TRequest Request = TRequest::ShowPicture;
    // ShowPicture: the file named on the command line, exactly as given; none when no file was
    // named (the viewer then opens its start-up picture).
    std::optional<std::string> PictureFile;
    // Refuse: what is wrong, one line without the program's name.
    std::string Problem;
};

// Reads the arguments after the program's name. Options may stand anywhere before "--"; after
// it every argument is a file name. At most one file; an empty name, an unknown option or a
// directory is refused. "-" alone is a file name like any other (standard input is not read).
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The texts of --help and --version, and the line for a refused command line.
std::string HelpText(const std::string& program);
std::string VersionText(const std::string& program);
std::string RefusalLine(const std::string& program, const std::string& problem);

// Answers a request that needs no window: help and version on out, a refusal on err. Returns the
// exit status, or nothing for ShowPicture.
std::optional<int> AnswerWithoutWindow(const TCommandLine& commandLine, const std::string& program, std::FILE* out,
                                       std::FILE* err);

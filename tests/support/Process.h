#pragma once
// Runs a program of the build and collects what it printed and how it ended.
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A program still running after timeoutSeconds (0: no limit) is killed; it then counts as not
// having exited normally.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         int timeoutSeconds = 0);
// The same for a program of the host (an interpreter, a tool), which never runs under the
// emulator.
ProcessResult RunHostProcess(const std::string& program, const std::vector<std::string>& args,
                             int timeoutSeconds = 0);

// The same, and the program is sent SIGINT (Ctrl-C) once interruptWhen, asked every 10 ms,
// says so.
ProcessResult RunProcessAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args, int timeoutSeconds,
                                     const std::function<bool()>& interruptWhen);

// The same, with the host's limit on the size of the files the program writes (RLIMIT_FSIZE):
// a write past it fails as on a full disc. What it prints to standard output and standard error
// counts against the limit too, so keep that below it.
ProcessResult RunProcessWithFileSizeLimit(const std::string& program,
                                          const std::vector<std::string>& args,
                                          int timeoutSeconds, long fileSizeLimit);

} // namespace testsupport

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

// The one time limit of every program a test runs. It only guards against a hang, never checks
// speed (bench/ measures speed): a program still running after it is killed and counts as not
// having exited normally. It is well over ten times what the longest of these runs takes on a
// loaded 2-core machine under the user-mode emulator (the sample game's 150 frames took 66 s
// there with other builds running beside it). KELVO_TEST_PROCESS_LIMIT (seconds) replaces it
// on a machine slower still. A child that has not reached exec 30 s after it was started (under
// the emulator a start forks the emulator, and such a child can stay stuck on one of the
// emulator's own locks) is killed and started again, up to twice, with "testsupport: PROGRAM did
// not start within 30 s and is started again" on standard error.
int ProcessTimeLimitSeconds();

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);
// The same for a program of the host (an interpreter, a tool), which never runs under the
// emulator.
ProcessResult RunHostProcess(const std::string& program, const std::vector<std::string>& args);

// The same, and the program is sent SIGINT (Ctrl-C) once interruptWhen, asked every 10 ms,
// says so; while it still runs, again a second later, up to |interrupts| in all.
ProcessResult RunProcessAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::function<bool()>& interruptWhen, int interrupts = 1);
// The same, and interruptWhen is handed what the program has printed to standard error so far:
// a test can wait for a line the program logs instead of for a time.
ProcessResult RunProcessAndInterruptOnError(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::function<bool(const std::string& errorSoFar)>& interruptWhen,
                                            int interrupts = 1);

// The same, with the host's limit on the size of the files the program writes (RLIMIT_FSIZE):
// a write past it fails as on a full disc. What it prints to standard output and standard error
// counts against the limit too, so keep that below it.
ProcessResult RunProcessWithFileSizeLimit(const std::string& program,
                                          const std::vector<std::string>& args,
                                          long fileSizeLimit);

// The same, with the environment variables 'environment' ("NAME=value") added to the test's.
ProcessResult RunProcessWithEnvironment(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::string>& environment);

} // namespace testsupport

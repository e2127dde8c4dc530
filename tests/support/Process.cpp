#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

extern char** environ;

namespace testsupport {

namespace {
// Children are started one at a time; waiting for them still goes on side by side. Under the
// user-mode emulator a start is a fork of the emulator itself, and starts made at once from
// several threads of one test program once left a child that printed nothing in sixty seconds.
std::mutex gStartLock;

// How long a started child may take to reach exec, and how often it is started again.
constexpr int kExecWaitSeconds = 30;
constexpr int kRestarts = 2;

// The command line of /proc/<which>, its arguments joined; empty where it cannot be read.
std::string CommandLineOf(const std::string& which) {
    const int fd = open(("/proc/" + which + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

std::string Slurp(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}
} // namespace

int ProcessTimeLimitSeconds() {
    if (const char* given = std::getenv("KELVO_TEST_PROCESS_LIMIT")) {
        const int seconds = std::atoi(given);
        if (seconds > 0)
            return seconds;
    }
    return 1200;
}

namespace {
ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  bool buildProgram, long fileSizeLimit,
                  const std::function<bool(const std::string&)>& interruptWhen = {},
                  const std::vector<std::string>& environment = {}, int interrupts = 1) {
    ProcessResult result;
    const int timeoutSeconds = ProcessTimeLimitSeconds();
    char outName[] = "/tmp/kelvo-out-XXXXXX";
    char errName[] = "/tmp/kelvo-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0)
        return result;
    unlink(outName);
    unlink(errName);

    // Under a user-mode emulator a child program needs the emulator too.
    const char* emulator = buildProgram ? std::getenv("KELVO_EMULATOR") : nullptr;
    std::string exe = emulator && *emulator ? emulator : program;
    std::vector<char*> argv;
    if (emulator && *emulator)
        argv.push_back(const_cast<char*>(emulator));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A variable given replaces the one of that name in this program's environment (which the
    // engine may have set for itself: the script runtime's debug options, say).
    const auto givenName = [&environment](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        const size_t length = eq ? static_cast<size_t>(eq - entry) : std::strlen(entry);
        for (const std::string& e : environment)
            if (e.size() > length && e.compare(0, length, entry, length) == 0 && e[length] == '=')
                return true;
        return false;
    };
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!givenName(*e))
            envp.push_back(*e);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    bool started = false;
    auto start = [&]() {
        std::lock_guard<std::mutex> starting(gStartLock);
        if (fileSizeLimit > 0) {
            // The limit is set in the child alone: only async-signal-safe calls between fork and
            // exec.
            pid = fork();
            if (pid == 0) {
                rlimit limit;
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
                setrlimit(RLIMIT_FSIZE, &limit);
                dup2(outFd, 1);
                dup2(errFd, 2);
                execve(exe.c_str(), argv.data(), envp.data());
                _exit(127);
            }
            started = pid > 0;
        } else {
            started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        }
    };
    start();
    if (started) {
        int status = 0;
        // Polled every 10 ms up to the limit, in the host's time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int interrupted = 0;
        auto lastInterrupt = std::chrono::steady_clock::now();
        // What the program has printed to standard error so far, for interruptWhen.
        std::string errorSoFar;
        // Under the user-mode emulator a start forks the emulator, whose child can stay stuck on
        // a lock of the emulator's before it reaches exec: such a child is started again. It has
        // reached exec once its command line is the one it was started with. (The emulator shows
        // a program its own command line without the emulator's name, so comparing with this
        // program's would take every child for one that has already reached exec.)
        std::string expected;
        for (const char* a : argv)
            if (a)
                expected.append(a).push_back('\0');
        bool execSeen = false;
        int restarts = 0;
        auto startedAt = std::chrono::steady_clock::now();
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (!execSeen && CommandLineOf(std::to_string(pid)) == expected) {
                execSeen = true;
            } else if (!execSeen && restarts < kRestarts &&
                       std::chrono::steady_clock::now() - startedAt >= std::chrono::seconds(kExecWaitSeconds)) {
                std::fprintf(stderr, "testsupport: %s did not start within %d s and is started again\n",
                             program.c_str(), kExecWaitSeconds);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ++restarts;
                if (ftruncate(outFd, 0) != 0 || ftruncate(errFd, 0) != 0)
                    break;
                start();
                if (!started)
                    break;
                startedAt = std::chrono::steady_clock::now();
                continue;
            }
            if (interruptWhen && interrupted == 0) {
                char buf[4096];
                ssize_t n;
                while ((n = pread(errFd, buf, sizeof(buf), static_cast<off_t>(errorSoFar.size()))) > 0)
                    errorSoFar.append(buf, static_cast<size_t>(n));
            }
            if (interruptWhen && interrupted == 0 && interruptWhen(errorSoFar)) {
                kill(pid, SIGINT);
                interrupted = 1;
                lastInterrupt = std::chrono::steady_clock::now();
            } else if (interrupted > 0 && interrupted < interrupts &&
                       std::chrono::steady_clock::now() - lastInterrupt >= std::chrono::seconds(1)) {
                kill(pid, SIGINT);
                ++interrupted;
                lastInterrupt = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "testsupport: %s ran past the %d s limit and was killed\n",
                             program.c_str(), timeoutSeconds);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = Slurp(outFd);
    result.err = Slurp(errFd);
    close(outFd);
    close(errFd);
    return result;
}
} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args) {
    return Run(program, args, true, 0);
}

ProcessResult RunHostProcess(const std::string& program, const std::vector<std::string>& args) {
    return Run(program, args, false, 0);
}

ProcessResult RunProcessAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::function<bool()>& interruptWhen, int interrupts) {
    return Run(program, args, true, 0, [&](const std::string&) { return interruptWhen(); }, {}, interrupts);
}

ProcessResult RunProcessAndInterruptOnError(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::function<bool(const std::string&)>& interruptWhen,
                                            int interrupts) {
    return Run(program, args, true, 0, interruptWhen, {}, interrupts);
}

ProcessResult RunProcessWithFileSizeLimit(const std::string& program,
                                          const std::vector<std::string>& args,
                                          long fileSizeLimit) {
    return Run(program, args, true, fileSizeLimit);
}

ProcessResult RunProcessWithEnvironment(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::string>& environment) {
    return Run(program, args, true, 0, {}, environment);
}

} // namespace testsupport

// Processor errors arrive as host signals and are handed to the program's error handlers.
// SIGSEGV may belong to the script runtime (it turns null references in managed code into
// exceptions): a fault outside every loaded program image goes to the handler that was
// installed before ours.
#include "core/Core.h"
#include "sdk/sdkctl_crash.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <ucontext.h>

namespace {

OSErrorHandler s_handlers[OS_ERROR_MAX];
bool s_installed;
volatile sig_atomic_t s_inHandler;
struct sigaction s_previous[3]; // SIGSEGV, SIGILL, SIGBUS
const int kSignals[3] = {SIGSEGV, SIGILL, SIGBUS};
alignas(16) char s_altStack[64 * 1024];

int SignalIndex(int sig) {
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

bool HasHandler(const struct sigaction& sa) {
    if (sa.sa_flags & SA_SIGINFO)
        return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
}

bool InProgramImage(u32 address) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &info) != 0;
}

const GXColor kNone = {0, 0, 0, 0};

void OnSignal(int sig, siginfo_t* si, void* uc) {
    ucontext_t* u = static_cast<ucontext_t*>(uc);
    const greg_t* g = u->uc_mcontext.gregs;
    u32 eip = static_cast<u32>(g[REG_EIP]);
    // A signal sent by a process (SI_USER, SI_TKILL) carries no address.
    u32 dar = si->si_code > 0 ? static_cast<u32>(reinterpret_cast<uintptr_t>(si->si_addr)) : 0;
    if (s_inHandler)
        sdk::Exit(SDK_EXIT_CRASH, 0, nullptr, "processor error inside the error handler", kNone,
                  kNone);

    int index = SignalIndex(sig);
    if (sig == SIGSEGV && index >= 0 && HasHandler(s_previous[index]) && !InProgramImage(eip)) {
        const struct sigaction& prev = s_previous[index];
        if (prev.sa_flags & SA_SIGINFO)
            prev.sa_sigaction(sig, si, uc);
        else
            prev.sa_handler(sig);
        return;
    }

    OSError error = OS_ERROR_DSI;
    if (sig == SIGBUS)
        error = OS_ERROR_ALIGNMENT;
    else if (sig == SIGILL || (sig == SIGSEGV && dar == eip))
        error = OS_ERROR_ISI;
    u32 dsisr = 0x40000000u | ((g[REG_ERR] & 2) ? 0x02000000u : 0u);

    OSThread* thread = OSGetCurrentThread();
    OSContext& c = thread->context;
    memset(&c, 0, sizeof(c));
    c.gpr[0] = static_cast<u32>(g[REG_EAX]);
    c.gpr[1] = static_cast<u32>(g[REG_EBP]);
    c.gpr[2] = static_cast<u32>(g[REG_ESP]);
    c.gpr[3] = static_cast<u32>(g[REG_EBX]);
    c.gpr[4] = static_cast<u32>(g[REG_ECX]);
    c.gpr[5] = static_cast<u32>(g[REG_EDX]);
    c.gpr[6] = static_cast<u32>(g[REG_ESI]);
    c.gpr[7] = static_cast<u32>(g[REG_EDI]);
    c.srr0 = eip;
    c.srr1 = static_cast<u32>(g[REG_EFL]);
    // The faulting frame's return address sits above its saved frame pointer.
    u32 ebp = c.gpr[1];
    if (ebp && ebp % 4 == 0 && InProgramImage(eip))
        c.lr = reinterpret_cast<const u32*>(static_cast<uintptr_t>(ebp))[1];

    OSErrorHandler handler = s_handlers[error];
    if (!handler)
        sdk::Exit(SDK_EXIT_CRASH, 0, nullptr, "unhandled processor error", kNone, kNone);
    s_inHandler = 1;
    handler(error, &c, dsisr, dar);
    sdk::Exit(SDK_EXIT_CRASH, 0, nullptr, "the error handler returned", kNone, kNone);
}

void Install() {
    if (s_installed)
        return;
    s_installed = true;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = s_altStack;
    ss.ss_size = sizeof(s_altStack);
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = OnSignal;
    // NODEFER: a fault inside the report comes back here and ends the program.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sa, &s_previous[i]);
}

__attribute__((noinline)) void JumpTo(uintptr_t address) {
    reinterpret_cast<void (*)()>(address)();
}

} // namespace

namespace sdk {
bool InErrorHandler() { return s_inHandler != 0; }
} // namespace sdk

extern "C" {

OSErrorHandler OSSetErrorHandler(OSError error, OSErrorHandler handler) {
    if (error >= OS_ERROR_MAX)
        return nullptr;
    OSGetCurrentThread();
    BOOL level = OSDisableInterrupts();
    OSErrorHandler old = s_handlers[error];
    s_handlers[error] = handler;
    OSRestoreInterrupts(level);
    if (handler && (error == OS_ERROR_DSI || error == OS_ERROR_ISI || error == OS_ERROR_ALIGNMENT))
        Install();
    return old;
}

void sdkctl_raise_processor_error(u16 error) {
    static volatile uintptr_t s_badData = 0x4, s_badCode = 0x8;
    switch (error) {
    case OS_ERROR_DSI: {
        volatile u32 v = *reinterpret_cast<volatile u32*>(s_badData);
        (void)v;
        break;
    }
    case OS_ERROR_ISI:
        JumpTo(s_badCode);
        break;
    case OS_ERROR_ALIGNMENT:
        raise(SIGBUS);
        break;
    default:
        break;
    }
}

} // extern "C"

#pragma once
// Console operating system: arenas, time, interrupts, alarms, threads, mutexes, condition
// variables and semaphores, saved region, reset and exits, CRC, reports and the ROM font.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Memory map -------------------------------------------------------------------------------
#define OS_MEM1_BASE 0x80000000u
#define OS_MEM1_SIZE 0x01800000u // 24 MiB
#define OS_MEM2_BASE 0x90000000u
#define OS_MEM2_SIZE 0x04000000u // 64 MiB

#define OSCachedToPhysical(a) ((u32)(uintptr_t)(a)-0x80000000u)
#define OSPhysicalToCached(a) ((void*)(uintptr_t)((u32)(a) + 0x80000000u))

void* OSGetMEM1ArenaLo(void);
void* OSGetMEM1ArenaHi(void);
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM1ArenaHi(void* hi);
void* OSGetMEM2ArenaLo(void);
void* OSGetMEM2ArenaHi(void);
void OSSetMEM2ArenaLo(void* lo);
void OSSetMEM2ArenaHi(void* hi);
void* OSAllocFromMEM1ArenaLo(u32 size, u32 align);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align);
// The platform's own small allocator over [lo, hi) with room for maxHeaps heap records;
// returns the new arena low end (after its bookkeeping).
void* OSInitAlloc(void* lo, void* hi, int maxHeaps);

u32 OSGetConsoleSimulatedMem1Size(void);
u32 OSGetConsoleSimulatedMem2Size(void);
u32 OSGetPhysicalMem1Size(void);
u32 OSGetPhysicalMem2Size(void);

void OSInit(void);

// ---- Time -------------------------------------------------------------------------------------
typedef s64 OSTime;
typedef u32 OSTick;

#define OS_BUS_CLOCK 243000000u
#define OS_TIMER_CLOCK (OS_BUS_CLOCK / 4) // 60,750,000 ticks per second

#define OSSecondsToTicks(s) ((OSTime)(s) * (OSTime)OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(ms) ((OSTime)(ms) * (OSTime)(OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(us) (((OSTime)(us) * (OSTime)(OS_TIMER_CLOCK / 125000)) / 8)
#define OSNanosecondsToTicks(ns) (((OSTime)(ns) * (OSTime)(OS_TIMER_CLOCK / 125000)) / 8000)
#define OSTicksToSeconds(t) ((t) / (OSTime)OS_TIMER_CLOCK)
#define OSTicksToMilliseconds(t) ((t) / (OSTime)(OS_TIMER_CLOCK / 1000))
#define OSTicksToMicroseconds(t) (((t)*8) / (OSTime)(OS_TIMER_CLOCK / 125000))
#define OSDiffTick(a, b) ((s32)(a) - (s32)(b))

extern u32 __OSBusClock; // the bus-clock word: OS_BUS_CLOCK

OSTime OSGetTime(void);  // ticks since 2000-01-01 00:00:00
OSTick OSGetTick(void);  // low 32 bits of the time base
// The calling console thread waits that long while others run; the clock moves meanwhile.
void OSSleepTicks(OSTime ticks);

typedef struct OSCalendarTime {
    int sec, min, hour, mday, mon, year, wday, yday, msec, usec;
} OSCalendarTime;
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td);

// ---- Interrupts -------------------------------------------------------------------------------
// One lock stands for "interrupts disabled": every callback of the platform (alarms, disc, flash,
// remotes, the audio frame) runs while holding it. Returns the previous state (TRUE = enabled).
BOOL OSDisableInterrupts(void);
BOOL OSEnableInterrupts(void);
BOOL OSRestoreInterrupts(BOOL level);

// ---- Alarms -----------------------------------------------------------------------------------
typedef struct OSAlarm OSAlarm;
typedef struct OSContext OSContext;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);

struct OSAlarm {
    OSAlarmHandler handler;
    u32 tag;
    OSTime fire;   // next time the handler runs
    OSTime period; // 0 for a one-shot alarm
    OSTime start;
    void* userData;
    u32 armed;
};

// Processor context handed to alarm and error handlers.
struct OSContext {
    u32 gpr[32];
    u32 cr;
    u32 lr;
    u32 ctr;
    u32 xer;
    f64 fpr[32];
    u32 fpscr;
    u32 srr0;
    u32 srr1;
};

void OSCreateAlarm(OSAlarm* alarm);
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);
void OSSetAlarmUserData(OSAlarm* alarm, void* data);
void* OSGetAlarmUserData(const OSAlarm* alarm);

// ---- Mutexes, condition variables and semaphores --------------------------------------------
// A mutex is recursive for the thread that holds it. A zero-filled record is an unlocked mutex,
// so statics work before OSInitMutex. Waits of console threads go through the scheduler (see
// Threads); other host threads wait on the host. Taking a free mutex and letting go of one
// nobody waits for are one atomic operation each; only a wait involves the scheduler.
typedef struct OSMutex {
    // The holding thread's token (4-byte aligned) with two flags in its low bits, or 0 when free:
    // OS_MUTEX_FOREIGN_OWNER, the owner is a host thread that is no console thread;
    // OS_MUTEX_WAITERS, some thread waits and must be woken when the mutex is let go.
    u32 owner;
    s32 count; // nesting depth of the owner
    s32 reserved;
} OSMutex;
#define OS_MUTEX_FOREIGN_OWNER 1u
#define OS_MUTEX_WAITERS 2u

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

// A signal wakes every thread waiting at that moment; there is no timed wait.
typedef struct OSCond {
    u32 signals; // number of signals so far
} OSCond;
void OSInitCond(OSCond* cond);
// Releases the mutex (whatever its nesting depth), waits for a signal, and locks it again to
// the same depth.
void OSWaitCond(OSCond* cond, OSMutex* mutex);
void OSSignalCond(OSCond* cond);

typedef struct OSSemaphore {
    s32 count;
} OSSemaphore;
void OSInitSemaphore(OSSemaphore* sem, s32 count);
// Both return the count before the call; a wait first waits for a count above 0.
s32 OSWaitSemaphore(OSSemaphore* sem);
s32 OSSignalSemaphore(OSSemaphore* sem);
s32 OSGetSemaphoreCount(const OSSemaphore* sem);

// ---- Saved region, reset code and leaving the program ----------------------------------------
void OSGetSavedRegion(void** start, void** end);
void OSSetSaveRegion(void* start, void* end);
u32 OSGetResetCode(void);
#define OS_RESET_RESTART 0x80000000u

typedef void (*OSPowerCallback)(void);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
BOOL OSGetResetButtonState(void);

void OSRestart(u32 resetCode) __attribute__((noreturn));
void OSReturnToMenu(void) __attribute__((noreturn));
void OSShutdownSystem(void) __attribute__((noreturn));
void OSRebootSystem(void) __attribute__((noreturn));
void OSLaunchManualViewer(u32 arg) __attribute__((noreturn));
void OSReturnToDataManager(void) __attribute__((noreturn));
void OSReturnToSetting(u8 setting) __attribute__((noreturn));
// Chain-loads a program of the disc; returns only when the program cannot be started.
void OSExecv(const char* path, const char* argv[]);

void OSFatal(GXColor fg, GXColor bg, const char* msg) __attribute__((noreturn));
void OSPanic(const char* file, int line, const char* msg, ...)
    __attribute__((noreturn, format(printf, 3, 4)));
void OSReport(const char* msg, ...) __attribute__((format(printf, 1, 2)));

// ---- Threads ----------------------------------------------------------------------------------
// One console processor: host threads stand for the console's threads, but only the thread
// holding the baton runs, and it hands the baton on only inside a blocking call (a mutex,
// condition or semaphore wait, a sleep, a yield, its end). The next thread is the ready one of
// highest priority (lowest number), first come first served among equals; the switch callback
// sees every hand-over. A thread that gives up the baton lets go of the interrupt lock and takes
// it again when it runs. When no thread is ready the clock moves to the next due event; when
// none is due either, every thread waits for another: the stand-in panics, naming them.
//
// The program's first thread is a console thread of priority 16. Other host threads (those of
// the host's libraries) are not scheduled: their mutex, condition and semaphore waits are host
// waits and their sleeps move the clock. While the scheduler is disabled the running thread
// keeps the baton: a yield does nothing, a sleep moves the clock without a switch, and a wait
// that events do not end is a deadlock.
typedef struct OSThread OSThread;
typedef struct OSThreadLink {
    OSThread* next;
    OSThread* prev;
} OSThreadLink;
typedef void* (*OSThreadStart)(void* arg);
typedef void (*OSSwitchThreadCallback)(OSThread* from, OSThread* to);

#define OS_THREAD_STATE_FREED 0 // ended and detached: the record is the owner's again
#define OS_THREAD_STATE_READY 1
#define OS_THREAD_STATE_RUNNING 2
#define OS_THREAD_STATE_WAITING 4
#define OS_THREAD_STATE_MORIBUND 8 // ended, not yet detached
#define OS_THREAD_ATTR_DETACH 0x0001u
#define OS_PRIORITY_MIN 0
#define OS_PRIORITY_MAX 31

struct OSThread {
    // Filled when a processor error is reported. While the thread does not run, r1 holds the
    // frame where it gave up the baton and r2 the lowest stack address in use there.
    OSContext context;
    u16 state;
    u16 attr;
    s32 suspend;   // resumes still needed before the thread first runs
    s32 priority;
    void* val;     // the value it ended with
    // Every thread from its creation until it ends detached (or is detached after its end), in
    // a ring: following next from any of them comes round to it again.
    OSThreadLink linkActive;
    // The stack the thread runs on, highest and lowest address. On this host a created thread
    // runs on a host stack of its own; the stack given to OSCreateThread is not used.
    u8* stackBase;
    u8* stackEnd;
    void* specific[2];
    void* host; // the stand-in's own state
};

OSThread* OSGetCurrentThread(void);
// Creates a suspended thread that runs func(param) once resumed and ends with its result.
// FALSE for a priority outside 0 to 31 or when the host cannot start another thread.
BOOL OSCreateThread(OSThread* thread, OSThreadStart func, void* param, void* stack, u32 stackSize,
                    s32 priority, u16 attr);
// Returns the suspend count before the call; the thread is ready once it reaches 0.
s32 OSResumeThread(OSThread* thread);
// Ends the calling thread (a thread the stand-in created) with a value.
void OSExitThread(void* val) __attribute__((noreturn));
// A detached thread's record is given back at its end; detaching an ended thread gives it back
// at once.
void OSDetachThread(OSThread* thread);
BOOL OSIsThreadTerminated(OSThread* thread);
void OSYieldThread(void);
// Two slots of the calling thread (index 0 or 1; others read null and store nothing).
void* OSGetThreadSpecific(s32 index);
void OSSetThreadSpecific(s32 index, void* ptr);
// The callback runs at every switch, before the next thread runs; it must not block. Returns
// the previous callback.
OSSwitchThreadCallback OSSetSwitchThreadCallback(OSSwitchThreadCallback callback);
// Both return the count of disables before the call.
s32 OSDisableScheduler(void);
s32 OSEnableScheduler(void);

// ---- Processor error handlers -----------------------------------------------------------------
// Processor errors. On this host they arrive as signals: SIGSEGV is a data access (or an
// instruction access when the faulting address is the instruction's own), SIGILL an instruction
// access, SIGBUS an alignment error. The context holds the host registers: r1 the frame
// pointer (the back chain of the stack walk), r0 and r2 to r7 eax, esp, ebx, ecx, edx, esi, edi;
// SRR0 the instruction address, SRR1 the flags, LR the return address of the faulting frame.
// DAR is the faulting address; DSISR 0x40000000 plus 0x02000000 for a store. A handler should
// not return; one that does ends the program as a crash.
typedef u16 OSError;
#define OS_ERROR_DSI 2
#define OS_ERROR_ISI 3
#define OS_ERROR_ALIGNMENT 5
#define OS_ERROR_MAX 16
typedef void (*OSErrorHandler)(OSError error, OSContext* context, u32 dsisr, u32 dar);
// Installs a handler (null removes it) and returns the previous one.
OSErrorHandler OSSetErrorHandler(OSError error, OSErrorHandler handler);

// ---- Miscellany -------------------------------------------------------------------------------
u16 OSCalcCRC16(const void* data, u32 length); // CRC-16/ARC

#define OS_FONT_ENCODE_ANSI 0u
#define OS_FONT_ENCODE_SJIS 1u
u16 OSGetFontEncode(void);

#define OS_CONSOLE_RETAIL 0x00000000u
#define OS_CONSOLE_DEVELOPMENT 0x10000000u
#define OS_CONSOLE_TDEV 0x20000000u
u32 OSGetConsoleType(void);

// ---- ROM font ---------------------------------------------------------------------------------
// Bytes of the buffer the ROM font is loaded into, by font encoding.
#define OS_FONT_SIZE_ANSI 0x00020120u
#define OS_FONT_SIZE_SJIS 0x00120F00u

// The loaded font, all fields in host order. Offsets count from the header's address. Glyphs
// lie in sheets of sheetColumn x sheetRow cells of cellWidth x cellHeight texels, in the
// texture format sheetFormat (GX_TF_I4: intensity, which is also the coverage); the glyph of
// character c is cell c - firstChar. The width table holds one advance per character.
typedef struct OSFontHeader {
    u16 fontType;    // OS_FONT_ENCODE_*
    u16 firstChar;
    u16 lastChar;
    u16 invalChar;   // drawn for characters the font lacks
    u16 ascent;
    u16 descent;
    u16 width;       // widest advance
    u16 leading;     // line height
    u16 cellWidth;
    u16 cellHeight;
    u32 sheetSize;   // bytes of one sheet
    u16 sheetFormat;
    u16 sheetColumn;
    u16 sheetRow;
    u16 sheetWidth;
    u16 sheetHeight;
    u16 widthTable;  // offset of the advances, one byte per character
    u32 sheetImage;  // offset of the first sheet, 32-byte aligned
    u32 sheetFullSize;
    u8 c0, c1, c2, c3; // intensities of the sheet's levels
} OSFontHeader;

// Loads the console's font into the buffer (OS_FONT_SIZE_ANSI bytes at least, 32-byte
// aligned): a built-in bitmap font of the printable ASCII and Latin-1 letters. FALSE for a
// null buffer.
BOOL OSInitFont(OSFontHeader* fontData);

// ---- Caches -----------------------------------------------------------------------------------
// Write-back (store), write-back and drop (flush), drop (invalidate) and zeroing of the data
// cache over a range, and the wait for completed writes. The host has no cache to keep coherent:
// each operation is recorded for tests (sdkctl.h), and DCZeroRange zeroes the range.
void DCStoreRange(void* addr, u32 len);
void DCStoreRangeNoSync(void* addr, u32 len);
void DCFlushRange(void* addr, u32 len);
void DCInvalidateRange(void* addr, u32 len);
void DCZeroRange(void* addr, u32 len);
void PPCSync(void);

#ifdef __cplusplus
}
#endif

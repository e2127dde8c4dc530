#pragma once
// Releases of native records that managed finalizers ask for. The runtime runs finalizers on a
// thread of its own, while the records (coroutines, curves, reference-counted states) belong to
// the main thread: a release made elsewhere waits in this queue until the main thread drains it,
// at the start of each frame.
typedef void (*FinalizerRelease)(void* native);

// True on the thread that started the program.
bool IsMainThread();
// Queues one release of a native record; safe on any thread.
void QueueFinalizerRelease(FinalizerRelease release, void* native);
// Runs the queued releases in the order they came, on the calling (main) thread; a release
// queued meanwhile waits for the next drain. The number run.
int DrainFinalizerReleases();
int GetQueuedFinalizerReleaseCount();

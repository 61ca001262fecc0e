/*
 * Counts render cycles, and on the thread running a cycle it counts allocations, frees, lock calls
 * and wait calls made only between cycleWillRender and cycleDidRender. A thread-local flag gates
 * every count, and the totals live in process-wide atomics that all harnesses share. Allocations
 * come from the sanitizer runtime's hooks. Lock and wait calls come from interposed pthread and
 * semaphore functions that count and then forward to the next definition, which dlsym finds once.
 * Unfair-lock calls are added as a difference of the os per-thread count, so both cycle calls must
 * run on the same thread.
 */
#include "tests/support/realtime/RealTimeHarness.h"

#include "platform/os/Lock.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Only sanitizer builds get the hooks: the declared function installs the runtime's malloc and
// free callbacks.
#define LYRAFON_ALLOCATOR_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                                         void (*freeHook)(const volatile void *));
#else
#define LYRAFON_ALLOCATOR_HOOKS 0
#endif

namespace {

// Initial-exec: reading it never allocates.
[[gnu::tls_model("initial-exec")]] thread_local bool inCycle = false;
// The thread's unfair-lock call count when its cycle began, subtracted in cycleDidRender; being
// thread-local, it only pairs up when both calls run on one thread.
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t unfairLocksAtCycleStart = 0;

// Shared by every harness; increments are relaxed because only the totals matter, and they are
// read through counts().
std::atomic<std::uint64_t> cycles{0};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::uint64_t> locks{0};
std::atomic<std::uint64_t> waits{0};

// Only a thread inside a cycle counts, so locks taken by test or setup threads leave the totals
// alone.
inline void CountLock() noexcept {
    if (inCycle)
        locks.fetch_add(1, std::memory_order_relaxed);
}

inline void CountWait() noexcept {
    if (inCycle)
        waits.fetch_add(1, std::memory_order_relaxed);
}

#if LYRAFON_ALLOCATOR_HOOKS
void MallocHook(const volatile void *, std::size_t) {
    if (inCycle)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void FreeHook(const volatile void *) {
    if (inCycle)
        frees.fetch_add(1, std::memory_order_relaxed);
}

// Runs during static initialization; a nonzero result is taken as installed and is what
// countsAllocations reports.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
#endif

// The next definition of an interposed function, looked up once, before any test's threads run.
template <typename Function>
Function Next(const char *name) noexcept {
    // RTLD_NEXT skips this file's definition and returns the one after it, normally the C
    // library's; a null result is handled by LYRAFON_FORWARD, which then returns 0.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using MutexFunction = int (*)(pthread_mutex_t *);
using TimedMutexFunction = int (*)(pthread_mutex_t *, const timespec *);
using RwlockFunction = int (*)(pthread_rwlock_t *);
using SpinFunction = int (*)(pthread_spinlock_t *);
using CondWaitFunction = int (*)(pthread_cond_t *, pthread_mutex_t *);
using CondTimedWaitFunction = int (*)(pthread_cond_t *, pthread_mutex_t *, const timespec *);
using SemWaitFunction = int (*)(sem_t *);
using SemTimedWaitFunction = int (*)(sem_t *, const timespec *);

// Each initializer calls dlsym, and this happens only when Resolved constructs its single static
// instance.
struct NextFunctions {
    MutexFunction mutexLock = Next<MutexFunction>("pthread_mutex_lock");
    MutexFunction mutexTrylock = Next<MutexFunction>("pthread_mutex_trylock");
    TimedMutexFunction mutexTimedlock = Next<TimedMutexFunction>("pthread_mutex_timedlock");
    RwlockFunction rdlock = Next<RwlockFunction>("pthread_rwlock_rdlock");
    RwlockFunction wrlock = Next<RwlockFunction>("pthread_rwlock_wrlock");
    RwlockFunction tryrdlock = Next<RwlockFunction>("pthread_rwlock_tryrdlock");
    RwlockFunction trywrlock = Next<RwlockFunction>("pthread_rwlock_trywrlock");
    SpinFunction spinLock = Next<SpinFunction>("pthread_spin_lock");
    SpinFunction spinTrylock = Next<SpinFunction>("pthread_spin_trylock");
    CondWaitFunction condWait = Next<CondWaitFunction>("pthread_cond_wait");
    CondTimedWaitFunction condTimedwait = Next<CondTimedWaitFunction>("pthread_cond_timedwait");
    SemWaitFunction semWait = Next<SemWaitFunction>("sem_wait");
    SemTimedWaitFunction semTimedwait = Next<SemTimedWaitFunction>("sem_timedwait");
};

// Resolving may itself lock (dlsym does): until it is done the calls pass straight through.
std::atomic<const NextFunctions *> next{nullptr};
// Set by the first caller; a reentrant call during construction sees it already true and gets
// nullptr instead of recursing.
std::atomic<bool> resolving{false};

// The acquire load pairs with the release store, so a thread that sees the pointer also sees every
// member filled. Example: the first call sets resolving and builds the table; if dlsym then calls
// pthread_mutex_lock, that call's Resolved returns nullptr and the lock returns 0 untouched.
const NextFunctions *Resolved() noexcept {
    if (const auto *functions = next.load(std::memory_order_acquire))
        return functions;
    if (resolving.exchange(true, std::memory_order_acq_rel))
        return nullptr;
    static const NextFunctions functions;
    next.store(&functions, std::memory_order_release);
    return &functions;
}

// Runs before main, so the table is ready before any test thread calls an interposed function.
[[gnu::constructor]] void ResolveEarly() {
    Resolved();
}

} // namespace

// While resolving, no other thread exists yet and no lock is contended: a lock call succeeds as is.
#define LYRAFON_FORWARD(member, ...)                                                                                   \
    const NextFunctions *functions = Resolved();                                                                       \
    return functions && functions->member ? functions->member(__VA_ARGS__) : 0

extern "C" {

// Each interposed function counts first, then forwards; locks and trylocks count alike, whatever
// they return.
int pthread_mutex_lock(pthread_mutex_t *mutex) {
    CountLock();
    LYRAFON_FORWARD(mutexLock, mutex);
}
int pthread_mutex_trylock(pthread_mutex_t *mutex) {
    CountLock();
    LYRAFON_FORWARD(mutexTrylock, mutex);
}
int pthread_mutex_timedlock(pthread_mutex_t *mutex, const timespec *deadline) {
    CountLock();
    LYRAFON_FORWARD(mutexTimedlock, mutex, deadline);
}
int pthread_rwlock_rdlock(pthread_rwlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(rdlock, lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(wrlock, lock);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(tryrdlock, lock);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(trywrlock, lock);
}
int pthread_spin_lock(pthread_spinlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(spinLock, lock);
}
int pthread_spin_trylock(pthread_spinlock_t *lock) {
    CountLock();
    LYRAFON_FORWARD(spinTrylock, lock);
}
// Waits go to their own counter, apart from locks.
int pthread_cond_wait(pthread_cond_t *condition, pthread_mutex_t *mutex) {
    CountWait();
    LYRAFON_FORWARD(condWait, condition, mutex);
}
int pthread_cond_timedwait(pthread_cond_t *condition, pthread_mutex_t *mutex, const timespec *deadline) {
    CountWait();
    LYRAFON_FORWARD(condTimedwait, condition, mutex, deadline);
}
int sem_wait(sem_t *semaphore) {
    CountWait();
    LYRAFON_FORWARD(semWait, semaphore);
}
int sem_timedwait(sem_t *semaphore, const timespec *deadline) {
    CountWait();
    LYRAFON_FORWARD(semTimedwait, semaphore, deadline);
}

} // extern "C"

namespace test_support {

// Zeroes the shared counters, so a new harness drops whatever an earlier one counted.
RealTimeHarness::RealTimeHarness() {
    clear();
}

RealTimeHarness::~RealTimeHarness() = default;

// False without sanitizers; in a sanitizer build, whether the hooks took.
bool RealTimeHarness::countsAllocations() noexcept {
#if LYRAFON_ALLOCATOR_HOOKS
    return hooksInstalled;
#else
    return false;
#endif
}

void RealTimeHarness::cycleWillRender() noexcept {
    // The start count is read before the flag is set.
    unfairLocksAtCycleStart = os::unfairLockCallsOnThisThread();
    inCycle = true;
}

void RealTimeHarness::cycleDidRender() noexcept {
    // The flag is cleared before the bookkeeping. Example: 7 unfair-lock calls at start and 10 now
    // add 3 to locks.
    inCycle = false;
    locks.fetch_add(os::unfairLockCallsOnThisThread() - unfairLocksAtCycleStart, std::memory_order_relaxed);
    cycles.fetch_add(1, std::memory_order_relaxed);
}

RealTimeHarness::Counts RealTimeHarness::counts() const noexcept {
    // Each counter is loaded on its own, so the five only agree with each other once no cycle is
    // running.
    return Counts{cycles.load(), allocations.load(), frees.load(), locks.load(), waits.load()};
}

void RealTimeHarness::clear() noexcept {
    cycles = 0;
    allocations = 0;
    frees = 0;
    locks = 0;
    waits = 0;
}

} // namespace test_support

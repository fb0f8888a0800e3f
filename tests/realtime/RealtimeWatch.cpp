// SPDX-License-Identifier: AGPL-3.0-or-later
// The watch's interposed calls. A shared library the test host links before the C library, so
// the dynamic linker binds every module's malloc, lock and system call here; each one asks whether
// the calling thread is in a real-time call, records it if so, and then forwards to the C library.
#include "RealtimeWatch.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The C library's allocator under its own names, so allocation needs no lookup (dlsym allocates).
extern "C"
{
// Notes allocating, blocking and kernel-entering calls made by a thread while it is marked as
// real-time. ossick_realtime_enter and ossick_realtime_exit move a per-thread depth; an interposed
// call goes to record(), which returns at once at depth zero and otherwise stores the call with
// its stack in a fixed table, or raises the count of an equal entry. The call is then carried out
// by the C library, through the allocator names declared here or through pointers resolved at
// load. Reports read the table through ossick_realtime_finding_count and ossick_realtime_finding.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Counts distinct pairs of call and stack, not calls. Once the table is full, new pairs are
// dropped while known ones still count up.
constexpr std::size_t maxFindings = 256;
constexpr std::size_t maxFrames = 48;
// The frames of the watch itself: record() and the interposed call.
constexpr int ownFrames = 2;

// One distinct call and stack. All fields are filled before numRecords makes the entry visible;
// after that record() changes only times, which is atomic because readers do not take recordsBusy.
struct Record
{
    // Points at the string literal in the interposed function, so it needs no copy and can be
    // compared by address.
    const char* call;
    std::atomic<std::size_t> times;
    void* frames[maxFrames];
    std::size_t numFrames;
};

// Static storage, so noting a finding never has to allocate.
Record records[maxFindings];
std::atomic<std::size_t> numRecords { 0 };
// A spin flag for writers. A pthread mutex would go through the very calls interposed below.
std::atomic_flag recordsBusy = ATOMIC_FLAG_INIT;

// A depth and not a flag, so nested real-time calls stay marked until the outermost one exits.
// Each thread has its own, so a thread started from a real-time call begins unmarked.
thread_local int realtimeDepth = 0;
// Set while the watch itself works (the unwinder may lock or allocate): those calls are its own.
thread_local bool recording = false;

// Must be called directly by the interposed function, because ownFrames counts on exactly these
// two frames at the top of the stack.
void record (const char* call)
{
    if (realtimeDepth == 0 || recording)
        return;
    // Set before backtrace(): if the unwinder allocates or locks, that call comes back here on the
    // same thread and must return at once, or it would recurse or spin on a flag this thread
    // holds.
    recording = true;

    void* frames[maxFrames + ownFrames];
    // Asks for 50 frames so that 48 remain once the watch's own two are cut off. A trace of 12
    // leaves 10; a trace of 2 or fewer leaves none, and the call is still recorded.
    const auto n = backtrace (frames, static_cast<int> (maxFrames + ownFrames));
    const auto numFrames = n > ownFrames ? static_cast<std::size_t> (n - ownFrames) : 0;

    while (recordsBusy.test_and_set (std::memory_order_acquire))
    {
    }
    // Relaxed is enough here: other writers are kept out by recordsBusy, whose acquire already
    // shows their changes.
    const auto count = numRecords.load (std::memory_order_relaxed);
    bool known = false;
    for (std::size_t i = 0; i < count && ! known; ++i)
    {
        auto& r = records[i];
        // The lengths are compared before the frames, so memcmp stays within what both stacks
        // hold. A malloc reached 100 times by one path is one record with times 100; reached by
        // two paths it is two records.
        if (r.call == call && r.numFrames == numFrames && std::memcmp (r.frames, frames + ownFrames, numFrames * sizeof (void*)) == 0)
        {
            r.times.fetch_add (1, std::memory_order_relaxed);
            known = true;
        }
    }
    if (! known && count < maxFindings)
    {
        auto& r = records[count];
        r.call = call;
        r.times.store (1, std::memory_order_relaxed);
        std::memcpy (r.frames, frames + ownFrames, numFrames * sizeof (void*));
        r.numFrames = numFrames;
        // Published last, with release: a reader that sees the new count through
        // ossick_realtime_finding_count also sees the finished entry.
        numRecords.store (count + 1, std::memory_order_release);
    }
    recordsBusy.clear (std::memory_order_release);
    recording = false;
}

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT starts the search after this library. A default lookup could find the interposed
    // function itself, and forwarding to it would never end.
    auto* symbol = dlsym (RTLD_NEXT, name);
    if (symbol == nullptr)
    {
        // There is nothing to forward to, so the process stops here instead of calling through a
        // null pointer later.
        std::fprintf (stderr, "realtime watch: the C library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function> (symbol);
}

// The C library's version of every other interposed call, looked up when the library loads:
// dlsym allocates, which must not happen in the first real-time call that needs one.
#define OSSICK_INTERPOSED(X) \
    X (mmap) \
    X (munmap) \
    X (pthread_mutex_lock) \
    X (pthread_mutex_timedlock) \
    X (pthread_mutex_unlock) \
    X (pthread_rwlock_rdlock) \
    X (pthread_rwlock_wrlock) \
    X (pthread_spin_lock) \
    X (pthread_cond_wait) \
    X (pthread_cond_timedwait) \
    X (pthread_cond_signal) \
    X (pthread_cond_broadcast) \
    X (pthread_join) \
    X (pthread_create) \
    X (sem_wait) \
    X (sem_timedwait) \
    X (sched_yield) \
    X (sleep) \
    X (usleep) \
    X (nanosleep) \
    X (clock_nanosleep) \
    X (syscall) \
    X (open) \
    X (openat) \
    X (close) \
    X (read) \
    X (write) \
    X (readv) \
    X (writev) \
    X (fopen) \
    X (fclose) \
    X (fread) \
    X (fwrite) \
    X (fputs) \
    X (puts) \
    X (fflush) \
    X (poll) \
    X (select) \
    X (epoll_wait) \
    X (send) \
    X (sendto) \
    X (sendmsg) \
    X (recv) \
    X (recvmsg)

// Gives each listed name a pointer of the function's own type, for example real_close for close.
// It starts as null before any constructor runs, which is how forward() recognises a call that
// comes too early.
#define OSSICK_DECLARE(name) decltype (&::name) real_##name = nullptr;
// The same list drives the declarations here and the lookups in resolveAll(), so a name added to
// it gets both. The interposed function itself still has to be written below.
OSSICK_INTERPOSED (OSSICK_DECLARE)

#define OSSICK_RESOLVE(name) real_##name = next<decltype (&::name)> (#name);
[[gnu::constructor]] void resolveAll() { OSSICK_INTERPOSED (OSSICK_RESOLVE) }

// A call that comes before the constructor (another library's own) looks its target up then.
template <typename Function>
Function forward (Function& function, const char* name)
{
    // function is a reference to the real_ pointer, so the result of a late lookup is kept and
    // later calls skip it.
    if (function == nullptr)
        function = next<Function> (name);
    return function;
}

// Its only instance is a static object, so the constructor runs when the library loads.
struct Warm
{
    Warm()
    {
        // The unwinder loads and sets itself up on its first use: not inside an audio callback.
        void* frames[4];
        // The frames are thrown away; only the unwinder's first-use setup matters.
        backtrace (frames, 4);
    }
} warm;
} // namespace

extern "C"
{
// Enter and exit must come in pairs on the same thread. A missing exit leaves the thread marked,
// and its later ordinary calls are recorded as well.
void ossick_realtime_enter() { ++realtimeDepth; }
void ossick_realtime_exit() { --realtimeDepth; }

std::size_t ossick_realtime_finding_count() { return numRecords.load (std::memory_order_acquire); }

// Copies one entry out and returns how many frames it wrote, so frames needs room for maxCount
// pointers.
std::size_t ossick_realtime_finding (std::size_t index, const char** call, std::size_t* times, void** frames, std::size_t maxCount)
{
    // For an index past the end the outputs are left untouched, so callers should set them
    // beforehand, as findings() does.
    if (index >= ossick_realtime_finding_count())
        return 0;
    const auto& r = records[index];
    *call = r.call;
    *times = r.times.load (std::memory_order_relaxed);
    // A stack of 48 frames read with maxCount 10 gives the 10 nearest to the call.
    const auto n = r.numFrames < maxCount ? r.numFrames : maxCount;
    std::memcpy (frames, r.frames, n * sizeof (void*));
    return n;
}

// Only the count goes back to 0; the old entries stay in place until new findings overwrite them.
void ossick_realtime_clear() { numRecords.store (0, std::memory_order_release); }

//==============================================================================
// Memory.
void* malloc (size_t size)
{
    // Recorded before the work is done, as in the other calls here, so the stack is noted even if
    // the call then blocks or fails.
    record ("malloc");
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    // Goes straight to __libc_calloc: a lookup through dlsym could itself allocate and end up here
    // again.
    record ("calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    record ("realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // Freeing null does nothing, so it is no finding.
    if (p != nullptr)
        record ("free");
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    record ("memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    // Recorded under its own name although it shares __libc_memalign, so a report shows what the
    // caller wrote.
    record ("aligned_alloc");
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    record ("posix_memalign");
    // __libc_memalign reports failure only as null, so the argument errors of posix_memalign are
    // worked out here. A power of two shares no bit with itself minus one: 16 & 15 is 0 and
    // passes, 24 & 23 is 16 and gives EINVAL. An alignment of 0 fails the size test.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    auto* p = __libc_memalign (alignment, size);
    // The error is the return value, and *out is written only on success.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* mmap (void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    record ("mmap");
    return forward (real_mmap, "mmap") (address, length, protection, flags, fd, offset);
}

int munmap (void* address, size_t length)
{
    record ("munmap");
    return forward (real_munmap, "munmap") (address, length);
}

//==============================================================================
// Locks and waits: each may put the audio thread to sleep behind another thread.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Recorded even when the mutex is free, since whether it blocks depends on what other threads
    // hold at that moment.
    record ("pthread_mutex_lock");
    return forward (real_pthread_mutex_lock, "pthread_mutex_lock") (m);
}

// Unlocking enters the kernel to wake a waiter, so a lock taken by trying is no better.
int pthread_mutex_unlock (pthread_mutex_t* m)
{
    record ("pthread_mutex_unlock");
    return forward (real_pthread_mutex_unlock, "pthread_mutex_unlock") (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
{
    // The deadline bounds the wait, but the thread can still sleep until then.
    record ("pthread_mutex_timedlock");
    return forward (real_pthread_mutex_timedlock, "pthread_mutex_timedlock") (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    // Readers share the lock, yet one still waits while a writer holds it.
    record ("pthread_rwlock_rdlock");
    return forward (real_pthread_rwlock_rdlock, "pthread_rwlock_rdlock") (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    record ("pthread_rwlock_wrlock");
    return forward (real_pthread_rwlock_wrlock, "pthread_rwlock_wrlock") (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    // This one does not sleep but burns processor time until the holder lets go, which may take
    // long if the holder has been preempted.
    record ("pthread_spin_lock");
    return forward (real_pthread_spin_lock, "pthread_spin_lock") (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // The wait also releases the mutex and takes it again before returning, so it can block a
    // second time after the wake-up.
    record ("pthread_cond_wait");
    return forward (real_pthread_cond_wait, "pthread_cond_wait") (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    record ("pthread_cond_timedwait");
    return forward (real_pthread_cond_timedwait, "pthread_cond_timedwait") (c, m, t);
}

int pthread_cond_signal (pthread_cond_t* c)
{
    // Does not wait for the condition itself, but may enter the kernel to wake a sleeping thread.
    record ("pthread_cond_signal");
    return forward (real_pthread_cond_signal, "pthread_cond_signal") (c);
}

int pthread_cond_broadcast (pthread_cond_t* c)
{
    record ("pthread_cond_broadcast");
    return forward (real_pthread_cond_broadcast, "pthread_cond_broadcast") (c);
}

int pthread_join (pthread_t t, void** result)
{
    // Waits for the whole remaining life of the other thread, which has no upper bound here.
    record ("pthread_join");
    return forward (real_pthread_join, "pthread_join") (t, result);
}

int pthread_create (pthread_t* t, const pthread_attr_t* a, void* (*f) (void*), void* arg)
{
    // Starting a thread enters the kernel and may map memory for its stack.
    record ("pthread_create");
    return forward (real_pthread_create, "pthread_create") (t, a, f, arg);
}

int sem_wait (sem_t* s)
{
    record ("sem_wait");
    return forward (real_sem_wait, "sem_wait") (s);
}

int sem_timedwait (sem_t* s, const timespec* t)
{
    record ("sem_timedwait");
    return forward (real_sem_timedwait, "sem_timedwait") (s, t);
}

int sched_yield()
{
    // Hands the processor to the scheduler, with no promise of when this thread runs again.
    record ("sched_yield");
    return forward (real_sched_yield, "sched_yield")();
}

unsigned int sleep (unsigned int seconds)
{
    record ("sleep");
    return forward (real_sleep, "sleep") (seconds);
}

int usleep (useconds_t microseconds)
{
    record ("usleep");
    return forward (real_usleep, "usleep") (microseconds);
}

int nanosleep (const timespec* t, timespec* left)
{
    record ("nanosleep");
    return forward (real_nanosleep, "nanosleep") (t, left);
}

int clock_nanosleep (clockid_t clock, int flags, const timespec* t, timespec* left)
{
    record ("clock_nanosleep");
    return forward (real_clock_nanosleep, "clock_nanosleep") (clock, flags, t, left);
}

//==============================================================================
// System calls: files, sockets, pipes and the raw futex behind std::atomic waits.
long syscall (long number, ...)
{
    record ("syscall");
    va_list args;
    va_start (args, number);
    // A Linux system call takes at most six arguments, and how many were passed is not known here,
    // so six are taken and handed on; the kernel looks only at those the given number uses.
    long a[6];
    for (auto& v : a)
        v = va_arg (args, long);
    va_end (args);
    return forward (real_syscall, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int open (const char* path, int flags, ...)
{
    record ("open");
    mode_t mode = 0;
    // The mode is an argument only when the call may create a file. With O_RDONLY the branch is
    // skipped and 0 goes on; with O_CREAT | O_WRONLY and 0644, 0644 goes on.
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = static_cast<mode_t> (va_arg (args, int));
        va_end (args);
    }
    return forward (real_open, "open") (path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    record ("openat");
    mode_t mode = 0;
    // The same rule as in open(): the mode is taken from the variable arguments only for flags
    // that may create a file.
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = static_cast<mode_t> (va_arg (args, int));
        va_end (args);
    }
    return forward (real_openat, "openat") (dir, path, flags, mode);
}

int close (int fd)
{
    record ("close");
    return forward (real_close, "close") (fd);
}

ssize_t read (int fd, void* buffer, size_t size)
{
    // Whether this waits depends on what fd is: an empty pipe or socket can block until data
    // arrives.
    record ("read");
    return forward (real_read, "read") (fd, buffer, size);
}

ssize_t write (int fd, const void* buffer, size_t size)
{
    record ("write");
    return forward (real_write, "write") (fd, buffer, size);
}

ssize_t readv (int fd, const iovec* v, int count)
{
    record ("readv");
    return forward (real_readv, "readv") (fd, v, count);
}

ssize_t writev (int fd, const iovec* v, int count)
{
    record ("writev");
    return forward (real_writev, "writev") (fd, v, count);
}

FILE* fopen (const char* path, const char* mode)
{
    // Opening a stream also allocates its buffers or FILE object, so one fopen can show up with a
    // malloc finding beside it.
    record ("fopen");
    return forward (real_fopen, "fopen") (path, mode);
}

int fclose (FILE* f)
{
    record ("fclose");
    return forward (real_fclose, "fclose") (f);
}

size_t fread (void* buffer, size_t size, size_t count, FILE* f)
{
    record ("fread");
    return forward (real_fread, "fread") (buffer, size, count, f);
}

size_t fwrite (const void* buffer, size_t size, size_t count, FILE* f)
{
    // Often only fills the stream's buffer, but it takes the stream's lock and writes to the file
    // when the buffer is full.
    record ("fwrite");
    return forward (real_fwrite, "fwrite") (buffer, size, count, f);
}

int fputs (const char* s, FILE* f)
{
    record ("fputs");
    return forward (real_fputs, "fputs") (s, f);
}

int puts (const char* s)
{
    // Compilers commonly turn a printf of a fixed line into puts, so such a printf can appear
    // under this name.
    record ("puts");
    return forward (real_puts, "puts") (s);
}

int fflush (FILE* f)
{
    record ("fflush");
    return forward (real_fflush, "fflush") (f);
}

int printf (const char* format, ...)
{
    record ("printf");
    va_list args;
    va_start (args, format);
    // Variable arguments cannot be passed on to another variadic function, so the va_list version
    // does the work. vprintf is not interposed here, which is why printf needs no entry in
    // OSSICK_INTERPOSED.
    const auto result = vprintf (format, args);
    va_end (args);
    return result;
}

int fprintf (FILE* f, const char* format, ...)
{
    record ("fprintf");
    va_list args;
    va_start (args, format);
    // As in printf(), the va_list version stands in for the C library's fprintf.
    const auto result = vfprintf (f, format, args);
    va_end (args);
    return result;
}

int poll (pollfd* fds, nfds_t count, int timeout)
{
    // A timeout of 0 does not wait but still enters the kernel, so it is recorded too.
    record ("poll");
    return forward (real_poll, "poll") (fds, count, timeout);
}

int select (int count, fd_set* r, fd_set* w, fd_set* e, timeval* timeout)
{
    // On Linux the kernel may change the sets and the timeout; the caller's own pointers go on, so
    // it sees those changes.
    record ("select");
    return forward (real_select, "select") (count, r, w, e, timeout);
}

int epoll_wait (int fd, epoll_event* events, int max, int timeout)
{
    record ("epoll_wait");
    return forward (real_epoll_wait, "epoll_wait") (fd, events, max, timeout);
}

ssize_t send (int fd, const void* buffer, size_t size, int flags)
{
    // Can block while the socket's send buffer is full, unless the socket or the flags ask for no
    // waiting.
    record ("send");
    return forward (real_send, "send") (fd, buffer, size, flags);
}

ssize_t sendto (int fd, const void* buffer, size_t size, int flags, const sockaddr* to, socklen_t length)
{
    record ("sendto");
    return forward (real_sendto, "sendto") (fd, buffer, size, flags, to, length);
}

ssize_t sendmsg (int fd, const msghdr* message, int flags)
{
    record ("sendmsg");
    return forward (real_sendmsg, "sendmsg") (fd, message, flags);
}

ssize_t recv (int fd, void* buffer, size_t size, int flags)
{
    // Without a non-blocking socket or flag, this waits until the other side sends something.
    record ("recv");
    return forward (real_recv, "recv") (fd, buffer, size, flags);
}

ssize_t recvmsg (int fd, msghdr* message, int flags)
{
    record ("recvmsg");
    return forward (real_recvmsg, "recvmsg") (fd, message, flags);
}
}

// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A watch on the audio thread for a host under test. The library that defines these comes before
// the C library in the process, so its versions of malloc, the pthread locks, sleeping and the
// system calls are the ones every module calls; while a thread is inside a real-time call, each
// of them is recorded with its call stack and then done as asked, so one run finds every fault
// instead of stopping at the first.
#include <cstddef>
#include <string>
#include <vector>

extern "C"
{
// Marks the calling thread as inside (or outside) a call a host makes from its audio thread.
void ossick_realtime_enter();
void ossick_realtime_exit();

// How many distinct call stacks made forbidden calls since the last clear; each is kept once.
std::size_t ossick_realtime_finding_count();
// The forbidden call (as "malloc", "pthread_mutex_lock", ...), how often that stack made it, and
// up to maxFrames return addresses, innermost first; returns how many were written.
std::size_t ossick_realtime_finding (std::size_t index, const char** call, std::size_t* times, void** frames, std::size_t maxFrames);
void ossick_realtime_clear();
}

namespace realtimewatch
{
struct Finding
{
    std::string call;
    std::size_t times = 0;
    std::vector<std::string> stack; // "function (module)", innermost first
};

// Every finding so far, its stack named through the modules' symbol tables.
std::vector<Finding> findings();

// One finding as a report: the call, the count and the stack, one frame a line.
std::string describe (const Finding& finding);

// Inside a real-time call for this object's life.
struct ScopedRealtime
{
    ScopedRealtime() { ossick_realtime_enter(); }
    ~ScopedRealtime() { ossick_realtime_exit(); }
    ScopedRealtime (const ScopedRealtime&) = delete;
    ScopedRealtime& operator= (const ScopedRealtime&) = delete;
};
} // namespace realtimewatch

// SPDX-License-Identifier: AGPL-3.0-or-later
// The watch's entry points for a host linked with clang's real-time sanitizer instead: it stops the
// program at its first report, so nothing is ever left to list.
#include "RealtimeWatch.h"

extern "C"
{
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();

void ossick_realtime_enter() { __rtsan_realtime_enter(); }
void ossick_realtime_exit() { __rtsan_realtime_exit(); }
std::size_t ossick_realtime_finding_count() { return 0; }
std::size_t ossick_realtime_finding (std::size_t, const char**, std::size_t*, void**, std::size_t) { return 0; }
void ossick_realtime_clear() {}
}

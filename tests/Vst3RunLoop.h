// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The host's side of an embedded VST3 view on Linux: the run loop the plug-in registers its
// descriptors and timers with, and the frame that hands it out and follows resize requests.
#include "tests/Vst3HostFrame.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace vst3test
{
using namespace Steinberg;

// The host's event loop, as the plug-in registers with it: descriptors to watch and timers.
class HostRunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }), handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back ({ handler, static_cast<int> (ms), Clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }), timers.end());
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Runs the loop for about ms milliseconds on this thread.
    void run (int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (ms);
        while (Clock::now() < end)
        {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.second, POLLIN, 0 });
            poll (fds.data(), fds.size(), 5);
            const auto ready = handlers; // a handler may unregister itself
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    ready[i].first->onFDIsSet (ready[i].second);
            for (auto& t : timers)
                if (Clock::now() - t.last >= std::chrono::milliseconds (t.intervalMs))
                {
                    t.last = Clock::now();
                    t.handler->onTimer();
                }
        }
    }

    bool hasHandlers() const { return ! handlers.empty(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Linux::ITimerHandler* handler;
        int intervalMs;
        Clock::time_point last;
    };
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Timer> timers;
};

// The host's side of the view: it hands out the run loop and follows the view's own resize requests.
class HostFrame final : public HostFrameBase
{
public:
    HostFrame (HostRunLoop& loop, Display* d, Window w) : runLoop (loop), display (d), window (w) {}

private:
    void resizeWindow (int width, int height) override
    {
        XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
    }
    tresult queryMore (const TUID iid, void** obj) override
    {
        return FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) ? runLoop.queryInterface (iid, obj) : kNoInterface;
    }

    HostRunLoop& runLoop;
    Display* display;
    Window window;
};
} // namespace vst3test

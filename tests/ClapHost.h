// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small CLAP host for the tests: loads the built .clap as a host does (its entry, its factory,
// one plug-in), offers the host extensions a DAW offers, and drives the plug-in's extensions.
#include <clap/clap.h>

#if defined(_WIN32)
    #include <windows.h>
#else
    #include <dlfcn.h>
    #include <poll.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace claptest
{
// Instance hands this id to the factory, which picks the plug-in by it. If the two strings differ,
// create_plugin gives null and the Instance stays not ready.
inline const char* const pluginId = "com.brelloc.ossick-veltrane";

// The module, loaded once per test program and kept to its end, as a DAW keeps it.
class Module
{
public:
    // Each step needs the one before it: load, look up the symbol, init, then ask for the factory.
    // A step that fails throws nothing and leaves the later members null or false, so a test can
    // tell how far loading got.
    explicit Module (const std::string& path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA (path.c_str());
        const auto* symbol = handle != nullptr ? reinterpret_cast<const void*> (GetProcAddress (static_cast<HMODULE> (handle), "clap_entry")) : nullptr;
#else
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        const auto* symbol = handle != nullptr ? dlsym (handle, "clap_entry") : nullptr;
#endif
        entry = static_cast<const clap_plugin_entry_t*> (symbol);
        // The null check comes first, so a module without the symbol is never called.
        initialised = entry != nullptr && entry->init (path.c_str());
        // CLAP allows get_factory only after init has succeeded.
        factory = initialised ? static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID)) : nullptr;
    }

    void* handle = nullptr;
    // Points into the loaded module, so it is valid only while the module stays mapped.
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    const clap_plugin_factory_t* factory = nullptr;
};

inline Module& module()
{
    // A function-local static is built on the first call, once even if several threads arrive
    // together. Callers share its entry and factory.
    static Module loaded (OSSICK_CLAP_FILE);
    return loaded;
}

// The host side: what the plug-in asked of it, and the threads the CLAP rules name.
struct Host
{
    // The plug-in is given this struct's address, so the Host must outlive each Instance made with
    // it.
    clap_host_t clapHost {};
    // The thread that constructs the Host counts as the main thread, so build it on the thread
    // that will make the main-thread calls.
    std::thread::id mainThread = std::this_thread::get_id();
    // A default id equals no running thread, so the audio-thread check answers false until
    // Instance::process stores the caller's id. Where a test processes on its main thread, both
    // checks answer true.
    std::atomic<std::thread::id> audioThread {};

    std::atomic<int> flushRequests { 0 }, rescans { 0 }, dirtyMarks { 0 };
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    // Descriptor to the flags it was registered with; runHostLoop polls the keys.
    std::map<int, uint32_t> fds;
    // Timer id to the period asked for. runHostLoop calls each timer once a pass and does not read
    // the period.
    std::map<clap_id, uint32_t> timers;
    clap_id nextTimer = 1;
    std::vector<std::string> wrongThread; // calls made on a thread the rules do not allow

    // These tables are filled by position, so the lambdas must keep the order of the CLAP struct's
    // function pointers. They capture nothing, as C function pointers require, and reach the Host
    // through host_data.
    clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).audioThread.load(); },
    };
    // request_flush is counted without a thread check, since CLAP lets it come from threads other
    // than the main one. No flush follows from it; a test calls Instance::set for that.
    clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags) { ++self (h).rescans; self (h).onMain ("params.rescan"); },
        [] (const clap_host_t* h, clap_id, clap_param_clear_flags) { self (h).onMain ("params.clear"); },
        [] (const clap_host_t* h) { ++self (h).flushRequests; },
    };
    clap_host_state_t state { [] (const clap_host_t* h) { ++self (h).dirtyMarks; self (h).onMain ("state.mark_dirty"); } };
    clap_host_latency_t latency { [] (const clap_host_t* h) { self (h).onMain ("latency.changed"); } };
    clap_host_tail_t tail { [] (const clap_host_t*) {} };
    // A resize is recorded and accepted, but no window changes size here; a test reads
    // resizeRequests to see what was asked.
    clap_host_gui_t gui {
        [] (const clap_host_t* h) { self (h).onMain ("gui.resize_hints_changed"); },
        [] (const clap_host_t* h, uint32_t w, uint32_t ht)
        {
            self (h).onMain ("gui.request_resize");
            self (h).resizeRequests.emplace_back (w, ht);
            return true;
        },
        [] (const clap_host_t*) { return true; },
        [] (const clap_host_t*) { return true; },
        [] (const clap_host_t*, bool) {},
    };
    clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            self (h).onMain ("posix_fd.register_fd");
            // False when the descriptor is already registered, and the first flags stay:
            // registering 7 twice gives true, then false.
            return self (h).fds.emplace (fd, flags).second;
        },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            self (h).fds[fd] = flags;
            return true;
        },
        [] (const clap_host_t* h, int fd) { return self (h).fds.erase (fd) == 1; },
    };
    clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            self (h).onMain ("timer.register_timer");
            *id = self (h).nextTimer++;
            // Ids count up from 1 and are not used again after a timer is removed.
            self (h).timers[*id] = period;
            return true;
        },
        [] (const clap_host_t* h, clap_id id) { return self (h).timers.erase (id) == 1; },
    };
    // Set this to false before the plug-in asks for extensions to act as a host without descriptor
    // support; get_extension then answers null for it.
    bool offerFds = true;

    Host()
    {
        clapHost.clap_version = CLAP_VERSION;
        // Each callback finds its Host through this pointer, so it must be set before the plug-in
        // is created.
        clapHost.host_data = this;
        clapHost.name = "Ossick Veltrane's test host";
        clapHost.vendor = "Brelloc Audio";
        clapHost.url = "";
        clapHost.version = "1";
        clapHost.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            auto& s = self (h);
            // Built anew on each call, so the current offerFds counts. The pointers handed out are
            // to members of this Host, not to the table.
            const std::pair<const char*, const void*> table[] = {
                { CLAP_EXT_THREAD_CHECK, &s.threadCheck }, { CLAP_EXT_PARAMS, &s.params },
                { CLAP_EXT_STATE, &s.state },             { CLAP_EXT_LATENCY, &s.latency },
                { CLAP_EXT_TAIL, &s.tail },               { CLAP_EXT_GUI, &s.gui },
                { CLAP_EXT_TIMER_SUPPORT, &s.timerSupport },
                { CLAP_EXT_POSIX_FD_SUPPORT, s.offerFds ? &s.fdSupport : nullptr },
            };
            for (const auto& [name, extension] : table)
                if (std::strcmp (id, name) == 0)
                    return extension;
            // Null is CLAP's answer for an extension the host does not have.
            return nullptr;
        };
        clapHost.request_restart = [] (const clap_host_t*) {};
        clapHost.request_process = [] (const clap_host_t*) {};
        // The request is dropped, so a plug-in that waits for on_main_thread gets no such call
        // from this host.
        clapHost.request_callback = [] (const clap_host_t*) {};
    }

    static Host& self (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    // Notes the call and lets it go ahead, so a test can run to its end and then check that
    // wrongThread is empty.
    void onMain (const char* call)
    {
        if (std::this_thread::get_id() != mainThread)
            wrongThread.push_back (call);
    }
};

// The events of one block: parameter values at their sample offsets, in order.
class InputEvents
{
public:
    // Events are handed over in the order they were added, and CLAP wants them sorted by time, so
    // add them with rising offsets.
    void add (clap_id id, double value, uint32_t time = 0)
    {
        // Zeroing leaves the cookie null, which CLAP allows; the plug-in has to find the parameter
        // by its id.
        clap_event_param_value_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        // In CLAP -1 is the wildcard, so the value applies to the whole parameter and not to one
        // note, port, channel or key.
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = value;
        events.push_back (e);
    }
    void clear() { events.clear(); }

    // The context is this object's own address, so a copy's list would still read the original.
    // The header pointers given out hold until the next add or clear.
    clap_input_events_t list {
        this,
        [] (const clap_input_events_t* l) { return static_cast<uint32_t> (static_cast<InputEvents*> (l->ctx)->events.size()); },
        [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
        {
            auto& e = static_cast<InputEvents*> (l->ctx)->events;
            return i < e.size() ? &e[i].header : nullptr;
        },
    };

private:
    std::vector<clap_event_param_value_t> events;
};

// What the plug-in sends out: parameter values and gestures, in order.
struct OutputEvents
{
    struct Event
    {
        uint16_t type;
        clap_id id;
        double value;
    };
    std::vector<Event> events;

    // Events of other types are dropped, yet the answer is still true, so the plug-in sees a queue
    // that is never full.
    clap_output_events_t list {
        this,
        [] (const clap_output_events_t* l, const clap_event_header_t* e)
        {
            auto& out = static_cast<OutputEvents*> (l->ctx)->events;
            if (e->type == CLAP_EVENT_PARAM_VALUE)
            {
                // The header is the struct's first member and the type has been checked, so the
                // cast reaches the whole event.
                const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
                out.push_back ({ e->type, v->param_id, v->value });
            }
            else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                out.push_back ({ e->type, reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id, 0.0 });
            return true;
        },
    };
};

// One plug-in instance with its extensions.
class Instance
{
public:
    // Creates, then inits, then asks for the extensions, since CLAP allows get_extension only from
    // init on. On failure the extension pointers stay null, so check ready before using them.
    explicit Instance (Host& h) : host (h)
    {
        const auto* factory = claptest::module().factory;
        plugin = factory != nullptr ? factory->create_plugin (factory, &host.clapHost, pluginId) : nullptr;
        ready = plugin != nullptr && plugin->init (plugin);
        if (! ready)
            return;
        params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        tail = extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
        latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
        audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        render = extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
        fds = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
        timers = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    }

    // Stops first, because CLAP wants a plug-in inactive when it is destroyed. One whose init
    // failed is destroyed too.
    ~Instance()
    {
        if (plugin == nullptr)
            return;
        stop();
        plugin->destroy (plugin);
    }

    // The caller must name the struct that belongs to the id, as the cast checks nothing. Null
    // means the plug-in does not offer it.
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    // Stops first, so it can be called again with another rate or block size. The buffers are
    // sized here, which keeps allocation for them out of process.
    bool start (double rate, uint32_t maxFrames)
    {
        stop();
        active = plugin->activate (plugin, rate, 1, maxFrames);
        maxBlock = maxFrames;
        inLeft.assign (maxFrames, 0.0f);
        inRight.assign (maxFrames, 0.0f);
        return active;
    }

    // CLAP's order is stop_processing, then deactivate. Clearing both flags makes a second call do
    // nothing.
    void stop()
    {
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        active = processing = false;
    }

    // Processes in place on two channels, the input copied to buffers of the host's own; on the
    // calling thread, which the host then counts as its audio thread.
    bool process (float* left, float* right, uint32_t n, InputEvents& in, OutputEvents* out = nullptr)
    {
        // A block longer than maxBlock would run past the end of the input buffers.
        if (! active || n > maxBlock)
            return false;
        // Set before start_processing, which is already an audio-thread call, so a thread check
        // made inside it gets the right answer.
        host.audioThread = std::this_thread::get_id();
        if (! processing)
            processing = plugin->start_processing (plugin);
        // The caller's arrays become the outputs, so the plug-in gets its input from separate
        // memory and the caller's samples are overwritten.
        std::copy (left, left + n, inLeft.begin());
        std::copy (right, right + n, inRight.begin());
        float* inputs[] = { inLeft.data(), inRight.data() };
        float* outputs[] = { left, right };
        clap_audio_buffer_t inBuffer { inputs, nullptr, 2, 0, 0 };
        clap_audio_buffer_t outBuffer { outputs, nullptr, 2, 0, 0 };
        // Stands in when the caller wants no output events, so out_events is not null.
        OutputEvents ignored;
        clap_process_t p {};
        // -1 tells the plug-in that no steady sample clock is available. The transport stays null
        // from the zeroing above.
        p.steady_time = -1;
        p.frames_count = n;
        p.audio_inputs = &inBuffer;
        p.audio_outputs = &outBuffer;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = &in.list;
        p.out_events = out != nullptr ? &out->list : &ignored.list;
        // Other statuses, such as sleep or tail, count as false here as an error does.
        return plugin->process (plugin, &p) == CLAP_PROCESS_CONTINUE;
    }

    // An empty result means the save failed, so check for it before comparing two states.
    std::vector<std::uint8_t> saveState() const
    {
        std::vector<std::uint8_t> bytes;
        clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
            {
                auto& b = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
                const auto* p = static_cast<const std::uint8_t*> (data);
                // A few bytes at a time, as a host's stream may take them.
                const auto n = std::min<uint64_t> (size, 1000);
                // The count returned may be less than asked, and the plug-in has to write the rest
                // itself: 2500 bytes go as 1000, 1000 and 500.
                b.insert (b.end(), p, p + n);
                return static_cast<int64_t> (n);
            } };
        return state->save (plugin, &stream) ? bytes : std::vector<std::uint8_t> {};
    }

    bool loadState (const std::vector<std::uint8_t>& bytes) const
    {
        struct Reader
        {
            const std::vector<std::uint8_t>& bytes;
            size_t at = 0;
        } reader { bytes };
        clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
            {
                auto& r = *static_cast<Reader*> (s->ctx);
                // A state of 2000 bytes read with large requests arrives as 777, 777 and 446, then
                // 0, which marks the end of the stream.
                const auto n = std::min<uint64_t> ({ size, r.bytes.size() - r.at, 777 });
                // An empty vector's data may be null, and memcpy must not be given null even for
                // zero bytes.
                if (n > 0)
                    std::memcpy (data, r.bytes.data() + r.at, static_cast<size_t> (n));
                r.at += static_cast<size_t> (n);
                return static_cast<int64_t> (n);
            } };
        return state->load (plugin, &stream);
    }

#if ! defined(_WIN32)
    // The host's main loop for about ms milliseconds: the descriptors the plug-in gave it watched,
    // its timers run.
    void runHostLoop (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        // Runs at least one pass, even for 0 ms.
        do
        {
            // Rebuilt each pass, since the callbacks below may register or remove descriptors.
            std::vector<pollfd> watched;
            for (const auto& [fd, flags] : host.fds)
                watched.push_back ({ fd, POLLIN, 0 });
            // Waits at most 5 ms; with nothing to watch this is just a pause.
            poll (watched.data(), watched.size(), 5);
            for (const auto& w : watched)
                if ((w.revents & POLLIN) != 0)
                    fds->on_fd (plugin, w.fd, CLAP_POSIX_FD_READ);
            // Goes through a copy, because on_timer may add or remove timers, and erasing the
            // current entry would break the iteration.
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (host.timers))
                timers->on_timer (plugin, id);
        } while (std::chrono::steady_clock::now() < until);
    }
#endif

    double value (clap_id id) const
    {
        // Parameter ranges start at 0, so -1 shows that get_value did not fill in a value.
        double v = -1.0;
        params->get_value (plugin, id, &v);
        return v;
    }

    // As a host sets a parameter when it is not processing.
    void set (clap_id id, double v)
    {
        // One event at offset 0, given through flush. What the plug-in sends back is discarded.
        InputEvents in;
        in.add (id, v);
        OutputEvents out;
        params->flush (plugin, &in.list, &out.list);
    }

    Host& host;
    const clap_plugin_t* plugin = nullptr;
    bool ready = false;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const clap_plugin_posix_fd_support_t* fds = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;

private:
    // processing is set only while active, and stop clears both.
    bool active = false, processing = false;
    uint32_t maxBlock = 0;
    std::vector<float> inLeft, inRight;
};
} // namespace claptest

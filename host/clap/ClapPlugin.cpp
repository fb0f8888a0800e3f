// SPDX-License-Identifier: AGPL-3.0-or-later
// The pedal as a CLAP plug-in: one entry, one descriptor, and a thin wrapper over the processor and
// its editor that keeps to the VST3 module's parameters, state bytes and sound.
#include "core/PedalPluginProcessor.h"
#include "host/clap/ComponentState.h"

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_plugin_client/detail/juce_AudioThreadParameterChanges.h>

#include <clap/clap.h>

#if JUCE_LINUX || JUCE_BSD
    #include <juce_events/native/juce_EventLoopInternal_linux.h>
    #include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Hosts store this text in their sessions and the factory accepts no other, so a changed id would
// leave saved sessions without their plug-in.
constexpr const char* pluginId = "com.brelloc.ossick-veltrane";
// CLAP passes no count for this list: the closing nullptr ends it, and a feature added behind it
// would not be read.
constexpr const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_REVERB, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// Filled by position, in the order CLAP declares the fields. It lives as long as the module,
// because the factory and each instance hand out its address.
const clap_plugin_descriptor_t descriptor = {
    CLAP_VERSION_INIT,
    pluginId,
    "Ossick Veltrane",
    "Brelloc Audio",
    "",
    "",
    "",
    OSSICK_VERSION,
    "A stereo reverb in the shape of a guitar pedal",
    features,
};

// The VST3 module's id of the bypass switch its wrapper adds, kept so automation carries across.
constexpr clap_id bypassId = 0x62797073;

#if JUCE_LINUX || JUCE_BSD
// The one kind of window the editor can go into here. createEditor() and setParent() compare the
// host's text with it.
constexpr const char* windowApi = CLAP_WINDOW_API_X11;
#elif JUCE_WINDOWS
constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* windowApi = "";
#endif

// The component in the host's window: the editor at its whole size. The editor's constrainer stays
// inside, where it shapes the editor's own resizing; on the native window (which Windows would
// hold to it) it would refuse the sizes the host gives. A size the editor takes by itself (its
// resize corner) the holder takes too, and asks of the host. The holder's size is the host's, in
// the window's own pixels; with a host's scale the editor is drawn that many times its own size.
class EditorHolder final : public juce::Component
{
public:
    // Keeps a reference to the editor, so the editor must outlive the holder; destroyEditor() sees
    // to that order. g is null where the host has no GUI extension, and then no size is ever asked
    // for.
    EditorHolder (juce::AudioProcessorEditor& e, const clap_host_t* h, const clap_host_gui_t* g) : editor (e), host (h), hostGui (g)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        // Runs resized(), which lays the editor out at the same size again, as the scale is still
        // 1.
        setSize (editor.getWidth(), editor.getHeight());
    }

    float getScale() const { return scale; }

    // The host's scale: the holder keeps the editor's own size and shows it that many times larger.
    void setScale (float newScale)
    {
        // Local bounds leave the scale out. Put back after the new factor, they make sure only the
        // drawing changes: an editor of 400 x 300 at scale 2 still counts 400 x 300 inside and
        // shows as 800 x 600.
        const auto ownSize = editor.getLocalBounds();
        scale = newScale;
        {
            // Both calls in this block can come back through childBoundsChanged(). The flag holds
            // that back, so the host is not asked for a size halfway; takeEditorsSize() deals with
            // it once, after the block.
            const juce::ScopedValueSetter<bool> fromHost (sizingFromHost, true);
            editor.setScaleFactor (scale);
            editor.setBounds (ownSize);
        }
        // Before the host has parented the editor it asks for the size itself.
        takeEditorsSize (isOnDesktop());
    }

    // A size that came from the host must not be answered with a request for a size, or the two
    // could go on resizing each other. The flag covers the call of resized() inside setSize().
    void setSizeFromHost (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (sizingFromHost, true);
        setSize (width, height);
    }

    void resized() override
    {
        // Here the holder is fitting itself around the editor, which already has the size it
        // wants.
        if (followingEditor)
            return;
        const juce::ScopedValueSetter<bool> fromHost (sizingFromHost, true);
        // From window pixels back to the editor's units, rounded outwards so that no strip of the
        // window stays bare: 1001 pixels at scale 2 are 500.5 units, and the editor becomes 501
        // wide.
        editor.setBounds ((getLocalBounds().toFloat() / scale).getSmallestIntegerContainer());
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // With the flag clear, the change began in the editor itself. That is the only kind the
        // host has to hear of.
        if (! sizingFromHost && child == &editor)
            takeEditorsSize (true);
    }

private:
    void takeEditorsSize (bool askHost)
    {
        // Bounds in the parent include the scale, so they are window pixels: 400 x 300 at scale
        // 1.5 gives 600 x 450.
        const auto shown = editor.getBoundsInParent();
        {
            // The editor keeps its own size: a half pixel rounded here must not grow it.
            const juce::ScopedValueSetter<bool> following (followingEditor, true);
            setSize (shown.getWidth(), shown.getHeight());
        }
        // Sent after the holder has taken its new size, because the request reads the holder's
        // width and height.
        if (hostGui != nullptr && askHost)
            hostGui->request_resize (host, static_cast<uint32_t> (getWidth()), static_cast<uint32_t> (getHeight()));
    }

    juce::AudioProcessorEditor& editor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui;
    float scale = 1.0f;
    bool sizingFromHost = false, followingEditor = false;
};

// One parameter change for the host, from the editor on the message thread to the next process or
// flush call.
struct OutgoingEvent
{
    enum class Kind
    {
        begin,
        value,
        end
    };
    Kind kind = Kind::value;
    clap_id id = 0;
    // In the parameter's own units, as CLAP wants them, not JUCE's 0 to 1. Gesture events leave it
    // at 0.
    double value = 0.0;
};

// The host sees only the clapPlugin table; its plugin_data leads back to this object. Host changes
// come in through applyEvents() and go to hostChanges, the editor's go out through the outgoing
// queue and sendOutgoing(). The object belongs to the host from creation until it calls destroy.
class Plugin final : private juce::AudioProcessorListener
#if JUCE_LINUX || JUCE_BSD
    ,
                     private juce::LinuxEventLoopInternal::Listener
#endif
{
public:
    // Fills in the function table and does nothing else. The host may not be asked for its
    // extensions before init(), so that work waits until then.
    explicit Plugin (const clap_host_t* h) : host (h)
    {
        clapPlugin.desc = &descriptor;
        clapPlugin.plugin_data = this;
        // A host that calls out of order (before init, a second time, while inactive) gets an
        // error or nothing done, never a crash.
        clapPlugin.init = [] (const clap_plugin_t* p) { return self (p).initialised || self (p).init(); };
        // The counterpart of the new in the factory. The table is a member of the object, so p
        // itself is gone after this.
        clapPlugin.destroy = [] (const clap_plugin_t* p) { delete &self (p); };
        // The smallest block size is ignored; the largest is kept, as process() refuses anything
        // above it.
        clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) { return self (p).initialised && self (p).activate (rate, maxFrames); };
        clapPlugin.deactivate = [] (const clap_plugin_t* p) { self (p).deactivate(); };
        // The assignment is also the answer: an inactive plug-in keeps processing at false and
        // tells the host that it did not start.
        clapPlugin.start_processing = [] (const clap_plugin_t* p) { return self (p).processing = self (p).active.load(); };
        clapPlugin.stop_processing = [] (const clap_plugin_t* p) { self (p).processing = false; };
        clapPlugin.reset = [] (const clap_plugin_t* p)
        {
            if (self (p).active)
                self (p).processor->reset();
        };
        clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
        { return process != nullptr && self (p).active ? self (p).process (*process) : CLAP_PROCESS_ERROR; };
        // Before init() has succeeded nothing is offered, because the functions in the tables use
        // processor and hostChanges without testing them.
        clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return self (p).initialised ? self (p).extension (id) : nullptr; };
        clapPlugin.on_main_thread = [] (const clap_plugin_t*) {};
    }

    ~Plugin() override
    {
        // The editor must go while the processor is still there, since destroyEditor() reports to
        // it.
        destroyEditor();
#if JUCE_LINUX || JUCE_BSD
        if (hostFds != nullptr)
        {
            unregisterFds();
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        }
#endif
        // The id is still CLAP_INVALID_ID when init() never got as far as asking for a timer.
        if (timerId != CLAP_INVALID_ID && hostTimers != nullptr)
            hostTimers->unregister_timer (host, timerId);
        // Null when the host destroys the plug-in without having called init().
        if (processor != nullptr)
            processor->removeListener (this);
        // It was built on pointers to the processor's parameters, so it goes before them.
        hostChanges.reset();
        processor.reset();
    }

    clap_plugin_t clapPlugin {};

private:
    static Plugin& self (const clap_plugin_t* p) { return *static_cast<Plugin*> (p->plugin_data); }

    // Gives null when the host lacks the extension, so the pointers init() stores have to be
    // tested before use.
    template <typename Extension>
    const Extension* hostExtension (const char* id) const
    {
        return static_cast<const Extension*> (host->get_extension (host, id));
    }

    // Calls the CLAP rules keep to the main thread are refused elsewhere, where the host can say.
    bool onMainThread() const { return threadCheck == nullptr || threadCheck->is_main_thread (host); }

    //==============================================================================
    bool init()
    {
        threadCheck = hostExtension<clap_host_thread_check_t> (CLAP_EXT_THREAD_CHECK);
        hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
        hostGui = hostExtension<clap_host_gui_t> (CLAP_EXT_GUI);
        hostTimers = hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
#if JUCE_LINUX || JUCE_BSD
        hostFds = hostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
        // The host's main thread runs JUCE's messages, woken through the host's own loop: by its
        // watch on JUCE's descriptors, or else by looking at them on each tick of its timer.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        if (hostFds != nullptr)
        {
            // Listen first, then register the descriptors that exist already; those JUCE opens
            // later arrive through fdCallbacksChanged().
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            registerFds();
        }
#endif

        processor = std::make_unique<PedalPluginProcessor> (makePedalDefinition());
        processor->enableAllBuses();

        // Must be filled in step with parameters: applyEvents() looks an index up in parameters
        // and hands it to hostChanges, which counts in this list.
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // Ranges and conversions come from RangedAudioParameter. A parameter of any other kind
            // fails the whole init(), and initialised stays false.
            if (ranged == nullptr)
                return false;
            // The same derivation from the text id that JUCE uses for VST3, so both formats know a
            // parameter by the same number.
            parameters.push_back ({ ranged, juce::VST3ClientExtensions::convertJuceParameterId (ranged->paramID) });
            list.push_back (ranged);
        }
        // Goes last, behind the processor's own parameters, so their index in the processor is
        // also their index here. The listener callbacks below rely on that.
        parameters.push_back ({ &bypass, bypassId });
        list.push_back (&bypass);

        // The host's changes from process() reach the parameters' listeners on the message thread,
        // as the host's own: the editor follows, and nothing goes back to the host.
        hostChanges = std::make_unique<juce::detail::AudioThreadParameterChanges> (list, [this] (juce::AudioProcessorParameter& p, float value)
            {
                // The call also reaches this object, through audioProcessorParameterChanged(). The
                // flag is read there and the echo is dropped.
                const juce::ScopedValueSetter<bool> announcing (announcingHostChanges, true);
                p.sendValueChangedMessageToListeners (value);
            });
        // Added once parameters is complete, because the callbacks index into it.
        processor->addListener (this);

        // Comes after hostChanges is made, as onTimer() uses it without a test. Without host
        // timers, flush(), saveState() and loadState() still announce what is pending.
        if (hostTimers != nullptr)
            hostTimers->register_timer (host, timerPeriodMs, &timerId);
        // Set last: it opens activate and the extensions, which need everything made above.
        initialised = true;
        return true;
    }

    bool activate (double rate, uint32_t maxFrames)
    {
        // JUCE leaves it to the wrapper to store the rate. Without this line getSampleRate() would
        // not give tailSamples() the rate in use.
        processor->setRateAndBufferSizeDetails (rate, static_cast<int> (maxFrames));
        processor->prepareToPlay (rate, static_cast<int> (maxFrames));
        maxBlock = maxFrames;
        // Set last, as it is what lets process() in, which needs maxBlock and a prepared
        // processor.
        active = true;
        return true;
    }

    void deactivate()
    {
        if (! active)
            return;
        // Both flags fall before the resources go, so a process call that still arrives gets an
        // error instead of reaching the processor.
        processing = false;
        active = false;
        processor->releaseResources();
    }

    //==============================================================================
    clap_process_status process (const clap_process_t& p)
    {
        // Events are handled before the frame count is looked at, so a call with 0 frames still
        // takes the host's changes and delivers the editor's.
        applyEvents (p.in_events);
        sendOutgoing (p.out_events);

        const auto n = p.frames_count;
        if (n == 0)
            return CLAP_PROCESS_CONTINUE;
        // Only 32-bit buffers with at least two channels can be filled. A block longer than
        // maxBlock is refused because the processor was prepared for no more than that.
        if (p.audio_outputs_count < 1 || p.audio_outputs[0].channel_count < 2 || p.audio_outputs[0].data32 == nullptr || n > maxBlock)
            return CLAP_PROCESS_ERROR;

        float* const* out = p.audio_outputs[0].data32;
        // A missing, mono or 64-bit input counts as silence and not as an error, so the reverb can
        // go on ringing out.
        const auto hasInput = p.audio_inputs_count >= 1 && p.audio_inputs[0].channel_count >= 2 && p.audio_inputs[0].data32 != nullptr;
        // The processor works in place, so the input is first brought into the output buffers.
        // Where the host passes the same memory for both, there is nothing to copy.
        for (int ch = 0; ch < 2; ++ch)
        {
            if (! hasInput)
                std::fill (out[ch], out[ch] + n, 0.0f);
            else if (p.audio_inputs[0].data32[ch] != out[ch])
                std::copy (p.audio_inputs[0].data32[ch], p.audio_inputs[0].data32[ch] + n, out[ch]);
        }

        // Refers to the host's memory without copying it, so whatever the processor writes is
        // already the output.
        juce::AudioBuffer<float> buffer (out, 2, static_cast<int> (n));
        if (bypass.get())
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
        // The same buffer is handed in with each block, so nothing may stay in it for the next
        // one.
        midi.clear();
        return CLAP_PROCESS_CONTINUE;
    }

    // The last value of each parameter in the block, applied at its start, as the VST3 wrapper does.
    void applyEvents (const clap_input_events_t* events)
    {
        if (events == nullptr)
            return;
        // Event times are not read, so a change marked for the middle of the block also counts
        // from its start.
        for (uint32_t i = 0, count = events->size (events); i < count; ++i)
        {
            const auto* header = events->get (events, i);
            // The type number alone is not enough: another event space may use the same number for
            // something else, and the cast below would then misread the event.
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE)
                continue;
            const auto& event = *reinterpret_cast<const clap_event_param_value_t*> (header);
            // An unknown id, or a value such as nan or infinity, skips this one event and leaves
            // the rest of the list in force.
            if (const auto index = indexOf (event.param_id); index >= 0 && std::isfinite (event.value))
            {
                auto& parameter = *parameters[static_cast<size_t> (index)].parameter;
                // From the host's units to JUCE's 0 to 1: in an even range from 0 to 10, 2.5
                // becomes 0.25.
                hostChanges->set (static_cast<size_t> (index), parameter.convertTo0to1 (static_cast<float> (event.value)));
            }
        }
    }

    void sendOutgoing (const clap_output_events_t* events)
    {
        OutgoingEvent event;
        // Empties the queue even when there is no list to write to. Otherwise old changes would
        // pile up and reach the host late.
        while (popOutgoing (event))
        {
            if (events == nullptr)
                continue;
            if (event.kind == OutgoingEvent::Kind::value)
            {
                clap_event_param_value_t e {};
                // The second field is the time: 0 puts the change at the start of the block, as
                // the queue keeps no times of its own.
                e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                e.param_id = event.id;
                // -1 is CLAP's wildcard: the value is for the parameter as a whole, not for one
                // note, port, channel or key.
                e.note_id = e.port_index = e.channel = e.key = -1;
                e.value = event.value;
                events->try_push (events, &e.header);
            }
            else
            {
                // Gestures have an event type of their own without a value. They let the host tell
                // where one drag of a control begins and ends.
                clap_event_param_gesture_t e {};
                e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID,
                             static_cast<uint16_t> (event.kind == OutgoingEvent::Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0 };
                e.param_id = event.id;
                events->try_push (events, &e.header);
            }
        }
    }

    //==============================================================================
    // The editor's changes, told on the message thread, queued for the host.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (! announcingHostChanges && juce::isPositiveAndBelow (index, static_cast<int> (parameters.size())))
        {
            const auto& p = parameters[static_cast<size_t> (index)];
            // The reverse of the conversion in applyEvents(): in the same range 0.25 goes out as
            // 2.5.
            pushOutgoing ({ OutgoingEvent::Kind::value, p.id, static_cast<double> (p.parameter->convertFrom0to1 (value)) });
        }
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { pushGesture (index, OutgoingEvent::Kind::begin); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { pushGesture (index, OutgoingEvent::Kind::end); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void pushGesture (int index, OutgoingEvent::Kind kind)
    {
        // Guards the lookup: an index that is negative or past the end of the table is ignored.
        if (juce::isPositiveAndBelow (index, static_cast<int> (parameters.size())))
            pushOutgoing ({ kind, parameters[static_cast<size_t> (index)].id, 0.0 });
    }

    void pushOutgoing (const OutgoingEvent& event)
    {
        // AbstractFifo keeps one slot free, so 1024 slots hold 1023 events. When it is full,
        // blockSize1 is 0 and the event is dropped; the message thread does not wait.
        const auto scope = outgoingFifo.write (1);
        if (scope.blockSize1 > 0)
            outgoing[static_cast<size_t> (scope.startIndex1)] = event;
        // Outside processing, the host asks for them through flush().
        if (! processing && hostParams != nullptr)
            hostParams->request_flush (host);
    }

    bool popOutgoing (OutgoingEvent& event)
    {
        // The slot is given back when scope ends, after the event has been copied out, so the
        // writer cannot overwrite it during the copy.
        const auto scope = outgoingFifo.read (1);
        if (scope.blockSize1 == 0)
            return false;
        event = outgoing[static_cast<size_t> (scope.startIndex1)];
        return true;
    }

    //==============================================================================
    int indexOf (clap_id id) const
    {
        // The host names parameters by id, the rest of the class by index. -1 stands for an
        // unknown id, and callers must test for it before indexing.
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].id == id)
                return static_cast<int> (i);
        return -1;
    }

    bool parameterInfo (uint32_t index, clap_param_info_t& info) const
    {
        if (index >= parameters.size())
            return false;
        const auto& p = parameters[index];
        const auto steps = p.parameter->getNumSteps();
        const auto stepped = p.parameter->isDiscrete() || p.parameter->isBoolean();
        // Clears the fields that are not set below, so the host finds no leftovers in them.
        info = {};
        info.id = p.id;
        info.flags = static_cast<uint32_t> (CLAP_PARAM_IS_AUTOMATABLE);
        if (stepped)
            info.flags |= static_cast<uint32_t> (CLAP_PARAM_IS_STEPPED);
        // Tells the host which parameter is the bypass, so it can tie its own bypass button to it.
        if (p.id == bypassId)
            info.flags |= static_cast<uint32_t> (CLAP_PARAM_IS_BYPASS);
        // getName() counts characters and copyToUTF8() counts bytes with the closing zero, so a
        // name with multi-byte characters is still cut to fit the array.
        juce::String (p.parameter->getName (CLAP_NAME_SIZE - 1)).copyToUTF8 (info.name, CLAP_NAME_SIZE);
        const auto& range = p.parameter->getNormalisableRange();
        info.min_value = range.start;
        // The top of a stepped parameter is counted from its steps, with both ends included: start
        // 0, 3 steps and interval 1 give 0 + 2 * 1 = 2.
        info.max_value = stepped ? range.start + (steps - 1) * range.interval : range.end;
        info.default_value = p.parameter->convertFrom0to1 (p.parameter->getDefaultValue());
        return true;
    }

    bool valueToText (clap_id id, double value, char* text, uint32_t size) const
    {
        const auto index = indexOf (id);
        if (index < 0 || text == nullptr || size == 0)
            return false;
        const auto& p = *parameters[static_cast<size_t> (index)].parameter;
        // The 128 limits the characters asked of the parameter; copyToUTF8() then cuts the text to
        // the host's buffer, closing zero included.
        p.getText (p.convertTo0to1 (static_cast<float> (value)), 128).copyToUTF8 (text, size);
        return true;
    }

    bool textToValue (clap_id id, const char* text, double& value) const
    {
        const auto index = indexOf (id);
        if (index < 0 || text == nullptr)
            return false;
        const auto& p = *parameters[static_cast<size_t> (index)].parameter;
        // The parameter reads the text as a value from 0 to 1, which still has to go back to the
        // units the host works in.
        value = p.convertFrom0to1 (p.getValueForText (juce::String::fromUTF8 (text)));
        return true;
    }

    // Outside processing, on the main thread: the host's changes now, the editor's out.
    void flush (const clap_input_events_t* in, const clap_output_events_t* out)
    {
        applyEvents (in);
        // While processing, this call may come on the audio thread, where listeners such as the
        // editor must not run. The changes then wait for the next onTimer().
        if (! processing)
            hostChanges->announcePending();
        sendOutgoing (out);
    }

    //==============================================================================
    bool saveState (const clap_ostream_t* stream)
    {
        if (stream == nullptr || ! onMainThread())
            return false;
        // Changes from process() may still be waiting for their listeners. They are told first,
        // before the state is gathered.
        hostChanges->announcePending();
        // The bypass switch is not one of the processor's parameters, so its value has to be
        // handed over separately.
        const auto state = componentstate::save (*processor, bypass.get());
        const auto* bytes = static_cast<const char*> (state.getData());
        // A stream may take less than it is offered: with 10000 bytes and 4096 taken at a time,
        // the third call writes the last 1808.
        for (size_t written = 0; written < state.getSize();)
        {
            const auto n = stream->write (stream, bytes + written, state.getSize() - written);
            // 0 counts as a failure too, for a stream that takes nothing would keep the loop going
            // for ever.
            if (n <= 0)
                return false;
            written += static_cast<size_t> (n);
        }
        return true;
    }

    bool loadState (const clap_istream_t* stream)
    {
        // Stops a stream that does not end from filling the memory. It is tested after each chunk
        // is added, so at most one chunk above 16777216 bytes is ever held.
        static constexpr size_t largestState = 16 * 1024 * 1024;
        if (stream == nullptr || ! onMainThread())
            return false;
        juce::MemoryBlock bytes;
        char chunk[4096];
        for (;;)
        {
            const auto n = stream->read (stream, chunk, sizeof (chunk));
            // All bytes are gathered before any is used, so a read that fails halfway leaves the
            // current settings as they were.
            if (n < 0)
                return false;
            if (n == 0)
                break;
            bytes.append (chunk, static_cast<size_t> (n));
            if (bytes.getSize() > largestState)
                return false;
        }
        // Done before loading, so that no older host change is left to be announced on top of the
        // loaded values.
        hostChanges->announcePending();
        // The bypass comes back through the callback, as the processor has no parameter to put it
        // in.
        componentstate::load (*processor, bytes.getData(), bytes.getSize(), [this] (bool bypassed) { bypass.setValueNotifyingHost (bypassed ? 1.0f : 0.0f); });
        // The host did not make these changes, so it is asked to read the values again. Ids and
        // ranges stay the same, hence the flag for values alone.
        if (hostParams != nullptr)
            hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    uint32_t tailSamples() const
    {
        const auto seconds = processor->getTailLengthSeconds();
        const auto rate = processor->getSampleRate();
        if (std::isinf (seconds))
            return static_cast<uint32_t> (std::numeric_limits<int32_t>::max()); // an endless tail, as CLAP spells it
        // Written with ! so that nan ends here too, as any comparison with nan is false. A rate of
        // 0, before activation, also gives no tail.
        if (! (seconds > 0.0) || ! (rate > 0.0))
            return 0;
        // 1.5 seconds at 48000 Hz are 72000 samples.
        return static_cast<uint32_t> (juce::roundToIntAccurate (seconds * rate));
    }

    //==============================================================================
    // The editor in the host's window, at any size the host gives it: the pedal at its proportions,
    // as large as fits, centred.
    bool createEditor (const char* api, bool floating)
    {
        if (floating || api == nullptr || std::strcmp (api, windowApi) != 0 || ! onMainThread())
            return false;
        // A second call finds the editor and its holder in place and keeps them.
        if (editor == nullptr)
            editor.reset (processor->createEditorIfNeeded());
        // An editor gets its holder here and both go in destroyEditor(), so a non-null editor
        // means a non-null holder. The functions below test only the editor and rely on this.
        if (editor != nullptr && holder == nullptr)
            holder = std::make_unique<EditorHolder> (*editor, host, hostGui);
        return editor != nullptr;
    }

    void destroyEditor()
    {
        if (editor == nullptr)
            return;
        // The holder refers to the editor and goes first. The processor is told next, while the
        // editor still exists, so that it lets go of its pointer.
        holder.reset();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    bool editorSize (uint32_t& width, uint32_t& height) const
    {
        if (editor == nullptr)
            return false;
        // The holder's size is in window pixels with the host's scale included, which the editor's
        // own size is not.
        width = static_cast<uint32_t> (holder->getWidth());
        height = static_cast<uint32_t> (holder->getHeight());
        return true;
    }

    bool resizeHints (clap_gui_resize_hints_t& hints) const
    {
        if (editor == nullptr || editor->getConstrainer() == nullptr)
            return false;
        const auto aspect = editor->getConstrainer()->getFixedAspectRatio();
        hints.can_resize_horizontally = hints.can_resize_vertically = true;
        hints.preserve_aspect_ratio = aspect > 0.0;
        // CLAP takes the ratio as two whole numbers: an aspect of 1.5 becomes 15000 to 10000. An
        // aspect of 0 means no fixed ratio, and preserve_aspect_ratio is then false.
        hints.aspect_ratio_width = static_cast<uint32_t> (juce::roundToInt (aspect * aspectDenominator));
        hints.aspect_ratio_height = aspectDenominator;
        return true;
    }

    // The largest size of the pedal's proportions inside the one asked for, within its limits (the
    // editor's own, times the host's scale).
    bool adjustSize (uint32_t& width, uint32_t& height) const
    {
        const auto* constrainer = editor != nullptr ? editor->getConstrainer() : nullptr;
        if (constrainer == nullptr)
            return false;
        const auto aspect = constrainer->getFixedAspectRatio();
        const auto scale = static_cast<double> (holder->getScale());
        auto w = static_cast<double> (width), h = static_cast<double> (height);
        // Without a fixed ratio the size goes back as it was asked for.
        if (aspect > 0.0)
        {
            // The width decides and the height follows from it. At an aspect of 1.5, 900 x 400 is
            // cut to min (900, 600) = 600 wide, and 600 / 1.5 gives the height of 400.
            w = std::min (w, h * aspect);
            // The limits are in the editor's units, so they are scaled to window pixels: a minimum
            // width of 300 at scale 2 is 600. They win over the request, so the answer can be
            // larger than what was asked for.
            w = juce::jlimit (constrainer->getMinimumWidth() * scale, constrainer->getMaximumWidth() * scale, w);
            h = w / aspect;
        }
        width = static_cast<uint32_t> (juce::roundToInt (w));
        height = static_cast<uint32_t> (juce::roundToInt (h));
        return true;
    }

    bool setEditorSize (uint32_t width, uint32_t height)
    {
        if (editor == nullptr || width == 0 || height == 0)
            return false;
        holder->setSizeFromHost (static_cast<int> (width), static_cast<int> (height));
        return true;
    }

    bool setParent (const clap_window_t* window)
    {
        if (editor == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, windowApi) != 0)
            return false;
#if JUCE_LINUX || JUCE_BSD
        // X11 names a window by a number, and JUCE takes native handles as pointers, so the number
        // is carried in the pointer's bits.
        auto* handle = reinterpret_cast<void*> (window->x11);
#else
        auto* handle = window->win32;
#endif
        // The 0 asks for no window style, so the holder sits in the host's window without a title
        // bar or frame of its own.
        holder->addToDesktop (0, handle);
        holder->setVisible (true);
        return true;
    }

    bool showEditor (bool visible)
    {
        if (editor == nullptr)
            return false;
        holder->setVisible (visible);
        return true;
    }

    //==============================================================================
#if JUCE_LINUX || JUCE_BSD
    void registerFds()
    {
        // Only descriptors the host accepted are noted, so unregisterFds() takes back no others.
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (hostFds->register_fd (host, fd, CLAP_POSIX_FD_READ))
                registeredFds.push_back (fd);
    }

    void unregisterFds()
    {
        for (const auto fd : registeredFds)
            hostFds->unregister_fd (host, fd);
        registeredFds.clear();
    }

    void fdCallbacksChanged() override
    {
        // JUCE tells that its descriptors changed but not which, so the whole set is taken back
        // and registered anew.
        unregisterFds();
        registerFds();
    }

    void onFd (int fd)
    {
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }
#endif

    void onTimer()
    {
#if JUCE_LINUX || JUCE_BSD
        // Only for hosts that cannot watch descriptors. The timeout of 0 makes poll() return at
        // once, so the check does not hold up the host's main thread.
        if (hostFds == nullptr)
            for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            {
                pollfd ready { fd, POLLIN, 0 };
                if (poll (&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0)
                    onFd (fd);
            }
#endif
        // The host's timer tells the listeners of its changes even where JUCE's timer thread is slow.
        hostChanges->announcePending();
    }

    //==============================================================================
    const void* extension (const char* id)
    {
        // The tables are static because the host keeps the pointers. All instances share them, and
        // each function finds its own instance through p. The entries are matched by position, so
        // their order must stay CLAP's.
        static const clap_plugin_audio_ports_t audioPorts {
            [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
            [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
            {
                if (index != 0 || info == nullptr)
                    return false;
                *info = {};
                info->id = isInput ? 0 : 1;
                // One byte less than the array is copied over the cleared struct, so the name
                // still ends in a zero.
                std::strncpy (info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
                info->flags = CLAP_AUDIO_PORT_IS_MAIN;
                info->channel_count = 2;
                info->port_type = CLAP_PORT_STEREO;
                // Each port names the other one's id: input 0 points to output 1 and output 1 to
                // input 0. This allows the host to use one buffer for both, which process()
                // notices by comparing the pointers.
                info->in_place_pair = isInput ? 1 : 0;
                return true;
            },
        };
        static const clap_plugin_params_t params {
            [] (const clap_plugin_t* p) { return static_cast<uint32_t> (self (p).parameters.size()); },
            [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) { return info != nullptr && self (p).parameterInfo (index, *info); },
            [] (const clap_plugin_t* p, clap_id param, double* value)
            {
                const auto index = self (p).indexOf (param);
                if (index < 0 || value == nullptr)
                    return false;
                const auto& parameter = *self (p).parameters[static_cast<size_t> (index)].parameter;
                *value = parameter.convertFrom0to1 (parameter.getValue());
                return true;
            },
            [] (const clap_plugin_t* p, clap_id param, double value, char* text, uint32_t size) { return self (p).valueToText (param, value, text, size); },
            [] (const clap_plugin_t* p, clap_id param, const char* text, double* value) { return value != nullptr && self (p).textToValue (param, text, *value); },
            [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { self (p).flush (in, out); },
        };
        static const clap_plugin_state_t state {
            [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return self (p).saveState (stream); },
            [] (const clap_plugin_t* p, const clap_istream_t* stream) { return self (p).loadState (stream); },
        };
        // A negative latency would turn into a huge number as an unsigned value, so 0 is the
        // floor.
        static const clap_plugin_latency_t latency { [] (const clap_plugin_t* p) { return static_cast<uint32_t> (std::max (0, self (p).processor->getLatencySamples())); } };
        static const clap_plugin_tail_t tail { [] (const clap_plugin_t* p) { return self (p).tailSamples(); } };
        // The first entry answers that the plug-in has no need to run in real time, so the host
        // may render it faster offline.
        static const clap_plugin_render_t render {
            [] (const clap_plugin_t*) { return false; },
            [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
            {
                self (p).processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
                return true;
            },
        };
        // Only an editor embedded in the host's window is offered. That is why floating is
        // refused, a transient window gets false for an answer and a suggested title is ignored.
        static const clap_plugin_gui_t gui {
            [] (const clap_plugin_t*, const char* api, bool floating) { return ! floating && api != nullptr && std::strcmp (api, windowApi) == 0; },
            [] (const clap_plugin_t*, const char** api, bool* floating)
            {
                *api = windowApi;
                *floating = false;
                return true;
            },
            [] (const clap_plugin_t* p, const char* api, bool floating) { return self (p).createEditor (api, floating); },
            [] (const clap_plugin_t* p) { self (p).destroyEditor(); },
            [] (const clap_plugin_t* p, double scale)
            {
                // Put this way round, the test refuses nan as well. A scale of 0 must not get
                // through, because resized() divides by it.
                if (self (p).editor == nullptr || ! (scale > 0.0 && scale <= 8.0))
                    return false;
                self (p).holder->setScale (static_cast<float> (scale));
                return true;
            },
            [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && self (p).editorSize (*w, *h); },
            [] (const clap_plugin_t*) { return true; },
            [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return hints != nullptr && self (p).resizeHints (*hints); },
            [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && self (p).adjustSize (*w, *h); },
            [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return self (p).setEditorSize (w, h); },
            [] (const clap_plugin_t* p, const clap_window_t* window) { return self (p).setParent (window); },
            [] (const clap_plugin_t*, const clap_window_t*) { return false; },
            [] (const clap_plugin_t*, const char*) {},
            [] (const clap_plugin_t* p) { return self (p).showEditor (true); },
            [] (const clap_plugin_t* p) { return self (p).showEditor (false); },
        };
        // The timer id is not looked at, as init() registers just one timer.
        static const clap_plugin_timer_support_t timers { [] (const clap_plugin_t* p, clap_id) { self (p).onTimer(); } };
#if JUCE_LINUX || JUCE_BSD
        static const clap_plugin_posix_fd_support_t fds { [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { self (p).onFd (fd); } };
        if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &fds;
#endif
        const std::pair<const char*, const void*> extensions[] = {
            { CLAP_EXT_AUDIO_PORTS, &audioPorts },
            { CLAP_EXT_PARAMS, &params },
            { CLAP_EXT_STATE, &state },
            { CLAP_EXT_LATENCY, &latency },
            { CLAP_EXT_TAIL, &tail },
            { CLAP_EXT_RENDER, &render },
            { CLAP_EXT_GUI, &gui },
            { CLAP_EXT_TIMER_SUPPORT, &timers },
        };
        for (const auto& [name, table] : extensions)
            if (id != nullptr && std::strcmp (id, name) == 0)
                return table;
        return nullptr;
    }

    //==============================================================================
    static constexpr uint32_t timerPeriodMs = 30;
    static constexpr uint32_t aspectDenominator = 10000;
    static constexpr int outgoingCapacity = 1024;

    struct Parameter
    {
        // Not owned: it points to a parameter of the processor or to the bypass member.
        juce::RangedAudioParameter* parameter;
        clap_id id;
    };

    const clap_host_t* host;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
#if JUCE_LINUX || JUCE_BSD
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    std::vector<int> registeredFds;
#endif

    // Declared ahead of the processor, the editor and the holder, so JUCE is running before they
    // are made and shuts down only after they are gone. Members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<PedalPluginProcessor> processor;
    // The switch the VST3 module's wrapper adds, with its name, texts and id.
    juce::AudioParameterBool bypass { juce::ParameterID ("byps", 1), "Bypass", false };
    std::vector<Parameter> parameters;
    std::unique_ptr<juce::detail::AudioThreadParameterChanges> hostChanges;
    bool announcingHostChanges = false;
    bool initialised = false;
    // Atomic because the audio thread and the main thread both use them. active lets process() in;
    // processing tells pushOutgoing() whether a next block will fetch the event or a flush has to
    // be requested.
    std::atomic<bool> active { false }, processing { false };
    uint32_t maxBlock = 0;
    juce::MidiBuffer midi;

    // Made for one writer and one reader at a time. The message thread writes; process() and
    // flush() read, and CLAP does not let those two overlap.
    juce::AbstractFifo outgoingFifo { outgoingCapacity };
    std::array<OutgoingEvent, outgoingCapacity> outgoing {};

    // The holder stands below the editor it refers to, so it would also be destroyed first by
    // declaration order alone.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorHolder> holder;
};

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Checked before anything is created, so a wrong id or a host with an incompatible CLAP
        // version gets null and leaves nothing to free.
        if (host == nullptr || id == nullptr || std::strcmp (id, pluginId) != 0 || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        return &(new Plugin (host))->clapPlugin;
    },
};
} // namespace

// The symbol a CLAP host looks up in the module. Loading and unloading need no work of their own,
// as each instance starts JUCE through its juceInitialiser; the factory is all there is to get
// here.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};

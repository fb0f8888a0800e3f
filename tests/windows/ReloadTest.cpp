// SPDX-License-Identifier: AGPL-3.0-or-later
// A host that loads and unloads the VST3 and CLAP modules round after round, as hosts do that
// unload a plug-in with its last instance or rescan in process: every round leaves the process's
// thread-local storage slots where they were (Windows has 1,088; a module that keeps one per load
// ends the host after about a thousand rounds). Its own program, so that no other test holds the
// modules.
#include "Vst3Host.h"
#include "tests/ClapHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

namespace
{
int freeThreadLocalSlots()
{
    std::vector<DWORD> taken;
    for (auto slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc())
        taken.push_back (slot);
    for (auto slot : taken)
        TlsFree (slot);
    return static_cast<int> (taken.size());
}

// Loads the module, runs an instance as a host does (audio on a thread of its own), saves and
// restores its state, releases everything and unloads the module.
void oneRound (int round)
{
    std::string error;
    auto module = vst3host::Module::open (OSSICK_VST3_BUNDLE, error);
    ASSERT_NE (module, nullptr) << "round " << round << ": " << error;
    auto plugin = vst3host::Plugin::create (*module, error);
    ASSERT_NE (plugin, nullptr) << "round " << round << ": " << error;
    ASSERT_TRUE (plugin->start (48000.0, 256));

    auto render = [&]
    {
        std::vector<float> left (256, 0.25f), right (256, -0.25f);
        for (int block = 0; block < 8; ++block)
            EXPECT_TRUE (plugin->process (left.data(), right.data(), 256));
    };
    std::thread audio (render);
    audio.join();

    const auto state = plugin->saveState();
    EXPECT_FALSE (state.empty());
    EXPECT_TRUE (plugin->loadState (state));
    plugin.reset();
    module.reset();
}

// The same for the CLAP module: its entry, an instance initialised and activated, and back.
void oneClapRound (int round)
{
    auto* library = LoadLibraryA (OSSICK_CLAP_FILE);
    ASSERT_NE (library, nullptr) << "round " << round;
    const auto* entry = reinterpret_cast<const clap_plugin_entry_t*> (GetProcAddress (library, "clap_entry"));
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (entry->init (OSSICK_CLAP_FILE));
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    claptest::Host host;
    const auto* plugin = factory->create_plugin (factory, &host.clapHost, claptest::pluginId);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->init (plugin));
    EXPECT_TRUE (plugin->activate (plugin, 48000.0, 1, 256));
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
    entry->deinit();
    FreeLibrary (library);
}

template <typename Round>
void expectSlotsKept (Round round, const char* format)
{
    // The first round may keep what the module needs for the rest of the process.
    round (1);
    const auto afterFirst = freeThreadLocalSlots();
    for (int r = 2; r <= 60; ++r)
        round (r);
    EXPECT_EQ (freeThreadLocalSlots(), afterFirst) << format << ": free slots after the first round and after the sixtieth";
}
} // namespace

TEST (WindowsReload, EveryRoundLeavesTheThreadLocalSlotsWhereTheyWere)
{
    expectSlotsKept (oneRound, "VST3");
    expectSlotsKept (oneClapRound, "CLAP");
}

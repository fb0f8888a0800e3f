// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in as a host drives it from three threads at once: audio blocks on one, parameter
// automation on another, and on the message thread the editor opening and closing, every
// parameter moving, state saved and loaded, and the engine prepared at new sample rates.
// Run under ThreadSanitizer in CI: any data race fails the run.
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"
#include "tests/MessagePump.h"
#include "tests/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Threading, AudioAutomationEditorAndStateTogether)
{
    internWindowManagerAtoms();
    PedalPluginProcessor processor (makePedalDefinition());
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    const auto& parameters = processor.getParameters();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, automationMoves { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
            {
                // The host wrapper's own serialisation of the audio callbacks.
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread automation ([&] {
        juce::Random random (2);
        while (running)
        {
            auto* p = parameters[random.nextInt (parameters.size())];
            p->beginChangeGesture();
            p->setValueNotifyingHost (random.nextFloat());
            p->endChangeGesture();
            ++automationMoves;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    juce::Random random (3);
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    int editors = 0, states = 0, prepares = 0;
    const auto end = juce::Time::getMillisecondCounter() + 4000;
    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        ++editors;

        for (auto* p : parameters)
            p->setValueNotifyingHost (random.nextFloat());
        pumpMessages (60); // the editor's timer repaints, attachments follow the parameters

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ++states;
        editor.reset();

        if (round % 5 == 4)
        {
            // A new sample rate between blocks, as a host's setupProcessing does it.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.prepareToPlay (rates[(round / 5) % 3], 256);
            ++prepares;
        }
    }

    running = false;
    audio.join();
    automation.join();

    EXPECT_TRUE (allFinite);
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (automationMoves.load(), 100);
    EXPECT_GT (editors, 5);
    std::printf ("threading: %d audio blocks, %d automation moves, %d editors opened and closed, %d state round trips, %d re-prepares\n",
                 blocks.load(), automationMoves.load(), editors, states, prepares);
}

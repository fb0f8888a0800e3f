// SPDX-License-Identifier: AGPL-3.0-or-later
// Counts heap allocations made while the audio path runs: there must be none.
#include "core/PedalPluginProcessor.h"
#include "dsp/OssickVeltraneDSP.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
// Only the calling thread counts: JUCE's own threads may allocate meanwhile.
thread_local bool counting = false;
// Counts matter only between a counter's construction and its destruction; outside that span the
// flag is off and this value stays put.
thread_local int allocations = 0;

void* allocate (std::size_t size)
{
    // The request is counted before malloc runs, so a failed attempt counts too.
    if (counting)
        ++allocations;
    // malloc may return null for zero bytes, while operator new must return a usable pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct AllocationCounter
{
    AllocationCounter()
    {
        // The count is cleared before the flag goes up, so it starts at zero for each block.
        allocations = 0;
        counting = true;
    }
    ~AllocationCounter() { counting = false; }
    int count() const { return allocations; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Memory from the operators above came from malloc, so each form of delete has to hand it to free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (Realtime, ProcessBlockAllocatesNothingInAnyMode)
{
    PedalPluginProcessor processor (makePedalDefinition());
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        auto* modeParameter = processor.apvts.getParameter ("mode");
        modeParameter->setValueNotifyingHost (modeParameter->convertTo0to1 (mode));

        for (int block = 0; block < 200; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            // Automation between blocks, as a host does it.
            for (auto id : { "mass", "gravity", "orbit", "distance", "mix" })
                processor.apvts.getParameter (id)->setValueNotifyingHost (random.nextFloat());
            // On for blocks 0 to 39 and off for 40 to 49 of each fifty, so both switching
            // directions are met in each mode.
            processor.apvts.getParameter ("active")->setValueNotifyingHost (block % 50 < 40 ? 1.0f : 0.0f);

            // Built after the noise and the parameter changes, whose allocations are allowed, so
            // only processBlock is counted.
            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (counter.count(), 0) << "mode " << mode << ", block " << block;
        }
    }
}

// SPDX-License-Identifier: AGPL-3.0-or-later
// The resonator bank on its own: tuning by mass and a ring that decays.
#include "dsp/FeedbackNetwork.h"
#include "dsp/ResonatorBank.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veltrane;

TEST (ResonatorBank, TuningFollowsTheMass)
{
    ResonatorBank bank;
    bank.prepare (44100.0);

    // Resonator 0 at mass 1: k = (2 sr sin(pi 220 / sr))^2, ringing at 220 Hz.
    bank.setMassScale (1.0f);
    const auto stiffnessAt220 = std::pow (2.0 * 44100.0 * std::sin (juce::MathConstants<double>::pi * 220.0 / 44100.0), 2.0);
    EXPECT_NEAR (bank.getStiffness (0), stiffnessAt220, stiffnessAt220 * 1e-6);
    EXPECT_NEAR (bank.getDamping (0), 2.0 / 0.9, 1e-5);

    // Mass 4: an octave lower, a quarter of the damping.
    bank.setMassScale (4.0f);
    const auto stiffnessAt110 = std::pow (2.0 * 44100.0 * std::sin (juce::MathConstants<double>::pi * 110.0 / 44100.0), 2.0);
    EXPECT_NEAR (bank.getStiffness (0), stiffnessAt110, stiffnessAt110 * 1e-6);
    EXPECT_NEAR (bank.getDamping (0), 2.0 / 0.9 / 4.0, 1e-5);

    // A re-prepare at another rate retunes even for the same mass.
    bank.prepare (8000.0);
    bank.setMassScale (4.0f);
    const auto stiffnessAt110Slow = std::pow (2.0 * 8000.0 * std::sin (juce::MathConstants<double>::pi * 110.0 / 8000.0), 2.0);
    EXPECT_NEAR (bank.getStiffness (0), stiffnessAt110Slow, stiffnessAt110Slow * 1e-6);
}

// The bank stepped as the engine steps it, in the feedback network's loop: here beside a network
// that hears nothing.
struct BankBesideASilentNetwork
{
    explicit BankBesideASilentNetwork (double rate)
    {
        network.prepare (rate);
        network.setKernels (kernels);
        bank.prepare (rate);
        bank.setKernels (kernels);
    }

    void process (const float* mono, const float* massScale, float* left, float* right, int n)
    {
        auto resonatorRun = bank.startRun (mono, massScale, n);
        auto networkRun = network.startRun (silence.data(), silence.data(), sizes.data(), silence.data(), n);
        kernels.networkWithResonators (networkRun, resonatorRun);
        network.finishRun (networkRun, taps.data(), taps.data());
        bank.finishRun (left, right, n);
    }

    const EngineKernels kernels = engineKernelsFor (widestInstructionSetHere());
    ResonatorBank bank;
    FeedbackNetwork network;
    std::vector<float> silence = std::vector<float> (32), sizes = std::vector<float> (32, 1.0f), taps = std::vector<float> (32);
};

TEST (ResonatorBank, AnImpulseRingsAtTheTuningAndDecays)
{
    const double rate = 48000.0;
    BankBesideASilentNetwork engine (rate);
    auto& bank = engine.bank;
    bank.setMassScale (1.0f);

    std::vector<float> mono (32), mass (32, 1.0f), left (32), right (32), ringLeft;
    for (int block = 0; block < 1500; ++block) // one second
    {
        std::fill (mono.begin(), mono.end(), 0.0f);
        if (block == 0)
            mono[0] = 1.0f;
        engine.process (mono.data(), mass.data(), left.data(), right.data(), 32);
        ringLeft.insert (ringLeft.end(), left.begin(), left.end());
    }

    auto energy = [&] (size_t from, size_t to)
    {
        double e = 0.0;
        for (auto i = from; i < to; ++i)
            e += static_cast<double> (ringLeft[i]) * ringLeft[i];
        return e;
    };
    // The longest time constant is 0.9 s: energy falls by at least e^-2 from the first tenth to the last.
    const auto early = energy (0, 4800), late = energy (43200, 48000);
    EXPECT_GT (late, 0.0);
    EXPECT_LT (late, early * 0.14);

    // Late in the ring, the heaviest-weighted, slowest-decaying 220 Hz resonator is the loudest partial.
    auto powerAt = [&] (double hz)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * hz * static_cast<double> (i) / rate;
            re += ringLeft[i] * std::cos (phase);
            im += ringLeft[i] * std::sin (phase);
        }
        return re * re + im * im;
    };
    const auto at220 = powerAt (220.0);
    for (auto other : { 330.0, 550.0, 660.0, 968.0, 1320.0 })
        EXPECT_GT (at220, powerAt (other) * 2.0) << other;
}

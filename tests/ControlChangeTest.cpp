// SPDX-License-Identifier: AGPL-3.0-or-later
// What a musician hears when a control moves: no click at the change, no tick when a ramp ends,
// and no offset raised by the wet path.
#include "dsp/OssickVeltraneDSP.h"
#include "tests/reference/ReferenceVeltraneDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double changeSeconds = 1.5;
constexpr double renderSeconds = 2.6; // past the longest ramp (0.6 s) that the change starts
constexpr double pi = 3.141592653589793;
// Highs this far below the sound's level (over the 100 ms before the change) are masked by it. The
// design's linear ramps turn a delay's rate of change at their ends: at the fastest Distance
// sweep that reaches -63 dB, at the fastest Mass sweep -59 dB.
constexpr double inaudibleDecibels = -55.0;
// How far the highs around a change may rise over those of the same sound without the change, and
// a 2 ms frame after it over the frames around it.
constexpr double maxChangeDecibels = 10.0;
constexpr double maxTickDecibels = 12.0;

using Slots = std::array<float, 7>; // mass, gravity, orbit, distance, mix, mode, active
constexpr Slots noon{ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f };

// A control's path: its value before the change, and where it goes from the change on.
struct Move
{
    int slot;
    float from, to;
    double overSeconds; // 0: a jump
};

// The slot values at time t, for a move.
Slots slotsAt (Slots start, const Move* move, double t)
{
    if (move != nullptr)
    {
        const auto along = move->overSeconds > 0.0 ? std::clamp ((t - changeSeconds) / move->overSeconds, 0.0, 1.0) : (t >= changeSeconds ? 1.0 : 0.0);
        start[static_cast<size_t> (move->slot)] = static_cast<float> (move->from + (move->to - move->from) * along);
    }
    return start;
}

enum class Material
{
    tail,  // a plucked G3, its reverb ringing out when the control moves
    chord, // a held G major chord
};

std::vector<float> material (Material m)
{
    std::vector<float> x (static_cast<size_t> (renderSeconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        double v = 0.0;
        if (m == Material::tail)
        {
            if (t < 0.4)
                for (int h = 1; h <= 8; ++h)
                    v += 0.4 / h * std::sin (2.0 * pi * 196.0 * h * t) * std::exp (-t / 0.08);
        }
        else
        {
            for (double f : { 196.0, 246.94, 293.66 })
                v += 0.1 * std::sin (2.0 * pi * f * t);
        }
        x[i] = static_cast<float> (v);
    }
    return x;
}

// Renders the material in blocks, the slots set at each block's start as a host automates them.
std::vector<float> render (PedalDSP& dsp, const std::vector<float>& in, Slots start, const Move* move, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    dsp.prepare (rate);
    std::vector<float> out (in.size() * 2);
    juce::AudioBuffer<float> block (2, blockSize);
    const auto total = static_cast<int> (in.size());
    for (int at = 0; at < total; at += blockSize)
    {
        const auto n = std::min (blockSize, total - at);
        const auto slots = slotsAt (start, move, at / rate);
        for (int s = 0; s < 7; ++s)
            dsp.setParameter (s, slots[static_cast<size_t> (s)]);
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, in.data() + at, n);
        dsp.process (block);
        for (int i = 0; i < n; ++i)
        {
            out[static_cast<size_t> (at + i) * 2] = block.getSample (0, i);
            out[static_cast<size_t> (at + i) * 2 + 1] = block.getSample (1, i);
        }
    }
    return out;
}

// Fourth-order Butterworth high-pass at 5 kHz of each side: where a click shows and a reverb of
// low notes has little.
std::vector<double> highPassed (const std::vector<float>& interleaved)
{
    std::vector<double> out (interleaved.size());
    for (int side = 0; side < 2; ++side)
    {
        std::vector<double> x;
        for (size_t i = static_cast<size_t> (side); i < interleaved.size(); i += 2)
            x.push_back (interleaved[i]);
        for (double q : { 0.5411961, 1.3065630 })
        {
            const auto w = 2.0 * pi * 5000.0 / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
            const auto a0 = 1.0 + alpha;
            const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : x)
            {
                const auto y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = y;
                v = y;
            }
        }
        for (size_t i = 0; i < x.size(); ++i)
            out[i * 2 + static_cast<size_t> (side)] = x[i];
    }
    return out;
}

// The loudest high-passed sample of either side between two times.
double peakBetween (const std::vector<double>& hp, double fromSeconds, double toSeconds)
{
    double peak = 0.0;
    const auto end = std::min (hp.size() / 2, static_cast<size_t> (toSeconds * rate));
    for (auto i = static_cast<size_t> (fromSeconds * rate); i < end; ++i)
        peak = std::max ({ peak, std::abs (hp[i * 2]), std::abs (hp[i * 2 + 1]) });
    return peak;
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-30));
}

// The worst 2 ms frame from 20 ms after the change on against the median of the 100 ms around
// it: a tick stands out of its neighbourhood, while a steady sound's frames differ by a few
// decibels. Frames quieter than floor are left out: nothing there can be heard.
double worstTickDecibels (const std::vector<double>& hp, double floor)
{
    const auto frame = static_cast<size_t> (0.002 * rate);
    std::vector<double> peaks;
    for (size_t start = 0; start + frame <= hp.size() / 2; start += frame)
    {
        double p = 0.0;
        for (auto i = start; i < start + frame; ++i)
            p = std::max ({ p, std::abs (hp[i * 2]), std::abs (hp[i * 2 + 1]) });
        peaks.push_back (p);
    }
    const auto first = static_cast<size_t> ((changeSeconds + 0.02) / 0.002);
    double worst = -300.0;
    for (auto k = first; k + 25 < peaks.size(); ++k)
    {
        if (peaks[k] < floor)
            continue;
        std::vector<double> around;
        for (auto j = k - 25; j <= k + 25; ++j)
            if (j + 2 < k || j > k + 2)
                around.push_back (peaks[j]);
        std::nth_element (around.begin(), around.begin() + static_cast<long> (around.size() / 2), around.end());
        worst = std::max (worst, decibels (peaks[k] / std::max (around[around.size() / 2], 1e-12)));
    }
    return worst;
}

struct Case
{
    std::string name;
    Slots start;
    Move move;
};

std::vector<Case> cases()
{
    std::vector<Case> list;
    const char* modeNames[] = { "Apple", "Orbital", "Principia" };
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to)
            if (from != to)
            {
                auto start = noon;
                start[5] = static_cast<float> (from);
                list.push_back ({ std::string ("lever ") + modeNames[from] + " to " + modeNames[to], start, { 5, float (from), float (to), 0.0 } });
            }
    const char* knobNames[] = { "mass", "gravity", "orbit", "distance", "mix" };
    for (int knob = 0; knob < 5; ++knob)
        for (int mode = 0; mode < 3; mode += 2)
        {
            auto start = noon;
            start[5] = static_cast<float> (mode);
            list.push_back ({ std::string (knobNames[knob]) + " nudged in " + modeNames[mode], start, { knob, 0.5f, 0.52f, 0.1 } });
            list.push_back ({ std::string (knobNames[knob]) + " swept in " + modeNames[mode], start, { knob, 0.2f, 0.9f, 0.05 } });
        }
    list.push_back ({ "footswitch off", noon, { 6, 1.0f, 0.0f, 0.0 } });
    auto off = noon;
    off[6] = 0.0f;
    list.push_back ({ "footswitch on", off, { 6, 0.0f, 1.0f, 0.0 } });
    return list;
}

struct Figures
{
    double changeDecibels; // the highs around the change over those of the steady renders
    double tickDecibels;   // the worst frame after it over its neighbours
};

// The RMS of both sides over the 100 ms before the change.
double levelBeforeChange (const std::vector<float>& out)
{
    double sum = 0.0;
    const auto from = static_cast<size_t> ((changeSeconds - 0.1) * rate) * 2, to = static_cast<size_t> (changeSeconds * rate) * 2;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (out[i]) * out[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

Figures measure (const std::function<std::unique_ptr<PedalDSP>()>& make, const Case& c, Material m, int blockSize)
{
    const auto in = material (m);
    const auto changedOut = render (*make(), in, c.start, &c.move, blockSize);
    const auto changed = highPassed (changedOut);
    const auto before = highPassed (render (*make(), in, slotsAt (c.start, &c.move, 0.0), nullptr, blockSize));
    const auto after = highPassed (render (*make(), in, slotsAt (c.start, &c.move, renderSeconds), nullptr, blockSize));
    const auto aroundChange = [&] (const std::vector<double>& hp)
    { return peakBetween (hp, changeSeconds - 0.001, changeSeconds + 0.02); };
    const auto inaudible = levelBeforeChange (changedOut) * std::pow (10.0, inaudibleDecibels / 20.0);
    return { decibels (aroundChange (changed) / std::max ({ aroundChange (before), aroundChange (after), inaudible })),
        worstTickDecibels (changed, inaudible) };
}
} // namespace

TEST (ControlChanges, NoClickAtTheChangeAndNoTickAfter)
{
    // Thresholds from measurement: the frames of a steady Principia tail differ by up to 7 dB
    // among themselves, and so do the highs of renders that differ only in when the orbit
    // started; the first design's lever clicked 14 to 39 dB above the steady renders and its
    // Mass ticked 27 to 60 dB above the frames around them.
    const auto engine = []
    { return std::unique_ptr<PedalDSP> (new veltrane::OssickVeltraneDSP()); };
    for (const auto& c : cases())
        for (auto m : { Material::tail, Material::chord })
            for (int blockSize : { 1, 64, 512 })
            {
                const auto f = measure (engine, c, m, blockSize);
                const auto where = c.name + (m == Material::tail ? " in a tail" : " on a chord") + ", blocks of " + std::to_string (blockSize);
                EXPECT_LE (f.changeDecibels, maxChangeDecibels) << where;
                EXPECT_LE (f.tickDecibels, maxTickDecibels) << where;
            }
}

TEST (ControlChanges, TheMeasureHearsTheFirstDesignsClicks)
{
    // The same measure on the engine as first written: the lever's click and Mass's tick.
    const auto firstDesign = []
    { return std::unique_ptr<PedalDSP> (new ReferenceVeltraneDSP (ReferenceVeltraneDSP::asFirstWritten)); };
    const auto all = cases();
    const auto named = [&] (const std::string& name)
    { return *std::find_if (all.begin(), all.end(), [&] (const Case& c)
          { return c.name == name; }); };
    for (const auto& [name, m] : { std::pair{ "lever Apple to Orbital", Material::tail }, std::pair{ "lever Apple to Principia", Material::chord },
             std::pair{ "lever Principia to Apple", Material::chord }, std::pair{ "mass nudged in Apple", Material::chord },
             std::pair{ "mass nudged in Principia", Material::tail } })
    {
        const auto f = measure (firstDesign, named (name), m, 64);
        EXPECT_TRUE (f.changeDecibels > maxChangeDecibels || f.tickDecibels > maxTickDecibels)
            << name << ": change " << f.changeDecibels << " dB, tick " << f.tickDecibels << " dB";
    }
}

TEST (ControlChanges, TheLeverIsHeardAtOnce)
{
    // Within 50 ms of a throw the sound has moved clearly away from the mode it left.
    const auto all = cases();
    for (const auto& c : all)
    {
        if (c.move.slot != veltrane::modeSlot)
            continue;
        for (auto m : { Material::tail, Material::chord })
        {
            const auto in = material (m);
            veltrane::OssickVeltraneDSP a, b;
            const auto changed = render (a, in, c.start, &c.move, 64);
            const auto unchanged = render (b, in, c.start, nullptr, 64);
            double difference = 0.0, level = 0.0;
            for (auto i = static_cast<size_t> ((changeSeconds + 0.04) * rate) * 2; i < static_cast<size_t> ((changeSeconds + 0.05) * rate) * 2; ++i)
            {
                difference += (static_cast<double> (changed[i]) - unchanged[i]) * (static_cast<double> (changed[i]) - unchanged[i]);
                level += static_cast<double> (unchanged[i]) * unchanged[i];
            }
            EXPECT_GT (difference, level * 0.01) << c.name << (m == Material::tail ? " in a tail" : " on a chord");
        }
    }
}

namespace
{
// Renders a steady input with steady slots and returns the output's mean over each second.
std::vector<double> meansPerSecond (PedalDSP& dsp, Slots slots, const std::function<float (long long)>& input, int seconds)
{
    const juce::ScopedNoDenormals noDenormals;
    dsp.prepare (rate);
    for (int s = 0; s < 7; ++s)
        dsp.setParameter (s, slots[static_cast<size_t> (s)]);
    const auto second = static_cast<int> (rate);
    juce::AudioBuffer<float> block (2, 512);
    std::vector<double> means;
    long long t = 0;
    for (int k = 0; k < seconds; ++k)
    {
        double sum = 0.0;
        for (int done = 0; done < second; done += 512)
        {
            const auto n = std::min (512, second - done);
            block.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, input (t + i)), block.setSample (1, i, input (t + i));
            t += n;
            dsp.process (block);
            for (int i = 0; i < n; ++i)
                sum += (static_cast<double> (block.getSample (0, i)) + block.getSample (1, i)) * 0.5;
        }
        means.push_back (sum / second);
    }
    return means;
}
} // namespace

TEST (WetPathDc, AHeldOffsetNeverComesOutLarger)
{
    // A minute of 0.1 DC, all wet, at noon and where the decay is longest; the wet path of the
    // first design raised it to 0.35 (Apple), 1.17 (Orbital) and 2.64 (Principia).
    for (int mode = 0; mode < 3; ++mode)
        for (float knobs : { 0.5f, 1.0f })
        {
            const Slots slots{ knobs, knobs, 0.5f, 0.5f, 1.0f, static_cast<float> (mode), 1.0f };
            veltrane::OssickVeltraneDSP engine;
            const auto means = meansPerSecond (
                engine, slots, [] (long long)
                { return 0.1f; },
                60);
            double largest = 0.0;
            for (size_t k = 1; k < means.size(); ++k)
                largest = std::max (largest, std::abs (means[k]));
            EXPECT_LE (largest, 0.1) << "mode " << mode << ", knobs " << knobs;
            EXPECT_LT (std::abs (means.back()), 0.001) << "mode " << mode << ", knobs " << knobs;
        }
}

TEST (WetPathDc, TheResponseFrom30HzUpIsTheFirstDesigns)
{
    // Sines through the engine against the first design: the same level within 0.1 dB.
    for (int mode = 0; mode < 3; ++mode)
        for (double hz : { 30.0, 45.0, 100.0, 1000.0, 8000.0 })
        {
            const Slots slots{ 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, static_cast<float> (mode), 1.0f };
            auto power = [&] (PedalDSP& dsp)
            {
                const juce::ScopedNoDenormals noDenormals;
                dsp.prepare (rate);
                for (int s = 0; s < 7; ++s)
                    dsp.setParameter (s, slots[static_cast<size_t> (s)]);
                juce::AudioBuffer<float> block (2, 480);
                double sum = 0.0;
                for (int b = 0; b < 400; ++b) // 4 s, the last 2 measured
                {
                    for (int i = 0; i < 480; ++i)
                    {
                        const auto v = static_cast<float> (0.25 * std::sin (2.0 * pi * hz * (b * 480 + i) / rate));
                        block.setSample (0, i, v);
                        block.setSample (1, i, v);
                    }
                    dsp.process (block);
                    if (b >= 200)
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < 480; ++i)
                                sum += static_cast<double> (block.getSample (ch, i)) * block.getSample (ch, i);
                }
                return sum;
            };
            veltrane::OssickVeltraneDSP engine;
            ReferenceVeltraneDSP firstDesign (ReferenceVeltraneDSP::asFirstWritten);
            EXPECT_NEAR (10.0 * std::log10 (power (engine) / power (firstDesign)), 0.0, 0.1) << "mode " << mode << ", " << hz << " Hz";
        }
}

// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"
#include "dsp/LaneFormulas.h"

// The engine's per-sample loops, written once over eight-lane operations. Ops gives them for an
// instruction set: the types F8 (eight floats, also named V for LaneFormulas) and I8 (eight ints)
// and the functions named in the using-declarations below and in LaneFormulas. Each file built for an instruction set
// declares its Ops in an anonymous namespace, so that its instantiation, built with that file's
// flags, stays inside it. The AVX-512 file runs these loops too, and arranges the network, the
// propagation reads, the modulators and the sums over sixteen lanes (two samples a register) with
// the same LaneFormulas: an arithmetic change goes into LaneFormulas, a change of a loop's steps
// into this file and, for those four, the AVX-512 file.

namespace veltrane::simd
{
template <typename Ops>
struct EngineLoops : Ops
{
    using Ops::add;
    using Ops::alternate;
    using Ops::anyTrue;
    using Ops::bitAnd;
    using Ops::broadcast;
    using Ops::lessThan;
    using Ops::load;
    using Ops::loadColumns;
    using Ops::loadInts;
    using Ops::mul;
    using Ops::store;
    using Ops::storeInts;
    using Ops::storeLanes;
    using Ops::sub;
    using Ops::toFloat;
    using Ops::transposeBlocksOfEight;
    using Ops::truncate;
    using Formulas = LaneFormulas<Ops>;
    using typename Ops::F8;
    using typename Ops::I8;

    // Four-point Catmull-Rom interpolation, lane by lane.
    static F8 interpolate (F8 y0, F8 y1, F8 y2, F8 y3, F8 t) noexcept { return Formulas::catmullRom (y0, y1, y2, y3, t); }

    // A read position (in samples, behind the write position) wrapped into a line of the length
    // given: its whole samples into at, its fraction returned.
    static F8 splitReadPosition (F8 pos, F8 length, int (&at)[8]) noexcept
    {
        const auto zero = broadcast (0.0f);
        for (auto wrap = lessThan (pos, zero); anyTrue (wrap); wrap = lessThan (pos, zero))
            pos = add (pos, bitAnd (wrap, length));
        const auto index = truncate (pos);
        storeInts (at, index);
        return sub (pos, toFloat (index));
    }

    // The resonators' state and constants for a run, stepped one sample at a time.
    struct ResonatorSteps
    {
        explicit ResonatorSteps (ResonatorRun& r) noexcept
            : run (r)
            , dt (broadcast (r.timeStepSeconds))
            , stiffness (load (r.stiffness))
            , damping (load (r.damping))
            , weight (load (r.outputWeight))
            , gainLeft (load (r.gainLeft))
            , gainRight (load (r.gainRight))
            , x (load (r.position))
            , v (load (r.velocity))
        {
        }

        // Heavier mass is driven less.
        static float driveOf (float massScale, float mono) noexcept { return (1.0f / massScale) * (mono * resonatorDriveLevel); }

        void step (int i) noexcept { stepDriven (i, driveOf (run.massScale[i], run.mono[i])); }

        void stepDriven (int i, float driveValue) noexcept
        {
            const auto drive = broadcast (driveValue);

            // Semi-implicit Euler: the new velocity moves the position.
            v = add (mul (sub (sub (drive, mul (x, stiffness)), mul (v, damping)), dt), v);
            x = add (mul (v, dt), x);

            const auto weighted = mul (v, weight);
            store (run.weightedLeft + i * 8, mul (weighted, gainLeft));
            store (run.weightedRight + i * 8, mul (weighted, gainRight));
        }

        void finish() noexcept
        {
            store (run.position, x);
            store (run.velocity, v);
        }

        ResonatorRun& run;
        const F8 dt, stiffness, damping, weight, gainLeft, gainRight;
        F8 x, v;
    };

    // The network's state and constants for a run, stepped one sample at a time.
    struct NetworkSteps
    {
        explicit NetworkSteps (NetworkRun& r) noexcept
            : run (r)
            , minDelay (broadcast (minLineDelaySamples))
            , lengthAsFloat (broadcast (static_cast<float> (r.lineLength)))
            , coef (broadcast (r.dampCoef))
            , base (load (r.baseDelaySamples))
            , gain (load (r.feedbackGain))
            , damp (load (r.dampState))
            , sines (r.sines)
            , sinesByLine (r.sinesByLine)
            , sizeScale (r.sizeScale)
            , modDepth (r.modDepthSamples)
            , inLeft (r.inLeft)
            , inRight (r.inRight)
            , damped (r.damped)
            , length (r.lineLength)
            , stride (r.lineStride)
            , w (r.writeIndex)
        {
            // Everything the loop reads, in locals: its stores cannot then make the compiler fetch them again.
            for (int j = 0; j < 8; ++j)
                lines[j] = r.lines[j];
        }

        void step (int i) noexcept
        {
            // Read each line behind the shared write position, before the lines are written.
            const auto delay = Formulas::lineDelay (load (sines + i * 8), broadcast (modDepth[i]), base, broadcast (sizeScale[i]), minDelay);
            alignas (32) int at[8];
            const auto t = splitReadPosition (sub (broadcast (static_cast<float> (w)), delay), lengthAsFloat, at);
            F8 y0, y1, y2, y3;
            loadColumns (lines, at, y0, y1, y2, y3);

            // Damping: a one-pole lowpass per line.
            damp = Formulas::onePole (interpolate (y0, y1, y2, y3, t), damp, coef);
            store (damped + i * 8, damp);

            // Feedback through the mixer; the left input feeds the even lines, the right the odd.
            write (add (Formulas::mixed (damp, gain), alternate (inLeft[i] * networkInputLevel, inRight[i] * networkInputLevel)));
        }

        // Writes one sample of every line at the write position and moves it on, keeping the mirrored
        // guard samples in step: one before each line, three after.
        void write (F8 next) noexcept
        {
            storeLanes (lines, w, next);
            if (w < 3)
                storeLanes (lines, length + w, next);
            if (w == length - 1)
                storeLanes (lines, -1, next);
            if (++w == length)
                w = 0;
        }

        void finish() noexcept
        {
            store (run.dampState, damp);
            run.writeIndex = w;
        }

        NetworkRun& run;
        const F8 minDelay, lengthAsFloat, coef, base, gain;
        F8 damp;
        float* lines[8];
        const float* const sines;
        const float* const sinesByLine;
        const float* const sizeScale;
        const float* const modDepth;
        const float* const inLeft;
        const float* const inRight;
        float* const damped;
        const int length;
        const int stride;
        int w;
    };

    // Each loop below is the EngineKernels member of its name.
    static void network (NetworkRun& run) noexcept
    {
        NetworkSteps steps (run);
        for (int i = 0; i < run.n; ++i)
            steps.step (i);
        steps.finish();
    }

    // The resonators' steps go in the same loop: their chain of dependent operations is long and
    // the network's work is not, so the processor overlaps the two.
    static void networkWithResonators (NetworkRun& networkRun, ResonatorRun& resonatorRun) noexcept
    {
        NetworkSteps networkSteps (networkRun);
        ResonatorSteps resonatorSteps (resonatorRun);
        for (int i = 0; i < networkRun.n; ++i)
        {
            resonatorSteps.step (i);
            networkSteps.step (i);
        }
        networkSteps.finish();
        resonatorSteps.finish();
    }

    // One sample through one allpass: the Schroeder section of Allpass::processSample.
    static float allpassStep (AllpassRun& stage, float x, float gain) noexcept
    {
        const auto d = stage.buffer[stage.index];
        const auto w = d * gain + x;
        stage.buffer[stage.index] = w;
        if (++stage.index == stage.size)
            stage.index = 0;
        return d - w * gain;
    }

    // The stages in turn, eight samples at a time: the eight go through every stage in registers.
    // Where a stage holds eight samples or more and does not wrap within the eight, its eight reads
    // come before the eight writes that follow them, so the eight go at once; otherwise one by one.
    static void allpassChain (AllpassRun* stages, int count) noexcept
    {
        const auto n = stages[0].n;
        auto* const x = stages[0].x;
        const auto* const gain = stages[0].gain;
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            auto v = load (x + i);
            const auto g = load (gain + i);
            for (int k = 0; k < count; ++k)
            {
                auto& stage = stages[k];
                if (stage.size >= 8 && stage.index + 8 <= stage.size)
                {
                    const auto d = load (stage.buffer + stage.index);
                    const auto w = add (mul (d, g), v);
                    store (stage.buffer + stage.index, w);
                    v = sub (d, mul (w, g));
                    stage.index += 8;
                    if (stage.index == stage.size)
                        stage.index = 0;
                }
                else
                {
                    alignas (32) float lanes[8];
                    store (lanes, v);
                    for (int j = 0; j < 8; ++j)
                        lanes[j] = allpassStep (stage, lanes[j], gain[i + j]);
                    v = load (lanes);
                }
            }
            store (x + i, v);
        }
        for (; i < n; ++i)
        {
            auto y = x[i];
            for (int k = 0; k < count; ++k)
                y = allpassStep (stages[k], y, gain[i]);
            x[i] = y;
        }
    }

    static void propagation (PropagationRun& run) noexcept
    {
        const auto sizeAsFloat = broadcast (static_cast<float> (run.size));
        float* const lefts[8]{ const_cast<float*> (run.left), const_cast<float*> (run.left), const_cast<float*> (run.left), const_cast<float*> (run.left),
            const_cast<float*> (run.left), const_cast<float*> (run.left), const_cast<float*> (run.left), const_cast<float*> (run.left) };
        float* const rights[8]{ const_cast<float*> (run.right), const_cast<float*> (run.right), const_cast<float*> (run.right), const_cast<float*> (run.right),
            const_cast<float*> (run.right), const_cast<float*> (run.right), const_cast<float*> (run.right), const_cast<float*> (run.right) };

        for (int i = 0; i + 8 <= run.n; i += 8)
        {
            alignas (32) int at[8];
            const auto t = splitReadPosition (sub (toFloat (loadInts (run.written + i)), load (run.delaySamples + i)), sizeAsFloat, at);

            // The delay moves slowly, so the eight reads are nearly always one sample apart: then
            // each of the four points is one load of eight.
            auto apart = true;
            for (int k = 1; k < 8; ++k)
                apart = apart && at[k] == at[0] + k;
            if (apart)
            {
                const auto* left = run.left + at[0] - 1;
                const auto* right = run.right + at[0] - 1;
                store (run.outLeft + i, interpolate (load (left), load (left + 1), load (left + 2), load (left + 3), t));
                store (run.outRight + i, interpolate (load (right), load (right + 1), load (right + 2), load (right + 3), t));
                continue;
            }
            F8 y0, y1, y2, y3;
            loadColumns (lefts, at, y0, y1, y2, y3);
            store (run.outLeft + i, interpolate (y0, y1, y2, y3, t));
            loadColumns (rights, at, y0, y1, y2, y3);
            store (run.outRight + i, interpolate (y0, y1, y2, y3, t));
        }
    }

    // The eight modulators' phases over a run as radians: rows of eight, then line-major by whole eights.
    static void modulators (ModulatorRun& run) noexcept
    {
        const auto toRadians = broadcast (run.radiansPerTurn);
        const auto increment = load (run.increment);
        auto phase = load (run.phase);
        for (int i = 0; i < run.n; ++i)
        {
            phase = Formulas::advancePhase (phase, increment);
            store (run.rows + i * 8, mul (phase, toRadians));
        }
        store (run.phase, phase);
        transposeBlocksOfEight (run.rows, run.byLine, run.n - run.n % 8);
    }
};
} // namespace veltrane::simd

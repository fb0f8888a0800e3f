// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/SineKernels.h"

// The engine's per-sample inner loops, built for each instruction set: the baseline (SSE2, which
// every x86-64 processor has, or plain C++ elsewhere), AVX2 and AVX-512, one chosen per engine in
// prepare() where the processor has it. All do the same IEEE operations in the same order per
// lane, so they give the same bits.

namespace veltrane
{
enum class InstructionSet
{
    baseline, // SSE2 on x86-64, four lanes a register; plain C++ elsewhere
    avx2,     // eight lanes
    avx512,   // its foundation, AVX512F: sixteen lanes in the network (two samples of its eight lines), eight elsewhere
};

// A run is what the engine renders at once: up to 32 consecutive samples between control updates
// (OssickVeltraneDSP::renderRun). Each struct below hands one loop its run: buffers, state and n.

// One run of the feedback network's read, damp, mix and write steps.
struct NetworkRun
{
    float* const* lines; // the eight lines, with mirrored guard samples around them
    int lineStride;      // lines[j] is lines[0] + j * lineStride
    int lineLength;
    int writeIndex;         // shared by all lines; advanced by the run
    const float* sines;     // n rows of the eight modulators' sines
    const float* sinesByLine; // the same for the first n - n % 8 samples, by eights: eight rows (one a line) of eight samples
    const float* sizeScale; // n values
    const float* modDepthSamples;
    const float* inLeft;
    const float* inRight;
    const float* baseDelaySamples; // 8, 16-byte aligned
    const float* feedbackGain;     // 8, 16-byte aligned
    float dampCoef;
    float* dampState; // 8, 16-byte aligned; advanced by the run
    float* damped;    // out: n rows of the eight damped line outputs, 16-byte aligned
    int n;
};

// One run of the resonator bank's steps.
struct ResonatorRun
{
    const float* mono;      // n values
    const float* massScale; // n values
    float timeStepSeconds;
    float* position;           // 8, 16-byte aligned; advanced by the run
    float* velocity;           // 8, 16-byte aligned; advanced by the run
    const float* stiffness;    // 8, 16-byte aligned
    const float* damping;      // 8, 16-byte aligned
    const float* outputWeight; // 8 each
    const float* gainLeft;
    const float* gainRight;
    float* weightedLeft; // out: n rows of eight weighted velocities, 16-byte aligned
    float* weightedRight;
    int n;
};

// One allpass of a chain over a run, in place: the Schroeder section of Allpass::processSample.
struct AllpassRun
{
    float* buffer;
    int size;
    int index; // advanced by the run
    float* x;
    const float* gain; // n values
    int n;
};

// Reads of both propagation lines, eight samples at a time: the first n - n % 8 of n.
struct PropagationRun
{
    const float* left; // both lines, with mirrored guard samples around them
    const float* right;
    int size;
    const int* written; // the write position after each sample's own write
    const float* delaySamples;
    float* outLeft;
    float* outRight;
    int n;
};

// The eight modulators' phases over a run, each advanced by its increment and wrapped into
// [0, 1), as radians: by eights, line-major (as NetworkRun::sinesByLine) for the first
// n - n % 8 samples, and rows of eight for at least the rest.
struct ModulatorRun
{
    float* phase; // 8; advanced by the run
    const float* increment;
    float radiansPerTurn;
    float* rows;   // n rows of eight
    float* byLine; // n - n % 8 values
    int n;
};

// One instruction set's build of every inner loop, and the sine the engine takes with it.
struct EngineKernels
{
    InstructionSet set;
    void (*network) (NetworkRun&) noexcept;
    void (*networkWithResonators) (NetworkRun&, ResonatorRun&) noexcept; // both, side by side
    void (*allpassChain) (AllpassRun* stages, int count) noexcept; // stages sharing x, gain and n, in turn
    void (*propagation) (PropagationRun&) noexcept;
    // Each row of eight summed from zero in lane order: with the signs + - + - + - + - to the left
    // and + + - - + + - - to the right, or all added.
    void (*taps) (const float* rows, float* left, float* right, int n) noexcept;
    void (*rowSums) (const float* rows, float* out, int n) noexcept;
    void (*modulators) (ModulatorRun&) noexcept;
    BlockSine sine; // the fastest exact one the instruction set runs; all give the same bits
};

// The kernels of an instruction set the processor runs. The first call for a set checks its sines
// against the library's: call it off the audio thread (prepare does).
EngineKernels engineKernelsFor (InstructionSet set);

// Whether this processor, and the system, run the instruction set.
bool processorRuns (InstructionSet set);

// The widest instruction set this processor runs.
InstructionSet widestInstructionSetHere();
} // namespace veltrane

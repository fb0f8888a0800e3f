// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's arithmetic that runs on single floats and on vectors of every width, written once.
// Ops gives the value type V and its add, sub, mul and broadcast (and, for the network's steps,
// stdMax, hadamardButterflies and wrapBelowOne); every lane gets the same IEEE
// operations in the same order as a single float does. Code built for a wider instruction set
// passes an Ops declared in an anonymous namespace of its file (ScalarLanes takes a tag for that),
// so that its instantiation stays inside the file built with its flags.

#if defined(_MSC_VER)
#define OSSICK_LANE_INLINE __forceinline
#else
#define OSSICK_LANE_INLINE inline __attribute__ ((always_inline))
#endif

namespace veltrane
{
inline constexpr float minLineDelaySamples = 8.0f;
inline constexpr float networkInputLevel = 0.5f;
inline constexpr float inverseSqrtEight = 0.35355338f;
inline constexpr float resonatorDriveLevel = 0.5f;

// Each formula is forced inline, so that it adds nothing to its caller's cost in the compiler's
// inlining decisions.
template <typename Ops>
struct LaneFormulas
{
    using V = typename Ops::V;

    // Four-point Catmull-Rom interpolation in DelayLine::readBehind's order of operations: y1 at
    // t = 0, y2 at t = 1.
    OSSICK_LANE_INLINE static V catmullRom (V y0, V y1, V y2, V y3, V t) noexcept
    {
        const auto half = Ops::broadcast (0.5f);
        const auto c1 = Ops::mul (Ops::sub (y2, y0), half);
        const auto c2 = Ops::sub (Ops::add (Ops::sub (y0, Ops::mul (y1, Ops::broadcast (2.5f))), Ops::add (y2, y2)), Ops::mul (y3, half));
        const auto c3 = Ops::add (Ops::mul (Ops::sub (y1, y2), Ops::broadcast (1.5f)), Ops::mul (Ops::sub (y3, y0), half));
        return Ops::add (Ops::mul (Ops::add (Ops::mul (Ops::add (c2, Ops::mul (c3, t)), t), c1), t), y1);
    }

    // Where a line is read: the modulator's swing plus the room's size, in samples, and never
    // nearer the write position than minDelay (a NaN in the sum comes through, as std::max lets it).
    OSSICK_LANE_INLINE static V lineDelay (V sine, V depth, V base, V sizeScale, V minDelay) noexcept
    {
        return Ops::stdMax (Ops::add (Ops::mul (sine, depth), Ops::mul (base, sizeScale)), minDelay);
    }

    // The damping's one-pole lowpass: the new state.
    OSSICK_LANE_INLINE static V onePole (V in, V state, V coef) noexcept { return Ops::add (Ops::mul (Ops::sub (in, state), coef), state); }

    // The lines' feedback through the orthonormal mixer: gain, the Hadamard butterflies, then the scale.
    OSSICK_LANE_INLINE static V mixed (V damped, V gain) noexcept
    {
        return Ops::mul (Ops::hadamardButterflies (Ops::mul (damped, gain)), Ops::broadcast (inverseSqrtEight));
    }

    // A modulator's phase advanced by its increment and kept below one turn.
    OSSICK_LANE_INLINE static V advancePhase (V phase, V increment) noexcept { return Ops::wrapBelowOne (Ops::add (phase, increment)); }

    // The network's output taps from its eight lines, summed from zero in line order: with the
    // signs + - + - + - + - to the left and + + - - + + - - to the right.
    OSSICK_LANE_INLINE static V leftTap (const V* line) noexcept
    {
        auto sum = Ops::broadcast (0.0f);
        for (int j = 0; j < 8; ++j)
            sum = j % 2 == 0 ? Ops::add (sum, line[j]) : Ops::sub (sum, line[j]);
        return sum;
    }

    OSSICK_LANE_INLINE static V rightTap (const V* line) noexcept
    {
        auto sum = Ops::broadcast (0.0f);
        for (int j = 0; j < 8; ++j)
            sum = j % 4 < 2 ? Ops::add (sum, line[j]) : Ops::sub (sum, line[j]);
        return sum;
    }

    // All eight added, from zero in line order.
    OSSICK_LANE_INLINE static V rowSum (const V* line) noexcept
    {
        auto sum = Ops::broadcast (0.0f);
        for (int j = 0; j < 8; ++j)
            sum = Ops::add (sum, line[j]);
        return sum;
    }
};

// Single floats.
template <typename File>
struct ScalarLanes
{
    using V = float;
    static float add (float a, float b) noexcept { return a + b; }
    static float sub (float a, float b) noexcept { return a - b; }
    static float mul (float a, float b) noexcept { return a * b; }
    static float broadcast (float x) noexcept { return x; }
};
} // namespace veltrane

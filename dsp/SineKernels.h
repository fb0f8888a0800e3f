// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where the engine's sines come from. Every vector kernel returns glibc's sinf and cosf bits, on
// every platform; with glibc that is std::sin and std::cos, and each kernel is used only where it
// has been shown to match them. The library kernel is the platform's own.

namespace veltrane
{
enum class SineKernel
{
    library, // std::sin and std::cos, one value at a time
    sse2,    // four floats at a time
    avx2,    // eight floats at a time, on processors that have AVX2
    avx512,  // eight floats at a time as one register of doubles, on processors that have AVX-512
};

// out[i] = sin (in[i]) or cos (in[i]) for i < n; in and out may be the same array.
struct BlockSine
{
    void (*sine) (const float* in, float* out, int n);
    void (*cosine) (const float* in, float* out, int n);
};

BlockSine blockSineFor (SineKernel kernel) noexcept;

// Whether the kernel can run here and returns glibc's bits (checked once, on first call: not on the audio thread).
bool isExactHere (SineKernel kernel);
} // namespace veltrane

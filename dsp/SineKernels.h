#pragma once

// Where the engine's sines come from. Every kernel returns exactly what std::sin and std::cos
// return; the vector ones are faster, and each is used only where it has been shown to match.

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

// Whether the kernel can run here and returns the maths library's bits (checked once, on first call: not on the audio thread).
bool isExactHere (SineKernel kernel);

// The fastest kernel that is exact here.
SineKernel fastestExactSineKernel();
} // namespace veltrane

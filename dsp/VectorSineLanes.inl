// The eight-float kernels' way back to the maths library, shared by the AVX2 and AVX-512 files.
// Include it inside an anonymous namespace, after <immintrin.h> and <math.h>, so that each file
// keeps its own copy, built for its own instruction set.

// The library's own answer, through a volatile so that no compiler folds it into its own value.
template <bool isCosine>
float fromLibrary (float x) noexcept
{
    volatile float opaque = x;
    return isCosine ? ::cosf (opaque) : ::sinf (opaque);
}

// y with the lanes set in the mask taken from the library instead.
template <bool isCosine>
OSSICK_VECTORSINE_COLD __m256 lanesFromLibrary (__m256 x, __m256 y, int lanes) noexcept
{
    alignas (32) float inLanes[8];
    alignas (32) float outLanes[8];
    _mm256_store_ps (inLanes, x);
    _mm256_store_ps (outLanes, y);
    for (int i = 0; i < 8; ++i)
        if ((lanes >> i) & 1)
            outLanes[i] = fromLibrary<isCosine> (inLanes[i]);
    return _mm256_load_ps (outLanes);
}

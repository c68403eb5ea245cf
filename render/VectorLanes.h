#pragma once

#include <array>
#include <cstring>

// Helpers for kernels written with the compiler's vector extensions. They are always inlined, so
// that a kernel built twice (for every x86-64 processor and with 256-bit vectors) gets each its
// own copy and no vector crosses a call.
#define VELMO_LANE_INLINE __attribute__ ((always_inline)) inline

// A kernel built twice, for every x86-64 processor and for a wider target, the copy picked by the
// loader before the program starts. ThreadSanitizer's runtime is not ready at that moment (the
// picking function is instrumented and crashes), so its builds keep the one plain copy. So do
// clang's (the fuzz targets): clang checks each call's vector arguments against the calling copy's
// target before it inlines, and the helpers below are not built for the wider one.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
    #define VELMO_LANE_CLONES_FOR(target)
#else
    #define VELMO_LANE_CLONES_FOR(target) __attribute__ ((target_clones (target, "default")))
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace VectorLanes
{
    using Quad = float __attribute__ ((vector_size (4 * sizeof (float))));

    template <typename V, typename T>
    VELMO_LANE_INLINE V load (const T* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    template <typename T, typename V>
    VELMO_LANE_INLINE void store (T* p, V v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    /** Four rows of four as four columns. */
    VELMO_LANE_INLINE std::array<Quad, 4> columns (Quad a, Quad b, Quad c, Quad d) noexcept
    {
        const Quad ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const Quad cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        return { __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5), __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7),
                 __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5), __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7) };
    }
}

#pragma GCC diagnostic pop

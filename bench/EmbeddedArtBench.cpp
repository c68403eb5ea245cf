// What the embedded artwork costs at start and on first use: each sprite sheet's decode and
// measure (the sprite cache's first-use path), and the three textures turned into luminance-alpha
// images as the editor does when it opens.

#include "BenchLibraries.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
    // The benchmark's argument is the sprite id. The resource is looked up before the loop, so
    // only decoding, converting and measuring are timed.
    void decodeAndMeasureSheet (benchmark::State& state)
    {
        const auto id = static_cast<SpriteId> (state.range (0));
        int size = 0;
        const auto* data = lookUpResource (spriteResourceName (id), size);
        // Returns before the loop starts, so an id without data is reported as an error and
        // nothing is decoded from a null pointer.
        if (data == nullptr)
        {
            state.SkipWithError ("no such sheet");
            return;
        }
        for (auto _ : state)
        {
            // Decoders may return other pixel formats, such as RGB for an image without alpha;
            // converting gives measureSprite() ARGB every time.
            const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)).convertedToFormat (juce::Image::ARGB);
            benchmark::DoNotOptimize (measureSprite (image, id).bounds);
        }
        // The argument shows only a number, so the label names the sheet in the results.
        state.SetLabel (spriteResourceName (id));
        state.counters["bytes"] = size;
    }

    void loadTexture (benchmark::State& state, const char* data, int size, float gain)
    {
        for (auto _ : state)
        {
            auto image = loadLuminanceAlphaImage (data, size, gain);
            benchmark::DoNotOptimize (image.getWidth());
            // Four bytes per pixel in decimal megabytes: 1000 x 500 pixels give 2.0. The cast
            // comes first so that the product is computed in double.
            state.counters["decodedMB"] = static_cast<double> (image.getWidth()) * image.getHeight() * 4.0 / 1.0e6;
        }
    }
}

BENCHMARK (decodeAndMeasureSheet)
    ->Apply ([] (benchmark::internal::Benchmark* b) {
        // Registers one run per sheet, leaving out noSigil, so each sheet's cost appears
        // separately.
        for (SpriteId id = 0; id < spriteCount; ++id)
            if (id != SpriteIds::noSigil)
                b->Arg (id);
    })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (BenchLibraries::iterations (3));
// The last argument is the gain. These are literals, so they do not follow a change to
// paperTextureGain or dustTextureGain.
BENCHMARK_CAPTURE (loadTexture, paper, BinaryData::papertexture_jpg, BinaryData::papertexture_jpgSize, 3.5f)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2));
BENCHMARK_CAPTURE (loadTexture, dust, BinaryData::dustoverlay_jpg, BinaryData::dustoverlay_jpgSize, 2.0f)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2));
BENCHMARK_CAPTURE (loadTexture, intro, BinaryData::introbackground_jpg, BinaryData::introbackground_jpgSize, 1.0f)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (2));

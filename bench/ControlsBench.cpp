// What the bound controls cost to paint at 1x: a knob idle and pressed (its radial glow), the
// eight knobs of a face with one pressed, a fill slider in the face and the row style, and a
// control's first paint (its sheets decoded) against its repeated paint.
//
// No artwork is embedded yet, so the box and edge sheets are synthetic, of a plausible size,
// handed in through the resource lookup.

#include "ParameterTreeHost.h"
#include "core/ParameterTable.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

struct KnobTestAccess
{
    static HoverAnimator& press (KnobComponent& k) { return k.press; }
};

namespace
{
    // A frame sheet: a white frame `inset` pixels inside a w × h image, `thickness` wide.
    juce::MemoryBlock frameSheet (int w, int h, int inset, int thickness)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.drawRect (inset, inset, w - 2 * inset, h - 2 * inset, thickness);
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    const char* controlArt (const char* name, int& size)
    {
        static const auto box = frameSheet (440, 80, 4, 3);
        static const auto edge = frameSheet (24, 80, 8, 4);
        const juce::String n (name);
        const auto* block = n == "A6box_png" || n == "A6boxoff_png" ? &box : n.startsWith ("A6edge") ? &edge
                                                                                                     : nullptr;
        if (block == nullptr)
            return BinaryData::getNamedResource (name, size);
        size = static_cast<int> (block->getSize());
        return static_cast<const char*> (block->getData());
    }

    struct TreeHost : ParameterTreeHost
    {
        TreeHost() : ParameterTreeHost (ParameterTable::createLayout()) {}
    };

    struct ScopedArt
    {
        ScopedArt() { setResourceLookup (&controlArt); }
        ~ScopedArt() { setResourceLookup (nullptr); }
    };

    void paintInto (juce::Image& image, juce::Component& c)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    juce::Image canvasFor (const juce::Component& c)
    {
        return { juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType() };
    }

    double microseconds (juce::int64 ticks)
    {
        return juce::Time::highResolutionTicksToSeconds (ticks) * 1.0e6;
    }

    // Registered first: the face slider's first paint decodes its sheets.
    void fillSliderFirstPaint (benchmark::State& state)
    {
        ScopedArt art;
        TreeHost host;
        FillSlider slider (host.parameters, "reverbMix", "space", "reverbOn", "filterMode");
        slider.setBounds (0, 0, 432, 72);
        auto image = canvasFor (slider);

        // The framework runs this function several times; only its first run paints first.
        int size = 0;
        controlArt ("A6box_png", size); // the synthetic sheets are made before the timing
        static const auto decodes = getSpriteCacheStats().decodes;
        static const auto first = [&] {
            const auto start = juce::Time::getHighResolutionTicks();
            paintInto (image, slider);
            return microseconds (juce::Time::getHighResolutionTicks() - start);
        }();
        static const auto decoded = getSpriteCacheStats().decodes - decodes;
        state.counters["sheets_decoded"] = decoded;

        for (auto _ : state)
            paintInto (image, slider);
        state.counters["first_us"] = first;
    }
    BENCHMARK (fillSliderFirstPaint)->Unit (benchmark::kMicrosecond);

    void knobPaint (benchmark::State& state)
    {
        TreeHost host;
        KnobComponent knob (host.parameters, "tone", "tone", {}, KnobComponent::noAccent);
        knob.setBounds (0, 0, 100, 136);
        KnobTestAccess::press (knob).snapTo (static_cast<float> (state.range (0)));
        auto image = canvasFor (knob);
        for (auto _ : state)
            paintInto (image, knob);
    }
    BENCHMARK (knobPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

    // The eight knobs of a face, one of them pressed, into one context.
    void faceKnobsPaint (benchmark::State& state)
    {
        TreeHost host;
        juce::Component face;
        face.setBounds (0, 0, 880, 136);
        std::vector<std::unique_ptr<KnobComponent>> knobs;
        for (const auto* id : { "tone", "dynamics", "reverbMix", "detune", "lofiHiss", "tapeNoise", "ambientNoise", "delayMix" })
        {
            knobs.push_back (std::make_unique<KnobComponent> (host.parameters, id, id, juce::String(), KnobComponent::noAccent));
            knobs.back()->setBounds (static_cast<int> (knobs.size() - 1) * 110, 0, 100, 136);
            face.addAndMakeVisible (*knobs.back());
        }
        KnobTestAccess::press (*knobs.front()).snapTo (1.0f);
        auto image = canvasFor (face);
        for (auto _ : state)
            paintInto (image, face);
    }
    BENCHMARK (faceKnobsPaint)->Unit (benchmark::kMicrosecond);

    void fillSliderPaint (benchmark::State& state)
    {
        ScopedArt art;
        TreeHost host;
        const auto row = state.range (0) == 1;
        FillSlider slider (host.parameters, "reverbMix", "space", "reverbOn", row ? "" : "filterMode");
        slider.rowStyle = row;
        slider.setBounds (0, 0, row ? 300 : 432, row ? 26 : 72);
        host.parameters.getParameter ("reverbMix")->setValueNotifyingHost (0.7f);
        auto image = canvasFor (slider);
        paintInto (image, slider);
        for (auto _ : state)
            paintInto (image, slider);
    }
    BENCHMARK (fillSliderPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
}

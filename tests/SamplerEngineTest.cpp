#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "sampler/SamplerEngine.h"

#include <gtest/gtest.h>

TEST (SamplerEngine, StartsEmptyWithAllMicrophones)
{
    SamplerEngine engine;
    EXPECT_EQ (engine.micMask.load(), 7);
    EXPECT_FALSE (engine.loading.load());
    EXPECT_EQ (engine.progress.load(), 0.0f);
    EXPECT_EQ (engine.soundCount.load(), 0);
    EXPECT_FALSE (engine.structuredLibrary.load());
    EXPECT_EQ (engine.sampleRate, 44100.0);
    EXPECT_EQ (engine.velocityCurveHandle[0], -1.0f);
    EXPECT_EQ (engine.stretchAmount, -1.0f);
    EXPECT_TRUE (engine.randomStartOffset);
    EXPECT_EQ (engine.texturePlayer, nullptr);
    EXPECT_EQ (engine.tuning, nullptr);
    EXPECT_NE (engine.formatManager.findFormatForFileExtension ("flac"), nullptr);
    EXPECT_NE (engine.formatManager.findFormatForFileExtension ("WAV"), nullptr);

    for (auto* voice : engine.voices)
        EXPECT_EQ (voice, nullptr);
}

TEST (SamplerEngine, ProcessorTakesTheMicrophonesFromTheSettings)
{
    struct Case { juce::var mode; int mask; };

    for (const auto& c : { Case { 1, 1 }, Case { 2, 5 }, Case { 0, 7 }, Case { 3, 7 }, Case { -1, 7 } })
    {
        ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, c.mode));
        VelmoProcessor processor;
        EXPECT_EQ (processor.sampler.micMask.load(), c.mask) << "micLoadMode " << c.mode.toString();
        EXPECT_EQ (processor.sampler.tuning, &processor.microtuning);
    }
}

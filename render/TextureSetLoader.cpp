#include "render/TextureSetLoader.h"

#include "sampler/LibraryLayout.h"
#include "sampler/SampleFileOpener.h"

#include <cmath>

namespace
{
    constexpr int maxChannels = 8;
    constexpr float silentPeak = 1e-5f;

    /** Reads the first `zone->length` frames of every channel of the zone in chunks of `chunk`
        frames; false when a read fails or the thread was asked to exit (then `interrupted` is set). */
    bool readFrames (juce::AudioFormatReader& reader, TextureZone& zone, int chunk, juce::Thread* thread, bool& interrupted)
    {
        const int channels = zone.audio.getNumChannels();
        const int frames = zone.length;

        for (int position = 0; position < frames; position += chunk)
        {
            if (thread != nullptr && thread->threadShouldExit())
            {
                interrupted = true;
                return false;
            }

            std::array<float*, maxChannels> destinations {};

            for (int c = 0; c < channels; ++c)
                destinations[(size_t) c] = zone.audio.getWritePointer (c, position);

            if (! reader.read (destinations.data(), channels, position, juce::jmin (chunk, frames - position)))
                return false;
        }

        return true;
    }

    /** Zeroes what is not a finite number and takes each channel's mean away. */
    void removeOffset (TextureZone& zone)
    {
        const int length = zone.length;

        for (int c = 0; c < zone.audio.getNumChannels(); ++c)
        {
            auto* data = zone.audio.getWritePointer (c);
            double sum = 0.0;

            for (int i = 0; i < length; ++i)
            {
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;

                sum += data[i];
            }

            juce::FloatVectorOperations::add (data, (float) (-sum / length), length);
        }
    }

    /** Blends the tail into the head with equal power, so that a loop from the crossfade's length
        to the end is seamless; a zone too short for a crossfade is left without a loop. */
    void blendLoop (TextureZone& zone, double rate)
    {
        const int length = zone.length;
        const int x = juce::jmin ((int) (rate * TextureSetLoader::crossfadeSeconds), length / 8);

        if (x < TextureSetLoader::minCrossfade)
            return;

        for (int c = 0; c < zone.audio.getNumChannels(); ++c)
        {
            auto* data = zone.audio.getWritePointer (c);

            for (int i = 0; i < x; ++i)
            {
                const double t = (double) i / x * juce::MathConstants<double>::halfPi;
                auto& tail = data[length - x + i];
                tail = (float) (tail * std::cos (t) + data[i] * std::sin (t));
            }
        }

        zone.loopStart = x;
    }

    /** Reads one recording into a zone; null when it cannot be read, is too short, or the thread
        was asked to exit (then `interrupted` is set). */
    std::unique_ptr<TextureZone> readZone (const juce::File& file, juce::AudioFormatManager& formats,
                                           juce::Thread* thread, bool& interrupted)
    {
        using L = TextureSetLoader;
        const auto reader = SampleFileOpener::createReader (formats, file, SampleFileOpener::stopCheckOf (thread));

        if (reader == nullptr)
            return {};

        // A rate that is not a positive number counts as the fallback rate for every rule of the
        // file, so that the length limits hold and reading advances.
        const double rate = std::isfinite (reader->sampleRate) && reader->sampleRate > 0.0 ? reader->sampleRate
                                                                                           : L::fallbackRate;
        const auto limit = (juce::int64) (L::maxSeconds * juce::jlimit (L::minCountedRate, L::maxCountedRate, rate));
        const auto frames = std::min (reader->lengthInSamples, limit);

        if (frames < (juce::int64) (rate * L::minSeconds))
            return {};

        const int channels = juce::jlimit (1, maxChannels, (int) reader->numChannels);
        auto zone = std::make_unique<TextureZone>();
        zone->audio.setSize (channels, (int) frames);
        zone->sampleRate = rate;
        zone->length = (int32_t) frames;

        if (! readFrames (*reader, *zone, juce::jmax (1, (int) rate), thread, interrupted))
            return {};

        removeOffset (*zone);
        blendLoop (*zone, rate);
        return zone;
    }
}

class TextureSetLoader::Thread : public juce::Thread
{
public:
    Thread (TextureSetLoader& owner, const juce::File& setFolder)
        : juce::Thread ("VelmoTextureSet"), loader (owner), folder (setFolder) {}

    void run() override
    {
        auto set = readSet (folder, loader.formats, this);

        if (! threadShouldExit())
            loader.player.publish (std::move (set));
    }

private:
    TextureSetLoader& loader;
    const juce::File folder;
};

TextureSetLoader::TextureSetLoader (TexturePlayer& texturePlayer) : player (texturePlayer)
{
}

TextureSetLoader::~TextureSetLoader()
{
    stopBeforeDestruction();
}

juce::File TextureSetLoader::setFolder (const juce::File& libraryRoot, const juce::String& setName)
{
    return libraryRoot.getChildFile ("atmos").getChildFile ("textures").getChildFile (setName);
}

void TextureSetLoader::load (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
    {
        stop();
        player.publish (nullptr);
        return;
    }

    startThread (std::make_unique<Thread> (*this, folder));
}

int TextureSetLoader::zoneOfFileName (const juce::String& baseName)
{
    if (! baseName.startsWith ("n"))
        return -1;

    const int note = LibraryLayout::readLeadingInt (baseName.substring (1, 4));
    const int offset = note - TextureSet::firstNote;

    if (offset < 0 || note > TextureSet::noteOfZone (TextureSet::numZones - 1) || offset % TextureSet::zoneSpacing != 0)
        return -1;

    return offset / TextureSet::zoneSpacing;
}

std::unique_ptr<TextureSet> TextureSetLoader::readSet (const juce::File& folder, juce::AudioFormatManager& formatManager,
                                                       juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return {};

    auto set = std::make_unique<TextureSet>();
    float peak = 0.0f;

    for (const auto& file : LibraryLayout::listSampleFiles (folder))
    {
        if (thread != nullptr && thread->threadShouldExit())
            return {};

        const int z = zoneOfFileName (file.getFileNameWithoutExtension());

        if (z < 0 || set->zones[(size_t) z] != nullptr)
            continue; // misnamed, or the zone is taken: the first file wins

        bool interrupted = false;
        auto zone = readZone (file, formatManager, thread, interrupted);

        if (interrupted)
            return {};

        if (zone == nullptr)
            continue;

        zone->note = TextureSet::noteOfZone (z);
        peak = juce::jmax (peak, zone->audio.getMagnitude (0, zone->length));
        set->zones[(size_t) z] = std::move (zone);
    }

    set->buildNearestZoneMap();

    if (! set->loaded)
        return {};

    float gain = peak > silentPeak ? setPeak / peak : 1.0f;

    if (folder.getFileName() == louderSetName)
        gain *= louderSetGain;

    if (gain != 1.0f)
        for (auto& zone : set->zones)
            if (zone != nullptr)
                zone->audio.applyGain (gain);

    return set;
}

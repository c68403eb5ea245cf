#include "PaperTextures.h"

#include "IconsAndGrain.h"
#include "ResourceLookup.h"

namespace
{
    juce::Image decode (const char* name, float gain)
    {
        int size = 0;
        const auto* data = lookUpResource (name, size);
        return loadLuminanceAlphaImage (data, size, gain);
    }
}

const juce::Image& paperTexture()
{
    static const auto image = decode ("papertexture_jpg", paperTextureGain);
    return image;
}

const juce::Image& dustTexture()
{
    static const auto image = decode ("dustoverlay_jpg", dustTextureGain);
    return image;
}

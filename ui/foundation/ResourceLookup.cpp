#include "ResourceLookup.h"

#include <BinaryData.h>

namespace
{
    ResourceLookup& installedLookup()
    {
        static ResourceLookup lookup = &BinaryData::getNamedResource;
        return lookup;
    }
}

const char* lookUpResource (const char* name, int& size)
{
    size = 0;
    const auto* data = installedLookup() (name, size);
    if (data == nullptr)
        size = 0;
    return data;
}

juce::Image loadResourceImage (const char* name)
{
    int size = 0;
    const auto* data = lookUpResource (name, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

void setResourceLookup (ResourceLookup lookup)
{
    installedLookup() = lookup != nullptr ? lookup : &BinaryData::getNamedResource;
}

const char* findEmbeddedResource (const char* name, int& size)
{
    return BinaryData::getNamedResource (name, size);
}

const char* findNoResource (const char*, int& size)
{
    size = 0;
    return nullptr;
}

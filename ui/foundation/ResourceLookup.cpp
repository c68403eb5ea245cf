#include "ResourceLookup.h"

#include <BinaryData.h>

#include <map>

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

    // The embedded resources never change, so each is decoded once per process; bytes from any
    // other lookup (tests install their own) are decoded every time. Message thread only.
    int embeddedSize = 0;
    if (data != findEmbeddedResource (name, embeddedSize) || embeddedSize != size)
        return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));

    static std::map<const char*, juce::Image> decoded;
    auto found = decoded.find (data);
    if (found == decoded.end())
        found = decoded.emplace (data, juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size))).first;
    return found->second;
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

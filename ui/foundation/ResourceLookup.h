#pragma once

#include <juce_graphics/juce_graphics.h>

// Embedded resources looked up by name. The lookup is replaceable so that tests and the gallery can
// hand in their own images, or none at all, and so keep the hand-drawn fallbacks in view.
using ResourceLookup = const char* (*) (const char* name, int& size);

// The bytes of the named resource and their size; null and 0 when there is no such resource.
const char* lookUpResource (const char* name, int& size);

// The named resource decoded as an image; null when there is no such resource or it cannot be decoded.
juce::Image loadResourceImage (const char* name);

// Installs a lookup; null restores the embedded one.
void setResourceLookup (ResourceLookup lookup);

// The embedded resources themselves (the lookup installed at start).
const char* findEmbeddedResource (const char* name, int& size);

// A lookup that finds nothing.
const char* findNoResource (const char* name, int& size);

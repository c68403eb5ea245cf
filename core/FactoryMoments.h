#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The three groups of moments. The values are fixed: the interface shares them. */
enum class MomentTier : int
{
    factoryPiano = 0,   // shown as "piano"
    factoryTexture = 1, // shown as "velmot"
    user = 2            // shown as "omat"
};

/** One row of the compiled factory-moment table. */
struct FactoryMoment
{
    juce::String name;        // also the file name without ".xml"
    juce::String description; // one line for the drawer's card and the face's readout
    int tier = 0;             // MomentTier value, 0 or 1
};

/** The factory moments compiled into the program: the table that tells factory names from user
    names, and the parameter values each factory file is written from. */
namespace FactoryMoments
{
    /** The ten rows, in drawer order. Built once on first use (thread-safe), never changed. */
    const std::vector<FactoryMoment>& table();

    /** The row whose name equals `name` exactly (letter case significant), or nullptr. */
    const FactoryMoment* find (const juce::String& name);

    /** True when `name` is one of the ten factory names, compared code point by code point. */
    bool isFactoryName (const juce::String& name);

    /** The tier of a name: its row's tier, else MomentTier::user. */
    MomentTier tierOf (const juce::String& name);

    /** The group word the interface shows for a tier ("piano", "velmot", "omat"). */
    juce::String groupWord (MomentTier tier);

    /** The "momentTier" attribute value of a factory file of this tier ("piano" or "velmot"). */
    juce::String tierAttribute (int tier);

    /** Values, in each parameter's own units, applied on top of every parameter's default to make
        the factory base. */
    const std::vector<std::pair<const char*, float>>& baseOverrides();

    struct Values
    {
        juce::String name;
        std::vector<std::pair<const char*, float>> values;
    };

    /** The per-moment values set on top of the factory base, in installation order (which differs
        from the table's order). */
    const std::vector<Values>& installValues();

    /** The values of one factory moment, or nullptr for a name that is not a factory name. */
    const Values* valuesOf (const juce::String& name);
}

#include "FuzzTargets.h"

#include "core/PresetManager.h"
#include "core/VelmoProcessor.h"

#include <cmath>

// A moment file in the presets folder: parsed, loaded, and listed with the folder's others. Every
// parameter stays a finite value of its range.
int fuzzMoment (const uint8_t* data, size_t size)
{
    static auto* processor = new VelmoProcessor();

    const auto folder = PresetManager::getPresetsFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile ("fuzzed.xml");
    file.replaceWithData (data, size);
    file.create(); // an empty input is an empty file, not a missing one

    PresetManager::parseXml (file);
    processor->presetManager->loadPreset ("fuzzed");
    FuzzSupport::require (PresetManager::getPresetNames().contains ("fuzzed"), "the moment is listed");

    for (auto* parameter : processor->getParameters())
    {
        const auto value = parameter->getValue();
        FuzzSupport::require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "parameters stay in range");
    }

    return 0;
}

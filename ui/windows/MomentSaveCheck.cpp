#include "ui/windows/MomentSaveCheck.h"

#include "core/PresetManager.h"

void MomentSaveCheck::save (juce::Component::SafePointer<juce::Component>, PresetManager& presets,
                            const juce::String& name, std::function<void (bool saved)> onDone)
{
    const bool saved = presets.saveUserPreset (name);
    if (onDone)
        onDone (saved);
}

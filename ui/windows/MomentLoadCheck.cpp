#include "ui/windows/MomentLoadCheck.h"

#include "core/PresetManager.h"
#include "ui/foundation/HouseDialog.h"

juce::String MomentLoadCheck::unreadableMessage (const juce::String& name)
{
    return "couldn't read " + HouseDialog::quoted (name);
}

bool MomentLoadCheck::load (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets, const juce::String& name)
{
    if (presets.loadPreset (name))
        return true;

    HouseDialog::launch (owner, { "load", unreadableMessage (name), "ok", {}, false, {} }, [] (juce::String) {});
    return false;
}

bool MomentLoadCheck::step (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets, int delta)
{
    const auto target = presets.stepTarget (delta);
    return target.isNotEmpty() && load (owner, presets, target);
}

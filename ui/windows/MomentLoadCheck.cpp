/*
 * Asks the preset manager for a moment, by name or by a step from the current one, and turns a
 * refusal into a dialog and a false result.
 */
#include "ui/windows/MomentLoadCheck.h"

#include "core/PresetManager.h"
#include "ui/foundation/HouseDialog.h"

juce::String MomentLoadCheck::unreadableMessage (const juce::String& name)
{
    return "couldn't read " + HouseDialog::quoted (name);
}

namespace
{
    void tellUnreadable (juce::Component::SafePointer<juce::Component> owner, const juce::String& name)
    {
        HouseDialog::launch (owner, { "load", MomentLoadCheck::unreadableMessage (name), "ok", {}, false, {} }, [] (juce::String) {});
    }
}

bool MomentLoadCheck::load (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets, const juce::String& name)
{
    if (presets.loadPreset (name))
        return true;

    tellUnreadable (owner, name);
    return false;
}

bool MomentLoadCheck::step (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets, int delta)
{
    // The manager steps, so that the next step goes on past a moment it could not read.
    const auto target = presets.stepTarget (delta);

    // An empty target skips the step and gives false without a dialog; a step that worked gives
    // true. The target is read before stepping, so a failure can name it.
    if (target.isEmpty() || presets.stepPreset (delta))
        return target.isNotEmpty();

    tellUnreadable (owner, target);
    return false;
}

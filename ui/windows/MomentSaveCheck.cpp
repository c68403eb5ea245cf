/*
 * Saves the current sound once it is clear whose file the name would write. The name is first
 * turned into its stored form: an empty form ends the save, another moment's file puts a question
 * in between, and otherwise the write follows at once. Both ways to the write end in the same
 * helper, which shows a failure and then calls back.
 */
#include "ui/windows/MomentSaveCheck.h"

#include "core/PresetManager.h"
#include "ui/foundation/HouseDialog.h"

namespace
{
    const juce::String saveTitle { "tallenna" };

    // Writes the moment; a failure is shown over the owner and leaves the current moment as it was.
    void write (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets, const juce::String& name,
                const juce::String& savedName, const std::function<void (bool)>& onDone)
    {
        const bool saved = presets.saveUserPreset (name);
        if (! saved)
            HouseDialog::launch (owner,
                                 { saveTitle, "couldn't save " + HouseDialog::quoted (savedName) + ". the presets folder can't be written.", "ok", {}, false, {} },
                                 [] (juce::String) {});
        if (onDone)
            onDone (saved);
    }
}

bool MomentSaveCheck::wouldReplaceAnother (const PresetManager& presets, const juce::String& name)
{
    const auto savedName = PresetManager::makeUserMomentName (name);
    if (savedName.isEmpty())
        return false;

    const auto target = PresetManager::findMomentFile (savedName);
    if (! target.existsAsFile())
        return false;

    const auto current = PresetManager::findMomentFile (presets.getCurrentName());
    // Files are compared, not names, so a different spelling that leads to the current moment's
    // file does not ask.
    return current != target;
}

void MomentSaveCheck::save (juce::Component::SafePointer<juce::Component> owner, PresetManager& presets,
                            const juce::String& name, std::function<void (bool saved)> onDone)
{
    const auto savedName = PresetManager::makeUserMomentName (name);
    if (savedName.isEmpty())
    {
        if (onDone)
            onDone (false);
        return;
    }

    if (! wouldReplaceAnother (presets, name))
    {
        write (owner, presets, name, savedName, onDone);
        return;
    }

    // The question outlives this call: the answer may come after the owner or the moment changed.
    HouseDialog::launch (owner,
                         { "replace " + HouseDialog::quoted (savedName) + "?", "a moment with this name exists. replace it?", "replace", "cancel", false, {} },
                         [owner, &presets, name, savedName, onDone] (juce::String) {
                             // The name and the callback are copies and the owner pointer turns
                             // null with its component, but the manager is held by reference and
                             // has to outlive the question.
                             write (owner, presets, name, savedName, onDone);
                         });
}

/*
 * Chains the name dialog into the checked save, which reports back through `onDone`.
 */
#include "ui/windows/PresetSaveDialog.h"

#include "core/PresetManager.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/windows/MomentSaveCheck.h"

void PresetSaveDialog::launch (PresetManager& presets, juce::Component::SafePointer<juce::Component> owner, std::function<void()> onDone)
{
    HouseDialog::launch (owner, { "tallenna", "name this moment, then save", "save", "cancel", true, presets.getCurrentName() },
                         [&presets, owner, onDone] (juce::String text) {
                             // The save's flag goes unread: `onDone` runs after a true and a false
                             // alike. `presets` is held by reference and must outlive the dialog.
                             MomentSaveCheck::save (owner, presets, text, [onDone] (bool) {
                                 if (onDone)
                                     onDone();
                             });
                         });
}

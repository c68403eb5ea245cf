// The finish window: its eleven effect rows in four sections, a row expanded with the last row
// squeezed, the taller card with the keyboard hidden where everything fits, and the hand-drawn
// card without the artwork.

#include "WindowScenes.h"

#include "ui/editor/FaceView.h"
#include "ui/windows/FinishWindow.h"

namespace
{
    constexpr int finishDoor = 2;

    // The finish window opened, the keyboard hidden first when asked, and one row's chevron
    // clicked when named.
    WindowScene finish (const char* scene, const char* shows, bool keysHidden, const char* expandedRow, bool noArt = false)
    {
        return { scene, shows, 0, noArt, [keysHidden, expandedRow] (EditorDriver& d) {
                    if (keysHidden)
                        d.click ("keysButton");
                    d.settle();
                    if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
                        face->handleDoorClicked (finishDoor);
                    d.settle();
                    if (expandedRow != nullptr)
                        if (auto* row = dynamic_cast<ModuleRow*> (d.find (expandedRow)))
                            d.clickAt (*row, row->chevronHitArea.getCentre().toFloat());
                } };
    }
}

std::vector<WindowScene> finishScenes()
{
    return {
        finish ("window-finish", "the finish window: polish, time, grit and texture, eleven rows, none expanded", false, nullptr),
        finish ("window-finish-delay-expanded", "the delay row expanded (time, feedback with its dot, sync): \"air\" squeezed to 15 units", false,
                "delayRow"),
        finish ("window-finish-650", "the keyboard hidden, the delay row expanded: the taller card holds every row, \"air\" whole", true, "delayRow"),
        finish ("window-finish-no-art", "the finish window without the artwork: the ink card, the reverb row expanded with its caption", false,
                "reverbRow", true),
    };
}

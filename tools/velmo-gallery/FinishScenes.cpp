// The finish window: its eleven effect rows in four sections, a row expanded with the last row
// squeezed, the taller card with the keyboard hidden where everything fits, and the hand-drawn
// card without the artwork.

#include "WindowScenes.h"

#include "ui/editor/FaceView.h"
#include "ui/windows/FinishWindow.h"

namespace
{
    // The finish window opened, the keyboard hidden first when asked, and the named rows' chevrons
    // clicked in turn.
    WindowScene finish (const char* scene, const char* shows, bool keysHidden, std::vector<const char*> expandedRows, bool noArt = false)
    {
        return { scene, shows, 0, noArt, [keysHidden, expandedRows] (EditorDriver& d) {
                    if (keysHidden)
                        d.click ("keysButton");
                    d.settle();
                    if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
                        face->handleDoorClicked (DoorId::finish);
                    d.settle();
                    for (const auto* name : expandedRows)
                        if (auto* row = dynamic_cast<ModuleRow*> (d.find (name)))
                        {
                            d.clickAt (*row, row->chevronHitArea.getCentre().toFloat());
                            d.settle();
                        }
                } };
    }
}

std::vector<WindowScene> finishScenes()
{
    return {
        finish ("window-finish", "the finish window: polish, time, grit and texture, eleven rows, none expanded", false, {}),
        finish ("window-finish-delay-expanded", "the delay row expanded (time, feedback with its dot, sync): \"air\" squeezed to 15 units", false,
                { "delayRow" }),
        finish ("window-finish-650", "the keyboard hidden, the delay row expanded: the taller card holds every row, \"air\" whole", true, { "delayRow" }),
        finish ("window-finish-no-art", "the finish window without the artwork: the ink card, the reverb row expanded with its caption", false,
                { "reverbRow" }, true),
        finish ("window-finish-filter-after-delay", "the delay row expanded, then the filter row: the delay folded away again", false,
                { "delayRow", "filterRow" }),
    };
}

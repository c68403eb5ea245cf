// The workbench door's window: its rows, the empty bay between the sections and the pianist's
// intensity stepper, expanded and collapsed, with and without the artwork.

#include "WindowScenes.h"

#include "ui/editor/FaceView.h"
#include "ui/foundation/ModuleRow.h"

namespace
{
    void openWorkbench (EditorDriver& d)
    {
        if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
            face->handleDoorClicked (DoorId::workbench);
        d.settle();
    }

    // The pianist's chevron clicked: the row folds its intensity stepper away.
    void collapsePianist (EditorDriver& d)
    {
        if (auto* row = dynamic_cast<ModuleRow*> (d.find ("pianistRow")))
            d.clickAt (*row, row->chevronHitArea.toFloat().getCentre());
    }

    WindowScene workbench (const char* scene, const char* shows, bool noArt, bool collapsed)
    {
        return { scene, shows, 0, noArt, [collapsed] (EditorDriver& d) {
                    openWorkbench (d);
                    if (collapsed)
                        collapsePianist (d);
                } };
    }
}

std::vector<WindowScene> workbenchScenes()
{
    return {
        workbench ("window-workbench", "the workbench: tones, the empty bay, noises with the pianist's intensity stepper unfolded", false, false),
        workbench ("window-workbench-collapsed", "the pianist folded: felt moved up under it", false, true),
        workbench ("window-workbench-collapsed-no-art", "the folded workbench without any artwork: ink card and the bay's dashed box", true,
                   true),
    };
}

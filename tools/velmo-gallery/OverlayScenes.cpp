// The door windows' frame (title, hint, close glyph, card and shadows), a window handing over to
// another, the moment drawer with its cards and sigils, and the dialogs that save, rename and
// delete moments.

#include "WindowScenes.h"

#include "core/PresetManager.h"
#include "ui/editor/FaceView.h"
#include "ui/editor/MomentStrip.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/windows/SigilDrawer.h"

namespace
{
    constexpr juce::uint32 halfFadeInMs = 110;

    // Null when no component called "face" is found or it has another type. Callers then skip
    // their step, so the scene shows the editor without the window it meant to open.
    FaceView* faceOf (EditorDriver& d)
    {
        return dynamic_cast<FaceView*> (d.find ("face"));
    }

    SigilDrawer* drawerOf (EditorDriver& d)
    {
        return dynamic_cast<SigilDrawer*> (d.find ("drawer"));
    }

    PresetManager& presetsOf (EditorDriver& d)
    {
        // Dereferenced without a check: the driver's processor must have its preset manager by the
        // time a scene runs.
        return *d.processor.presetManager;
    }

    const juce::String unwritableName { "lost" };

    // The scenes share one HOME: each starts from the factory moments alone.
    void onlyFactoryMoments (EditorDriver& d)
    {
        // Deletes the file of each user moment on disk, so the scenes have to run with a HOME of
        // their own.
        for (const auto& name : PresetManager::getUserPresetNames())
            PresetManager::findMomentFile (name).deleteFile();
        presetsOf (d).ensureFactoryMoments();
    }

    void load (EditorDriver& d, const juce::String& name)
    {
        // The load goes straight to the manager, past the strip, which is therefore told to
        // refresh.
        presetsOf (d).loadPreset (name);
        if (auto* strip = dynamic_cast<MomentStrip*> (d.find ("momentStrip")))
            strip->refresh();
    }

    void saveMoments (EditorDriver& d, const juce::StringArray& names)
    {
        for (const auto& name : names)
            presetsOf (d).saveUserPreset (name);
    }

    void openDoor (EditorDriver& d, DoorId door)
    {
        if (auto* face = faceOf (d))
            face->handleDoorClicked (door);
    }

    void openDrawer (EditorDriver& d)
    {
        // This toggles, so the drawer has to be closed beforehand; a second call in the same scene
        // would shut it again. saveAs opens the drawer itself, and its callers must not do so
        // first.
        if (auto* face = faceOf (d))
            face->toggleDrawer();
        // A scene that wants the drawer in mid-fade cannot use this helper, because settling
        // carries the fade to its end.
        d.settle();
    }

    // A pointer event on the drawer's card panel at a point of the drawer.
    juce::MouseEvent panelEvent (SigilDrawer& drawer, juce::Point<int> at, juce::ModifierKeys mods)
    {
        // Relies on the card panel being the drawer's first child. The point is passed on
        // unconverted, so it has to be valid in the panel's own coordinates.
        auto& panel = *drawer.getChildComponent (0);
        const auto p = at.toFloat();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false };
    }

    juce::Rectangle<int> cardArea (SigilDrawer& drawer, const juce::String& name)
    {
        for (const auto& area : drawer.hitAreas())
            if (area.name == name)
                return area.bounds;
        // An unknown name gives an empty rectangle, whose centre is (0, 0): a click on a missing
        // card becomes a press in the top left corner, not an error.
        return {};
    }

    void clickCard (EditorDriver& d, const juce::String& name)
    {
        // Calls the panel's press handler directly and sends no release, so it serves for cards
        // that act on the press.
        if (auto* drawer = drawerOf (d))
            drawer->panelMouseDown (panelEvent (*drawer, cardArea (*drawer, name).getCentre(), juce::ModifierKeys::leftButtonModifier));
        // Runs what the click may have left to a timer, so that callers can look for a dialog
        // straight afterwards.
        d.runTimers();
    }

    HouseDialog* openDialog (EditorDriver& d)
    {
        // Searches depth first from the editor and stops at the first dialog still open; a
        // dismissed one that is still in the tree is passed over. It is a std::function because a
        // plain lambda cannot call itself by name.
        std::function<HouseDialog*(juce::Component&)> search = [&] (juce::Component& c) -> HouseDialog* {
            if (auto* dialog = dynamic_cast<HouseDialog*> (&c); dialog != nullptr && ! dialog->dismissed)
                return dialog;
            for (auto* child : c.getChildren())
                if (auto* found = search (*child))
                    return found;
            return nullptr;
        };
        return search (d.editor());
    }

    // The save card clicked and a name typed and confirmed.
    void saveAs (EditorDriver& d, const juce::String& name)
    {
        openDrawer (d);
        clickCard (d, "save");
        // Without a dialog nothing is typed or saved. With one, confirm() may bring up a further
        // question, which then stays open for the picture.
        if (auto* dialog = openDialog (d))
        {
            dialog->textField.setText (name);
            dialog->confirm();
        }
    }

    WindowScene door (const char* scene, const char* shows, DoorId which, bool keysHidden)
    {
        // The lambda runs long after this function has returned, so it captures its arguments by
        // value.
        return { scene, shows, 0, false, [which, keysHidden] (EditorDriver& d) {
                    if (keysHidden)
                        d.click ("keysButton");
                    // The keyboard change is finished before the door opens, so the window's card
                    // is laid out over the face at its new height.
                    d.settle();
                    openDoor (d, which);
                } };
    }

    WindowScene drawerScene (const char* scene, const char* shows, bool noArt, std::function<void (EditorDriver&)> then)
    {
        // Clearing comes before the scene's own steps, so moments saved by an earlier scene cannot
        // appear in this one, whatever the order they run in.
        return { scene, shows, 0, noArt, [then] (EditorDriver& d) {
                    onlyFactoryMoments (d);
                    if (then)
                        then (d);
                } };
    }

    // The rename, refusal, delete and read-failed scenes act on "mine", and two drawer scenes make
    // "ilta" current, so those two names have to stay in the list.
    const juce::StringArray threeMoments { "aamu", "ilta", "mine" };

    void saveNumberedMoments (EditorDriver& d, int count)
    {
        // Counts from 1, so a count of 12 saves "moment 1" to "moment 12".
        for (int i = 1; i <= count; ++i)
            presetsOf (d).saveUserPreset ("moment " + juce::String (i));
    }

    // The picture shows the instant the clock stopped, halfway into the fade-in that `open` starts.
    WindowScene fadingIn (const char* scene, const char* shows, std::function<void (EditorDriver&)> open)
    {
        WindowScene fading { scene, shows, 0, false, [open] (EditorDriver& d) {
                                open (d);
                                // The order matters: `open` starts the fade at the present clock
                                // time, the clock then moves 110 ms on, and the timers redraw the
                                // fade for that time.
                                EditorDriver::advanceClock (halfFadeInMs);
                                d.runTimers();
                            } };
        // With settling left on, the fade would run to its end before the picture is taken.
        fading.settleAfter = false;
        return fading;
    }
}

std::vector<WindowScene> overlayScenes()
{
    auto scenes = std::vector<WindowScene> {
        door ("window-workbench-frame", "the workbench's card over the frosted face: title, hint, close glyph, shadows", DoorId::workbench, false),
        door ("window-response-frame", "the response window's card over the frosted face", DoorId::response, false),
        door ("window-finish-frame", "the finish window's card over the frosted face", DoorId::finish, false),
        door ("window-workbench-frame-keys-hidden", "the workbench's card, taller, with the keyboard hidden", DoorId::workbench, true),
        door ("window-response-frame-keys-hidden", "the response window's card, taller, with the keyboard hidden", DoorId::response, true),
        door ("window-finish-frame-keys-hidden", "the finish window's card, taller, with the keyboard hidden", DoorId::finish, true),
        [] {
            // The picture shows the instant the clock stopped, mid-fade.
            WindowScene scene { "handover-workbench-to-response", "the workbench half faded out with the face kept dimmed; the response window opens once it has gone", 0,
                                false,
                                [] (EditorDriver& d) {
                                    // The workbench is opened and settled first, so that the
                                    // second door starts a fade-out from a fully shown window.
                                    openDoor (d, DoorId::workbench);
                                    d.settle();
                                    openDoor (d, DoorId::response);
                                    // Moves 60 ms into the handover, while the workbench is still
                                    // leaving and before the response window has opened.
                                    EditorDriver::advanceClock (60);
                                    d.runTimers();
                                } };
            // As in fadingIn, settling would finish the handover and show the response window
            // instead.
            scene.settleAfter = false;
            return scene;
        }(),
        drawerScene ("drawer", "the moment drawer: the factory moments and the save card", false, [] (EditorDriver& d) { openDrawer (d); }),
        drawerScene ("drawer-user-moments", "three user moments, \"ilta\" current (amber)", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         // Loaded after the saves and before the drawer opens, so "ilta" is the
                         // current moment whichever one was saved last.
                         load (d, "ilta");
                         openDrawer (d);
                     }),
        drawerScene ("drawer-hover-unohdus", "the pointer resting on the \"unohdus\" card: its glow", false,
                     [] (EditorDriver& d) {
                         // The drawer has to be open and settled before its card areas are asked
                         // for. The move itself carries no button, which makes it a hover.
                         openDrawer (d);
                         if (auto* drawer = drawerOf (d))
                             drawer->getChildComponent (0)->mouseMove (panelEvent (*drawer, cardArea (*drawer, "unohdus").getCentre(), {}));
                     }),
        drawerScene ("drawer-many", "twelve user moments: the third column at its top with its scroll indicator, no hint", false,
                     [] (EditorDriver& d) {
                         saveNumberedMoments (d, 12);
                         openDrawer (d);
                     }),
        drawerScene ("drawer-many-end", "twelve user moments, the third column wheeled to its end: the save card whole", false,
                     [] (EditorDriver& d) {
                         saveNumberedMoments (d, 12);
                         openDrawer (d);
                         if (auto* drawer = drawerOf (d))
                         {
                             // A negative deltaY wheels downwards, and 4 is far more than one
                             // ordinary notch, so a single event is meant to reach the end of the
                             // column. The three flags say not reversed, not smooth and not
                             // inertial.
                             auto wheel = juce::MouseWheelDetails { 0.0f, -4.0f, false, false, false };
                             // The point has to lie over the third column, since that is the one
                             // this scene scrolls.
                             drawer->getChildComponent (0)->mouseWheelMove (panelEvent (*drawer, { 1100, 300 }, {}), wheel);
                         }
                     }),
        drawerScene ("sigils", "the painted and drawn sigils: every factory moment, \"jouset\" and a user moment", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, { "jouset", "mine" });
                         // Makes a moment other than the two just saved the current one, so
                         // neither of them carries the current card's mark.
                         load (d, "velmo");
                         openDrawer (d);
                     }),
        drawerScene ("dialog-save", "the save dialog over the drawer, the current name offered", false,
                     [] (EditorDriver& d) {
                         openDrawer (d);
                         // The dialog is left unconfirmed, so it is still open with its offered
                         // name when the picture is taken.
                         clickCard (d, "save");
                     }),
        drawerScene ("dialog-replace", "saving under another moment's name asks first", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, { "night" });
                         // The current moment must differ from "night": the question shown here is
                         // the one for overwriting some other moment.
                         load (d, "usva");
                         saveAs (d, "night");
                     }),
        drawerScene ("dialog-rename", "the rename dialog for \"mine\"", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         openDrawer (d);
                         // Passes the menu's result directly, without opening the popup: 1 asks
                         // for a rename and, in the delete scene below, 2 for a deletion. Both
                         // numbers have to match the item ids of the card menu.
                         SigilDrawer::handleCardMenuResult (1, drawerOf (d), "mine");
                     }),
        drawerScene ("dialog-refusal", "a rename to an unusable name refused", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         openDrawer (d);
                         // Skips the rename dialog and submits the name at once. Slashes separate
                         // folders in a path, so "///" leaves nothing to name a file with.
                         SigilDrawer::renameUserMoment (drawerOf (d), "mine", "///");
                     }),
        drawerScene ("dialog-delete", "the delete question for \"mine\"", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         openDrawer (d);
                         SigilDrawer::handleCardMenuResult (2, drawerOf (d), "mine");
                     }),
        drawerScene ("dialog-save-failed", "a save into a presets folder that cannot be written", false,
                     [] (EditorDriver& d) {
                         load (d, "usva");
                         openDrawer (d);
                         // The presets folder replaced by a file while the save runs: the write fails.
                         const auto folder = PresetManager::getPresetsFolder();
                         // A sibling keeps the move within the same parent folder: a folder called
                         // "x" waits as "x-aside" until the save has been tried.
                         const auto aside = folder.getSiblingFile (folder.getFileName() + "-aside");
                         if (! folder.moveFileTo (aside) || ! folder.replaceWithText ("not a folder"))
                             return;
                         // The dialog is opened only after the swap, and both it and the confirm
                         // have to run before the folder is put back, or the save would succeed.
                         clickCard (d, "save");
                         if (auto* dialog = openDialog (d))
                         {
                             dialog->textField.setText (unwritableName);
                             dialog->confirm();
                         }
                         // Runs even when no dialog was found, since later scenes need the folder.
                         // The plain file goes first because it occupies the folder's path.
                         folder.deleteFile();
                         aside.moveFileTo (folder);
                         // The drawer may have listed the folder while it was a file, so it reads
                         // the moments again now that they are back.
                         if (auto* drawer = drawerOf (d))
                             drawer->refresh();
                     }),
        drawerScene ("dialog-read-failed", "a click on \"mine\", whose file was cut short: nothing loads, the drawer says so", false,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         // With "velmo" current, a click on "mine" asks for a real change of
                         // moment, and the picture can show that none took place.
                         load (d, "velmo");
                         openDrawer (d);
                         // Cut short while the drawer is open, and whole again once the click is answered.
                         const auto file = PresetManager::findMomentFile ("mine");
                         const auto whole = file.loadFileAsString();
                         // Keeps the first half of the text: 1000 characters become 500, so the
                         // content breaks off partway.
                         file.replaceWithText (whole.substring (0, whole.length() / 2));
                         // The file has to be read within this call, which also runs the timers;
                         // the next line makes it whole again.
                         clickCard (d, "mine");
                         file.replaceWithText (whole);
                     }),
        drawerScene ("drawer-fallbacks", "the drawer without any artwork: ink card frames, painted sigils, the current card filled", true,
                     [] (EditorDriver& d) {
                         saveMoments (d, threeMoments);
                         load (d, "ilta");
                         openDrawer (d);
                     }),
    };
    scenes.push_back (fadingIn ("window-workbench-fading-in", "the workbench halfway into its fade-in: the frosted face and the card both faint",
                                [] (EditorDriver& d) { openDoor (d, DoorId::workbench); }));
    // Built without drawerScene, so it clears the user moments itself, and it toggles the drawer
    // directly because openDrawer would settle the fade away.
    scenes.push_back (fadingIn ("drawer-fading-in", "the moment drawer halfway into its fade-in", [] (EditorDriver& d) {
        onlyFactoryMoments (d);
        if (auto* face = faceOf (d))
            face->toggleDrawer();
    }));
    return scenes;
}

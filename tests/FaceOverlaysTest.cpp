/*
 * Drives the face's three windows and its drawer through table-written click sequences and checks
 * the state after each step. Actions go in through the callbacks and methods the real controls
 * would trigger, while a stepped clock and hand-fired ticks move the fades, so no test waits on
 * real time. A new overlay waits until the showing one has faded out, and the tables pin down what
 * the face says during that wait: the requested door already counts as open while the old window
 * is still on screen. The later tests cover keyboard focus, stopped animations and an absent
 * listener on the same harness.
 */
#include "FaceFixture.h"
#include "OverlayFrameTestAccess.h"

#include "ui/windows/SigilDrawer.h"
#include "ui/windows/V2Window.h"

#include <gtest/gtest.h>

namespace
{
    // What the face was asked to do, one letter or word a step:
    //   "0" "1" "2"  a door button (any other number names no door)         "name"     the moment name
    //   "esc"        the open window's own dismissal (Escape, outside click, close glyph)
    //   "scrim"      the editor's bottom band clicked   "card"  a card loaded in the drawer
    //   "sheet"      the editor's settings sheet opening
    //   "half"       60 ms of the fades             "end"   every fade run to its end
    // and what it then shows: `openDoor`, `pendingDoor`, `drawerPending`, the door buttons' door,
    // and per overlay (workbench, response, finish, drawer) "." hidden, "o" opening or open,
    // "c" closing, upper case with `keepDimmed` set; `onOverlayChanged` so far, "+" true, "-" false.
    struct Step
    {
        const char* action;
        // -1 stands for no door. Both fields carry the new door during a hand-over: clicking 1
        // while window 0 shows gives 1, 1 at once although the screen still reads "C...", and
        // pendingDoor falls back to -1 when window 1 opens.
        int openDoor, pendingDoor; // DoorId values
        // Set while the drawer waits for a window to fade out. The open door is already -1 then,
        // so this flag is what tells a waiting drawer from a plain close.
        bool drawerPending;
        const char* onScreen;
        // Accumulates over the scenario instead of restarting at each step, so a hand-over that
        // wrongly reported a close would show up as an extra "-+". A step that expects the same
        // string as the one before it expects no report.
        const char* reports;
    };

    // The steps build on one another: each row starts from the state the previous row left, so
    // removing or reordering one changes what the later ones must expect.
    struct Scenario
    {
        const char* name;
        std::vector<Step> steps;
    };

    struct OverlayFace
    {
        // Declared ahead of the fixture so that it is constructed before the face and destroyed
        // after it.
        SteppedClock clock;
        FaceFixture f;
        juce::String reports;

        OverlayFace()
        {
            // Small: every opening snapshots and blurs the face behind the overlay.
            f.face.setBounds (0, 0, 240, 160);
            // The lambda holds this object's address, so an OverlayFace has to stay where it was
            // built; the tests keep it as a local.
            f.face.onOverlayChanged = [this] (bool active) { reports << (active ? "+" : "-"); };
        }

        // The order matches the door numbers and fixes the first three columns of onScreen: door 0
        // is the workbench, 1 the response, 2 the finish.
        std::array<V2Window*, 3> windows() { return { &f.face.workbench, &f.face.response, &f.face.finish }; }

        // One tick of every overlay whose fade runs; a fade-out's end may open the next overlay.
        void tickAll()
        {
            // Each frame is checked when its turn comes, not beforehand. If the workbench's
            // fade-out ends here and opens the response, the response is looked at later in the
            // same pass; an overlay earlier in the list has to wait for the next pass.
            for (auto* frame : { &f.face.workbench.overlayFrame, &f.face.response.overlayFrame, &f.face.finish.overlayFrame, &f.face.drawer.overlayFrame })
                if (frame->isVisible() && OverlayFrameTestAccess::ticking (*frame))
                    OverlayFrameTestAccess::tick (*frame);
        }

        void run (const juce::String& action)
        {
            auto& face = f.face;
            // Digits go straight to the click callback without a range check, which lets "7" reach
            // the face as a door that does not exist.
            if (action.containsOnly ("0123456789"))
                face.doorButtons.onDoorClicked (static_cast<DoorId> (action.getIntValue()));
            else if (action == "name")
                face.topStrip.momentStrip.onNameClicked();
            else if (action == "esc")
                face.workbench.onDismiss(); // every window's dismissal closes the open one
            else if (action == "scrim")
            {
                // Both calls are made whatever is open, so the action also works on an idle face
                // and serves as the reset between scenarios.
                face.closeWindow();
                face.dismissDrawer();
            }
            else if (action == "card")
                face.drawer.onMomentChosen();
            else if (action == "sheet")
            {
                // Drops only what is waiting. An overlay already fading out carries on, and a
                // window that is simply open stays open, as the "2", "sheet" scenario expects.
                face.cancelPendingOverlay();
                face.stopFaceAnimations();
            }
            else if (action == "half")
            {
                // Time moves before the tick so that the tick sees it. The 60 ms must stay shorter
                // than a fade-out, because the hand-over rows still expect "C..." after it.
                clock.advance (60);
                tickAll();
            }
            else if (action == "end")
                for (int i = 0; i < 30; ++i)
                {
                    // Time advances in tick-sized steps instead of one jump, so an overlay opened
                    // partway through gets ticks of its own. The 30 rounds must cover a fade-out
                    // and the fade-in that follows it, since a single "end" takes "C..." to
                    // ".O..".
                    clock.advance (OverlayFrame::tickMs);
                    tickAll();
                }
            else
                ADD_FAILURE() << "no such action: " << action;
        }

        juce::String onScreen()
        {
            juce::String s;
            const auto mark = [&s] (const auto& overlay) {
                // Visibility is tested first, so a hidden overlay reads "." whatever its closing
                // state or keepDimmed says.
                const auto letter = ! overlay.isVisible() ? "." : overlay.isClosing() ? "c"
                                                                                      : "o";
                s << (overlay.keepDimmed && overlay.isVisible() ? juce::String (letter).toUpperCase() : juce::String (letter));
            };
            for (auto* w : windows())
                mark (*w);
            // Always the fourth character: "...O" is the drawer showing with keepDimmed set.
            mark (f.face.drawer);
            return s;
        }
    };

    // Every situation of the face's overlays and the ways between them.
    const Scenario scenarios[] = {
        { "a door opens its window and a second click closes it; the owner hears at the start of the fade-out",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "0", -1, -1, false, "c...", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "the window's own dismissal closes it",
          { { "2", 2, -1, false, "..o.", "+" }, { "esc", -1, -1, false, "..c.", "+-" }, { "end", -1, -1, false, "....", "+-" } } },
        { "door 1 while window 0 is open: window 0 fades out dimmed, then window 1 opens dimmed, unheard",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "1", 1, 1, false, "C...", "+" },
            { "half", 1, 1, false, "C...", "+" },
            { "end", 1, -1, false, ".O..", "+" } } },
        { "door 1 twice during the hand-over: nothing waits, the face is freed at once, window 0 ends dimmed",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "1", 1, 1, false, "C...", "+" },
            { "1", -1, -1, false, "C...", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "door 2 replaces a pending door 1",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "1", 1, 1, false, "C...", "+" },
            { "half", 1, 1, false, "C...", "+" },
            { "2", 2, 2, false, "C...", "+" },
            { "end", 2, -1, false, "..O.", "+" } } },
        { "a door whose window still fades out after its close opens it again at once",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "0", -1, -1, false, "c...", "+-" },
            { "half", -1, -1, false, "c...", "+-" },
            { "0", 0, -1, false, "o...", "+-+" },
            { "end", 0, -1, false, "o...", "+-+" } } },
        { "the door of a window fading out for a hand-over takes it back at once",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "1", 1, 1, false, "C...", "+" },
            { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" } } },
        { "the name while a window is open: the window fades out dimmed, the drawer opens dimmed; the name again closes it",
          { { "1", 1, -1, false, ".o..", "+" },
            { "end", 1, -1, false, ".o..", "+" },
            { "name", -1, -1, true, ".C..", "+" },
            { "end", -1, -1, false, "...O", "+" },
            { "name", -1, -1, false, "...c", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "the name right after a window was closed waits for its fade-out",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "esc", -1, -1, false, "c...", "+-" },
            { "name", -1, -1, true, "c...", "+-+" },
            { "end", -1, -1, false, "...O", "+-+" } } },
        { "a door while the drawer is open: the drawer fades out dimmed, then the window opens dimmed",
          { { "name", -1, -1, false, "...o", "+" },
            { "end", -1, -1, false, "...o", "+" },
            { "2", 2, 2, false, "...C", "+" },
            { "end", 2, -1, false, "..O.", "+" } } },
        { "a door while the drawer fades out after its close still waits for it",
          { { "name", -1, -1, false, "...o", "+" },
            { "end", -1, -1, false, "...o", "+" },
            { "name", -1, -1, false, "...c", "+-" },
            { "0", 0, 0, false, "...C", "+-+" },
            { "end", 0, -1, false, "O...", "+-+" } } },
        { "the settings sheet during a window hand-over drops the waiting door and clears its button",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "1", 1, 1, false, "C...", "+" },
            { "sheet", -1, -1, false, "C...", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "the settings sheet while a window closes for the drawer: the drawer never opens",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "name", -1, -1, true, "C...", "+" },
            { "sheet", -1, -1, false, "C...", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "the settings sheet while the drawer closes for a door",
          { { "name", -1, -1, false, "...o", "+" },
            { "end", -1, -1, false, "...o", "+" },
            { "1", 1, 1, false, "...C", "+" },
            { "sheet", -1, -1, false, "...C", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "the settings sheet with nothing waiting leaves the open window alone",
          { { "2", 2, -1, false, "..o.", "+" }, { "sheet", 2, -1, false, "..o.", "+" } } },
        { "the scrim closes the window, and the drawer",
          { { "1", 1, -1, false, ".o..", "+" },
            { "scrim", -1, -1, false, ".c..", "+-" },
            { "end", -1, -1, false, "....", "+-" },
            { "name", -1, -1, false, "...o", "+-+" },
            { "scrim", -1, -1, false, "...c", "+-+-" },
            { "end", -1, -1, false, "....", "+-+-" } } },
        { "the scrim during a hand-over frees the face; nothing opens after it",
          { { "0", 0, -1, false, "o...", "+" },
            { "end", 0, -1, false, "o...", "+" },
            { "2", 2, 2, false, "C...", "+" },
            { "scrim", -1, -1, false, "C...", "+-" },
            { "end", -1, -1, false, "....", "+-" } } },
        { "a card loaded closes the drawer",
          { { "name", -1, -1, false, "...o", "+" }, { "card", -1, -1, false, "...c", "+-" }, { "end", -1, -1, false, "....", "+-" } } },
        { "no such door changes nothing",
          { { "7", -1, -1, false, "....", "" }, { "1", 1, -1, false, ".o..", "+" }, { "7", 1, -1, false, ".o..", "+" } } },
    };
}

TEST (FaceOverlays, EverySituationAndHandOverFollowsTheDoorsTheNameAndTheEditor)
{
    // One face for all (making one is slow under the sanitizers), back to idle between scenarios.
    OverlayFace o;
    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // Closes whatever the previous scenario left open, then lets the fade finish. The reports
        // are cleared only afterwards, because this closing can itself add a "-".
        o.run ("scrim");
        o.run ("end");
        o.reports.clear();
        // A face that is not idle would spoil every later scenario, so this stops the test,
        // whereas the step checks below let it run on.
        ASSERT_EQ (o.onScreen(), "....");
        ASSERT_FALSE (o.f.face.isOverlayActive());
        for (const auto& step : scenario.steps)
        {
            SCOPED_TRACE (step.action);
            o.run (step.action);
            EXPECT_EQ (static_cast<int> (o.f.face.getOpenDoor()), step.openDoor);
            EXPECT_EQ (static_cast<int> (FaceViewTestAccess::pendingDoor (o.f.face)), step.pendingDoor);
            EXPECT_EQ (FaceViewTestAccess::drawerPending (o.f.face), step.drawerPending);
            // The lit button follows the open door and does not wait for the window: it changes at
            // the click that starts a hand-over.
            EXPECT_EQ (static_cast<int> (o.f.face.doorButtons.getActiveDoor()), step.openDoor);
            EXPECT_EQ (o.onScreen(), step.onScreen);
            EXPECT_EQ (o.reports, step.reports);
            // Ties the state to the last report: "+-+" means active, and an empty string, as after
            // "7" on an idle face, means inactive.
            EXPECT_EQ (o.f.face.isOverlayActive(), o.reports.endsWith ("+"));
        }
    }
}

// The focus goes to the open door's window once it shows, to the drawer while it is open, and to
// nothing while a hand-over waits or the last overlay fades out.
TEST (FaceOverlays, TheOverlayHoldingTheFocusIsTheOpenOneShowing)
{
    OverlayFace o;
    auto& face = o.f.face;
    // One continuous run on a single face. A window holds the focus from the start of its fade-in,
    // but during a hand-over neither the old overlay nor the new one does until "end" has run.
    const struct
    {
        const char* action;
        juce::Component* holder;
    } steps[] = {
        { "0", &face.workbench },
        { "end", &face.workbench },
        { "1", nullptr },
        { "end", &face.response },
        { "name", nullptr },
        { "end", &face.drawer },
        { "name", nullptr },
        { "end", nullptr },
    };
    EXPECT_EQ (face.overlayHoldingFocus(), nullptr);
    for (const auto& step : steps)
    {
        o.run (step.action);
        EXPECT_EQ (face.overlayHoldingFocus(), step.holder) << step.action;
    }
}

TEST (FaceOverlays, OpeningAnOverlayStopsTheFaceAnimations)
{
    OverlayFace o;
    auto& face = o.f.face;
    o.f.presets.setCurrentPreset ("kirkas");
    face.handleMomentChanged(); // a reveal runs
    // Confirms the reveal is really under way; without it the check for 1.0 below could pass with
    // nothing to stop.
    ASSERT_LT (face.getRevealProgress(), 1.0f);
    o.run ("0");
    // Opening the door neither advances the clock nor ticks a frame, so the jump to 1.0 comes from
    // the opening itself.
    EXPECT_FLOAT_EQ (face.getRevealProgress(), 1.0f);
    EXPECT_FALSE (FaceViewTestAccess::readout (face).isVisible());
}

TEST (FaceOverlays, AnOwnerThatDoesNotListenChangesNothing)
{
    OverlayFace o;
    // Replaces the recording callback, so reports stays empty here and the outcome is read from
    // the face instead.
    o.f.face.onOverlayChanged = nullptr;
    for (const auto* action : { "0", "end", "1", "end" })
        o.run (action);
    EXPECT_EQ (o.onScreen(), ".O..");
    EXPECT_TRUE (o.f.face.isOverlayActive());
    o.run ("esc");
    // No "end" is needed: the face counts as inactive as soon as the closing begins, while the
    // window is still fading.
    EXPECT_FALSE (o.f.face.isOverlayActive());
}

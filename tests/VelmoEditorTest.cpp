/*
 * Drives a VelmoEditor on a VelmoProcessor and checks its layout, scaling, shortcuts, dialogs,
 * overlays, status reading, library requests, MIDI learn hand-out and intro. Most tests share a
 * fixture that owns both objects, and reach the editor's private parts through
 * VelmoEditorTestAccess. Time comes from one stepped clock, so a test moves the clock on and then
 * calls a timer callback itself, or pumps messages where the work is posted. Saving and library
 * tests use real files, and put them into a known state before they act.
 */
#include "ComponentProbes.h"
#include "FakeLibraryActions.h"
#include "ImageProbes.h"
#include "MomentTestSupport.h"
#include "TestSupport.h"
#include "VelmoEditorTestAccess.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    // Shared by the tests in this process and not set back between them, so a test may rely only
    // on how far it moves the clock, not on its absolute value.
    juce::uint32 now = 1000;
    juce::uint32 steppedClock()
    {
        return now;
    }

    // Without the embedded images while it lives: every drawing falls back to its hand-drawn form,
    // and no test pays for decoding the large textures.
    struct NoArt
    {
        NoArt() { setResourceLookup (&findNoResource); }
        // Destroying the object takes the override away again, so it must outlive every drawing
        // that is meant to go without images.
        ~NoArt() { setResourceLookup (nullptr); }
    };

    // An editor on a processor without a library, its clock stepped by hand.
    struct EditorTest : ::testing::Test
    {
        // The members, the editor among them, are built before this body runs. The stepped clock
        // therefore applies only to what is timed after construction.
        EditorTest() { setFoundationClock (&steppedClock); }

        // The editor goes first, while the processor and the stepped clock still exist. The
        // condition never comes true, so the pump runs to its limit and delivers what is still
        // posted before the clock is taken away.
        ~EditorTest() override
        {
            editor.reset();
            TestSupport::pumpMessagesUntil ([] { return false; }, 20); // dialogs delete themselves
            setFoundationClock (nullptr);
        }

        // Runs an animator's timer to its end, a tick at a time.
        static void runToEnd (HoverAnimator& animator)
        {
            // The cap of 100 ticks keeps an animator that never stops from hanging the run; the
            // caller's next expectation fails instead. The clock moves before each callback, so
            // each callback sees one tick of elapsed time.
            for (int i = 0; i < 100 && animator.isTimerRunning(); ++i)
            {
                now += HoverAnimator::tickMs;
                animator.timerCallback();
            }
        }

        // A parameter change the undo manager holds as one step.
        void changeTone (float normalised)
        {
            auto* tone = processor.parameters.getParameter ("tone");
            tone->beginChangeGesture();
            tone->setValueNotifyingHost (normalised);
            tone->endChangeGesture();
            processor.parameters.copyState(); // flushes the tree, so that undo sees the change
            // Closes the step. Without it a second change would join the same transaction, and one
            // undo would take back both.
            processor.undoManager.beginNewTransaction();
        }

        // The normalised value between 0 and 1, on the same scale as the argument of changeTone.
        float tone() const { return processor.parameters.getParameter ("tone")->getValue(); }

        // Dismissed dialogs can still be children until they are deleted, so they are passed over.
        // Returns the first open one, or null when none is open.
        HouseDialog* openDialog() const
        {
            for (auto* child : VelmoEditorTestAccess::contentHolder (*editor).getChildren())
                if (auto* dialog = dynamic_cast<HouseDialog*> (child); dialog != nullptr && ! dialog->dismissed)
                    return dialog;
            return nullptr;
        }

        // The order of these members matters: the image lookup is replaced before the editor is
        // built and restored after it is gone, and the processor outlives the editor that refers
        // to it.
        NoArt noArt;
        VelmoProcessor processor;
        std::unique_ptr<VelmoEditor> editor = std::make_unique<VelmoEditor> (processor);
    };

    // Only always-on-top windows (the tooltip window) lie above the grain.
    bool grainOnTop (VelmoEditor& editor)
    {
        const auto& children = VelmoEditorTestAccess::contentHolder (editor).getChildren();
        // If the grain is missing, indexOf gives -1 and the scan starts at 0. The final contains
        // check then makes the result false even when every child is always on top.
        for (auto i = children.indexOf (&VelmoEditorTestAccess::grainOverlay (editor)) + 1; i < children.size(); ++i)
            if (! children[i]->isAlwaysOnTop())
                return false;
        return children.contains (&VelmoEditorTestAccess::grainOverlay (editor));
    }

    // Maps the component's area through every parent and transform up to the editor. It stays in
    // floats until the end, so only the final result is rounded.
    juce::Rectangle<int> inEditor (VelmoEditor& editor, juce::Component& c)
    {
        return editor.getLocalArea (&c, c.getLocalBounds().toFloat()).toNearestInt();
    }
}

TEST_F (EditorTest, TheBandAndItsChildrenFollowTheKeyboard)
{
    // One child with its expected bounds for both keyboard states. The bounds are in the content
    // holder's design space of 1134 by 680, not in window pixels.
    struct Place
    {
        juce::Component& child;
        juce::Rectangle<int> withKeys, withoutKeys;
    };
    auto& e = *editor;
    // The band is a 30 px row plus 65 px of keys, so it starts at 680 - 95 = 585 with the keyboard
    // and at 680 - 30 = 650 without. The face ends where the band starts, and the banner keeps 32
    // px above it: 513 + 40 = 553 and 578 + 40 = 618. A hidden keyboard has empty bounds.
    const Place places[] = {
        { VelmoEditorTestAccess::keysButton (e), { 1056, 585, 46, 30 }, { 1056, 650, 46, 30 } },
        { VelmoEditorTestAccess::settingsButton (e), { 978, 585, 72, 30 }, { 978, 650, 72, 30 } },
        { VelmoEditorTestAccess::statusBar (e), { 0, 585, 978, 30 }, { 0, 650, 978, 30 } },
        { VelmoEditorTestAccess::face (e), { 0, 0, 1134, 585 }, { 0, 0, 1134, 650 } },
        { VelmoEditorTestAccess::bottomScrim (e), { 0, 585, 1134, 95 }, { 0, 650, 1134, 30 } },
        { VelmoEditorTestAccess::libraryBanner (e), { 32, 513, 592, 40 }, { 32, 578, 592, 40 } },
        { VelmoEditorTestAccess::keyboard (e), { 16, 615, 1102, 65 }, {} },
        { VelmoEditorTestAccess::panelBackground (e), { 0, 0, 1134, 680 }, { 0, 0, 1134, 680 } },
        { VelmoEditorTestAccess::grainOverlay (e), { 0, 0, 1134, 680 }, { 0, 0, 1134, 680 } },
    };

    // Stacked in the order they were added, the grain above them and the tooltip window above all.
    juce::Component* stack[] = { &VelmoEditorTestAccess::panelBackground (e), &VelmoEditorTestAccess::statusBar (e), &VelmoEditorTestAccess::face (e), &VelmoEditorTestAccess::libraryBanner (e),
                                 &VelmoEditorTestAccess::settingsSheet (e), &VelmoEditorTestAccess::settingsButton (e), &VelmoEditorTestAccess::keyboard (e), &VelmoEditorTestAccess::keysButton (e),
                                 &VelmoEditorTestAccess::bottomScrim (e), &VelmoEditorTestAccess::grainOverlay (e), &VelmoEditorTestAccess::tooltipWindow (e) };
    const auto& children = VelmoEditorTestAccess::contentHolder (e).getChildren();
    // The count is needed as well: the loop below would not notice an extra child added behind the
    // last one listed. A new child of the content holder has to be entered in this array at its
    // place in the stack.
    EXPECT_EQ (children.size(), static_cast<int> (std::size (stack)));
    for (size_t i = 0; i < std::size (stack); ++i)
        EXPECT_EQ (children.indexOf (stack[i]), static_cast<int> (i)) << stack[i]->getName();

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1134, 680));
    for (const auto& p : places)
        EXPECT_EQ (p.child.getBounds(), p.withKeys) << p.child.getName();
    // The white keys fill the whole row: 1102 px over 52 keys is about 21.19 px each.
    EXPECT_FLOAT_EQ (VelmoEditorTestAccess::keyboard (e).getKeyWidth(), 1102.0f / 52.0f);
    EXPECT_TRUE (VelmoEditorTestAccess::keyboard (e).isVisible());
    EXPECT_TRUE (VelmoEditorTestAccess::keysButton (e).getToggleState());

    VelmoEditorTestAccess::keysButton (e).triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the new layout can
    // be checked.
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    for (const auto& p : places)
        EXPECT_EQ (p.child.getBounds(), p.withoutKeys) << p.child.getName();
    EXPECT_FALSE (VelmoEditorTestAccess::keyboard (e).isVisible());
    EXPECT_FALSE (VelmoEditorTestAccess::keysButton (e).getToggleState());

    // The way back is checked too, key width included, because the keyboard was laid out with
    // empty bounds in between.
    VelmoEditorTestAccess::keysButton (e).triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    for (const auto& p : places)
        EXPECT_EQ (p.child.getBounds(), p.withKeys) << p.child.getName();
    EXPECT_FLOAT_EQ (VelmoEditorTestAccess::keyboard (e).getKeyWidth(), 1102.0f / 52.0f);
}

TEST_F (EditorTest, TheDesignSpaceScalesWithTheWidthWithinTheLimits)
{
    auto& e = *editor;
    // The smallest, the design and the largest size. 907 and 1814 are 0.8 and 1.6 times 1134,
    // rounded, so the scale is taken from the actual width: 907 / 1134 is about 0.7998, and 680
    // times that is 543.9, which rounds to 544.
    for (const auto& [width, height] : { std::pair { 907, 544 }, std::pair { 1134, 680 }, std::pair { 1814, 1088 } })
    {
        e.setSize (width, height);
        const auto scale = static_cast<float> (width) / 1134.0f;
        // The holder's own bounds stay at the design size at every window size; only its transform
        // changes. Children can therefore be laid out in fixed design coordinates.
        EXPECT_EQ (VelmoEditorTestAccess::contentHolder (e).getBounds(), juce::Rectangle<int> (0, 0, 1134, 680)) << width;
        EXPECT_EQ (VelmoEditorTestAccess::contentHolder (e).getTransform(), juce::AffineTransform::scale (scale)) << width;
        EXPECT_EQ (inEditor (e, VelmoEditorTestAccess::contentHolder (e)), juce::Rectangle<int> (0, 0, width, height)) << width;
        // At 1814 wide the scale is about 1.5997, so the button is expected at 1689, 936 with a
        // size of 74 by 48.
        EXPECT_EQ (inEditor (e, VelmoEditorTestAccess::keysButton (e)), juce::Rectangle<float> (1056, 585, 46, 30).transformedBy (juce::AffineTransform::scale (scale)).toNearestInt())
            << width;
    }

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (e.isResizable());
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1134.0 / 680.0);
    for (const auto& [asked, given] : { std::pair { juce::Rectangle<int> (0, 0, 4000, 3000), juce::Rectangle<int> (0, 0, 1814, 1088) },
                                        std::pair { juce::Rectangle<int> (0, 0, 300, 200), juce::Rectangle<int> (0, 0, 907, 544) } })
    {
        // The flags say that the bottom and right edges are being dragged, so the top left corner
        // stays at 0, 0 while the size is limited.
        constrainer->setBoundsForComponent (&e, asked, false, false, true, true);
        EXPECT_EQ (e.getBounds(), given);
    }
}

TEST_F (EditorTest, ShortcutsWithTheCommandKey)
{
    // JUCE's command modifier is the Command key on macOS and Ctrl elsewhere, so the cases hold on
    // each platform.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    // The effect a key should have. The loop recognises it by what changed: the sheet's state, the
    // tone value or the saved file.
    enum Action
    {
        nothing,
        settings,
        undo,
        redo,
        save
    };
    // consumed is the expected result of keyPressed. False lets JUCE offer the key to other
    // handlers, which is why keys without the command modifier must not be swallowed.
    struct Case
    {
        juce::KeyPress key;
        Action action;
        bool consumed;
    };
    // Upper and lower case z mean the same: the shift modifier picks redo, not the letter's case.
    // An added alt changes nothing.
    const Case cases[] = {
        { { ',', ctrl, 0 }, settings, true },
        { { 'z', ctrl, 0 }, undo, true },
        { { 'Z', ctrl, 0 }, undo, true },
        { { 'z', ctrl | shift, 0 }, redo, true },
        { { 'z', ctrl | alt, 0 }, undo, true },
        { { 's', ctrl, 0 }, save, true },
        { { 'z', 0, 0 }, nothing, false },
        { { 'z', shift, 0 }, nothing, false },
        { { 's', 0, 0 }, nothing, false },
        { { ',', 0, 0 }, nothing, false },
        { { 'x', ctrl, 0 }, nothing, false },
    };

    const auto saved = MomentTest::presets().getChildFile ("velmo (oma).xml");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        // An earlier file of this name would make the save ask first, and its presence would no
        // longer show that this key press wrote it.
        saved.deleteFile();
        // Every case starts from the same history. 0.5 is flushed before the history is cleared,
        // so it is a baseline and not a step; then come 0.2 and 0.8, and one undo leaves the value
        // at 0.2 with a step on either side.
        processor.parameters.getParameter ("tone")->setValueNotifyingHost (0.5f);
        processor.parameters.copyState();
        processor.undoManager.clearUndoHistory();
        changeTone (0.2f);
        changeTone (0.8f);
        processor.undoManager.undo(); // one step to redo, one to undo
        ASSERT_FLOAT_EQ (tone(), 0.2f);
        // The sheet stays open after the first case, so the check compares with the state before
        // the key rather than with closed.
        const bool wasOpen = VelmoEditorTestAccess::settingsOpen (*editor);

        EXPECT_EQ (editor->keyPressed (c.key), c.consumed);
        processor.parameters.copyState();

        EXPECT_EQ (VelmoEditorTestAccess::settingsOpen (*editor) != wasOpen, c.action == settings);
        // The three values tell the outcomes apart: undo goes on to 0.5, redo returns to 0.8, and
        // any other key leaves 0.2.
        EXPECT_FLOAT_EQ (tone(), c.action == undo ? 0.5f : c.action == redo ? 0.8f
                                                                            : 0.2f);
        EXPECT_EQ (saved.existsAsFile(), c.action == save);
    }

    // Nothing to undo or redo: still consumed.
    processor.undoManager.clearUndoHistory();
    EXPECT_TRUE (editor->keyPressed ({ 'z', ctrl, 0 }));
    EXPECT_TRUE (editor->keyPressed ({ 'z', ctrl | shift, 0 }));
}

// ctrl+S with a factory moment current saves "<name> (oma)": over an earlier moment of that name
// only when asked, and a save that writes nothing says so.
TEST_F (EditorTest, SavingAskBeforeReplacingAnotherMomentAndSaysWhenItFails)
{
    auto& presets = *processor.presetManager;
    ASSERT_EQ (presets.getCurrentName(), "velmo");
    // The content is not a moment, so finding the same text later proves that nothing was written
    // over it.
    const auto earlier = MomentTest::writeFile ("velmo (oma).xml", "<earlier/>");
    const juce::KeyPress save ('s', juce::ModifierKeys::commandModifier, 0);
    MomentTest::ChangeCounter changes (presets);

    ASSERT_TRUE (editor->keyPressed (save));
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // The quotation marks are UTF-8 bytes, hence fromUTF8. A hex escape takes in every hex digit
    // that follows, so a name starting with a to f or a digit would need the literal split after
    // the escape.
    EXPECT_EQ (dialog->spec.title, juce::String::fromUTF8 ("replace \xe2\x80\x9cvelmo (oma)\xe2\x80\x9d?"));
    EXPECT_EQ (dialog->spec.message, "a moment with this name exists. replace it?");
    EXPECT_EQ (dialog->spec.confirmLabel, "replace");
    EXPECT_EQ (dialog->spec.cancelLabel, "cancel");

    // Declining must leave no trace: the file, the current name and the change count stay as they
    // were.
    dialog->dismiss();
    TestSupport::pumpMessagesUntil ([this] { return openDialog() == nullptr; });
    EXPECT_EQ (earlier.loadFileAsString(), "<earlier/>");
    EXPECT_EQ (presets.getCurrentName(), "velmo");
    EXPECT_EQ (changes.delivered(), 0);

    ASSERT_TRUE (editor->keyPressed (save));
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // Confirming saves before it returns, so the file and the current name are checked without
    // pumping messages first.
    dialog->confirm();
    EXPECT_NE (earlier.loadFileAsString(), "<earlier/>");
    EXPECT_NE (MomentTest::parse ("velmo (oma).xml"), nullptr);
    EXPECT_EQ (presets.getCurrentName(), "velmo (oma)");
    EXPECT_EQ (changes.delivered(), 1);
    TestSupport::pumpMessagesUntil ([this] { return openDialog() == nullptr; });

    // Saving over the current user moment asks nothing.
    ASSERT_TRUE (editor->keyPressed (save));
    EXPECT_EQ (openDialog(), nullptr);
    EXPECT_EQ (changes.delivered(), 2);

    // The presets folder made a file: nothing can be written.
    ASSERT_TRUE (MomentTest::presets().deleteRecursively());
    ASSERT_TRUE (MomentTest::presets().replaceWithText ("not a folder"));
    // Back to the factory moment, so that the save aims at the "(oma)" name again. No file of that
    // name exists now, so no question comes first and the next dialog is the failure notice.
    presets.setCurrentPreset ("velmo");
    // Lets any notice from the switch above arrive first, so that the count taken next moves only
    // if the failed save reports a change.
    changes.delivered();
    const auto before = changes.count;

    ASSERT_TRUE (editor->keyPressed (save));
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->spec.message,
               juce::String::fromUTF8 ("couldn't save \xe2\x80\x9cvelmo (oma)\xe2\x80\x9d. the presets folder can't be written."));
    EXPECT_EQ (dialog->spec.confirmLabel, "ok");
    // An empty cancel label marks a plain notice: there is nothing to choose, only something to
    // acknowledge.
    EXPECT_TRUE (dialog->spec.cancelLabel.isEmpty());
    // A failed save must not switch to the moment it could not write, nor tell listeners of a
    // change.
    EXPECT_EQ (presets.getCurrentName(), "velmo");
    EXPECT_EQ (changes.delivered(), before);
    EXPECT_EQ (MomentTest::presets().loadFileAsString(), "not a folder");
}

TEST_F (EditorTest, TheSettingsSheetCoversTheWindowHoldsTheGrainAndLeavesItOnTop)
{
    auto& e = *editor;
    EXPECT_FALSE (VelmoEditorTestAccess::settingsSheet (e).isVisible());
    EXPECT_FALSE (VelmoEditorTestAccess::grainOverlay (e).paused);
    EXPECT_TRUE (VelmoEditorTestAccess::grainOverlay (e).isTimerRunning());

    VelmoEditorTestAccess::settingsButton (e).triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    EXPECT_TRUE (VelmoEditorTestAccess::settingsOpen (e));
    EXPECT_TRUE (VelmoEditorTestAccess::settingsSheet (e).isVisible());
    EXPECT_EQ (VelmoEditorTestAccess::settingsSheet (e).getBounds(), juce::Rectangle<int> (0, 0, 1134, 680));
    EXPECT_TRUE (VelmoEditorTestAccess::settingsButton (e).getToggleState());
    EXPECT_TRUE (VelmoEditorTestAccess::grainOverlay (e).paused);
    EXPECT_FALSE (VelmoEditorTestAccess::grainOverlay (e).isTimerRunning());
    // Opening the sheet must not lift it above the grain, so the order is checked while it is open
    // and again after it closes.
    EXPECT_TRUE (grainOnTop (e));
    // The sheet covers the bottom band itself, so the scrim is not needed here.
    EXPECT_FALSE (VelmoEditorTestAccess::bottomScrim (e).isVisible());

    // Calls the sheet's callback directly. The editor closes the sheet within the call, so no
    // messages are pumped before the checks.
    VelmoEditorTestAccess::settingsSheet (e).onClose();
    EXPECT_FALSE (VelmoEditorTestAccess::settingsOpen (e));
    EXPECT_FALSE (VelmoEditorTestAccess::settingsSheet (e).isVisible());
    EXPECT_FALSE (VelmoEditorTestAccess::settingsButton (e).getToggleState());
    EXPECT_FALSE (VelmoEditorTestAccess::grainOverlay (e).paused);
    EXPECT_TRUE (VelmoEditorTestAccess::grainOverlay (e).isTimerRunning());
    EXPECT_TRUE (grainOnTop (e));
}

// The scrim fades in over 220 ms to half strength while an overlay covers the face, fades out over
// 120 ms and hides once it is clear; a click on it closes the overlay.
TEST_F (EditorTest, TheScrimFollowsTheFacesOverlay)
{
    auto& scrim = VelmoEditorTestAccess::bottomScrim (*editor);
    EXPECT_FALSE (scrim.isVisible());
    // Half of 255 is 127.5, which rounds to 128; at half the fade it is 63.75, which rounds to 64.
    EXPECT_EQ (VelmoEditor::BottomBandScrim::fillAlpha (1.0f), 128);
    EXPECT_EQ (VelmoEditor::BottomBandScrim::fillAlpha (0.5f), 64);
    EXPECT_EQ (VelmoEditor::BottomBandScrim::fillAlpha (0.0f), 0);

    // Only the callback is called and no overlay is really opened, so this tests how the editor
    // answers the face. The scrim has to be visible at once for its fade to be seen.
    VelmoEditorTestAccess::face (*editor).onOverlayChanged (true);
    EXPECT_TRUE (scrim.shown);
    EXPECT_TRUE (scrim.isVisible());
    EXPECT_EQ (scrim.fade.durationMs, 220);
    EXPECT_FLOAT_EQ (scrim.fade.target, 1.0f);
    runToEnd (scrim.fade);
    EXPECT_FLOAT_EQ (scrim.fade.value, 1.0f);
    const auto shown = TestSupport::paintComponent (scrim);
    EXPECT_EQ (alphaAt (shown, 500, 40), 128);
    const auto dim = shown.getPixelAt (500, 40);
    // Pixels are stored multiplied by their alpha. At 128 one stored step is about two steps of
    // the colour read back, hence the tolerance of 2.
    EXPECT_NEAR (dim.getRed(), 0x14, 2);
    EXPECT_NEAR (dim.getGreen(), 0x10, 2);
    EXPECT_NEAR (dim.getBlue(), 0x0b, 2);

    VelmoEditorTestAccess::face (*editor).onOverlayChanged (false);
    EXPECT_FALSE (scrim.shown);
    EXPECT_EQ (scrim.fade.durationMs, 120);
    // Four ticks must stay below the 120 ms of the fade, otherwise the scrim would already be
    // hidden at the next check.
    now += HoverAnimator::tickMs * 4;
    scrim.fade.timerCallback();
    EXPECT_TRUE (scrim.isVisible()); // still fading
    runToEnd (scrim.fade);
    EXPECT_FALSE (scrim.isVisible());

    // A click while nothing is open is harmless.
    ComponentProbes::click (scrim, 10.0f, 10.0f);
    EXPECT_FALSE (scrim.isVisible());
}

TEST_F (EditorTest, WhileTheGrainIsHeldAnIdleEditorRepaintsNothing)
{
    editor->setVisible (true);
    // Opening the settings pauses the grain, whose own animation would otherwise repaint all the
    // time and hide what this test looks for.
    editor->toggleSettings();
    VelmoEditorTestAccess::settingsSheet (*editor).setVisible (false); // keep the sheet out of the record: it is not the editor's
    ASSERT_TRUE (VelmoEditorTestAccess::grainOverlay (*editor).paused);

    // Each record is held by pointer, so it keeps its address when the vector grows.
    std::vector<std::unique_ptr<ComponentProbes::ScopedRepaintRecord>> records;
    for (auto* c : std::initializer_list<juce::Component*> { &VelmoEditorTestAccess::panelBackground (*editor), &VelmoEditorTestAccess::statusBar (*editor), &VelmoEditorTestAccess::face (*editor),
                                                             &VelmoEditorTestAccess::keyboard (*editor), &VelmoEditorTestAccess::keysButton (*editor), &VelmoEditorTestAccess::settingsButton (*editor),
                                                             &VelmoEditorTestAccess::grainOverlay (*editor), &VelmoEditorTestAccess::contentHolder (*editor) })
        records.push_back (std::make_unique<ComponentProbes::ScopedRepaintRecord> (*c));

    // Nothing in the processor changes during these ticks, so the editor may read its status each
    // time but must not repaint a component for it.
    for (int tick = 0; tick < 100; ++tick)
    {
        now += VelmoEditor::statusIntervalMs;
        editor->timerCallback();
    }
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);

    for (const auto& r : records)
    {
        EXPECT_FALSE (r->recorder->all) << r->component.getName();
        EXPECT_TRUE (r->recorder->areas.empty()) << r->component.getName();
    }
}

TEST_F (EditorTest, TheStatusIsReadOncePerTick)
{
    // These values are exact in binary, so the copies can be compared with EXPECT_EQ rather than
    // with a tolerance.
    processor.outputPeakLeft = 0.5f;
    processor.outputPeakRight = 0.25f;
    processor.cpuLoad = 0.125f;
    // The lowest and the highest channel, to show that held notes are gathered over the channels
    // and not from one alone.
    processor.keyboardState.noteOn (1, 60, 1.0f);
    processor.keyboardState.noteOn (16, 100, 1.0f);
    processor.microtuning.setTemperament (2);
    processor.microtuning.setRootNote (3);
    ASSERT_TRUE (saveLibraryPath (TestSupport::home().getChildFile ("library").getFullPathName()));

    EXPECT_EQ (editor->getStatus().peakLeft, 0.0f); // nothing read before the first tick
    editor->timerCallback();
    const auto& s = editor->getStatus();
    EXPECT_EQ (s.peakLeft, 0.5f);
    EXPECT_EQ (s.peakRight, 0.25f);
    EXPECT_EQ (s.cpuLoad, 0.125f);
    // Held notes are bits in two 64-bit words: note 60 is bit 60 of the first, and note 100 is bit
    // 100 - 64 = 36 of the second.
    EXPECT_EQ (s.heldNotes[0], std::uint64_t { 1 } << 60);
    EXPECT_EQ (s.heldNotes[1], std::uint64_t { 1 } << (100 - 64));
    EXPECT_EQ (s.temperament, 2);
    EXPECT_EQ (s.rootNote, 3);
    EXPECT_FALSE (s.mtsConnected);
    EXPECT_FALSE (s.loading);
    EXPECT_EQ (s.soundCount, 0);
    // The path comes from the saved setting: no library has been handed to the processor here, and
    // the sound count above is still 0.
    EXPECT_EQ (s.libraryPath, TestSupport::home().getChildFile ("library").getFullPathName());
    EXPECT_EQ (s.downloadState, 0);
    EXPECT_EQ (s.downloadPercent, 0);
}

TEST_F (EditorTest, LibraryRequestsReachTheProcessor)
{
    const auto library = TestSupport::sharedLibrary ("mini");
    const auto before = loadLibraryPath();

    // A reload with nothing to find changes nothing.
    VelmoEditorTestAccess::libraryActions (*editor).reloadLibrary();
    EXPECT_TRUE (processor.getLibraryPath().isEmpty());
    EXPECT_EQ (loadLibraryPath(), before);

    VelmoEditorTestAccess::libraryActions (*editor).useLibraryFolder (library, true);
    EXPECT_EQ (loadLibraryPath(), library);
    // The processor knows the path at once, but the sounds load in the background, so the sound
    // count is checked only after the wait.
    EXPECT_EQ (processor.getLibraryPath(), library.getFullPathName());
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler));
    EXPECT_GT (processor.sampler.getSoundCount(), 0);

    // A reload finds the saved folder again and loads it without saving anything new.
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName()));
    VelmoEditorTestAccess::libraryActions (*editor).reloadLibrary();
    // A small library may have finished loading before this line runs, so either state proves that
    // the reload started.
    EXPECT_TRUE (processor.sampler.isLoading() || processor.sampler.getSoundCount() > 0);
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler));

    // A stop request sets the download's exit flag and does not wait.
    VelmoEditorTestAccess::libraryActions (*editor).stopLibraryDownload();
    EXPECT_TRUE (processor.libraryDownloader.threadShouldExit());
}

// With the settings folder made a plain file, a library located in the banner or the settings
// sheet loads for this run, and each says that it will not be remembered.
TEST_F (EditorTest, ALocatedFolderTheSettingsFileRefusesIsSaidToLastUntilQuitting)
{
    const auto library = TestSupport::sharedLibrary ("mini");
    const auto folder = PluginSettings::settingsFile().getParentDirectory();
    // With a plain file where the folder should be, the settings file cannot be created below it,
    // so every attempt to store the path fails.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    // Removes the blocking file even when an ASSERT leaves the test early. Being local to the test
    // body, it does so before the fixture destroys the editor and the processor.
    struct Restore
    {
        juce::File folder;
        ~Restore() { folder.deleteFile(); }
    } restore { folder };

    ScriptedChooser chooser;
    // Both locate buttons below get this answer, so no native file window opens.
    chooser.answerWith (library);
    // The banner appears only once a tick has read the status.
    editor->timerCallback();
    ASSERT_TRUE (VelmoEditorTestAccess::libraryBanner (*editor).isVisible());
    VelmoEditorTestAccess::libraryBanner (*editor).locateButton.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    EXPECT_EQ (processor.getLibraryPath(), library.getFullPathName());
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler));
    editor->timerCallback();
    // The library is loaded by now, yet the banner stays after another tick because it has the
    // note to show.
    EXPECT_TRUE (VelmoEditorTestAccess::libraryBanner (*editor).isVisible());
    EXPECT_EQ (VelmoEditorTestAccess::libraryBanner (*editor).currentLine().text, LibraryBanner::unsavedNote);

    editor->toggleSettings();
    VelmoEditorTestAccess::settingsSheet (*editor).locateButton.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    EXPECT_EQ (VelmoEditorTestAccess::settingsSheet (*editor).getLibraryMessage(), LibraryBanner::unsavedNote);
    EXPECT_EQ (VelmoEditorTestAccess::settingsSheet (*editor).getLibraryPathText(), library.getFullPathName());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    ASSERT_TRUE (TestSupport::waitForLoad (processor.sampler));
}

// The banner hides while the settings sheet, a door window or the drawer covers the face, also
// while one of them still fades out, and comes back once the face is uncovered.
TEST_F (EditorTest, TheBannerHidesWhileAnOverlayCoversTheFace)
{
    auto& banner = VelmoEditorTestAccess::libraryBanner (*editor);
    auto& face = VelmoEditorTestAccess::face (*editor);
    // Moves the clock well past a fade, lets the overlay's own timer notice it and hide the
    // overlay, then gives the editor a tick to bring the banner back.
    const auto settle = [this] (juce::Component& overlay) {
        now += 1000;
        TestSupport::pumpMessagesUntil ([&overlay] { return ! overlay.isVisible(); }, 2000);
        editor->timerCallback();
    };
    editor->timerCallback();
    ASSERT_TRUE (banner.isVisible());

    editor->toggleSettings();
    EXPECT_FALSE (banner.isVisible());
    // A tick updates the banner too and must not bring it back while the sheet is open. Closing
    // the sheet shows the banner at once, without a tick or a fade to wait for.
    editor->timerCallback();
    EXPECT_FALSE (banner.isVisible());
    editor->toggleSettings();
    EXPECT_TRUE (banner.isVisible());

    // Indexed together with DoorButtons::doors, so both must keep the same order.
    V2Window* const windows[] { &face.workbench, &face.response, &face.finish };
    for (size_t door = 0; door < std::size (windows); ++door)
    {
        face.handleDoorClicked (DoorButtons::doors[door]);
        EXPECT_FALSE (banner.isVisible()) << door;
        editor->timerCallback();
        EXPECT_FALSE (banner.isVisible()) << door;
        face.closeWindow();
        editor->timerCallback();
        EXPECT_FALSE (banner.isVisible()) << door; // the window still fades out over it
        settle (*windows[door]);
        EXPECT_TRUE (banner.isVisible()) << door;
    }

    face.toggleDrawer();
    EXPECT_FALSE (banner.isVisible());
    face.dismissDrawer();
    // As with the windows, a tick during the drawer's fade must leave the banner hidden; it
    // returns only after the drawer itself has gone.
    editor->timerCallback();
    EXPECT_FALSE (banner.isVisible());
    settle (face.drawer);
    EXPECT_TRUE (banner.isVisible());
}

TEST (EditorMidiLearn, EveryKnobBelowTheFaceIsHandedTheManager)
{
    TestSupport::ParameterHost host;
    // One knob sits directly on the face and the other three levels down, through row and nested,
    // so a search of the direct children alone would miss it.
    juce::Component face, row, nested;
    KnobComponent direct (host.parameters, "tone", "tone", {}, KnobComponent::noAccent);
    KnobComponent deep (host.parameters, "dynamics", "dynamics", {}, KnobComponent::noAccent);
    face.addAndMakeVisible (direct);
    face.addAndMakeVisible (row);
    row.addAndMakeVisible (nested);
    nested.addAndMakeVisible (deep);

    VelmoEditor::handOutMidiLearn (face, &host.midiLearn);
    EXPECT_EQ (direct.midiLearn, &host.midiLearn);
    EXPECT_EQ (deep.midiLearn, &host.midiLearn);
}

// Does without the fixture, because the fixture builds its editor before a test body runs, while
// here the flag and the clock must be set before the first editor exists.
TEST (EditorIntro, OnlyTheFirstEditorShowsTheIntroAndStoresThatItDid)
{
    NoArt noArt;
    setFoundationClock (&steppedClock);
    VelmoProcessor processor;
    PluginSettings::store (PluginSettings::introShownKey, false);
    {
        VelmoEditor first (processor);
        first.setVisible (true);
        EXPECT_TRUE (first.isShowingIntro());
        ASSERT_NE (VelmoEditorTestAccess::introSplash (first), nullptr);
        auto* splash = VelmoEditorTestAccess::introSplash (first).get();

        // Over the whole window in the editor itself, on top of everything, the framework's corner
        // resizer included; the setting is stored while it shows.
        EXPECT_EQ (splash->getParentComponent(), &first);
        EXPECT_EQ (first.getChildren().getLast(), splash);
        EXPECT_EQ (splash->getBounds(), first.getLocalBounds());
        EXPECT_TRUE (getPluginSettings().getBoolValue (PluginSettings::introShownKey, false));
        // The splash lies outside the scaled content holder, so it has to follow the window's real
        // size rather than the design size.
        first.setSize (1814, 1088);
        EXPECT_EQ (splash->getBounds(), juce::Rectangle<int> (0, 0, 1814, 1088));

        // A click over the moment strip reaches the splash, not the strip, and so does one on the
        // corner resizer's place.
        auto& strip = VelmoEditorTestAccess::face (first).topStrip.momentStrip;
        // The strip lies inside the scaled holder, so its centre is converted through the
        // transform into the editor's coordinates.
        const auto overStrip = first.getLocalPoint (&strip, strip.getLocalBounds().getCentre());
        EXPECT_EQ (first.getComponentAt (overStrip), splash);
        const juce::Point<int> corner { first.getWidth() - 4, first.getHeight() - 4 };
        EXPECT_EQ (first.getComponentAt (corner), splash);

        // Clicked at 500 ms, it finishes 1400 ms later and goes with a later message.
        now += 500;
        splash->mouseDown (TestSupport::mouseEvent (*splash, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
        now += 1400;
        splash->timerCallback();
        // The timer callback must not delete the splash it is running in. The editor still owns it
        // here and drops it only when the posted message arrives.
        EXPECT_EQ (VelmoEditorTestAccess::introSplash (first).get(), splash);
        TestSupport::pumpMessagesUntil ([&first] { return VelmoEditorTestAccess::introSplash (first) == nullptr; });
        EXPECT_EQ (VelmoEditorTestAccess::introSplash (first), nullptr);
        // The same point now finds the resizer, which shows that it was there all along and only
        // covered by the splash.
        EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (first.getComponentAt (corner)), nullptr);
    }
    VelmoEditor second (processor);
    EXPECT_FALSE (second.isShowingIntro());
    EXPECT_EQ (VelmoEditorTestAccess::introSplash (second), nullptr);

    // An editor closed while its splash's end is on its way: the message finds no editor.
    PluginSettings::store (PluginSettings::introShownKey, false);
    {
        VelmoEditor third (processor);
        ASSERT_NE (VelmoEditorTestAccess::introSplash (third), nullptr);
        VelmoEditorTestAccess::introSplash (third)->mouseDown (TestSupport::mouseEvent (*VelmoEditorTestAccess::introSplash (third), {}, juce::ModifierKeys::leftButtonModifier));
        now += 1400;
        // The callback posts the end of the splash, and the closing brace destroys the editor
        // before that message is delivered. The pump below then delivers it, and it must not touch
        // the dead editor.
        VelmoEditorTestAccess::introSplash (third)->timerCallback();
    }
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    setFoundationClock (nullptr);
}

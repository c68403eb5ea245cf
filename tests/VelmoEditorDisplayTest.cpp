#include "DesktopDriver.h"
#include "TestSupport.h"
#include "VelmoEditorTestAccess.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The whole editor on a processor without a library, in a desktop window at its design size.
    struct EditorWindow : ::testing::Test
    {
        void SetUp() override { open (false); }

        // The editor alone on the desktop, or inside a window's content as the standalone holds it:
        // a key that reaches no focused component then goes to the window, not to the editor.
        void open (bool insideAWindow)
        {
            if (! DesktopDriver::haveDisplay())
                GTEST_SKIP() << "needs a display";
            setResourceLookup (&findNoResource);                         // the fallbacks, and no large textures to decode
            PluginSettings::store (PluginSettings::introShownKey, true); // no title card over the window
            editor = std::make_unique<VelmoEditor> (processor);
            if (! insideAWindow)
            {
                driver = std::make_unique<DesktopDriver> (*editor);
                return;
            }
            window.setSize (editor->getWidth(), editor->getHeight());
            window.addAndMakeVisible (*editor);
            driver = std::make_unique<DesktopDriver> (window);
        }

        void TearDown() override
        {
            driver.reset();
            window.removeAllChildren();
            editor.reset();
            setResourceLookup (nullptr);
        }

        // A point of a component, in the editor's (window's) coordinates.
        juce::Point<float> inEditor (juce::Component& c, juce::Point<float> p) const
        {
            return editor->getLocalPoint (&c, p);
        }

        template <typename Type>
        static Type* findNamed (juce::Component& root, const juce::String& name)
        {
            for (auto* child : root.getChildren())
            {
                if (auto* found = dynamic_cast<Type*> (child); found != nullptr && child->getName() == name)
                    return found;
                if (auto* found = findNamed<Type> (*child, name))
                    return found;
            }
            return nullptr;
        }

        VelmoProcessor processor;
        std::unique_ptr<VelmoEditor> editor;
        juce::Component window;
        std::unique_ptr<DesktopDriver> driver;
    };

    struct EditorInAWindow : EditorWindow
    {
        void SetUp() override { open (true); }
    };
}

TEST_F (EditorWindow, AClickOnTheOnScreenKeyboardPlaysTheNoteAndTheKeysButtonHidesIt)
{
    auto& keyboard = VelmoEditorTestAccess::keyboard (*editor);
    constexpr int a4 = 69;
    const auto key = inEditor (keyboard, keyboard.getRectangleForKey (a4).getCentre());

    driver->mouse (key, {});
    driver->mouse (key, left);
    EXPECT_TRUE (processor.keyboardState.isNoteOnForChannels (0xffff, a4));
    EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xffff, a4 + 1));
    driver->mouse (key, {});
    EXPECT_FALSE (processor.keyboardState.isNoteOnForChannels (0xffff, a4));

    driver->pause();
    driver->click (inEditor (VelmoEditorTestAccess::keysButton (*editor), VelmoEditorTestAccess::keysButton (*editor).getLocalBounds().toFloat().getCentre()));
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([this] { return ! VelmoEditorTestAccess::keyboard (*editor).isVisible(); }));
    EXPECT_EQ (VelmoEditorTestAccess::statusBar (*editor).getY(), 650);
}

// A drag on the face's tone knob is one undo step, undone by ctrl+Z from the keyboard.
TEST_F (EditorWindow, AKnobDragIsOneUndoStep)
{
    auto* knob = findNamed<KnobComponent> (*editor, "toneKnob");
    if (knob == nullptr)
        GTEST_SKIP() << "the face has no tone knob yet";

    auto* tone = processor.parameters.getParameter ("tone");
    const auto before = tone->getValue();
    const auto dial = knob->getLocalBounds().withTrimmedBottom (KnobComponent::textRowsHeight).toFloat().getCentre();
    driver->drag (inEditor (*knob, dial), inEditor (*knob, dial - juce::Point<float> (0.0f, 34.0f)), left);
    ASSERT_GT (tone->getValue(), before + 0.1f);
    processor.parameters.copyState();

    EXPECT_TRUE (driver->key ({ 'z', juce::ModifierKeys::commandModifier, 0 }));
    processor.parameters.copyState();
    EXPECT_FLOAT_EQ (tone->getValue(), before);
    EXPECT_FALSE (processor.undoManager.canUndo());

    EXPECT_TRUE (driver->key ({ 'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0 }));
    EXPECT_GT (tone->getValue(), before + 0.1f);
}

// Closing the settings sheet gives the focus to the open door's window, never to one that still
// fades out after its close.
TEST_F (EditorWindow, ClosingTheSheetFocusesOnlyTheOpenDoorsWindow)
{
    auto& face = VelmoEditorTestAccess::face (*editor);
    face.handleDoorClicked (DoorId::workbench);
    face.handleDoorClicked (DoorId::response); // the workbench fades out; the response window waits for it
    ASSERT_TRUE (face.workbench.isVisible());
    editor->toggleSettings(); // drops the waiting window
    editor->toggleSettings();
    ASSERT_TRUE (face.workbench.isVisible());
    EXPECT_FALSE (face.workbench.hasKeyboardFocus (true));

    TestSupport::pumpMessagesUntil ([&face] { return ! face.workbench.isVisible(); }, 2000);
    face.handleDoorClicked (DoorId::response);
    editor->toggleSettings();
    editor->toggleSettings();
    EXPECT_TRUE (face.response.hasKeyboardFocus (true));
}

TEST_F (EditorWindow, TheSettingsShortcutReachesTheEditorWhateverHasTheFocus)
{
    EXPECT_TRUE (driver->key ({ ',', juce::ModifierKeys::commandModifier, 0 }));
    EXPECT_TRUE (VelmoEditorTestAccess::settingsOpen (*editor));
    EXPECT_TRUE (driver->key ({ ',', juce::ModifierKeys::commandModifier, 0 }));
    EXPECT_FALSE (VelmoEditorTestAccess::settingsOpen (*editor));

    // The keyboard takes the focus when clicked; the shortcut still gets through.
    const auto key = inEditor (VelmoEditorTestAccess::keyboard (*editor), VelmoEditorTestAccess::keyboard (*editor).getRectangleForKey (60).getCentre());
    driver->click (key);
    EXPECT_TRUE (driver->key ({ ',', juce::ModifierKeys::commandModifier, 0 }));
    EXPECT_TRUE (VelmoEditorTestAccess::settingsOpen (*editor));
}

// The folder dialog takes the keyboard focus with it. When it closes, chosen or cancelled, the
// focus comes back without a click: to the face after the banner's dialog (the settings shortcut
// works), to the sheet after its own (Escape closes it, the shortcut opens it again).
TEST_F (EditorInAWindow, AfterTheFolderDialogTheKeysWorkWithoutAClick)
{
    auto& banner = VelmoEditorTestAccess::libraryBanner (*editor);
    auto& sheet = VelmoEditorTestAccess::settingsSheet (*editor);
    const auto clickOn = [this] (juce::Component& c) {
        driver->pause();
        driver->click (inEditor (c, c.getLocalBounds().toFloat().getCentre()));
    };
    const auto settingsKey = juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0);
    FrameworkFolderDialog dialog;

    ASSERT_TRUE (banner.locateButton.isShowing());
    clickOn (banner.locateButton);
    ASSERT_TRUE (dialog.press ("Cancel"));
    EXPECT_TRUE (editor->hasKeyboardFocus (true));
    EXPECT_TRUE (driver->key (settingsKey));
    ASSERT_TRUE (VelmoEditorTestAccess::settingsOpen (*editor));

    // The sheet's dialog opens in the saved folder; "Open" takes it.
    const auto library = TestSupport::sharedLibrary();
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName()));
    clickOn (sheet.locateButton);
    ASSERT_TRUE (dialog.press ("Open"));
    EXPECT_EQ (sheet.getLibraryPathText(), library.getFullPathName());
    EXPECT_TRUE (sheet.hasKeyboardFocus (true));
    EXPECT_TRUE (driver->key (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (VelmoEditorTestAccess::settingsOpen (*editor));
    EXPECT_TRUE (driver->key (settingsKey));
    EXPECT_TRUE (VelmoEditorTestAccess::settingsOpen (*editor));

    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this] { return ! processor.sampler.isLoading() && ! processor.areLoopLoadersBusy(); }, 60000));
}

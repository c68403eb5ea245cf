#pragma once

#include "IgnoreX11Errors.h"
#include "TestSupport.h"

#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/windows/LibraryFolderChoice.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Puts a component in a desktop window and drives real mouse and key dispatch through its peer,
// with explicit event times. Needs a display (tests labelled "display" run under xvfb-run).
class DesktopDriver
{
public:
    static bool haveDisplay() { return std::getenv ("DISPLAY") != nullptr; }

    explicit DesktopDriver (juce::Component& c) : content (c)
    {
        ignoreX11Errors();
        content.setVisible (true);
        content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        peer = content.getPeer();
        TestSupport::pumpMessagesUntil ([] { return false; }, 100);
    }

    ~DesktopDriver()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        TestSupport::pumpMessagesUntil ([] { return false; }, 50);
        content.removeFromDesktop();
        juce::ModifierKeys::currentModifiers = {};
    }

    // The keys held come from the framework's current modifiers, the buttons from the event.
    void mouse (juce::Point<float> position, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    // Moves there, presses, drags in steps to `to` and releases, with the given buttons and keys.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys pressed)
    {
        const auto released = pressed.withoutMouseButtons();
        mouse (from, released);
        mouse (from, pressed);
        for (int i = 1; i <= 4; ++i)
            mouse (from + (to - from) * (static_cast<float> (i) / 4.0f), pressed);
        mouse (to, released);
    }

    void click (juce::Point<float> at, juce::ModifierKeys pressed = juce::ModifierKeys::leftButtonModifier)
    {
        drag (at, at, pressed);
    }

    // Two clicks well inside the double-click time.
    void doubleClick (juce::Point<float> at)
    {
        click (at);
        click (at);
        TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    }

    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys keys = {})
    {
        mouse (at, keys);
        time += 20;
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, time, details);
    }

    bool key (const juce::KeyPress& key)
    {
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        return peer->handleKeyPress (key);
    }

    // Lets a new gesture start apart from the last one (beyond the double-click time).
    void pause() { time += 1000; }

    juce::Component& content;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// A test whose component sits in a panel of an editor-like content with the house look, shown in
// a desktop window. Skips without a display.
struct DesktopWindowTest : ::testing::Test
{
    /** Lays out content (width x height), the panel and the child in it, and opens the window. */
    void showInWindow (int width, int height, juce::Rectangle<int> panelBounds, juce::Component& child,
                       juce::Rectangle<int> childBounds)
    {
        if (! DesktopDriver::haveDisplay())
            GTEST_SKIP() << "needs a display";
        content.setLookAndFeel (&look);
        content.setSize (width, height);
        panel.setBounds (panelBounds);
        child.setBounds (childBounds);
        panel.addAndMakeVisible (child);
        content.addAndMakeVisible (panel);
        driver = std::make_unique<DesktopDriver> (content);
    }

    // Waits for a menu opened inside the panel: a visible child of it other than `child`.
    juce::Component* waitForMenu (juce::Component& child)
    {
        juce::Component* menu = nullptr;
        TestSupport::pumpMessagesUntil ([&] {
            for (auto* c : panel.getChildren())
                if (c != &child && c->isVisible())
                    menu = c;
            return menu != nullptr;
        });
        return menu;
    }

    void TearDown() override
    {
        driver.reset();
        content.setLookAndFeel (nullptr);
    }

    TollvaneLookAndFeel look;
    juce::Component content, panel;
    std::unique_ptr<DesktopDriver> driver;
};

// Every folder chooser opened while it lives is the framework's own dialog: a window of its own
// that takes the keyboard focus, as the platform's dialog does, whether or not one is installed.
// The test presses the dialog's buttons.
class FrameworkFolderDialog
{
public:
    FrameworkFolderDialog()
    {
        previous = LibraryFolderChoice::replaceLauncher (
            [] (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title, const juce::File& start,
                std::function<void (const juce::URL&)> onResult) {
                chooser = std::make_unique<juce::FileChooser> (title, start, juce::String(), false);
                chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                      [onResult = std::move (onResult)] (const juce::FileChooser& fc) { onResult (fc.getURLResult()); });
            });
    }

    ~FrameworkFolderDialog() { LibraryFolderChoice::replaceLauncher (std::move (previous)); }

    // Waits for the dialog, presses its button of that text ("Open" takes the folder it shows,
    // "Cancel") and waits until it has closed; false when no such dialog or button showed.
    bool press (const juce::String& buttonText)
    {
        juce::Component* dialog = nullptr;
        TestSupport::pumpMessagesUntil ([&dialog] {
            dialog = juce::Component::getCurrentlyModalComponent();
            return dialog != nullptr;
        });
        auto* button = dialog != nullptr ? findButton (*dialog, buttonText) : nullptr;
        if (button == nullptr || ! button->isEnabled())
            return false;
        button->triggerClick();
        const auto closed = TestSupport::pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        TestSupport::pumpMessagesUntil ([] { return false; }, 50);
        return closed;
    }

private:
    static juce::Button* findButton (juce::Component& root, const juce::String& text)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* found = findButton (*child, text))
                return found;
        }
        return nullptr;
    }

    LibraryFolderChoice::Launcher previous;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The interface's one modal dialog: a dark card with a title, a short message, an optional
// one-line text field and one or two text buttons, over a dimmed backdrop. Not a window: a child
// laid over a host component, deleted once dismissed, answering through one callback.
//
// The host is the child of the top of the owner's look chain (the chain of parents that share the
// owner's look-and-feel) that holds the owner. Callers must pass an owner below that child: an
// owner directly under the top of its chain, or the top itself, gets no dialog.
//
// The field takes any text of up to 40 characters; the callers make names safe (the moment name
// rule does). The callback is called at most once, only on confirm, and only while the owner lives.
class HouseDialog : public juce::Component, private juce::ComponentListener
{
public:
    struct Spec
    {
        juce::String title;
        juce::String message;
        juce::String confirmLabel;
        juce::String cancelLabel; // empty hides the cancel button
        bool hasTextField = false;
        juce::String initialText;
    };

    // Opens the dialog over the owner's host; nothing when the owner is gone or has no host.
    static void launch (juce::Component::SafePointer<juce::Component> owner, Spec spec,
                        std::function<void (juce::String)> onResult);

    // A name as the dialogs quote it: between the typographic quotation marks U+201C and U+201D.
    static juce::String quoted (const juce::String& name);

    // The component a dialog for the owner would cover, or null when it gets none.
    static juce::Component* findHost (juce::Component* owner);

    HouseDialog (juce::Component::SafePointer<juce::Component> owner, Spec spec, std::function<void (juce::String)> onResult,
                 juce::Component* host);
    ~HouseDialog() override;

    void confirm();
    void dismiss();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void parentSizeChanged() override;

    juce::Component::SafePointer<juce::Component> owner;
    Spec spec;
    std::function<void (juce::String)> onResult;
    juce::Component* host = nullptr;
    bool dismissed = false;
    juce::TextEditor textField;
    juce::TextButton confirmButton, cancelButton;
    juce::Rectangle<int> card;

    static constexpr int maxTextLength = 40;

private:
    void componentBeingDeleted (juce::Component&) override;
    void stopListening();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HouseDialog)
};

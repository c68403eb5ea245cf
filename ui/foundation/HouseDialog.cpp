/*
 * Shows a modal card as a child laid over a host component and reports a confirmed answer through
 * a callback. launch picks the host, creates the dialog, sizes it to the host and gives it focus;
 * from then on the dialog manages its own lifetime. Buttons, keys and a click beside the card all
 * end in dismiss, which hides the dialog and posts its deletion, while the death of the host
 * deletes it at once. The dismissed flag keeps these paths from ending it twice. resized computes
 * the card rectangle that paint and mouseDown then read.
 */
#include "HouseDialog.h"

#include "HouseFonts.h"
#include "HousePalette.h"
#include "InkDrawing.h"
#include "TollvaneLookAndFeel.h"

namespace
{
    constexpr int margin = 28;
    // Applied before cardInset is taken off, so the widest card is 500 - 80 = 420.
    constexpr int maxCardWidth = 500;
    constexpr int cardInset = 80;
    constexpr float boxInset = 4.5f;
    constexpr juce::uint32 boxSeedBase = 7511;
    constexpr juce::uint32 boxSeedFactor = 13;
    constexpr float fieldFontHeight = 12.5f;
    constexpr float titleFontHeight = 11.0f;
    constexpr float messageFontHeight = 10.0f;

    bool plainKey (const juce::KeyPress& key, int code)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == code && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
               && ! mods.isCommandDown();
    }
}

// The marks are decoded explicitly because juce::String's plain constructor from a char pointer
// expects ASCII.
juce::String HouseDialog::quoted (const juce::String& name)
{
    return juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d");
}

juce::Component* HouseDialog::findHost (juce::Component* start)
{
    if (start == nullptr)
        return nullptr;
    const auto& look = start->getLookAndFeel();
    juce::Component* top = start;
    juce::Component* childOfTop = nullptr;
    // For a start S inside A inside B inside T, all sharing one look, top ends at T and childOfTop
    // at B, which is returned. With S directly under T, childOfTop is S itself and the result is
    // null.
    while (auto* parent = top->getParentComponent())
    {
        // Looks are compared by address: two objects of the same class still end the chain.
        if (&parent->getLookAndFeel() != &look)
            break;
        childOfTop = top;
        top = parent;
    }
    return childOfTop != nullptr && childOfTop != start ? childOfTop : nullptr;
}

void HouseDialog::launch (juce::Component::SafePointer<juce::Component> owner, Spec spec,
                          std::function<void (juce::String)> onResult)
{
    auto* host = findHost (owner.getComponent());
    if (host == nullptr)
        return;

    auto* dialog = new HouseDialog (owner, std::move (spec), std::move (onResult), host); // deletes itself
    host->addAndMakeVisible (dialog);
    dialog->setBounds (host->getLocalBounds());
    dialog->toFront (false);
    // JUCE gives focus only to a component that is showing. The local spec has been moved from by
    // now, hence the read through dialog->spec.
    if (host->isShowing())
    {
        if (dialog->spec.hasTextField)
            dialog->textField.grabKeyboardFocus();
        else
            dialog->grabKeyboardFocus();
    }
}

HouseDialog::HouseDialog (juce::Component::SafePointer<juce::Component> ownerToAnswer, Spec specToShow,
                          std::function<void (juce::String)> callback, juce::Component* hostToCover)
    : owner (ownerToAnswer), spec (std::move (specToShow)), onResult (std::move (callback)), host (hostToCover)
{
    // A JUCE parent detaches its children without deleting them, so the dialog has to hear of the
    // host's deletion to avoid being left behind.
    if (host != nullptr)
        host->addComponentListener (this);

    if (spec.hasTextField)
    {
        textField.setMultiLine (false, false);
        textField.setFont (houseFont (fieldFontHeight));
        textField.setColour (juce::TextEditor::backgroundColourId, HousePalette::colourOf (HousePalette::Role::transparent));
        textField.setColour (juce::TextEditor::textColourId, HousePalette::colourOf (HousePalette::Role::light));
        textField.setColour (juce::TextEditor::outlineColourId, HousePalette::at (HousePalette::Role::ink, 0x21));
        textField.setColour (juce::TextEditor::focusedOutlineColourId, HousePalette::at (HousePalette::Role::ink, 0x47));
        textField.setColour (juce::CaretComponent::caretColourId, HousePalette::colourOf (HousePalette::Role::amber));
        // The empty character set allows every character, so only the length is limited; true
        // hands the filter to the editor, which deletes it.
        textField.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (maxTextLength, {}), true);
        textField.setText (spec.initialText, false);
        textField.selectAll();
        // A focused text editor takes Return and Escape for itself by default, so the field needs
        // its own routes to confirm and dismiss.
        textField.onReturnKey = [this] { confirm(); };
        textField.onEscapeKey = [this] { dismiss(); };
        addAndMakeVisible (textField);
    }

    confirmButton.setButtonText (spec.confirmLabel);
    confirmButton.getProperties().set (HouseProperties::editorialDoor, true);
    confirmButton.onClick = [this] { confirm(); };
    addAndMakeVisible (confirmButton);

    cancelButton.setButtonText (spec.cancelLabel);
    cancelButton.getProperties().set (HouseProperties::editorialDoor, true);
    cancelButton.onClick = [this] { dismiss(); };
    addChildComponent (cancelButton);
    cancelButton.setVisible (spec.cancelLabel.isNotEmpty());

    setWantsKeyboardFocus (true);
}

HouseDialog::~HouseDialog()
{
    stopListening();
}

void HouseDialog::stopListening()
{
    // Clearing host makes a repeated call do nothing: the destructor calls this again after
    // dismiss or componentBeingDeleted has.
    if (host != nullptr)
        host->removeComponentListener (this);
    host = nullptr;
}

void HouseDialog::confirm()
{
    // A second confirm before the posted deletion (Return and a click in one burst) does nothing.
    if (dismissed)
        return;
    juce::String text;
    if (spec.hasTextField)
    {
        // A field of spaces trims to nothing and leaves the dialog open. Without a field the
        // callback gets an empty string.
        text = textField.getText().trim();
        if (text.isEmpty())
            return;
    }
    // A local copy, so the function stays alive during its call even if the callback runs a
    // message loop that handles the posted deletion.
    const auto callback = onResult;
    const auto ownerLives = owner != nullptr;
    dismiss();
    if (ownerLives && callback)
        callback (text);
}

// Deletion is posted because this is often reached from a child's callback, such as
// confirmButton.onClick, and deleting at once would destroy the button while its handler runs.
void HouseDialog::dismiss()
{
    if (dismissed)
        return;
    // Set before setVisible, since hiding can move the keyboard focus and run code that calls back
    // in here.
    dismissed = true;
    stopListening();
    setVisible (false);
    // Deleted after the current event; not at all when something deleted it meanwhile.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<HouseDialog> (this)] { delete self.getComponent(); });
}

void HouseDialog::componentBeingDeleted (juce::Component&)
{
    if (dismissed)
        return;
    // With the host going away the deletion cannot wait for a message. No member may be touched
    // after delete this.
    dismissed = true;
    stopListening();
    delete this;
}

void HouseDialog::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto field = spec.hasTextField;
    const auto cardW = std::min (w, maxCardWidth) - cardInset;
    // A host of 800 by 600 with a field gives a card of 420 by 170 at (190, 215). Its inner height
    // of 114 splits into 54 for the head, 30 for the buttons and 30 between, of which the field
    // takes 18.
    const auto cardH = std::min (h - cardInset, field ? 170 : 150);
    card = { (w - cardW) / 2, (h - cardH) / 2, cardW, cardH };

    const auto innerW = std::max (cardW - 2 * margin, 0);
    const auto innerH = std::max (cardH - 2 * margin, 0);
    const auto headH = std::min (innerH, field ? 54 : 76);
    const auto buttonH = std::min (innerH - headH, 30);
    const auto restH = innerH - headH - buttonH;
    const auto left = card.getX() + margin;
    const auto buttonY = card.getY() + headH + restH + margin;

    if (field)
        textField.setBounds (left, card.getY() + headH + margin, innerW, std::min (std::max (restH - 12, 0), 26));

    // Confirm takes its width first and cancel gets what is left, at most 74: an innerW of 120
    // gives 86 and 34.
    const auto confirmW = std::min (innerW, 86);
    confirmButton.setBounds (left + innerW - confirmW, buttonY, confirmW, buttonH);
    if (cancelButton.isVisible())
        cancelButton.setBounds (left, buttonY, std::min (innerW - confirmW, 74), buttonH);
}

void HouseDialog::paint (juce::Graphics& g)
{
    g.fillAll (HousePalette::colourOf (HousePalette::Role::dialogBackdrop));

    const auto box = juce::Rectangle<float> (static_cast<float> (card.getX()) + boxInset, static_cast<float> (card.getY()) + boxInset,
                                             static_cast<float> (std::max (card.getWidth() - 9, 0)),
                                             static_cast<float> (std::max (card.getHeight() - 9, 0)));
    g.setColour (HousePalette::colourOf (HousePalette::Role::card));
    g.fillRect (box);

    g.setColour (HousePalette::at (HousePalette::Role::ink, 0x73));
    // The seed depends on the card's width alone, so repaints at one size pass the same seed: 420
    // gives 420 * 13 + 7511 = 12971.
    const auto seed = static_cast<juce::uint32> (card.getWidth()) * boxSeedFactor + boxSeedBase;
    drawInkBox (g, static_cast<int> (seed), InkStrokeStyle { 1.2f, 1.0f, true, true, 1.0f, false }, box, 0.0f);

    const auto innerW = std::max (card.getWidth() - 2 * margin, 0);
    const auto innerH = std::max (card.getHeight() - 2 * margin, 0);
    const auto titleH = std::min (innerH, 20);
    const auto left = card.getX() + margin;
    const auto top = card.getY() + margin;

    g.setFont (houseFont (titleFontHeight).withExtraKerningFactor (houseLetterSpacing));
    g.setColour (HousePalette::at (HousePalette::Role::ink, 0x9e));
    g.drawText (spec.title, left, top, innerW, titleH, juce::Justification::centredLeft, false);

    g.setFont (houseFont (messageFontHeight));
    g.setColour (HousePalette::at (HousePalette::Role::ink, 0x8c));
    // Title and message must fit the head that resized reserves: 20 + 44 = 64 of 76 without a
    // field, 20 + 22 = 42 of 54 with one.
    g.drawFittedText (spec.message, left, top + titleH, innerW, std::min (innerH - titleH, spec.hasTextField ? 22 : 44),
                      juce::Justification::topLeft, 2, 0.0f);
}

void HouseDialog::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
        dismiss();
}

bool HouseDialog::keyPressed (const juce::KeyPress& key)
{
    if (plainKey (key, juce::KeyPress::returnKey))
        confirm();
    else if (plainKey (key, juce::KeyPress::escapeKey))
        dismiss();
    // Unused keys are consumed too, so they do not travel on to the host's key handling behind the
    // dialog.
    return true;
}

bool HouseDialog::keyStateChanged (bool)
{
    return true;
}

void HouseDialog::parentSizeChanged()
{
    // The new bounds lead to resized, which centres the card again.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

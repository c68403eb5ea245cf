/*
 * Opens HouseDialog over a small component tree and checks its placement, keys, answers and
 * lifetime. The editor holds the panel, the panel holds the face and the face holds the owner; a
 * dialog launched for the owner becomes the panel's last child. Answers collect in `results`.
 * Dismissing hides a dialog at once but deletes it later through the message queue, so tests pump
 * messages and watch a SafePointer to see it go.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <gtest/gtest.h>

using namespace ComponentProbes;

namespace
{
    // An editor with its own look, the editor's child that a dialog covers, and an owner in it.
    struct DialogTest : ::testing::Test
    {
        // Declared first, so it is destroyed after the components that use it.
        TollvaneLookAndFeel look;
        juce::Component editor, face;
        // The panel and the owner are held by pointer so that a test can delete either while a
        // dialog is open.
        std::unique_ptr<juce::Component> panel = std::make_unique<juce::Component>();
        std::unique_ptr<juce::Component> owner = std::make_unique<juce::Component>();
        std::vector<juce::String> results;

        DialogTest()
        {
            editor.setLookAndFeel (&look);
            editor.setBounds (0, 0, 700, 500);
            panel->setBounds (0, 0, 600, 400);
            owner->setBounds (10, 10, 50, 20);
            editor.addAndMakeVisible (*panel);
            panel->addAndMakeVisible (face);
            face.addAndMakeVisible (*owner);
        }

        ~DialogTest() override
        {
            TestSupport::pumpMessagesUntil ([] { return false; }, 20); // posted deletions run
            panel.reset();
            editor.setLookAndFeel (nullptr);
        }

        // Launches a dialog for the owner and returns it, or null if none appeared. The pointer
        // does not own it and dangles once the posted deletion runs, so tests that pump messages
        // keep a SafePointer.
        HouseDialog* open (HouseDialog::Spec spec)
        {
            HouseDialog::launch (owner.get(), std::move (spec), [this] (juce::String text) { results.push_back (text); });
            // The face is always the panel's first child, so fewer than two children means that no
            // dialog was added.
            if (panel == nullptr || panel->getNumChildComponents() < 2)
                return nullptr;
            return dynamic_cast<HouseDialog*> (panel->getChildComponent (panel->getNumChildComponents() - 1));
        }

        HouseDialog* openSave (juce::String initial = "my moment")
        {
            // The fifth value asks for the text field; the delete confirmation below passes false
            // and has none.
            return open ({ "save moment", "a name for this moment", "save", "cancel", true, initial });
        }

        static bool gone (const juce::Component::SafePointer<HouseDialog>& dialog)
        {
            // The SafePointer turns null when the dialog is deleted; false means it was still
            // there when the wait ended.
            return TestSupport::pumpMessagesUntil ([&] { return dialog == nullptr; }, 500);
        }
    };
}

TEST_F (DialogTest, HostIsTheChildOfTheTopOfTheLookChain)
{
    EXPECT_EQ (HouseDialog::findHost (owner.get()), panel.get());
    EXPECT_EQ (HouseDialog::findHost (&face), panel.get());
    EXPECT_EQ (HouseDialog::findHost (panel.get()), nullptr); // directly under the top
    EXPECT_EQ (HouseDialog::findHost (&editor), nullptr);     // the top itself
    EXPECT_EQ (HouseDialog::findHost (nullptr), nullptr);

    TollvaneLookAndFeel otherLook; // a parent of another look ends the chain at the owner
    // The owner and `inner` inherit this look from the face, which becomes the top of their chain:
    // the host for `inner` is the owner, and the owner itself has none.
    face.setLookAndFeel (&otherLook);
    juce::Component inner;
    owner->addAndMakeVisible (inner);
    EXPECT_EQ (HouseDialog::findHost (&inner), owner.get());
    EXPECT_EQ (HouseDialog::findHost (owner.get()), nullptr);
    // The face returns to the editor's look before otherLook goes out of scope.
    face.setLookAndFeel (nullptr);

    // Two launches that find no host, one from the panel itself and one from a null owner, must
    // add no child to the panel or the editor.
    const auto children = panel->getNumChildComponents();
    HouseDialog::launch (panel.get(), {}, [this] (juce::String t) { results.push_back (t); });
    juce::Component::SafePointer<juce::Component> goneOwner;
    HouseDialog::launch (goneOwner, {}, [this] (juce::String t) { results.push_back (t); });
    EXPECT_EQ (panel->getNumChildComponents(), children);
    EXPECT_EQ (editor.getNumChildComponents(), 1);
}

TEST_F (DialogTest, LaysOutCardFieldAndButtonsInWholePixels)
{
    auto* dialog = openSave();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), panel->getLocalBounds());
    // Centred in the 600 x 400 panel: (600 - 420) / 2 = 90 and (400 - 170) / 2 = 115.
    EXPECT_EQ (dialog->card, juce::Rectangle<int> (90, 115, 420, 170));
    // Inset by 28 on both sides: 90 + 28 = 118, and 420 - 56 = 364. The buttons below keep to the
    // same margins, the confirm button ending at 396 + 86 = 482.
    EXPECT_EQ (dialog->textField.getBounds(), juce::Rectangle<int> (118, 197, 364, 18));
    EXPECT_EQ (dialog->confirmButton.getBounds(), juce::Rectangle<int> (396, 227, 86, 30));
    EXPECT_EQ (dialog->cancelButton.getBounds(), juce::Rectangle<int> (118, 227, 74, 30));
    EXPECT_TRUE (dialog->confirmButton.getProperties()[HouseProperties::editorialDoor]);
    // The initial name is selected whole, so typing replaces it.
    EXPECT_EQ (dialog->textField.getHighlightedText(), "my moment");

    // The open dialog follows its host's new size. The width shrinks in the same way, 300 - 80 =
    // 220, which leaves 40 on each side.
    panel->setSize (300, 200); // a small host: the card shrinks to the height minus 80
    EXPECT_EQ (dialog->getBounds(), panel->getLocalBounds());
    EXPECT_EQ (dialog->card, juce::Rectangle<int> (40, 40, 220, 120));
}

TEST_F (DialogTest, AConfirmationWithoutCancelLabelShowsTheConfirmButtonAlone)
{
    auto* dialog = open ({ "delete moment?", "this cannot be undone", "delete", {}, false, {} });
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->cancelButton.isVisible());
    EXPECT_FALSE (dialog->textField.isVisible());
    // Without the field the card is 20 lower in height, and centring gives (400 - 150) / 2 = 125.
    EXPECT_EQ (dialog->card, juce::Rectangle<int> (90, 125, 420, 150));
    // triggerClick() is delivered through the message queue, so the answer comes only after
    // pumping.
    dialog->confirmButton.triggerClick();
    TestSupport::pumpMessagesUntil ([&] { return ! results.empty(); });
    // Without a field the answer is an empty string: the call itself, not its text, tells that the
    // user confirmed.
    EXPECT_EQ (results, (std::vector<juce::String> { "" }));
}

TEST_F (DialogTest, ConfirmTrimsAndStaysOpenOnAnEmptyName)
{
    auto* dialog = openSave ("   ");
    ASSERT_NE (dialog, nullptr);
    juce::Component::SafePointer<HouseDialog> safe (dialog);
    // Three spaces trim to an empty name, which is refused: no answer is given and the dialog
    // stays usable.
    dialog->confirm();
    EXPECT_FALSE (dialog->dismissed);
    EXPECT_TRUE (dialog->isVisible());

    dialog->textField.setText ("");
    // insertTextAtCaret() passes the field's input filter as typing does, while setText() bypasses
    // it. The field is emptied first so that the whole limit is free.
    dialog->textField.insertTextAtCaret (juce::String::repeatedString ("x", 41));
    EXPECT_EQ (dialog->textField.getText().length(), HouseDialog::maxTextLength);

    dialog->textField.setText ("  evening rain \t");
    dialog->confirm();
    dialog->confirm(); // a second confirm in the same burst of events calls nothing
    dialog->confirmButton.triggerClick();
    // confirm() answers before it returns, so the name is here without pumping. The count after
    // the deletion shows that the posted click added no second answer.
    EXPECT_EQ (results, (std::vector<juce::String> { "evening rain" }));
    EXPECT_TRUE (gone (safe));
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (DialogTest, NoAnswerOnceTheOwnerOrTheHostIsGone)
{
    auto* dialog = openSave();
    juce::Component::SafePointer<HouseDialog> safe (dialog);
    // The dialog is the panel's child, so it outlives its owner: confirming still closes it, but
    // no answer is given.
    owner.reset();
    dialog->confirm();
    EXPECT_TRUE (gone (safe));
    EXPECT_TRUE (results.empty());

    owner = std::make_unique<juce::Component>();
    face.addAndMakeVisible (*owner);
    safe = openSave();
    ASSERT_NE (safe, nullptr);
    // A juce::Component does not delete its children, so the dialog's own end has to be tied to
    // its host's; otherwise it would live on without a parent.
    panel.reset();
    EXPECT_EQ (safe, nullptr); // gone at once with its host
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    EXPECT_TRUE (results.empty());
}

TEST_F (DialogTest, APostedDeletionOfADialogDeletedMeanwhileDoesNothing)
{
    auto* dialog = openSave();
    dialog->dismiss();
    delete dialog; // something else deletes it before the posted deletion runs
    TestSupport::pumpMessagesUntil ([] { return false; }, 20);
    // Only the face is left.
    EXPECT_EQ (panel->getNumChildComponents(), 1);
    EXPECT_TRUE (results.empty());
}

TEST_F (DialogTest, OutsideClickAndEscapeDismissPlainReturnConfirmsOtherKeysAreConsumed)
{
    auto* dialog = openSave();
    juce::Component::SafePointer<HouseDialog> safe (dialog);
    click (*dialog, 300.0f, 150.0f); // inside the card
    EXPECT_FALSE (dialog->dismissed);
    // Modified Return or Escape and ordinary keys must be consumed, or JUCE would pass them on to
    // the components behind the dialog; they neither confirm nor dismiss.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress ('a') })
        EXPECT_TRUE (dialog->keyPressed (key));
    EXPECT_TRUE (dialog->keyStateChanged (true));
    EXPECT_FALSE (dialog->dismissed);
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (results, (std::vector<juce::String> { "my moment" }));
    EXPECT_TRUE (gone (safe));

    for (auto dismissByEscape : { false, true })
    {
        safe = openSave();
        if (dismissByEscape)
            safe->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            click (*safe, 20.0f, 20.0f);
        // Both ways mark and hide the dialog at once, while the object lives until messages are
        // pumped. Neither adds an answer, so the count stays at 1.
        EXPECT_TRUE (safe->dismissed);
        EXPECT_FALSE (safe->isVisible());
        EXPECT_TRUE (gone (safe));
    }
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (DialogTest, ReturnAndEscapeInTheFieldConfirmAndDismiss)
{
    juce::Component::SafePointer<HouseDialog> safe (openSave());
    // The key goes to the field itself, not to the dialog's keyPressed(), and the field reports
    // Return and Escape through the message queue. The answer is therefore read only after the
    // wait.
    safe->textField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (gone (safe));
    EXPECT_EQ (results, (std::vector<juce::String> { "my moment" }));

    safe = openSave();
    safe->textField.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (gone (safe));
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (DialogTest, PaintsBackdropAndCard)
{
    const auto image = TestSupport::paintComponent (*openSave());
    // Allows 2 steps per colour channel for rounding in blending; alpha must match exactly.
    const auto near = [] (juce::Colour a, juce::uint32 b) {
        const juce::Colour c (b);
        return std::abs (a.getRed() - c.getRed()) <= 2 && std::abs (a.getGreen() - c.getGreen()) <= 2
               && std::abs (a.getBlue() - c.getBlue()) <= 2 && a.getAlpha() == c.getAlpha();
    };
    // The second point is one pixel left of the card, whose edge is at 90, so a card drawn too
    // wide would fail here.
    for (auto p : { juce::Point<int> (5, 5), juce::Point<int> (89, 200), juce::Point<int> (300, 394) })
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), HousePalette::argbOf (HousePalette::Role::dialogBackdrop))) << p.toString();
    // Points on bare card, clear of the field, which starts at 197, and of the buttons, which end
    // at 257.
    for (auto p : { juce::Point<int> (450, 140), juce::Point<int> (300, 185), juce::Point<int> (480, 270) })
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), HousePalette::argbOf (HousePalette::Role::card))) << p.toString();
}

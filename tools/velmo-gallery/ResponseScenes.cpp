// The response window: the envelope and velocity curves, the voice's rows, the temperament with
// its root, a Scala tuning shown as itself, and the window without any artwork.

#include "WindowScenes.h"

#include "core/ParameterIDs.h"
#include "ui/editor/FaceView.h"

namespace
{
    // Points at a member of the face, so the result is good only as long as the face lives; null
    // when there is no face.
    ResponseWindow* responseOf (EditorDriver& d)
    {
        auto* face = dynamic_cast<FaceView*> (d.find ("face"));
        return face != nullptr ? &face->response : nullptr;
    }

    void openResponse (EditorDriver& d)
    {
        if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
            face->handleDoorClicked (DoorId::response);
        // Lets the window finish opening, so the steps that follow act on a window at rest.
        d.settle();
    }

    // A two-degree scale the tuning manager holds as a restored state leaves it, then applied.
    void holdScala (EditorDriver& d)
    {
        auto& tuning = d.processor.microtuning;
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmo-gallery-fifth.scl");
        // A Scala file: a comment line, a description, the number of degrees, then one pitch per
        // line. The count of 2 has to match the two ratios, 3/2 (a fifth, about 702 cents) and 2/1
        // (the octave). It is written before the state that names its path is loaded.
        file.replaceWithText ("! fifth.scl\nFifth only\n2\n3/2\n2/1\n", false, false, nullptr);
        juce::ValueTree state ("Parameters"), element ("Microtuning");
        element.setProperty ("scalaPath", file.getFullPathName(), nullptr);
        element.setProperty ("scale", MicrotuningManager::scala, nullptr);
        state.appendChild (element, nullptr);
        tuning.loadState (state);
        // The state carries the path and the scale; selecting the temperament as well makes the
        // scale the active one.
        tuning.setTemperament (MicrotuningManager::scala);
    }

    void setParameter (EditorDriver& d, const char* id, float value)
    {
        // Callers give the value in the parameter's own units, while the host call takes 0 to 1,
        // hence the conversion. An attack of 0.25 is in seconds, shown as 250 ms. An unknown id
        // changes nothing.
        if (auto* parameter = d.processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // What scripts/shots does by hand in the window: the attack typed as 250 ms, the velocity
    // curve's "lift the soft notes", the temperament stepper's › once (to "just").
    void editByHand (EditorDriver& d)
    {
        setParameter (d, ParameterIDs::attack, 0.25f);
        setParameter (d, ParameterIDs::velCurveHandleX, 0.35f);
        setParameter (d, ParameterIDs::velCurveHandleY, 0.6f);
        // Aims 4 pixels inside the right edge at half height, where the › is: on a stepper 120 by
        // 20 that would be (116, 10).
        if (auto* stepper = d.find ("temperamentStepper"))
            d.clickAt (*stepper, { static_cast<float> (stepper->getWidth()) - 4.0f, static_cast<float> (stepper->getHeight()) / 2.0f });
    }

    WindowScene response (const char* scene, const char* shows, bool noArt, std::function<void (EditorDriver&)> then)
    {
        // An empty `then` is allowed, and the plain scenes pass nullptr. The steppers are
        // refreshed last because scenes change the tuning on the processor, behind the window's
        // back, and their labels would otherwise show the earlier values.
        return { scene, shows, 0, noArt, [then] (EditorDriver& d) {
                    openResponse (d);
                    if (then)
                        then (d);
                    if (auto* window = responseOf (d))
                        window->refreshSteppers();
                } };
    }
}

std::vector<WindowScene> responseScenes()
{
    return {
        response ("window-response",
                  "the envelope (a 15 ms, d 500 ms, s 60%, r 400 ms) and the velocity curve (in 80, out 69) over their axes; "
                  "the voice rows: release samples with its dot, velocity colour and tune without, tune filled from its centre, "
                  "stretch without a rule, temperament \"equal\"",
                  false, nullptr),
        response ("window-response-decay-hover", "the pointer on the envelope's decay handle: the handle, d and s amber", false,
                  [] (EditorDriver& d) {
                      if (auto* window = responseOf (d))
                      {
                          auto& envelope = window->envelopeEditor;
                          // Asks the editor where the handle is instead of using fixed
                          // coordinates, so the hover still meets it if the default decay or
                          // sustain changes.
                          const auto at = envelope.handlePosition (EnvelopeCurveEditor::decayEnd);
                          envelope.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                                                0.0f, &envelope, &envelope, juce::Time(), at, juce::Time(), 1, false));
                      }
                  }),
        response ("window-response-temperament-root", "just intonation on eb: the temperament row expanded, its note \"root\" and the root stepper",
                  false,
                  [] (EditorDriver& d) {
                      d.processor.microtuning.setTemperament (MicrotuningManager::justIntonation);
                      // Roots count in semitones from c, so 3 is eb: c 0, c sharp 1, d 2, eb 3.
                      d.processor.microtuning.setRootNote (3);
                      if (auto* window = responseOf (d))
                      {
                          window->temperamentRow.setExpanded (true);
                          // Calls the row's callback by hand after expanding it, so that the
                          // window hears of the change too. It relies on the window having set
                          // that callback.
                          window->temperamentRow.onExpandToggled (&window->temperamentRow);
                      }
                  }),
        response ("window-response-scala", "a Scala tuning restored from a state: the temperament reads \"scala file\"", false, holdScala),
        response ("window-response-edited",
                  "the attack label \"250 ms\", the velocity curve lifting the soft notes (in 44, out 76), the temperament "
                  "\"just\": the status line under the dimmed band names just intonation on c",
                  false, editByHand),
        response ("window-response-no-art", "the response window without any artwork: ink boxes round both curves", true, nullptr),
    };
}

// The face's instruments: the piano picture with its microphone glyphs, the three mic faders and
// the noise knob; the picture caught in its reveal, a fader dragged and typed into, the noise
// knob on vinyl, and the picture from above when the side view is missing.

#include "WindowScenes.h"

#include "tests/FaceViewTestAccess.h"

#include "ui/editor/FaceView.h"
#include "ui/editor/MomentStrip.h"

namespace
{
    FaceView* faceOf (EditorDriver& d)
    {
        return dynamic_cast<FaceView*> (d.find ("face"));
    }

    // A moment change starts the reveal; it is held at a progress for the picture.
    void revealHeldAt (EditorDriver& d, float progress)
    {
        d.processor.presetManager->loadPreset ("hiljaa");
        if (auto* strip = dynamic_cast<MomentStrip*> (d.find ("momentStrip")))
            strip->refresh();
        if (auto* face = faceOf (d))
        {
            FaceViewTestAccess::driver (*face).stopTimer();
            FaceViewTestAccess::setRevealProgress (*face, progress);
            face->repaint();
        }
    }

    // A point of a fader's track, at a fraction of it, in the row's coordinates.
    juce::Point<float> onTrack (MicFaderRow& row, int fader, float fraction)
    {
        const auto track = row.fader (fader).trackRect;
        return { track.getX() + fraction * track.getWidth(), track.getCentreY() };
    }
}

std::vector<WindowScene> faceInstrumentScenes()
{
    return {
        { "face-reveal-0.3", "a moment's reveal at 0.3: the piano drawn in along its first strokes, no glyphs yet", 0, false,
          [] (EditorDriver& d) { revealHeldAt (d, 0.3f); } },
        { "face-reveal-0.6", "a moment's reveal at 0.6: most of the piano, the glyphs fading in", 0, false,
          [] (EditorDriver& d) { revealHeldAt (d, 0.6f); } },
        { "face-fader-overhead-drag", "the overhead fader held in a drag at +12 dB: its glyph amber and dominant, the readout", 0, false,
          [] (EditorDriver& d) {
              if (auto* row = dynamic_cast<MicFaderRow*> (d.find ("micFaders")))
                  d.pressAndDragAt (*row, onTrack (*row, 1, 0.5f), onTrack (*row, 1, 72.0f / 84.0f));
          } },
        { "face-fader-editor", "the close fader's value double-clicked: its editor open on the value", 0, false,
          [] (EditorDriver& d) {
              if (auto* row = dynamic_cast<MicFaderRow*> (d.find ("micFaders")))
                  d.doubleClickAt (*row, row->fader (0).valueRect.toFloat().getCentre());
          } },
        { "face-noise-vinyl", "the noise knob stepped from room to vinyl", 0, false,
          [] (EditorDriver& d) { d.clickArea ("noiseMacro.next"); } },
        { "face-no-piano-sprite", "without the piano's side view: the piano from above, glyphs around it", 0, false, {}, true },
    };
}

// The editor window and its face: at rest at the three widths, without the keyboard, revealed
// after a moment change, a knob's readout, and every fallback without the artwork.

#include "WindowScenes.h"

std::vector<WindowScene> editorFaceScenes()
{
    return {
        { "face", "the face at rest at the design size, the keyboard shown", 0, false, {} },
        { "face-keys-hidden", "the keyboard hidden by the keys button: the band at y 650", 0, false,
          [] (EditorDriver& d) { d.click ("keysButton"); } },
        { "face-907", "the smallest window", EditorDriver::smallestWidth, false, {} },
        { "face-1814", "the largest window", EditorDriver::largestWidth, false, {} },
        { "face-hiljaa-revealed", "\"hiljaa\" loaded and its reveal finished", 0, false,
          [] (EditorDriver& d) { loadMoment (d, "hiljaa"); } },
        { "readout-tone-hover", "the pointer resting on the tone knob: its readout line", 0, false,
          [] (EditorDriver& d) { d.hover ("toneKnob"); } },
        { "face-fallbacks", "the face without any artwork: every hand-drawn fallback", 0, true, {} },
    };
}

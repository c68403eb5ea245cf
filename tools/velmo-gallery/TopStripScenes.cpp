// The top of the window: the moment strip stepped by its arrow, a name longer than its frame, and
// the master fader's readout after a drag; and what the status tick writes into the status bar: a
// held chord's name and the tuning line.

#include "WindowScenes.h"

namespace
{
    // One tick of the editor's status timer now, as its timer would make it.
    void tickStatus (EditorDriver& d)
    {
        dynamic_cast<VelmoEditor&> (d.editor()).timerCallback();
    }
}

std::vector<WindowScene> topStripScenes()
{
    return {
        { "strip-hiljaa", "the strip's next arrow clicked once from \"velmo\": \"hiljaa\" at rest", 0, false,
          [] (EditorDriver& d) { d.clickArea ("momentStrip.next"); } },
        { "strip-long-name", "a restored moment whose name is longer than the frame: it runs on past the frame's right edge", 0,
          false,
          [] (EditorDriver& d) {
              auto& presets = *d.processor.presetManager;
              presets.setCurrentPreset ("an evening by the lake, long after the last boat had gone home again");
              presets.dispatchPendingMessages(); // the strip follows now, and the reveal starts here
          } },
        { "top-strip-fader-readout", "the master fader dragged down and the pointer resting on the master output: \"out\" with its value",
          0, false,
          [] (EditorDriver& d) {
              d.drag ("fader", { -30.0f, 0.0f });
              d.hover ("masterOut");
          } },
        { "status-chord-am7", "A, C, E and G held on the keyboard: the status bar names them \"am7\" in place of the tuning", 0,
          false,
          [] (EditorDriver& d) {
              for (const auto note : { 57, 60, 64, 67 })
                  d.processor.keyboardState.noteOn (1, note, 0.8f);
              tickStatus (d);
          } },
        { "status-tuning-just-eb",
          juce::String::fromUTF8 ("just intonation on E flat: the status bar's tuning line reads \"just \xc2\xb7 eb\""), 0, false,
          [] (EditorDriver& d) {
              d.processor.microtuning.setTemperament (MicrotuningManager::justIntonation);
              d.processor.microtuning.setRootNote (3);
              tickStatus (d);
          } },
    };
}

// The top of the window: the moment strip stepped by its arrow, a name longer than its frame, and
// the master fader's readout after a drag.

#include "WindowScenes.h"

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
    };
}

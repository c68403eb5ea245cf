// Each texture moment's own face, and the first launch's title card at a few instants of its
// timeline (with the wordmark, and spelled from its letters without it).

#include "WindowScenes.h"

#include "ui/editor/FaceView.h"
#include "ui/editor/IntroSplash.h"

namespace
{
    // The splash's timeline up to `ms` after the editor opened: the clock stops at the fade's start
    // first, so that the fade begins where it would.
    void splashAt (EditorDriver& d, juce::uint32 ms)
    {
        constexpr juce::uint32 fadeStart = IntroSplash::fadeAfterMs + 1;
        const auto first = std::min (ms, fadeStart);
        d.advanceClock (first);
        d.runTimers();
        if (ms > first)
        {
            d.advanceClock (ms - first);
            d.runTimers();
        }
    }

    WindowScene moment (const char* name, const char* shows)
    {
        const juce::String momentName (name);
        return { "face-" + momentName, shows, 0, false, [momentName] (EditorDriver& d) {
                    loadMoment (d, momentName);
                    // Until the strip reports moment changes, the face hears of it directly (the
                    // same moment twice changes nothing).
                    if (auto* face = dynamic_cast<FaceView*> (d.find ("face")))
                        face->handleMomentChanged();
                } };
    }

    // The splash clicked `clickMs` after the editor opened, shown at `ms`: the fade's zoom over the
    // wordmark still rising with its glow.
    WindowScene clickedSplash (const char* name, const char* shows, juce::uint32 clickMs, juce::uint32 ms)
    {
        WindowScene scene { name, shows, 0, false, [clickMs, ms] (EditorDriver& d) {
                               d.advanceClock (clickMs);
                               d.runTimers();
                               if (auto* card = d.find ("introSplash"))
                                   d.clickAt (*card, card->getLocalBounds().getCentre().toFloat());
                               d.advanceClock (ms - clickMs);
                               d.runTimers();
                           } };
        scene.firstLaunch = true;
        return scene;
    }

    WindowScene splash (const char* name, const char* shows, juce::uint32 ms, bool withoutWordmark = false)
    {
        WindowScene scene { name, shows, 0, false, [ms, withoutWordmark] (EditorDriver& d) {
                               if (auto* card = dynamic_cast<IntroSplash*> (d.find ("introSplash")); card != nullptr && withoutWordmark)
                                   card->wordmark = {};
                               splashAt (d, ms);
                           } };
        scene.firstLaunch = true;
        return scene;
    }
}

std::vector<WindowScene> momentLayoutScenes()
{
    return {
        moment ("usva", "\"usva\": \"mist\" with mist, rise and fade; the piano dimmed, the note under the faders, tone and dynamics dimmed"),
        moment ("kajo", "\"kajo\": \"first light\" with light, rise and fade; the piano dimmed, tone and dynamics dimmed"),
        moment ("unohdus", "\"unohdus\": \"the record\" with surface, follow and wear; glints over the piano"),
        moment ("iltarusko", "\"iltarusko\": \"tape\" with one \"warmth\" slider, the note under the faders"),
        moment ("sade", "\"sade\": \"rain, the companion\" with rain, patter, felt and keys"),
        moment ("lumi", "\"lumi\": \"winter\" with rain, shimmer, una corda (its own dot) and felt"),
        splash ("splash-0450", "the first launch at 450 ms: the photograph fading in over the dark ground", 450),
        splash ("splash-1500", "the first launch at 1.5 s: the wordmark rising with its glow", 1500),
        splash ("splash-3500", "the first launch at 3.5 s: the card's zoom and fade just begun", 3500),
        splash ("splash-4100", "the first launch at 4.1 s: the card halfway through its zoom and fade", 4100),
        splash ("splash-4600", "the first launch at 4.6 s: the card near the end of its zoom, almost gone", 4600),
        clickedSplash ("splash-clicked", "the first launch clicked at 0.5 s, at 1.2 s: halfway through the fade, the wordmark rising with its glow", 500, 1200),
        splash ("splash-letters", "the first launch without the wordmark at 2.6 s: the five letters and the by-line", 2600, true),
    };
}

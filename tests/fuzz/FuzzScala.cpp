#include "FuzzTargets.h"

#include "core/MicrotuningManager.h"

#include <cmath>

// A Scala file, named by a restored state and read with the bounded read the state's path takes.
// Every note keeps a finite offset within four octaves.
int fuzzScala (const uint8_t* data, size_t size)
{
    static auto* tuning = new MicrotuningManager();

    const auto file = FuzzSupport::scratch().getChildFile ("fuzzed.scl");
    file.replaceWithData (data, size);

    juce::ValueTree state ("Parameters");
    juce::ValueTree microtuning ("Microtuning");
    microtuning.setProperty ("scalaPath", file.getFullPathName(), nullptr);
    microtuning.setProperty ("scale", (int) MicrotuningManager::scala, nullptr);
    microtuning.setProperty ("root", size > 0 ? (int) data[0] % 12 : 0, nullptr);
    state.appendChild (microtuning, nullptr);

    tuning->loadState (state);
    tuning->loadScalaFile();

    for (int note = 0; note < 128; ++note)
    {
        const auto cents = tuning->getCentsOffset (note);
        const auto ratio = tuning->getRatio (note);
        FuzzSupport::require (std::isfinite (cents) && std::abs (cents) <= 4800.0f, "offsets stay within four octaves");
        FuzzSupport::require (std::isfinite (ratio) && ratio >= 1.0f / 16.0f && ratio <= 16.0f, "ratios stay within four octaves");
    }

    return 0;
}

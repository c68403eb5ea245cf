#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The tree takes parameter changes into its undo history on its own timer, which slows to twice a
// second once the tree has been idle. A step of the history therefore flushes what is pending
// first: an earlier change lands in its own step rather than the next one, and an undo pressed
// right after a drag finds the drag.
namespace ParameterHistory
{
    /** Starts a new step of the tree's history (nothing when the tree keeps none). */
    void beginStep (juce::AudioProcessorValueTreeState& tree);

    /** Undoes or redoes the tree's last step; false when there was none. */
    bool undo (juce::AudioProcessorValueTreeState& tree);
    bool redo (juce::AudioProcessorValueTreeState& tree);
}

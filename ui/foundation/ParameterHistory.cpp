#include "ui/foundation/ParameterHistory.h"

namespace ParameterHistory
{
    namespace
    {
        // Copying the state is the tree's one public way to write pending parameter values into
        // it (through its undo manager); the copy itself is dropped.
        void flushPending (juce::AudioProcessorValueTreeState& tree) { tree.copyState(); }
    }

    void beginStep (juce::AudioProcessorValueTreeState& tree)
    {
        if (tree.undoManager == nullptr)
            return;
        flushPending (tree);
        tree.undoManager->beginNewTransaction();
    }

    bool undo (juce::AudioProcessorValueTreeState& tree)
    {
        if (tree.undoManager == nullptr)
            return false;
        flushPending (tree);
        return tree.undoManager->undo();
    }

    bool redo (juce::AudioProcessorValueTreeState& tree)
    {
        if (tree.undoManager == nullptr)
            return false;
        flushPending (tree);
        return tree.undoManager->redo();
    }
}

#pragma once

#include "EditorDriver.h"
#include "TestSupport.h"

namespace TestSupport
{
    /** The whole editor on a real processor, offscreen (tools/editor-driver): on a processor without
        a library, or with the shared "mini" library loaded (waited for). The interface's clock stands
        still at EditorDriver::startInstant until the test moves it. */
    struct EditorHarness : EditorDriver
    {
        enum class Library
        {
            none,
            mini
        };

        explicit EditorHarness (Library library = Library::none, int width = designWidth)
            : EditorDriver (library == Library::mini ? sharedLibrary ("mini") : juce::File(), width)
        {
        }
    };
}

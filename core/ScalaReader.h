#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

/** Reads the text of Scala (.scl) tuning files into twelve pitch-class offsets. The path comes from
    a restored state, so anything may be behind it: the file is read through SmallFileReader. Any
    thread; no state. */
class ScalaReader
{
public:
    /** A scale folded onto the twelve pitch classes: its description line and each class's offset
        in cents from equal temperament. */
    struct Scale
    {
        juce::String description;
        std::array<float, 12> offsets {};
    };

    /** The scale in a file's text: a twelve-note scale maps degree by degree, any other size folds
        onto the nearest of twelve equal divisions of its period. The first line that is not a "!"
        comment is the description, blank or not; each pitch is its line's first word, whatever
        follows it. Nothing when the text holds no usable scale. */
    static std::optional<Scale> parse (std::string_view text);
};

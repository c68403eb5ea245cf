#pragma once

#include "GalleryCells.h"

#include <memory>

// The composite controls drawn as the editor and the door windows show them: steppers, module
// rows, the dialog, the status bar and the keyboard, each a real component painted into its cell.
class CompositeCells
{
public:
    CompositeCells();
    ~CompositeCells();

    GallerySheet sheet();

    // The keyboard settings of the editor, for the gallery's own keyboards.
    static constexpr int keyboardWidth = 1102, keyboardHeight = 65;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

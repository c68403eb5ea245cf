#pragma once

#include "GalleryCells.h"

#include <memory>

// The gallery's sheet of the bound controls: knobs and fill sliders on the instrument's own
// parameters, in each of their states. Owns the parameter tree and the controls its cells draw.
class ControlCells
{
public:
    ControlCells();
    ~ControlCells();

    GallerySheet sheet();

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

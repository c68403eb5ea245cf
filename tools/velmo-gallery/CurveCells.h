#pragma once

#include "GalleryCells.h"

#include <memory>

// The response window's two curve editors at their size there, at rest, hovered, dragged and at
// the shapes of their menus, each on its own parameter tree, painted on the window's card.
class CurveCells
{
public:
    CurveCells();
    ~CurveCells();

    GallerySheet sheet();

    static constexpr int editorWidth = 292, editorHeight = 158;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

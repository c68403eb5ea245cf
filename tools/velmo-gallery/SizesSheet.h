#pragma once

#include "GalleryCells.h"

// The embedded art drawn through its callers' transforms at its sizes of use, each beside the
// hand-drawn fallback that shows when the image is missing.
GallerySheet makeSizesSheet();

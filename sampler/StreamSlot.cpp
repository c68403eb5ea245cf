#include "sampler/StreamSlot.h"

StreamSlot::StreamSlot (int indexInTable)
    : index (indexInTable)
{
    // The rings are value-initialised (zero) by their member initialiser, so a fresh slot plays silence
    // and every page is touched here, at preparation, rather than on the audio thread later.
}

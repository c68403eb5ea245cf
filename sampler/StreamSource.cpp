// StreamSource is a plain description; it has no behaviour of its own.
#include "sampler/StreamSource.h"

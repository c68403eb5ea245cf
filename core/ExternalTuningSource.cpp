#include "core/ExternalTuningSource.h"

// Defined here so that the class's vtable has one home.
ExternalTuningSource::~ExternalTuningSource() = default;

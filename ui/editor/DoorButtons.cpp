#include "ui/editor/DoorButtons.h"

DoorButtons::DoorButtons() = default;

DoorButtons::~DoorButtons() = default;

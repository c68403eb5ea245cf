#include "ui/windows/SigilDrawer.h"

SigilDrawer::SigilDrawer (PresetManager& p) : presets (p)
{
    setWantsKeyboardFocus (true);
}

SigilDrawer::~SigilDrawer() = default;

void SigilDrawer::open()
{
    rebuildEntries();
    setVisible (true);
}

void SigilDrawer::close()
{
    if (! isVisible())
        return;

    setVisible (false);
    if (onClosed)
        onClosed();
}

void SigilDrawer::rebuildEntries() {}

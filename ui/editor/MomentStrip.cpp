#include "ui/editor/MomentStrip.h"

#include "core/PresetManager.h"

MomentStrip::MomentStrip (PresetManager& p) : presets (p)
{
    presets.addChangeListener (this);
    refresh();
}

MomentStrip::~MomentStrip()
{
    presets.removeChangeListener (this);
}

void MomentStrip::refresh() {}

void MomentStrip::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

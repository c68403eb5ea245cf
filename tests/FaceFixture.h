#pragma once

#include "FaceViewTestAccess.h"
#include "SteppedClock.h"
#include "TestSupport.h"

#include "core/MicrotuningManager.h"
#include "core/PresetManager.h"

// A face on the instrument's parameters, with its moment and tuning managers.
struct FaceFixture
{
    TestSupport::ParameterHost host;
    PresetManager presets { host.parameters };
    MicrotuningManager tuning;
    FaceView face { host.parameters, presets, tuning, &host.undoManager };

    juce::Component* child (const juce::String& name)
    {
        for (auto* c : face.getChildren())
            if (c->getName() == name)
                return c;
        return nullptr;
    }
};

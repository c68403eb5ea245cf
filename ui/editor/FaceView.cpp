#include "ui/editor/FaceView.h"

FaceView::FaceView (juce::AudioProcessorValueTreeState&, PresetManager&, MicrotuningManager&, juce::UndoManager*) {}

FaceView::~FaceView() = default;

void FaceView::closeWindow() {}

void FaceView::dismissDrawer() {}

void FaceView::stopFaceAnimations() {}

bool FaceView::isOverlayActive() const
{
    return false;
}

void FaceView::cancelPendingOverlay() {}

void FaceView::updateGlints() {}

void FaceView::applyMomentLayout (bool) {}

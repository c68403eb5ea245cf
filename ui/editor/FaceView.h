#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class PresetManager;
class MicrotuningManager;

// The main face: the current moment with its knobs, the mic blend and faders, the master output,
// the doors and the overlays that open over it. (A stand-in with the face's interface to the
// editor, until the face itself arrives.)
class FaceView : public juce::Component
{
public:
    FaceView (juce::AudioProcessorValueTreeState&, PresetManager&, MicrotuningManager&, juce::UndoManager*);
    ~FaceView() override;

    // Tells the owner whether a door window or the moment drawer covers the face.
    std::function<void (bool overlayActive)> onOverlayChanged;

    void closeWindow();
    void dismissDrawer();
    void stopFaceAnimations();
    bool isOverlayActive() const;
    void cancelPendingOverlay();
    void updateGlints();
    void applyMomentLayout (bool force);

    // While the face paints, its reveal progress (0 … 1), so that the controls painted inside it
    // fade in by their own order; null at all other times.
    static inline const float* activeReveal = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceView)
};

#include "ComponentProbes.h"
#include "FaceFixture.h"
#include "ImageProbes.h"

#include "ui/editor/MomentLayout.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

struct FillSliderTestAccess
{
    static const juce::String& label (const FillSlider& s) { return s.label; }
    static const juce::String& paramID (const FillSlider& s) { return s.paramID; }
    static bool hasSwitch (const FillSlider& s) { return s.onParameter != nullptr; }
    static bool hasMode (const FillSlider& s) { return s.modeParameter != nullptr; }
    static bool dragging (const FillSlider& s) { return s.dragging; }
};

namespace
{
    // Without the artwork: these tests look at structure, not pictures.
    struct NoArt
    {
        NoArt() { setResourceLookup (&findNoResource); }
        ~NoArt() { setResourceLookup (nullptr); }
    };

    struct LayoutFace
    {
        NoArt noArt;
        FaceFixture f;

        LayoutFace() { f.face.setBounds (0, 0, 1134, 585); }

        // Makes the moment current (a user moment when a face is given) and applies its layout.
        void show (const juce::String& moment, const char* face = nullptr)
        {
            if (face == nullptr)
                f.presets.setCurrentPreset (moment);
            else
                f.presets.setCurrentPreset (moment, face);
            f.face.applyMomentLayout (false);
        }

        // The sliders slot by slot: "label/param/kind" with kind "sw" (a switch parameter behind
        // the dot), "on" (always on, no dot) or "mute" (its own muting dot), "+mode" with a mode
        // parameter; "-" for an empty slot.
        juce::String sliders() const
        {
            juce::StringArray slots;
            for (int i = 0; i < MomentLayout::slotCount; ++i)
            {
                const auto* s = f.face.getLayoutSlider (i);
                if (s == nullptr)
                {
                    slots.add ("-");
                    continue;
                }
                const auto kind = s->alwaysOn                            ? "on"
                                  : FillSliderTestAccess::hasSwitch (*s) ? "sw"
                                                                         : "mute";
                slots.add (FillSliderTestAccess::label (*s) + "/" + FillSliderTestAccess::paramID (*s) + "/" + kind
                           + (FillSliderTestAccess::hasMode (*s) ? "+mode" : ""));
            }
            return slots.joinIntoString (" ");
        }

        // Marks the sliders there are now, so that a later look tells the same objects from new
        // ones (a new slider may well be given a freed one's address).
        void markSliders()
        {
            for (int i = 0; i < MomentLayout::slotCount; ++i)
                if (auto* s = f.face.getLayoutSlider (i))
                    s->getProperties().set (markProperty, true);
        }

        static bool marked (const FillSlider* s) { return s != nullptr && s->getProperties().contains (markProperty); }

        static inline const juce::Identifier markProperty { "markedByTest" };

        std::vector<int> revealOrders() const
        {
            std::vector<int> orders;
            for (int i = 0; i < MomentLayout::slotCount; ++i)
                if (const auto* s = f.face.getLayoutSlider (i))
                    orders.push_back (s->revealOrder);
            return orders;
        }
    };

    constexpr const char* pianoNoise = "pedal/pedalNoise/sw keys/keyNoise/sw pianist/movementVolume/sw+mode felt/feltVolume/sw";
    constexpr const char* texture = "/textureLevel/on rise/textureAttack/on fade/textureRelease/on -";
}

TEST (MomentLayout, EachFaceNameGetsItsRecordAndTheFaceShowsIt)
{
    struct Row
    {
        const char* moment;
        const char* face; // a user moment's stored face; null for a factory moment
        const char* title;
        juce::String sliders;
        bool toneActive, dynamicsActive;
        int modes[3];
        bool dimmed;
        const char* note;
        float noteAlpha, noiseNameAlpha;
        std::vector<int> orders;
    };
    const Row rows[] = {
        { "velmo", nullptr, "piano noise", pianoNoise, true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        { "kajo", nullptr, "first light", juce::String ("light") + texture, false, false, { 2, 2, 2 }, true, nullptr, 0.34f, 0.28f, { 61, 64, 67 } },
        { "usva", nullptr, "mist", juce::String ("mist") + texture, false, false, { 1, 1, 1 }, true, "the mics are yours, bring the piano into the mist", 0.34f, 0.28f, { 61, 64, 67 } },
        { "sade", nullptr, "rain, the companion", "rain/raindropDensity/sw patter/raindropLevel/on felt/feltVolume/sw keys/keyNoise/sw", true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        { "lumi", nullptr, "winter", "rain/raindropDensity/sw shimmer/padMix/sw una corda/unaCorda/mute felt/feltVolume/sw", true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        { "iltarusko", nullptr, "tape", "warmth/warmthMacro/on - - -", true, true, { 0, 2, 2 }, false, "the print carries one microphone", 0.30f, 0.28f, { 61 } },
        { "unohdus", nullptr, "the record", "surface/lofiHiss/on follow/noiseFollow/on wear/lofiAmount/on -", true, true, { 0, 2, 2 }, false, nullptr, 0.30f, 0.55f, { 61, 64, 67 } },
        // The comparison is exact: another letter case, an empty face or a piano moment get the default.
        { "Kajo", "Kajo", "piano noise", pianoNoise, true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        { "mine", "", "piano noise", pianoNoise, true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        { "hiljaa", nullptr, "piano noise", pianoNoise, true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
        // A user moment saved from "sade" shows the face of "sade".
        { "my rain", "sade", "rain, the companion", "rain/raindropDensity/sw patter/raindropLevel/on felt/feltVolume/sw keys/keyNoise/sw", true, true, { 0, 0, 0 }, false, nullptr, 0.34f, 0.28f, { 61, 64, 67, 70 } },
    };

    LayoutFace t;
    auto& face = t.f.face;
    // Each row from a layout that differs from it, so that every row rebuilds.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.moment);
        t.show (juce::String (row.moment) == "kajo" ? "velmo" : "kajo");
        t.show (row.moment, row.face);

        const auto& layout = face.getCurrentLayout();
        EXPECT_EQ (juce::String (layout.title), row.title);
        EXPECT_EQ (t.sliders(), row.sliders);
        EXPECT_EQ (t.revealOrders(), row.orders);
        EXPECT_EQ (face.toneKnob.isInactive(), ! row.toneActive);
        EXPECT_EQ (face.dynamicsKnob.isInactive(), ! row.dynamicsActive);
        for (int mic = 0; mic < 3; ++mic)
            EXPECT_EQ (face.micFaders.getFaderMode (mic), row.modes[mic]) << mic;
        EXPECT_EQ (face.micBlend.dimmed, row.dimmed);
        EXPECT_EQ (juce::String (layout.note), juce::String (row.note));
        EXPECT_FLOAT_EQ (layout.noteAlpha, row.noteAlpha);
        EXPECT_FLOAT_EQ (face.noiseMacro.getNameAlpha(), row.noiseNameAlpha);
        EXPECT_EQ (FaceViewTestAccess::title (face), row.title);
    }

    // The tooltips go with their sliders; "una corda" keeps its own dot.
    t.show ("lumi");
    EXPECT_EQ (face.getLayoutSlider (2)->getTooltip(), "soft pedal amount: softer, thinner tone. the dot toggles it");
    EXPECT_TRUE (face.getLayoutSlider (2)->showsDot);
    t.show ("velmo");
    EXPECT_EQ (face.getLayoutSlider (3)->getTooltip(),
               "felt over the strings - the muted, intimate voice (the dot turns the layer off entirely)");
}

TEST (MomentLayout, TheSameRecordKeepsItsSlidersWhichSitRightBehindTheWorkbench)
{
    LayoutFace t;
    auto& face = t.f.face;

    // The constructor applied the default record; another piano moment keeps its sliders.
    ASSERT_NE (face.getLayoutSlider (0), nullptr);
    t.markSliders();
    t.show ("hiljaa");
    EXPECT_TRUE (LayoutFace::marked (face.getLayoutSlider (0)));

    // Two user moments saved from "sade" share a record: the same slider objects.
    ASSERT_TRUE (PresetManager::getPresetsFolder().createDirectory());
    t.show ("sade");
    ASSERT_TRUE (t.f.presets.saveUserPreset ("rain one"));
    t.show ("sade");
    ASSERT_TRUE (t.f.presets.saveUserPreset ("rain two"));
    ASSERT_TRUE (t.f.presets.loadPreset ("rain one"));
    face.applyMomentLayout (false);
    EXPECT_EQ (t.f.presets.getCurrentFace(), "sade");
    t.markSliders();
    ASSERT_TRUE (t.f.presets.loadPreset ("rain two"));
    face.applyMomentLayout (false);
    for (int i = 0; i < MomentLayout::slotCount; ++i)
        EXPECT_TRUE (LayoutFace::marked (face.getLayoutSlider (i))) << i;

    // Forcing rebuilds them all.
    face.applyMomentLayout (true);
    for (int i = 0; i < MomentLayout::slotCount; ++i)
    {
        ASSERT_NE (face.getLayoutSlider (i), nullptr) << i;
        EXPECT_FALSE (LayoutFace::marked (face.getLayoutSlider (i))) << i;
    }

    // In the child order the sliders come right before the workbench, so that the windows and the
    // drawer cover them; they land on the slots' places.
    juce::StringArray order;
    for (auto* child : face.getChildren())
        order.add (child->getName());
    EXPECT_EQ (order.joinIntoString (" "), "topStrip micBlend micFaders toneKnob dynamicsKnob noiseMacro spaceKnob tuneKnob "
                                           "layoutSlider0 layoutSlider1 layoutSlider2 layoutSlider3 "
                                           "workbench response finish doorButtons drawer readout");
    const juce::Rectangle<int> places[] = { { 681, 315, 203, 36 }, { 900, 315, 202, 36 }, { 681, 367, 203, 36 }, { 900, 367, 202, 36 } };
    for (int i = 0; i < MomentLayout::slotCount; ++i)
        EXPECT_EQ (face.getLayoutSlider (i)->getBounds(), places[i]) << i;

    // "tape": one slider, top left; the other places stay empty.
    t.show ("iltarusko");
    EXPECT_EQ (face.getLayoutSlider (0)->getBounds(), places[0]);
    for (int i = 1; i < MomentLayout::slotCount; ++i)
        EXPECT_EQ (face.getLayoutSlider (i), nullptr) << i;
}

TEST (MomentLayout, AMomentChangedDuringASliderDragLeavesNoOpenGesture)
{
    LayoutFace t;
    auto& face = t.f.face;
    auto* pedal = t.f.host.parameters.getParameter ("pedalNoise");
    ASSERT_NE (pedal, nullptr);
    ComponentProbes::GestureCounter gestures (*pedal);

    auto* slider = face.getLayoutSlider (0);
    ASSERT_NE (slider, nullptr);
    const auto at = slider->getLocalBounds().toFloat().getCentre();
    slider->mouseDown (TestSupport::mouseEvent (*slider, at, juce::ModifierKeys::leftButtonModifier));
    slider->mouseDrag (TestSupport::mouseEvent (*slider, at.translated (20.0f, 0.0f), juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (FillSliderTestAccess::dragging (*slider));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 0);

    // "usva" has another record: the dragged slider goes and its gesture ends with it.
    t.show ("usva");
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
}

TEST (MomentLayout, AnAlwaysOnSliderTakesNoPressOnItsDotPlace)
{
    LayoutFace t;
    t.show ("kajo");
    auto* light = t.f.face.getLayoutSlider (0);
    ASSERT_NE (light, nullptr);
    ASSERT_TRUE (light->alwaysOn);
    t.f.host.set ("textureLevel", 0.5f);

    const juce::Point<float> dotPlace (10.0f, static_cast<float> (light->getHeight()) / 2.0f);
    light->mouseDown (TestSupport::mouseEvent (*light, dotPlace, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (FillSliderTestAccess::dragging (*light));
    light->mouseUp (TestSupport::mouseEvent (*light, dotPlace));
    EXPECT_FLOAT_EQ (t.f.host.value ("textureLevel"), 0.5f);
}

TEST (MomentLayout, TheDimmedRecordsWeakenTheFirstGlow)
{
    LayoutFace t;
    auto& face = t.f.face;
    const auto centre = juce::Point<int> (juce::roundToInt (0.29f * 1134), juce::roundToInt (0.43f * 585));
    const auto glowAlpha = [&] { return ImageProbes::alphaAt (FaceViewTestAccess::background (face), centre.x, centre.y); };

    const auto normal = glowAlpha();
    t.show ("usva");
    EXPECT_NEAR (normal - glowAlpha(), 13 - 9, 1); // the layout pass rebuilt the background
    t.show ("sade");
    EXPECT_EQ (glowAlpha(), normal);
}

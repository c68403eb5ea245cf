/*
 * Checks the offscreen editor harness that other interface tests build on: its sizes and
 * snapshots, its library loading, its hand-moved clock, its lookup and clicking of components by
 * name, and the records of repaints. The first tests open an editor and read back what the harness
 * reports. The lookup test adds a Probe of its own to the editor and sees the clicks arrive there.
 * The repaint test needs no editor and works on four bare components.
 */
#include <gtest/gtest.h>

#include "ComponentProbes.h"
#include "EditorHarness.h"

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"

namespace
{
    using Harness = TestSupport::EditorHarness;

    // A named child with two named zones, keeping the presses it gets.
    struct Probe : juce::Component, HitAreaSource
    {
        Probe() { setName ("probe"); }
        // The zones are in the probe's own unscaled pixels; the third one is empty on purpose.
        std::vector<Area> hitAreas() const override { return { { "left", { 0, 0, 10, 20 } }, { "right", { 30, 0, 10, 20 } }, { "none", {} } }; }
        void mouseDown (const juce::MouseEvent& e) override { presses.push_back (e.position); }
        std::vector<juce::Point<float>> presses;
    };
}

TEST (EditorDriver, OpensTheEditorAtEveryWidthAndPaintsItAtEitherScale)
{
    Harness harness;
    EXPECT_EQ (harness.editor().getBounds(), juce::Rectangle<int> (0, 0, 1134, 680));

    // The design width comes last, so the snapshot and the description below are taken at scale 1.
    const std::pair<int, int> sizes[] = { { Harness::smallestWidth, 544 }, { Harness::largestWidth, 1088 }, { 1134, 680 } };
    for (const auto& [width, height] : sizes)
    {
        harness.setWidth (width);
        EXPECT_EQ (harness.editor().getHeight(), height) << width;
        EXPECT_FLOAT_EQ (harness.scale(), width / 1134.0f);
    }

    // Twice 1134 × 680, while the editor itself still reports 1134 wide.
    EXPECT_EQ (harness.snapshot (2.0f).getBounds(), juce::Rectangle<int> (0, 0, 2268, 1360));
    EXPECT_EQ (static_cast<int> (harness.describe()["editorWidth"]), 1134);

    harness.reopenEditor();
    EXPECT_EQ (harness.editor().getWidth(), 1134);
}

TEST (EditorDriver, OpensOnTheMiniLibraryOnceItIsLoaded)
{
    Harness harness (Harness::Library::mini);
    EXPECT_TRUE (harness.libraryLoaded());
    EXPECT_GT (harness.processor.sampler.getSoundCount(), 0);
    EXPECT_EQ (harness.processor.getLibraryPath(), TestSupport::sharedLibrary ("mini").getFullPathName());
}

TEST (EditorDriver, HoldsTheClockUntilItIsMoved)
{
    Harness harness;
    EXPECT_EQ (foundationMillis(), Harness::startInstant);
    // Running the timers alone must not move the clock; settle() moves it by exactly settleMs.
    harness.runTimers();
    EXPECT_EQ (foundationMillis(), Harness::startInstant);
    harness.settle();
    EXPECT_EQ (foundationMillis(), Harness::startInstant + Harness::settleMs);
}

TEST (EditorDriver, FindsClicksAndListsComponentsByNameInDesignUnits)
{
    Harness harness (Harness::Library::none, Harness::largestWidth);
    const auto s = harness.scale();
    Probe probe;
    // The bounds are set in real pixels, the design rectangle times the scale and rounded;
    // designBounds() has to undo this and return the same whole design units.
    probe.setBounds (juce::Rectangle<float> (100.0f, 200.0f, 40.0f, 20.0f).transformedBy (juce::AffineTransform::scale (s)).toNearestInt());
    harness.editor().addAndMakeVisible (probe);

    EXPECT_EQ (harness.find ("probe"), &probe);
    EXPECT_EQ (harness.designBounds (probe), juce::Rectangle<int> (100, 200, 40, 20));

    const auto described = harness.describe();
    const auto bounds = described["components"]["probe"];
    ASSERT_TRUE (bounds.isArray());
    EXPECT_EQ (static_cast<int> (bounds[0]), 100);
    EXPECT_EQ (static_cast<int> (bounds[3]), 20);
    EXPECT_TRUE (described["hitAreas"].hasProperty ("probe.right"));
    EXPECT_FALSE (described["hitAreas"].hasProperty ("probe.none")); // empty zones are left out

    // Clicks land on the named zone's centre, in the component's own coordinates.
    ASSERT_TRUE (harness.clickArea ("probe.right"));
    ASSERT_EQ (probe.presses.size(), 1u);
    // "right" starts at x 30 and is 10 × 20, so its centre is (35, 10).
    EXPECT_EQ (probe.presses[0], juce::Point<float> (35.0f, 10.0f));
    EXPECT_TRUE (harness.click ("probe"));
    EXPECT_EQ (probe.presses.size(), 2u);

    // What a scene asks for and does not find is kept; a hidden component is not found.
    EXPECT_FALSE (harness.click ("keysNowhere"));
    EXPECT_FALSE (harness.clickArea ("probe.middle"));
    probe.setVisible (false);
    EXPECT_EQ (harness.find ("probe"), nullptr);
    EXPECT_TRUE (harness.missingNames().contains ("keysNowhere"));
    EXPECT_TRUE (harness.missingNames().contains ("probe.middle"));
    // The editor does not own the probe, a local declared after the harness and so destroyed
    // before it; it is taken out first.
    harness.editor().removeChildComponent (&probe);
}

TEST (EditorDriver, RepaintRecordsCoverEveryVisibleDescendant)
{
    juce::Component top, middle, leaf, hidden;
    leaf.setName ("leaf");
    for (auto* c : { &top, &middle, &leaf, &hidden })
        c->setBounds (0, 0, 50, 50);
    top.addAndMakeVisible (middle);
    middle.addAndMakeVisible (leaf);
    top.addChildComponent (hidden);
    // JUCE components start out invisible, and repaints of an invisible one are ignored.
    top.setVisible (true);
    middle.setBufferedToImage (true);

    {
        ComponentProbes::ScopedRepaintRecords records (top);
        EXPECT_EQ (records.records.size(), 3u); // the hidden child is left out
        EXPECT_TRUE (records.repainted().isEmpty());

        leaf.repaint (1, 2, 3, 4);
        const auto names = records.repainted();
        // A repaint of the leaf reaches its two ancestors as well, so three names come back, the
        // leaf's first.
        ASSERT_EQ (names.size(), 3);
        EXPECT_EQ (names[0], "leaf");
        // The leaf, the deepest of the three, has the last record, and the area is in its own
        // coordinates.
        EXPECT_EQ (records.records[2]->recorder->areas.front(), juce::Rectangle<int> (1, 2, 3, 4));
    }
    EXPECT_EQ (middle.getCachedComponentImage(), nullptr); // the record ended the buffering
}

#include "ui/editor/FilmGrainOverlay.h"

#include "ui/foundation/DirectPixels.h"
#include "ui/foundation/HousePalette.h"

#include <algorithm>
#include <cstdint>

namespace
{
    constexpr std::uint64_t multiplier = 25214903917ull; // the 48-bit linear congruential multiplier
    constexpr std::uint64_t increment = 11;
    constexpr std::uint64_t seedStep = 7919;
    constexpr std::uint64_t seedOffset = 17;
    constexpr int positionShift = 40; // bits 40 … 47 of the state
}

std::vector<juce::Point<int>> FilmGrainOverlay::speckPositions (int frame)
{
    // 64-bit unsigned: the state wraps modulo 2^64, the same in every run.
    auto state = static_cast<std::uint64_t> (frame) * seedStep + seedOffset;
    const auto next = [&state] {
        state = state * multiplier + increment;
        return static_cast<int> ((state >> positionShift) & 0xffu);
    };

    std::vector<juce::Point<int>> positions;
    positions.reserve (specksPerFrame);
    for (int i = 0; i < specksPerFrame; ++i)
    {
        const auto x = next();
        const auto y = next();
        positions.push_back ({ x, y });
    }
    return positions;
}

FilmGrainOverlay::FilmGrainOverlay()
{
    setInterceptsMouseClicks (false, false);

    for (int i = 0; i < frameCount; ++i)
    {
        auto& frame = frames[static_cast<size_t> (i)];
        frame = juce::Image (juce::Image::ARGB, frameSize, frameSize, true);
        juce::Graphics g (frame);
        g.setColour (HousePalette::colourOf (HousePalette::Role::grainSpeck));
        auto& positions = specks[static_cast<size_t> (i)];
        positions = speckPositions (i);
        for (const auto p : positions)
            g.fillRect (p.x, p.y, 1, 1);
        // Painted row by row: each speck is its own fill, so the order changes no pixel, and the
        // writes go forward through the window's pixels.
        std::sort (positions.begin(), positions.end(), [] (auto a, auto b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    }

    startTimer (frameIntervalMs);
}

FilmGrainOverlay::~FilmGrainOverlay()
{
    stopTimer();
}

void FilmGrainOverlay::timerCallback()
{
    ++frameCounter;
    repaint();
}

void FilmGrainOverlay::onWindowFrame()
{
    if (paused)
    {
        schedule.stop();
        return;
    }
    if (schedule.stepsOnFrame (*this))
        timerCallback();
}

void FilmGrainOverlay::paint (juce::Graphics& g)
{
    const auto& positions = specks[static_cast<size_t> (currentFrame())];
    const auto area = g.getClipBounds().getIntersection (getLocalBounds());
    if (positions.empty() || area.isEmpty())
        return;

    g.setColour (HousePalette::colourOf (HousePalette::Role::grainSpeck));
    // Written straight into the pixels where the context allows (the same pixels as the fills).
    bool direct = true;
    for (int tileY = area.getY() / frameSize * frameSize; tileY < area.getBottom(); tileY += frameSize)
        for (int tileX = area.getX() / frameSize * frameSize; tileX < area.getRight(); tileX += frameSize)
        {
            direct = direct && DirectPixels::fillUnitSquares (g, positions, { tileX, tileY }, area);
            if (direct)
                continue;
            for (const auto p : positions)
                if (area.contains (tileX + p.x, tileY + p.y))
                    g.fillRect (tileX + p.x, tileY + p.y, 1, 1);
        }
}

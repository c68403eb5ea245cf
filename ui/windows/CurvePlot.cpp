#include "ui/windows/CurvePlot.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/ValueTexts.h"

namespace
{
    constexpr float fineStepFactor = 0.2f;
    constexpr float textHeight = 10.0f;
    constexpr float curveWidth = 1.6f;
    constexpr float dotRadius = 2.6f;
    constexpr float dragHaloRadius = 8.32f;
    constexpr float hoverHaloRadius = 6.76f;

    constexpr juce::uint8 opaque = 255;
    constexpr juce::uint8 curveAlpha = 0xd9;
    constexpr juce::uint8 dragHaloAlpha = 0x2e;
    constexpr juce::uint8 hoverHaloAlpha = 0x1a;
    constexpr juce::uint8 restDotAlpha = 0xe6;
    constexpr juce::uint8 tagAlpha = 0x73;
    constexpr juce::uint8 restValueAlpha = 0x8c;

    void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    }
}

namespace CurvePlot
{
    juce::Rectangle<float> plotArea (int width, int height)
    {
        const auto pw = std::max (0, width - 2 * inset);
        const auto ph = std::max (0, std::max (0, height - textRowHeight) - 2 * inset);
        return { static_cast<float> (inset), static_cast<float> (inset), static_cast<float> (pw), static_cast<float> (ph) };
    }

    juce::Point<float> toUnit (juce::Rectangle<float> plot, juce::Point<float> position)
    {
        if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
            return { 0.5f, 0.5f };
        return { (position.x - plot.getX()) / plot.getWidth(), (plot.getBottom() - position.y) / plot.getHeight() };
    }

    int columnWidth (int width, int columns)
    {
        const auto w = std::max (0, width - 2 * inset) / columns;
        return w < 2 ? 1 : w;
    }

    bool isFine (const juce::ModifierKeys& mods)
    {
        return mods.isShiftDown() || mods.isCtrlDown();
    }

    float stepFactor (const juce::ModifierKeys& mods)
    {
        return isFine (mods) ? fineStepFactor : 1.0f;
    }

    std::unique_ptr<juce::ParameterAttachment> makeAttachment (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                                                               std::function<void (float)> onChange)
    {
        if (auto* parameter = tree.getParameter (id))
            return std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onChange), tree.undoManager);
        return nullptr;
    }

    void setAsGesture (juce::ParameterAttachment* attachment, float value)
    {
        if (attachment != nullptr)
            attachment->setValueAsCompleteGesture (value);
    }

    void drawHandle (juce::Graphics& g, juce::Point<float> centre, bool dragged, bool hovered)
    {
        if (dragged || hovered)
        {
            g.setColour (HousePalette::at (HousePalette::Role::amber, dragged ? dragHaloAlpha : hoverHaloAlpha));
            fillCircle (g, centre, dragged ? dragHaloRadius : hoverHaloRadius);
        }
        // clang-format off
        g.setColour (dragged ? amberColour() : hovered ? lightColour() : HousePalette::at (HousePalette::Role::light, restDotAlpha));
        // clang-format on
        fillCircle (g, centre, dotRadius);
    }

    void strokeCurve (juce::Graphics& g, const juce::Path& path)
    {
        g.setColour (HousePalette::at (HousePalette::Role::light, curveAlpha));
        g.strokePath (path, juce::PathStrokeType (curveWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Colour tagColour()
    {
        return HousePalette::at (HousePalette::Role::ink, tagAlpha);
    }

    juce::Colour valueColour (bool highlighted)
    {
        return highlighted ? amberColour() : HousePalette::at (HousePalette::Role::ink, restValueAlpha);
    }

    juce::Colour lightColour()
    {
        return HousePalette::at (HousePalette::Role::light, opaque);
    }

    juce::Colour amberColour()
    {
        return HousePalette::at (HousePalette::Role::amber, opaque);
    }

    juce::Font textFont()
    {
        return houseFont (textHeight);
    }

    void showMenu (juce::Component& component, juce::PopupMenu menu, juce::Point<int> screenPosition,
                   std::function<void (int)> onResult)
    {
        // The framework places a menu on a display and fails without one (a headless run).
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return;

        const auto options = menuOptionsFor (component).withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
        menu.showMenuAsync (options, [safe = juce::Component::SafePointer<juce::Component> (&component),
                                      onResult = std::move (onResult)] (int result) {
            if (safe != nullptr && onResult)
                onResult (result);
        });
    }

    juce::PopupMenu sectionMenu (const juce::String& header)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (header);
        menu.addSeparator();
        return menu;
    }
}

/*
 * Builds "curves.png" from envelope and velocity editors posed with made-up mouse events and menu
 * results. Each cell gets a new editor on a new parameter tree, is posed while the sheet is built
 * and then stays that way, so drawing only paints and nothing has to be reset. The cells refer to
 * editors stored in Parts, which must outlive the sheet, and each call of sheet() adds another set
 * of them.
 */
#include "CurveCells.h"

#include "ParameterTreeHost.h"

#include "core/ParameterIDs.h"
#include "core/ParameterTable.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/windows/EnvelopeCurveEditor.h"
#include "ui/windows/VelocityCurveEditor.h"

#include <deque>

namespace
{
    // Makes a single-click event at p in the component's own coordinates. The mouse-down position
    // is p too, so a drag event made here reports no distance from its start; an editor has to
    // work from the position and from what it kept at mouseDown().
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false };
    }

    const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    void setEnvelope (ParameterTreeHost& host, float attack, float decay, float sustain, float release)
    {
        // The values are in each parameter's own units and are converted to 0 to 1 just before
        // they are set.
        const std::pair<const char*, float> values[] = { { ParameterIDs::attack, attack }, { ParameterIDs::decay, decay }, { ParameterIDs::sustain, sustain }, { ParameterIDs::release, release } };
        for (const auto& [id, value] : values)
        {
            auto* p = host.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
    }
}

struct CurveCells::Parts
{
    // A deque keeps its elements in place as it grows, so the references held by cells and editors
    // stay valid; a vector would have to move them. The hosts are declared first and so destroyed
    // last, after the editors bound to them.
    std::deque<ParameterTreeHost> hosts;
    std::deque<EnvelopeCurveEditor> envelopes;
    std::deque<VelocityCurveEditor> velocities;

    ParameterTreeHost& addHost() { return hosts.emplace_back (ParameterTable::createLayout()); }

    EnvelopeCurveEditor& addEnvelope (ParameterTreeHost& host, int width = editorWidth, int height = editorHeight)
    {
        auto& e = envelopes.emplace_back (host.parameters);
        e.setBounds (0, 0, width, height);
        return e;
    }

    VelocityCurveEditor& addVelocity (ParameterTreeHost& host)
    {
        auto& v = velocities.emplace_back (host.parameters);
        v.setBounds (0, 0, editorWidth, editorHeight);
        return v;
    }
};

CurveCells::CurveCells() : parts (std::make_unique<Parts>()) {}
CurveCells::~CurveCells() = default;

GallerySheet CurveCells::sheet()
{
    GallerySheet sheet { "curves.png", {} };
    auto& p = *parts;
    // The cell takes its size from the component now, so the bounds must be set before this call.
    // Poses set before or after it show equally, since painting happens later.
    const auto add = [&] (juce::String name, juce::Component& c, juce::String shows) {
        sheet.cells.push_back ({ name, c.getWidth(), c.getHeight(), shows, [&c] (juce::Graphics& g) {
                                    g.fillAll (HousePalette::at (HousePalette::Role::card, 255));
                                    c.paintEntireComponent (g, false);
                                } });
    };

    // The envelope.
    add ("envelope.defaults", p.addEnvelope (p.addHost()), "the defaults: a 15 ms, d 500 ms, s 60%, r 400 ms");
    {
        auto& e = p.addEnvelope (p.addHost());
        // No modifiers means no button is down, which makes this a plain hover. Asking the editor
        // for the point keeps the pointer on the handle if the layout changes.
        e.mouseMove (mouseAt (e, e.computeCurvePoints().decayEnd, {}));
        add ("envelope.decay-hover", e, "the pointer on the decay's end: its halo, d and s amber");
    }
    {
        auto& e = p.addEnvelope (p.addHost());
        // The point is read before the press, so the 30 units count from where the handle was at
        // rest. No mouseUp() follows, which leaves the editor in its dragging state for the
        // picture.
        const auto r = e.computeCurvePoints().releaseEnd;
        e.mouseDown (mouseAt (e, r, leftButton));
        e.mouseDrag (mouseAt (e, r + juce::Point<float> (30.0f, 0.0f), leftButton));
        add ("envelope.release-drag", e, "dragging the release's end 30 right: the axis holds, r amber");
    }
    {
        auto& host = p.addHost();
        // Set before the editor is built on this host, so it starts out with these values.
        setEnvelope (host, 2.0f, 5.0f, 1.0f, 5.0f);
        add ("envelope.range-ends", p.addEnvelope (host), "every time at its range end, sustain full: a span of 13.5");
    }
    {
        auto& host = p.addHost();
        setEnvelope (host, 0.001f, 0.01f, 0.0f, 0.01f);
        add ("envelope.range-starts", p.addEnvelope (host), "every value at its range start: zero-length segments stay visible");
    }
    add ("envelope.narrow", p.addEnvelope (p.addHost(), 160, 100), "160 x 100: the labels cut short");

    // The velocity curve.
    add ("velocity.defaults", p.addVelocity (p.addHost()), "the defaults: in 80, out 69");
    const struct
    {
        const char* name;
        int item;
        const char* shows;
    } shapes[] = {
        { "velocity.straight", VelocityCurveEditor::straightItem, "straight: the curve on the dashed diagonal, 64 / 64" },
        { "velocity.lift", VelocityCurveEditor::liftItem, "lift the soft notes: 44 / 76" },
        { "velocity.hold-back", VelocityCurveEditor::holdBackItem, "hold the soft notes back: 83 / 51" },
    };
    for (const auto& shape : shapes)
    {
        auto& v = p.addVelocity (p.addHost());
        // Passes the item's id straight to the handler, as if it had been chosen, without opening
        // a menu.
        v.handleMenuResult (shape.item);
        add (shape.name, v, shape.shows);
    }
    {
        auto& v = p.addVelocity (p.addHost());
        v.mouseMove (mouseAt (v, v.handlePosition(), {}));
        add ("velocity.hover", v, "the pointer on the handle: small halo, amber numbers");
    }
    {
        auto& v = p.addVelocity (p.addHost());
        v.mouseDown (mouseAt (v, v.handlePosition(), leftButton));
        // The target is a point in the editor's coordinates, while the caption gives the curve's
        // values there. The button is again left down.
        v.mouseDrag (mouseAt (v, { 76.0f, 38.0f }, leftButton));
        add ("velocity.drag", v, "dragging the handle to (0.25, 0.75): large halo, amber dot");
    }
    return sheet;
}

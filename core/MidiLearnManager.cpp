/*
 * Carries controller values from the audio thread to parameters through two atomic arrays indexed
 * by controller number: one holds the bound parameter, the other the latest value not yet applied.
 * handleIncomingMidi fills the second and completes an armed learn; timerCallback empties it and
 * edits the parameters. startLearning and loadMappings start the timer, which stops itself once no
 * learn is armed and no binding is left.
 */
#include "core/MidiLearnManager.h"

#include <algorithm>

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& parametersToUse)
    : parameters (parametersToUse)
{
    for (auto& slot : mappings)
        slot.store (nullptr);

    // Empty is -1 because 0 is a valid controller value.
    for (auto& pending : pendingValues)
        pending.store (-1);
}

MidiLearnManager::~MidiLearnManager()
{
    // Stopped before the arrays that timerCallback reads are destroyed.
    stopTimer();
}

void MidiLearnManager::handleIncomingMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        // The low four bits of the status byte are the channel and are masked off: 0xb0 and 0xb5
        // both pass. The length test comes first because data[2] is read below.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        const int cc = event.data[1];

        // Both arrays have 128 entries, so a data byte above 127 must not reach them.
        if (cc >= numControllers)
            continue;

        if (learning.load())
        {
            // Taking the target by exchange binds an armed parameter at most once.
            if (auto* target = learnTarget.exchange (nullptr))
            {
                for (auto& slot : mappings)
                {
                    // A failed compare_exchange overwrites expected with the slot's content, so
                    // each slot needs a fresh copy.
                    auto* expected = target;
                    slot.compare_exchange_strong (expected, nullptr);
                }

                // Replaces whatever parameter this controller moved before.
                mappings[(size_t) cc].store (target);
            }

            // Cleared after the binding is stored: a timer tick that finds learning off already
            // sees the binding and does not stop.
            learning.store (false);
        }

        // After the learn step, so the message that completes a learn is also its first value.
        if (mappings[(size_t) cc].load() != nullptr)
            pendingValues[(size_t) cc].store (juce::jmin ((int) event.data[2], 127));
    }
}

void MidiLearnManager::timerCallback()
{
    for (size_t cc = 0; cc < (size_t) numControllers; ++cc)
    {
        // Takes the value and empties the slot in one step, so a value arriving just afterwards
        // waits for the next tick instead of being lost. Of several values within one interval,
        // the last is applied.
        const int value = pendingValues[cc].exchange (-1);

        if (value < 0)
            continue;

        // The binding may have been cleared since the value was recorded; the value is then
        // dropped.
        if (auto* parameter = mappings[cc].load())
        {
            parameter->beginChangeGesture();
            // Maps 0..127 onto the normalised range 0..1: 127 gives exactly 1, 64 about 0.504.
            parameter->setValueNotifyingHost ((float) value / 127.0f);
            parameter->endChangeGesture();
        }
    }

    // A value arrives only for a binding, and a binding only through an armed learn or a load:
    // without either the timer rests until one of them starts it again.
    if (! learning.load() && ! anyBinding())
        stopTimer();
}

bool MidiLearnManager::anyBinding() const
{
    return std::any_of (mappings.begin(), mappings.end(), [] (const auto& slot) { return slot.load() != nullptr; });
}

void MidiLearnManager::startLearning (const juce::String& parameterId)
{
    auto* parameter = parameters.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    learnTargetId = parameterId;
    // The target must be stored before the flag. Otherwise a message in between would find no
    // target and switch learning off again.
    learnTarget.store (parameter);
    learning.store (true);
    // Restarting a running timer would begin its interval anew and delay values already waiting.
    if (! isTimerRunning())
        startTimer (applyIntervalMs);
}

void MidiLearnManager::cancelLearning()
{
    learning.store (false);
    learnTarget.store (nullptr);
}

void MidiLearnManager::clearMapping (const juce::String& parameterId)
{
    for (auto& slot : mappings)
    {
        auto* parameter = slot.load();

        if (parameter != nullptr && parameter->getParameterID() == parameterId)
        {
            // Only if the audio thread has not rebound the slot meanwhile.
            slot.compare_exchange_strong (parameter, nullptr);
            // A loaded state may bind one parameter to several controllers; the higher ones stay
            // bound.
            return;
        }
    }
}

int MidiLearnManager::getMappedController (const juce::String& parameterId) const
{
    for (int cc = 0; cc < numControllers; ++cc)
        if (auto* parameter = mappings[(size_t) cc].load(); parameter != nullptr && parameter->getParameterID() == parameterId)
            return cc;

    return -1;
}

bool MidiLearnManager::isLearning (const juce::String& parameterId) const
{
    // The audio thread clears the flag when a learn completes, so this turns false without a call
    // from the message thread, although the ID stays stored.
    return learning.load() && learnTargetId == parameterId;
}

void MidiLearnManager::saveMappings (juce::ValueTree& state) const
{
    juce::ValueTree element ("MidiLearnMappings");

    for (int cc = 0; cc < numControllers; ++cc)
    {
        if (auto* parameter = mappings[(size_t) cc].load())
        {
            juce::ValueTree map ("Map");
            map.setProperty ("cc", cc, nullptr);
            map.setProperty ("param", parameter->getParameterID(), nullptr);
            element.appendChild (map, nullptr);
        }
    }

    state.appendChild (element, nullptr);
}

void MidiLearnManager::loadMappings (const juce::ValueTree& mappingsTree)
{
    // Cleared before the tree is checked, so the bindings of the previous state never survive a
    // load.
    for (auto& slot : mappings)
        slot.store (nullptr);

    if (! mappingsTree.isValid() || ! mappingsTree.hasType ("MidiLearnMappings"))
        return;

    for (const auto& map : mappingsTree)
    {
        if (! map.hasType ("Map"))
            continue;

        // "cc" must be a whole number: text like "abc" would otherwise read as controller 0.
        int cc = -1;

        if (map.hasProperty ("cc"))
        {
            const auto text = map["cc"].toString().trim();

            // Nine digits stay below the int limit of 2147483647, so a long number cannot wrap
            // round into a valid controller.
            if (text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789"))
                cc = text.getIntValue();
        }

        const auto id = map["param"].toString();

        if (cc < 0 || cc >= numControllers || id.isEmpty())
            continue;

        // An ID this instrument does not have is skipped. If a controller appears twice, the later
        // entry wins.
        if (auto* parameter = parameters.getParameter (id))
            mappings[(size_t) cc].store (parameter);
    }

    // The timer may have stopped itself while there were no bindings, and recorded values would
    // then never be applied.
    if (anyBinding() && ! isTimerRunning())
        startTimer (applyIntervalMs);
}

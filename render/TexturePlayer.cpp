#include "render/TexturePlayer.h"

int32_t TexturePlayer::startVoice (int midiNote, float velocity) noexcept
{
    if (currentSet == nullptr)
        return 0;

    // Three keys a zone from note 23 up; lower notes use the first zone.
    const int zone = juce::jlimit (0, TextureSet::numZones - 1, (midiNote - 23) / 3);

    const auto* buffer = currentSet->zones[(size_t) zone];

    if (buffer == nullptr)
    {
        const int nearest = currentSet->nearestZone[(size_t) zone];

        if (nearest >= 0 && nearest < TextureSet::numZones)
            buffer = currentSet->zones[(size_t) nearest];
    }

    if (buffer == nullptr || buffer->length < 8)
        return 0;

    // The first idle slot; else the quietest releasing one; else the quietest of all.
    Slot* slot = nullptr;

    for (int i = 0; i < usableSlots && slot == nullptr; ++i)
        if (! slots[(size_t) i].active)
            slot = &slots[(size_t) i];

    if (slot == nullptr)
        for (int i = 0; i < usableSlots; ++i)
            if (slots[(size_t) i].stop && (slot == nullptr || slots[(size_t) i].envelope < slot->envelope))
                slot = &slots[(size_t) i];

    if (slot == nullptr)
        for (int i = 0; i < usableSlots; ++i)
            if (slot == nullptr || slots[(size_t) i].envelope < slot->envelope)
                slot = &slots[(size_t) i];

    randomState = randomState * 1664525u + 1013904223u;
    const double spread = juce::jmax (1, buffer->length - buffer->loopStart - 1);
    const double start = buffer->loopStart + (double) (randomState >> 8) / 16777215.0 * spread;

    idCounter = (int32_t) ((uint32_t) idCounter + 1u);

    if (idCounter == 0)
        idCounter = 1;

    *slot = Slot {};
    slot->active = true;
    slot->startDelay = eventOffset;
    slot->buffer = buffer;
    slot->startPosition = start;
    slot->pitch = (float) (midiNote - buffer->rootNote);
    slot->gain = velocity < 0.0f ? 0.35f : 0.35f + 0.65f * juce::jmin (velocity, 1.0f);
    slot->envelope = 0.0f;
    slot->id = idCounter;
    return idCounter;
}

void TexturePlayer::releaseVoice (int32_t id) noexcept
{
    for (auto& slot : slots)
    {
        if (slot.active && slot.id == id)
        {
            slot.stop = true;
            return;
        }
    }
}

void TexturePlayer::releaseAll() noexcept
{
    for (auto& slot : slots)
        if (slot.active)
            slot.stop = true;
}

#include "sampler/MicAligner.h"

#include "sampler/LibraryLayout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace
{
    constexpr auto closeMic = (size_t) MicId::close;
    constexpr auto overheadMic = (size_t) MicId::overhead;
    constexpr auto roomMic = (size_t) MicId::room;

    // Only loud notes have an attack clear enough to time the distant microphones by.
    constexpr int minVelocity = 72;

    constexpr double maxDelaySeconds = 0.008;          // the longest onset delay counted
    constexpr double fallbackOverheadSeconds = 0.0029; // where no neighbour could be measured
    constexpr double fallbackRoomSeconds = 0.0039;
    constexpr int neighbourNotes = 2; // the overhead's median takes this many notes either side

    struct NoteGroup
    {
        std::vector<PianoSound*> sounds;
        double rate = 96000.0;
        std::optional<int> overheadMedian, roomMedian;
    };

    using NoteGroups = std::map<int, NoteGroup>; // by note, ascending

    std::optional<int> medianOf (std::vector<int> values)
    {
        if (values.empty())
            return std::nullopt;

        std::sort (values.begin(), values.end());
        return values[values.size() / 2]; // the upper one for an even count
    }

    NoteGroups groupByNote (const MicAligner::SoundArray& sounds)
    {
        NoteGroups groups;

        for (auto* s : sounds)
            if (auto* sound = dynamic_cast<PianoSound*> (s); sound != nullptr && sound->micCount >= 2)
                groups[sound->note].sounds.push_back (sound);

        return groups;
    }

    /** How far `mic`'s onsets trail the close microphone's in the group's loud recordings. */
    std::vector<int> delaysOf (const NoteGroup& group, size_t mic, int maxDelay)
    {
        std::vector<int> found;

        for (auto* sound : group.sounds)
        {
            if (sound->velocity < minVelocity || ! sound->hasMic[closeMic] || ! sound->hasMic[mic]
                || sound->onset[closeMic] < 0 || sound->onset[mic] < 0)
                continue;

            const int d = sound->onset[mic] - sound->onset[closeMic];

            if (d >= 0 && d <= maxDelay)
                found.push_back (d);
        }

        return found;
    }

    /** Sets each group's rate and median delays; returns the median of the rooms' medians. */
    std::optional<int> measureDelays (NoteGroups& groups)
    {
        std::vector<int> roomMedians;

        for (auto& entry : groups)
        {
            auto& group = entry.second;

            for (auto* sound : group.sounds)
                if (sound->sourceRate > 0.0)
                    group.rate = sound->sourceRate;

            const int maxDelay = (int) (group.rate * maxDelaySeconds);
            group.overheadMedian = medianOf (delaysOf (group, overheadMic, maxDelay));
            group.roomMedian = medianOf (delaysOf (group, roomMic, maxDelay));

            if (group.roomMedian)
                roomMedians.push_back (*group.roomMedian);
        }

        // The room is one distance for the whole instrument.
        return medianOf (roomMedians);
    }

    /** The overhead follows the keyboard: each note takes the median of its neighbours' medians. */
    void applyOffsets (NoteGroups& groups, std::optional<int> roomDelay)
    {
        for (auto& [note, group] : groups)
        {
            std::vector<int> near;

            for (auto it = groups.lower_bound (note - neighbourNotes); it != groups.end() && it->first <= note + neighbourNotes; ++it)
                if (it->second.overheadMedian)
                    near.push_back (*it->second.overheadMedian);

            const int overheadDelay = juce::jmax (0, medianOf (near).value_or ((int) (group.rate * fallbackOverheadSeconds)));
            const int roomOffset = juce::jmax (0, roomDelay.value_or ((int) (group.rate * fallbackRoomSeconds)));

            for (auto* sound : group.sounds)
            {
                sound->micOffset[overheadMic] = sound->hasMic[overheadMic] ? overheadDelay : 0;
                sound->micOffset[roomMic] = sound->hasMic[roomMic] ? roomOffset : 0;
            }
        }
    }
}

void MicAligner::alignMicrophones (const SoundArray& sounds)
{
    auto groups = groupByNote (sounds);
    const auto roomDelay = measureDelays (groups);
    applyOffsets (groups, roomDelay);
}

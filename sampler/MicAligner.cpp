#include "sampler/MicAligner.h"

#include "sampler/LibraryLayout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

void MicAligner::alignMicrophones (const SoundArray& sounds)
{
    constexpr auto close = (size_t) MicId::close;
    constexpr auto overhead = (size_t) MicId::overhead;
    constexpr auto room = (size_t) MicId::room;

    // Only loud notes have an attack clear enough to time the distant microphones by.
    constexpr int minVelocity = 72;

    const auto medianOf = [] (std::vector<int> values) -> std::optional<int> {
        if (values.empty())
            return std::nullopt;

        std::sort (values.begin(), values.end());
        return values[values.size() / 2]; // the upper one for an even count
    };

    struct Group
    {
        std::vector<PianoSound*> sounds;
        double rate = 96000.0;
        std::optional<int> overheadMedian, roomMedian;
    };

    std::map<int, Group> groups; // by note, ascending

    for (auto* s : sounds)
        if (auto* sound = dynamic_cast<PianoSound*> (s); sound != nullptr && sound->micCount >= 2)
            groups[sound->note].sounds.push_back (sound);

    std::vector<int> roomMedians;

    for (auto& entry : groups)
    {
        auto& group = entry.second; // a plain reference: the lambda below captures it

        for (auto* sound : group.sounds)
            if (sound->sourceRate > 0.0)
                group.rate = sound->sourceRate;

        const int maxDelay = (int) (group.rate * 0.008);

        const auto delays = [&] (size_t mic) {
            std::vector<int> found;

            for (auto* sound : group.sounds)
            {
                if (sound->velocity < minVelocity || ! sound->hasMic[close] || ! sound->hasMic[mic]
                    || sound->onset[close] < 0 || sound->onset[mic] < 0)
                    continue;

                const int d = sound->onset[mic] - sound->onset[close];

                if (d >= 0 && d <= maxDelay)
                    found.push_back (d);
            }

            return found;
        };

        group.overheadMedian = medianOf (delays (overhead));
        group.roomMedian = medianOf (delays (room));

        if (group.roomMedian)
            roomMedians.push_back (*group.roomMedian);
    }

    // The room is one distance for the whole instrument; the overhead follows the keyboard.
    const auto roomDelay = medianOf (roomMedians);

    for (auto& [note, group] : groups)
    {
        std::vector<int> near;

        for (auto it = groups.lower_bound (note - 2); it != groups.end() && it->first <= note + 2; ++it)
            if (it->second.overheadMedian)
                near.push_back (*it->second.overheadMedian);

        const int overheadDelay = juce::jmax (0, medianOf (near).value_or ((int) (group.rate * 0.0029)));
        const int roomOffset = juce::jmax (0, roomDelay.value_or ((int) (group.rate * 0.0039)));

        for (auto* sound : group.sounds)
        {
            sound->micOffset[overhead] = sound->hasMic[overhead] ? overheadDelay : 0;
            sound->micOffset[room] = sound->hasMic[room] ? roomOffset : 0;
        }
    }
}

#pragma once

#include "core/ParameterIDs.h"

// The three recorded microphone pairs, in MicId order (0 close, 1 overhead, 2 room): their gain
// parameters and their names, shared by the mic blend picture and the mic fader row.
namespace MicTables
{
    constexpr int count = 3;
    constexpr const char* parameterIds[count] = { ParameterIDs::micCloseGain, ParameterIDs::micOverGain, ParameterIDs::micRoomGain };
    constexpr const char* labels[count] = { "close", "overhead", "room" };
}

#pragma once
// The native halves of the network classes. The console player has no network layer: the view
// ID and the player cross by value and are only ever written as zeros; a ping keeps a record of
// its own that nothing reads; a bit stream's pointer is only tested for null.
#include "core/Mutex.h"
#include "core/Types.h"

#include <string>

// KelvoEngine.NetworkViewID: three 32-bit integers; (0, 0, 0) is the unassigned ID.
struct MonoNetworkViewID {
    SInt32 a;
    SInt32 b;
    SInt32 c;
};
static_assert(sizeof(MonoNetworkViewID) == 12, "three words in managed code");

// KelvoEngine.NetworkPlayer: the player's index.
struct MonoNetworkPlayer {
    SInt32 index;
};
static_assert(sizeof(MonoNetworkPlayer) == 4, "one word in managed code");

// The record of a KelvoEngine.Ping: an address and the lock a pinging thread would take. The
// address a script gives is dropped, so the string stays empty.
struct Ping {
    std::string address;
    Mutex mutex;
};

// The native stream a KelvoEngine.BitStream points to; never made on this platform.
class BitStream;

// The pieces of the simulator's terminals that need no terminal: the latency
// timer of a simulated USB adapter.
#include <gtest/gtest.h>

#include "terminal.h"

namespace {

using namespace Sim;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point Start{std::chrono::seconds(1000)};

Clock::time_point At(double ms) {
    return Start + microseconds(static_cast<long long>(ms * 1000));
}

TEST(SimAdapterTimer, BytesWaitForTheNextTickOfTheTimer) {
    struct TCase {
        double onWireMs;
        bool low;
        double deliveredMs;
    };
    const TCase cases[] = {
        {0.1, false, 16},   // just after the start: a whole period
        {15.9, false, 16},  // just before a tick
        {16, false, 32},    // on a tick: it has gone by
        {40, false, 48},    // a later period
        {40.2, true, 41},   // low latency: the next millisecond
        {41, true, 42},
    };
    for (const TCase& c : cases) {
        TAdapterTimer timer(Start, milliseconds(16));
        EXPECT_EQ(timer.Delivered(At(c.onWireMs), 1, c.low), At(c.deliveredMs))
            << c.onWireMs << " ms" << (c.low ? ", low latency" : "");
    }
}

TEST(SimAdapterTimer, AFullPacketGoesAtOnceAndTheNextGathersAfresh) {
    TAdapterTimer timer(Start, milliseconds(16));
    // An acknowledge and a twelve-byte reply in one period go together.
    EXPECT_EQ(timer.Delivered(At(1), 1, false), At(16));
    EXPECT_EQ(timer.Delivered(At(2), 12, false), At(16));
    // 62 bytes fill a packet: it goes when the last of them is on the wire.
    EXPECT_EQ(timer.Delivered(At(3), 49, false), At(3));
    EXPECT_EQ(timer.Delivered(At(4), 1, false), At(16));
    // 62 bytes at once, too.
    EXPECT_EQ(timer.Delivered(At(20), AdapterPacketBytes, false), At(20));
}

}  // namespace

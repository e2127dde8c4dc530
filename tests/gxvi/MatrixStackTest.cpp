// The matrix stack over caller storage: plain and forward-multiplying pushes, pops to empty.
#include <gtest/gtest.h>
#include <sdk/mtx.h>

namespace {

TEST(MatrixStack, PushCopiesPushFwdMultipliesAndBothStopWhenFull) {
    Mtx storage[3];
    MtxStack stack;
    stack.stackBase = storage[0];
    MTXInitStack(&stack, 3);
    Mtx t, s, ts;
    PSMTXTrans(t, 1, 2, 3);
    PSMTXScale(s, 2, 2, 2);
    PSMTXConcat(t, s, ts);
    EXPECT_EQ(MTXPush(&stack, t), storage[0]);
    MtxPtr top = MTXPush(&stack, s); // a copy of s, not t x s
    ASSERT_EQ(top, storage[1]);
    EXPECT_EQ(top[0][0], 2.0f);
    EXPECT_EQ(top[0][3], 0.0f);
    MTXPop(&stack);
    top = MTXPushFwd(&stack, s); // t x s
    ASSERT_EQ(top, storage[1]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(top[r][c], ts[r][c]);
    EXPECT_EQ(MTXPush(&stack, t), storage[2]);
    EXPECT_EQ(MTXPush(&stack, t), nullptr); // full: nothing changes
    EXPECT_EQ(MTXPushFwd(&stack, t), nullptr);
    EXPECT_EQ(MTXGetStackPtr(&stack), storage[2]);
    EXPECT_EQ(MTXPop(&stack), storage[1]);
    EXPECT_EQ(MTXPop(&stack), storage[0]);
    EXPECT_EQ(MTXPop(&stack), nullptr);
    // An empty stack takes a plain push as its first matrix.
    EXPECT_EQ(MTXPush(&stack, s), storage[0]);
    EXPECT_EQ(storage[0][1][1], 2.0f);
}

} // namespace

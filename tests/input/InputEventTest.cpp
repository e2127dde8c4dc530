/*
 * These tests check InputEvent as a value type and the event queue GUIManager builds from it. An
 * event starts from Init(), which leaves type 11 and no command, and SetCommandString gives it a
 * string that copy construction and assignment must duplicate. The queue relies on both: it stores
 * its own copies in arrival order and leaves out events still of type 11.
 */
#include "gui/GUIManager.h"
#include "platform/wii/InputEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(InputEvent, InitLeavesNoEvent) {
    InputEvent e;
    EXPECT_EQ(e.commandString, nullptr);
    // The fill makes each field reset by Init visible. It stops before commandString, so that
    // pointer keeps its null until SetCommandString runs.
    std::memset(static_cast<void*>(&e), 0x5A, offsetof(InputEvent, commandString));
    e.SetCommandString("Copy");
    e.Init();
    EXPECT_EQ(e.type, 11);
    EXPECT_EQ(e.mousePosition.x, 0.0f);
    EXPECT_EQ(e.mousePosition.y, 0.0f);
    EXPECT_EQ(e.delta.x, 0.0f);
    EXPECT_EQ(e.delta.y, 0.0f);
    EXPECT_EQ(e.button, 0);
    EXPECT_EQ(e.modifiers, 0);
    EXPECT_EQ(e.pressure, 0.0f);
    EXPECT_EQ(e.clickCount, 0);
    EXPECT_EQ(e.pointerWord, 0);
    EXPECT_EQ(e.character, 0);
    EXPECT_EQ(e.keyCode, 0);
    EXPECT_EQ(e.commandString, nullptr);
    // The rays are not Init's business.
    unsigned char ray[sizeof(Ray)];
    std::memset(ray, 0x5A, sizeof(ray));
    EXPECT_EQ(std::memcmp(&e.ray, ray, sizeof(ray)), 0);
}

TEST(InputEvent, CopiesOwnTheirCommandString) {
    InputEvent a;
    a.Init();
    a.type = 0;
    a.button = 1;
    a.SetCommandString("SelectAll");
    auto b = std::make_unique<InputEvent>(a);
    ASSERT_NE(b->commandString, nullptr);
    EXPECT_NE(b->commandString, a.commandString);
    EXPECT_STREQ(b->commandString, "SelectAll");
    EXPECT_EQ(b->button, 1);
    // Writing through one copy and then destroying it would show up in the other if they shared a
    // buffer.
    b->commandString[0] = 'X';
    EXPECT_STREQ(a.commandString, "SelectAll");
    b.reset();
    EXPECT_STREQ(a.commandString, "SelectAll");

    InputEvent c;
    c.Init();
    c = a;
    EXPECT_STREQ(c.commandString, "SelectAll");
    EXPECT_NE(c.commandString, a.commandString);
    // An event without a command leaves the target without one.
    InputEvent none;
    none.Init();
    c = none;
    EXPECT_EQ(c.commandString, nullptr);
    EXPECT_EQ(c.type, 11);
    // Self-assignment changes nothing.
    InputEvent& self = a;
    a = self;
    EXPECT_STREQ(a.commandString, "SelectAll");
    EXPECT_EQ(a.type, 0);
}

TEST(GUIManager, QueuesCopiesInOrderAndDropsNoEvents) {
    GUIManager gui;
    // The two entries of type 11 are dropped, so seven calls leave five queued events.
    const int types[] = {2, 11, 0, 3, 11, 1, 7};
    for (int t : types) {
        InputEvent e;
        e.Init();
        e.type = t;
        e.SetCommandString(t == 7 ? "Repaint" : nullptr);
        gui.QueueEvent(e);
        EXPECT_EQ(e.type, t); // the caller keeps its event
    }
    ASSERT_EQ(gui.GetQueuedEvents().size(), 5u);
    const int expected[] = {2, 0, 3, 1, 7};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(gui.GetQueuedEvents()[i].type, expected[i]);
    // Each event was destroyed at the end of its loop pass, so these strings must belong to the
    // manager's copies.
    EXPECT_EQ(gui.GetLastInputEvent().type, 7);
    EXPECT_STREQ(gui.GetLastInputEvent().commandString, "Repaint");
    EXPECT_STREQ(gui.GetQueuedEvents().back().commandString, "Repaint");
}

} // namespace

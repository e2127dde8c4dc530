#pragma once
// The singleton managers: global ones live for the run, level ones with their level.
#include "core/EditorExtension.h"
#include "core/ObjectSerialize.h"

class GameManager : public EditorExtension {
    REGISTER_DERIVED_ABSTRACT_CLASS(GameManager, EditorExtension, 9)
public:
    // A destroyed manager is never reached through its context slot.
    ~GameManager() override;
};

class GlobalGameManager : public GameManager {
    REGISTER_DERIVED_ABSTRACT_CLASS(GlobalGameManager, GameManager, 6)
    DECLARE_OBJECT_SERIALIZE()
public:
    const std::string& GetName() const override { return GetClassName(); }
};

class LevelGameManager : public GameManager {
    REGISTER_DERIVED_ABSTRACT_CLASS(LevelGameManager, GameManager, 3)
    DECLARE_OBJECT_SERIALIZE()
public:
    const std::string& GetName() const override { return GetClassName(); }
};

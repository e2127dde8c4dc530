#pragma once
// Classes that only let files of an older layout load: objects of them are produced and read,
// and nothing else happens. The filter component is abstract and never produced.
#include "core/GameManager.h"
#include "core/GameObject.h"

class Filter : public Kelvo::Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(Filter, Kelvo::Component, 16)
};

class Pipeline : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(Pipeline, Kelvo::Component, 17)
    DECLARE_OBJECT_SERIALIZE()
public:
    ~Pipeline() override {}
};

class PipelineManager : public LevelGameManager {
    REGISTER_DERIVED_CLASS(PipelineManager, LevelGameManager, 31)
    DECLARE_OBJECT_SERIALIZE()
public:
    ~PipelineManager() override {}
};

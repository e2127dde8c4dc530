#pragma once
// A text loaded with the game's data and the path it came from: plain texts that scripts read,
// and the source kept by shaders, script assets and programs.
#include "core/Allocator.h"
#include "core/NamedObject.h"

#include <string>

class TextAsset : public NamedObject {
    REGISTER_DERIVED_CLASS(TextAsset, NamedObject, 49)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::basic_string<char, std::char_traits<char>, Allocator<char, AllocId::TextAsset, 4, 1>> ScriptString;

    TextAsset();
    ~TextAsset() override;
    void AwakeFromLoad(bool /*awakeFromLoad*/) override {}

    // Stores the text and marks the asset changed; a shader parses its new source.
    virtual bool SetScript(const ScriptString& script);
    // Empty for a plain text; a script asset's class name.
    virtual std::string GetScriptClassName() const;
    void SetScriptDontDirty(const ScriptString& script) { m_Script = script; }

    const ScriptString& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& path) { m_PathName = path; }

protected:
    std::string m_PathName;
    ScriptString m_Script;
};

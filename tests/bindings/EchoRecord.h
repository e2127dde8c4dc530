#pragma once
// The native record of the test assembly's handle class KelvoTest.EchoHandle.
struct EchoRecord {
    int m_Value = 0;
    int m_Count = 0;
    int GetValue() const { return m_Value; }
};

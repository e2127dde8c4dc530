// The sample game's script, on the tower: it says when it wakes, starts and first updates.
using KelvoEngine;

public class Beacon : MonoBehaviour
{
    bool m_Updated;

    void Awake()
    {
        Debug.Internal_Log(0, "Sample script: Awake", this);
    }

    void Start()
    {
        Debug.Internal_Log(0, "Sample script: Start", this);
    }

    void Update()
    {
        if (m_Updated)
            return;
        m_Updated = true;
        Debug.Internal_Log(0, "Sample script: first Update", this);
    }
}

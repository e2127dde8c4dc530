// The sample game's bouncer: it logs each time it lands.
using KelvoEngine;

public class Bouncer : MonoBehaviour
{
    void OnCollisionEnter()
    {
        Debug.Internal_Log(0, "Sample script: Bouncer landed", this);
    }
}

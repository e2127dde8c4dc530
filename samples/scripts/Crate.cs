// The sample game's falling crate: it counts its fixed steps. At the 50th it is to log
// "Sample script: Crate at fixed step 50: y=" with its Transform's world y (two decimals,
// invariant culture); that line joins once scripts can read a Transform.
using KelvoEngine;

public class Crate : MonoBehaviour
{
    int m_FixedSteps;

    void FixedUpdate()
    {
        ++m_FixedSteps;
    }
}

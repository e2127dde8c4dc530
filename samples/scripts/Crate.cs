// The sample game's falling crate: it counts its fixed steps, and at the 50th logs
// "Sample script: Crate at fixed step 50: y=" with its Transform's world y (two decimals,
// invariant culture).
using System.Globalization;
using KelvoEngine;

public class Crate : MonoBehaviour
{
    int m_FixedSteps;

    void FixedUpdate()
    {
        ++m_FixedSteps;
        if (m_FixedSteps == 50)
            Debug.Internal_Log(0, "Sample script: Crate at fixed step 50: y=" +
                                      transform.position.y.ToString("F2", CultureInfo.InvariantCulture), this);
    }
}

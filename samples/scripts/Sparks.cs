// The sample game's sparks: the emitter's world particle collider sends this script each
// particle's collision with the other game object; the first one is logged.
using KelvoEngine;

public class Sparks : MonoBehaviour
{
    bool m_Hit;

    void OnParticleCollision(GameObject other)
    {
        if (m_Hit)
            return;
        m_Hit = true;
        Debug.Internal_Log(0, "Sample script: sparks hit " + other.name, this);
    }
}

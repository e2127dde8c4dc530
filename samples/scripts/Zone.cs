// The sample game's zone, a trigger across the crate's path: it logs who enters and leaves it.
using KelvoEngine;

public class Zone : MonoBehaviour
{
    void OnTriggerEnter(Collider other)
    {
        Debug.Internal_Log(0, "Sample script: Zone entered by " + other.gameObject.name, this);
    }

    void OnTriggerExit(Collider other)
    {
        Debug.Internal_Log(0, "Sample script: Zone left by " + other.gameObject.name, this);
    }
}

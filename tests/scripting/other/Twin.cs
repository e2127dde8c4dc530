// A class named like one of the fixture assembly's, in another assembly.
using KelvoEngine;

public class Twin : MonoBehaviour
{
    void LateUpdate() { }
}

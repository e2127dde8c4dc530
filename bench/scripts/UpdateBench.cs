// The script the update benchmark runs: an empty Update.
using KelvoEngine;

public class EmptyUpdate : MonoBehaviour
{
    void Update() { }
}

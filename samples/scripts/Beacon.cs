// The sample game's script, on the tower: it says when it wakes, greets with the text stored
// for it in the level, and first updates; its Start runs over a frame and a fifth of a second.
// Its Start also shows two rules of the bindings: a script behaviour made with new is bound to
// nothing and equals null, and a binding refuses a bad argument with a script exception.
// And it clones the tower's top block into the sky above and left of the tower, a root of its
// own that the tower's clip does not move, and turns the clone at 90 degrees a second of game
// time; a second clone stands left of the skinned column, placed with the seeded random numbers
// (the same in every run) and turned by 30 degrees about the up axis. Start also names the
// console it runs on.
using System.Collections;
using KelvoEngine;

public class Beacon : MonoBehaviour
{
    public string greeting = "unset";
    // The level's shared assets the tower keeps: its animation, textures and material.
    public Object[] assets;
    bool m_Updated;
    // The clone of the top block, turned each frame.
    Transform m_Clone;
    static readonly Vector3 kUp = new Vector3(0, 1, 0);

    void Awake()
    {
        Debug.Internal_Log(0, "Sample script: Awake", this);
    }

    IEnumerator Start()
    {
        Debug.Internal_Log(0, "Sample script: Start says " + greeting, this);
        Debug.Internal_Log(0, "Sample script: " + SystemInfo.graphicsDeviceName + ", " + SystemInfo.processorType + ", " +
                                  Application.dataPath + ", " + Application.kelvoVersion, this);
        Beacon unbound = new Beacon();
        Debug.Internal_Log(0, "Sample script: an unbound wrapper equals null: " + (unbound == null), this);
        try
        {
            InvokeRepeating("Update", 1, 0.000005f);
        }
        catch (KelvoException e)
        {
            Debug.Internal_Log(0, "Sample script: refused: " + e.GetType().FullName + ": " + e.Message, this);
        }

        // ---- The turning clone of the top block ----
        Transform top = transform.Find("Middle/Top");
        if (top != null)
        {
            GameObject clone = (GameObject)Object.Internal_InstantiateSingle(top.gameObject, new Vector3(-0.8f, 3.5f, 2),
                                                                             new Quaternion(0, 0, 0, 1));
            m_Clone = clone.transform;
            Debug.Internal_Log(0, "Sample script: cloned " + clone.name, this);

            // Left of the skinned column, a little off (-4.2, 1.5, 0) by the seeded generator.
            Random.seed = 7;
            Vector3 offset = Random.insideUnitSphere;
            Vector3 at = new Vector3(-4.2f + offset.x * 0.2f, 1.5f + offset.y * 0.2f, offset.z * 0.2f);
            Object.Internal_InstantiateSingle(top.gameObject, at, Quaternion.AngleAxis(30, kUp));
        }

        yield return null;
        Debug.Internal_Log(0, "Sample script: one frame later", this);
        yield return new WaitForSeconds(0.2f);
        Debug.Internal_Log(0, "Sample script: 0.2 s later", this);
    }

    void Update()
    {
        // The clone turns about its own up axis at a quarter turn a second of game time.
        if (m_Clone != null)
            m_Clone.RotateAroundLocal(kUp, Time.deltaTime * (float)(System.Math.PI / 2));

        if (m_Updated)
            return;
        m_Updated = true;
        Debug.Internal_Log(0, "Sample script: first Update", this);
    }
}

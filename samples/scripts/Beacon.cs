// The sample game's script, on the tower: it says when it wakes, greets with the text stored
// for it in the level, and first updates; its Start runs over a frame and a fifth of a second.
// Its Start also shows two rules of the bindings: a script behaviour made with new is bound to
// nothing and equals null, and a binding refuses a bad argument with a script exception.
// And it clones the tower's top block into the sky above and left of the tower, a root of its
// own that the tower's clip does not move, and turns the clone a little every frame.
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

    void Awake()
    {
        Debug.Internal_Log(0, "Sample script: Awake", this);
    }

    IEnumerator Start()
    {
        Debug.Internal_Log(0, "Sample script: Start says " + greeting, this);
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
        }

        yield return null;
        Debug.Internal_Log(0, "Sample script: one frame later", this);
        yield return new WaitForSeconds(0.2f);
        Debug.Internal_Log(0, "Sample script: 0.2 s later", this);
    }

    void Update()
    {
        // The clone turns about its own up axis, 0.05 radians a frame.
        if (m_Clone != null)
            m_Clone.RotateAroundLocal(new Vector3(0, 1, 0), 0.05f);

        if (m_Updated)
            return;
        m_Updated = true;
        Debug.Internal_Log(0, "Sample script: first Update", this);
    }
}

// The sample game's conductor, on the tower beside the beacon: it ticks three times through a
// repeating invoke that a later invoke cancels, reads the tower's clip from its animation
// state, builds and samples a curve, emits a burst from the embers, lengthens the column tip's
// trail, writes the level label's 3D text and reads the greeting's GUI text. It finds the
// other objects by name.
using KelvoEngine;

public class Conductor : MonoBehaviour
{
    int m_Ticks;

    void Start()
    {
        InvokeRepeating("Tick", 0.1f, 0.1f);
        Invoke("StopTicks", 0.35f);

        Animation tower = animation;
        AnimationState idle = tower != null && tower.GetStateCount() > 0 ? tower.GetStateAtIndex(0) : null;
        if (idle != null)
            Log("tower clip " + idle.clip.name + " lasts " + idle.length + " s");

        AnimationCurve curve = new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 2));
        curve.AddKey(0.5f, 3);
        Log("curve gives " + curve.Evaluate(0.5f) + " at 0.5");

        GameObject embers = GameObject.Find("Embers");
        ParticleEmitter emitter = embers != null ? embers.particleEmitter : null;
        if (emitter != null)
        {
            emitter.Emit2(20);
            Log("burst of 20 particles, " + emitter.particleCount + " live");
        }

        GameObject tip = GameObject.Find("Column Tip");
        TrailRenderer trail = tip != null ? tip.renderer as TrailRenderer : null;
        if (trail != null)
        {
            trail.time = 2;
            Log("trail lasts " + trail.time + " s");
        }

        GameObject label = GameObject.Find("Level Label");
        TextMesh text = label != null ? label.GetComponent(typeof(TextMesh)) as TextMesh : null;
        if (text != null)
        {
            text.text = "LEVEL 0 SCRIPTED";
            Log("text says " + text.text);
        }

        GameObject greeting = GameObject.Find("Greeting");
        GUIText shown = greeting != null ? greeting.guiText : null;
        if (shown != null)
            Log("GUI text says " + shown.text);
    }

    void Tick()
    {
        ++m_Ticks;
        Log("tick " + m_Ticks);
    }

    void StopTicks()
    {
        CancelInvoke("Tick");
    }

    void Log(string text)
    {
        Debug.Internal_Log(0, "Sample script: " + text, this);
    }
}

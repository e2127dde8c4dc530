// The speaker's script: it plays the chime once over the looping hum when it starts, and at its
// 30th update says whether the hum plays and how long its clip is (integers and bools only, so
// the line needs no float formatting).
using KelvoEngine;

public class SampleSound : MonoBehaviour
{
    public AudioSource source;
    public AudioClip chime;
    int m_Updates;

    void Start()
    {
        source.PlayOneShot(chime, 1.0f);
    }

    void Update()
    {
        if (++m_Updates != 30)
            return;
        Debug.Internal_Log(0, "Sample sound: Hum playing " + source.isPlaying + ", clip length " +
                                  (int)(source.clip.length * 1000) + " ms", this);
    }
}

// The camera's media script: remote 0's buttons start the corner movie (one), the beep on the
// remote's speaker (two) and the looping stream pair (plus), each once, at the first update that
// finds the button held; 30 updates after the first of these it says once what plays.
using KelvoEngine;

public class SampleMedia : MonoBehaviour
{
    public AudioClip beep;
    WiiAudioStream m_Stream = new WiiAudioStream();
    bool m_Movie, m_Speaker, m_Streaming;
    int m_Since = -1;

    void Update()
    {
        uint held = (uint)WiiInput.GetControllerState(0).held;
        if ((held & 0x0200) != 0 && !m_Movie)
        {
            m_Movie = true;
            WiiMoviePlayer.Prepare("/kelvo/Data/SampleMovie", false, 0);
            WiiMoviePlayer.Play(480, 344, 160, 112);
            Debug.Internal_Log(0, "Sample media: movie started", this);
        }
        if ((held & 0x0100) != 0 && !m_Speaker)
        {
            m_Speaker = true;
            WiiInput.PlayRemoteAudio(0, beep, 20);
            Debug.Internal_Log(0, "Sample media: speaker started", this);
        }
        if ((held & 0x0010) != 0 && !m_Streaming)
        {
            m_Streaming = true;
            m_Stream.PlayStream("/kelvo/Data/SampleStreamA", "/kelvo/Data/SampleStreamB", 20, 0.36f);
            m_Stream.LoopStream(true);
            Debug.Internal_Log(0, "Sample media: stream started", this);
        }
        if (m_Since < 0 && (m_Movie || m_Speaker || m_Streaming))
            m_Since = 0;
        else if (m_Since >= 0 && ++m_Since == 30)
            Debug.Internal_Log(0, "Sample media: movie playing " + WiiMoviePlayer.IsPlaying() + ", speaker playing " +
                                      WiiInput.IsRemoteAudioPlaying(0) + ", stream active " + m_Stream.IsStreamActive(),
                               this);
    }
}

// The audio bindings as scripts call them: a source, a listener and clips the native side makes,
// which also pumps the audio frames and reads the voices.
using System;
using System.Text;
using KelvoEngine;

namespace KelvoTest
{
    public static class AudioTests
    {
        static StringBuilder s_Failures = new StringBuilder();

        static void Expect(bool holds, string what)
        {
            if (!holds)
                s_Failures.Append(what).Append('\n');
        }

        static string Done()
        {
            string failures = s_Failures.ToString();
            s_Failures.Length = 0;
            return failures;
        }

        static string Thrown(Action action)
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                return EchoTests.Describe(e);
            }
            return "";
        }

        // Every setter reads back through its getter; the velocity update mode is stored as given.
        public static string SettingsCases(AudioSource source, AudioListener listener)
        {
            source.volume = 0.75f;
            Expect(source.volume == 0.75f, "volume");
            source.pitch = 1.5f;
            Expect(source.pitch == 1.5f, "pitch");
            source.loop = true;
            Expect(source.loop, "loop");
            source.ignoreListenerVolume = true;
            Expect(source.ignoreListenerVolume, "ignoreListenerVolume");
            source.ignoreListenerVolume = false;
            source.playOnAwake = false;
            Expect(!source.playOnAwake, "playOnAwake");
            source.minVolume = 0.25f;
            Expect(source.minVolume == 0.25f, "minVolume");
            source.maxVolume = 0.5f;
            Expect(source.maxVolume == 0.5f, "maxVolume");
            source.rolloffFactor = 2.0f;
            Expect(source.rolloffFactor == 2.0f, "rolloffFactor");
            source.velocityUpdateMode = 7;
            Expect(source.velocityUpdateMode == 7, "source velocityUpdateMode 7");
            listener.velocityUpdateMode = 7;
            Expect(listener.velocityUpdateMode == 7, "listener velocityUpdateMode 7");
            source.pitch = 1.0f;
            source.loop = false;
            return Done();
        }

        // The clip's name after setting it (null for none).
        public static string SetClip(AudioSource source, AudioClip clip)
        {
            source.clip = clip;
            AudioClip back = source.clip;
            return back == null ? "null" : back.name;
        }

        public static void Play(AudioSource source)
        {
            source.Play();
        }

        public static void Pause(AudioSource source)
        {
            source.Pause();
        }

        public static void Stop(AudioSource source)
        {
            source.Stop();
        }

        public static bool IsPlaying(AudioSource source)
        {
            return source.isPlaying;
        }

        public static float GetTime(AudioSource source)
        {
            return source.time;
        }

        public static void SetTime(AudioSource source, float seconds)
        {
            source.time = seconds;
        }

        public static void SetListenerVolume(float volume)
        {
            AudioListener.volume = volume;
        }

        public static float GetListenerVolume()
        {
            return AudioListener.volume;
        }

        public static void SetListenerPause(bool pause)
        {
            AudioListener.pause = pause;
        }

        public static bool GetListenerPause()
        {
            return AudioListener.pause;
        }

        public static string PlayOneShot(AudioSource source, AudioClip clip)
        {
            return Thrown(() => source.PlayOneShot(clip, 0.5f));
        }

        // What touching a dead source does.
        public static string DeadSource(AudioSource source)
        {
            return Thrown(() => source.volume = 0.5f) + "|" + Thrown(() => source.Play()) + "|" +
                   Thrown(() => { if (source.isPlaying) s_Failures.Append(""); });
        }

        // "length in ms, ready"
        public static string ClipInfo(AudioSource source)
        {
            AudioClip clip = source.clip;
            if (clip == null)
                return "no clip";
            return (int)(clip.length * 1000) + " " + clip.isReadyToPlay;
        }
    }
}

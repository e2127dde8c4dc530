// The remote bindings (KelvoEngine.WiiInput) driven from managed code as scripts call them. The
// table methods return their failures, one a line (empty when every case holds); the value
// methods hand the records to the native side, which compares them with what sdkctl was given.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class WiiInputTests
    {

        // The two checked members raise for channels outside 0 to 3 (negatives included); the
        // members over the player's own tables answer false or 0 and do nothing.
        public static string ChannelCases()
        {
            const string outOfRange = "System.IndexOutOfRangeException: Channel index is out of range";
            int[] bad = { 4, -1, 7, int.MinValue };
            foreach (int c in bad)
            {
                string at = " (channel " + c + ")";
                Expect(Thrown(() => WiiInput.GetPadInfo(c)) == outOfRange, "GetPadInfo" + at + ": " + Thrown(() => WiiInput.GetPadInfo(c)));
                Expect(Thrown(() => WiiInput.RequestPadInfo(c)) == outOfRange, "RequestPadInfo" + at + ": " + Thrown(() => WiiInput.RequestPadInfo(c)));
                Expect(!WiiInput.IsPadInfoReady(c), "IsPadInfoReady" + at);
                Expect(!WiiInput.IsRumbleMotorPlaybackPlaying(c), "IsRumbleMotorPlaybackPlaying" + at);
                Expect(!WiiInput.IsRemoteAudioPlaying(c), "IsRemoteAudioPlaying" + at);
                Expect(WiiInput.GetRemoteAudioVolume(c) == 0.0f, "GetRemoteAudioVolume" + at);
                Expect(Thrown(() =>
                {
                    WiiInput.PlayRumbleMotor(c, new byte[] { 0xFF }, 8);
                    WiiInput.StopRumbleMotorPlayback(c);
                    WiiInput.ControlMotor(c, 1);
                    WiiInput.StopRemoteAudio(c);
                    WiiInput.SetRemoteAudioVolume(c, 0.5f);
                    WiiInput.PlayRemoteAudio(c, null, 20);
                }) == "", "the unchecked members raised" + at);
            }
            for (int c = 0; c < 4; ++c)
                Expect(Thrown(() => WiiInput.GetPadInfo(c)) == "", "GetPadInfo raised for channel " + c);
            return Done();
        }

        public static WiiRemoteCpp State(int channel)
        {
            return WiiInput.GetControllerState(channel);
        }

        public static WPadStatusInfo PadInfo(int channel)
        {
            return WiiInput.GetPadInfo(channel);
        }

        public static int RequestPadInfo(int channel)
        {
            return WiiInput.RequestPadInfo(channel);
        }

        public static bool IsPadInfoReady(int channel)
        {
            return WiiInput.IsPadInfoReady(channel);
        }

        // Rumble: (pattern length, bit count) against whether a pattern plays (one of no bits
        // plays until the next tick, which switches the motor off); ControlMotor stops a playing
        // pattern before it sends its command.
        public static string RumbleCases()
        {
            int[,] cases = { { 2, 100, 1 }, { 2, 16, 1 }, { 2, 1, 1 }, { 2, 0, 1 }, { 2, -1, 0 }, { 0, 8, 1 }, { 2, int.MinValue, 0 } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                WiiInput.StopRumbleMotorPlayback(0);
                WiiInput.PlayRumbleMotor(0, new byte[cases[i, 0]], cases[i, 1]);
                bool playing = WiiInput.IsRumbleMotorPlaybackPlaying(0);
                Expect(playing == (cases[i, 2] != 0),
                       "PlayRumbleMotor(" + cases[i, 0] + " bytes, " + cases[i, 1] + ") playing " + playing);
            }
            Expect(Thrown(() => WiiInput.PlayRumbleMotor(0, null, 8)) == "" && !WiiInput.IsRumbleMotorPlaybackPlaying(0),
                   "a null pattern played or raised");
            WiiInput.PlayRumbleMotor(1, new byte[] { 0xAA, 0x55 }, 100);
            Expect(WiiInput.IsRumbleMotorPlaybackPlaying(1), "channel 1's pattern is not playing");
            WiiInput.ControlMotor(1, 0);
            Expect(!WiiInput.IsRumbleMotorPlaybackPlaying(1), "ControlMotor left the pattern playing");
            return Done();
        }

        public static void PlayRumble(int channel, byte[] pattern, int bits)
        {
            WiiInput.PlayRumbleMotor(channel, pattern, bits);
        }

        // Every tuning call with its own values, for the native side to read back from sdkctl.
        public static void Tune()
        {
            WiiInput.SetPosParam(1, 0.25f, 0.5f);
            WiiInput.SetHoriParam(1, 0.75f, 1.25f);
            WiiInput.SetDistParam(2, 1.5f, 1.75f);
            WiiInput.SetAccParam(2, 2.25f, 2.5f);
            WiiInput.SetBtnRepeat(3, 0.3f, 0.1f);
            WiiInput.SetSensorHeight(3, -0.5f);
            WiiInput.SetObjInterval(0.2f);
            WiiInput.SetFSStickClamp(15, 77);
            WiiInput.DisableDPD(1);
            WiiInput.EnableAimingMode(2);
            WiiInput.CalibrateDPD(3);
            WiiInput.CalibrateDPD(3);
            WiiInput.EnableStickCrossClamp();
        }

        public static void UntuneSome()
        {
            WiiInput.EnableDPD(1);
            WiiInput.DisableAimingMode(2);
            WiiInput.DisableStickCrossClamp();
            WiiInput.Reset();
        }

        // The WPAD queries' results, unchanged: sensor bar, motor enabled, status, and the probe
        // of channels 0 to 4 with its device type.
        public static int[] Queries()
        {
            int[] r = new int[3 + 2 * 5];
            r[0] = WiiInput.GetSensorBarPosition();
            r[1] = WiiInput.IsMotorEnabled() ? 1 : 0;
            r[2] = WiiInput.GetStatus();
            for (int c = 0; c < 5; ++c)
            {
                int type = -99;
                r[3 + 2 * c] = WiiInput.Probe(c, out type);
                r[4 + 2 * c] = type;
            }
            return r;
        }

        public static void Disconnect(int channel)
        {
            WiiInput.Disconnect(channel);
        }

        public static void PointerMapping(float x, float y, int button, int mask)
        {
            Vector2 sensitivity;
            sensitivity.x = x;
            sensitivity.y = y;
            WiiInput.SetMouseSensitivity(sensitivity);
            WiiInput.SetMouseButtonMapping(button, mask);
        }

        public static string PlayRemoteAudio(int channel, AudioClip clip)
        {
            return Thrown(() => WiiInput.PlayRemoteAudio(channel, clip, 20));
        }
    }
}

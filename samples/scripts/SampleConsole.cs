// The camera's console script: it reads the console's settings and the network answer, reads the
// disc's notes file into an aligned buffer, counts the game's runs in a save file in its home
// directory and writes the save banner, each transfer started in one update and its end
// awaited in the next ones; everything is done and said within the first frames. A flash
// operation that fails is said as a failure and ends the saving; so is a disc read that fails,
// and the saving goes on. Every update it answers the console's reset and power buttons (a
// restart, a power-off), says what remote 0 reports of its buttons, its pointer and its motion,
// its nunchuk's and its classic controller's, and rumbles the remote when B is pressed.
using System.Text;
using KelvoEngine;

public class SampleConsole : MonoBehaviour
{
    public Texture2D bannerImage;
    public Texture2D icon;

    const int OwnerReadWrite = 0x30; // the owner's read and write permissions
    const int Read = 1, Write = 2;   // flash open modes

    int m_Step;
    WiiDVDFile m_Notes;
    AlignedBuffer m_Disc;
    AlignedBuffer m_Save;
    NVFile m_File;
    int m_Run;
    NVBanner m_Banner;
    int m_BannerAddress, m_BannerSize;

    const int ButtonB = 0x0400;
    // The remote's buttons by bit, as the input file names them.
    static readonly string[] ButtonNames = { "left", "right", "down", "up", "plus", "", "", "", "2", "1", "b", "a",
                                             "minus", "z", "c", "home" };
    static readonly byte[] Rumble = { 0xF0, 0xF0 }; // on, off, on, off

    WiiRemoteCpp m_Remote;
    bool m_Watched; // remote 0 was said once
    bool m_Leaving;

    void Start()
    {
        Debug.Internal_Log(0, "Sample console: language " + WiiConsoleSettings.language + " aspect " +
                                  WiiConsoleSettings.aspectRatio + " voices " + WiiPerf.maxAudioVoices, this);
        Debug.Internal_Log(0, "Sample console settings: sound mode " + WiiConsoleSettings.soundMode +
                                  " progressive " + WiiConsoleSettings.progressiveMode + " 60 Hz " +
                                  WiiConsoleSettings.euRgb60Mode + " TV format " + WiiVI.tvFormat +
                                  " scan mode " + WiiVI.scanMode +
                                  " screen " + Screen.width + " x " + Screen.height, this);
        Debug.Internal_Log(0, "Sample network: " + NetworkPlayer.Internal_GetLocalIP(), this);
    }

    // A reading in hundredths, as "-0.25" (the scripts format no floats of their own).
    static string Hundredths(float value)
    {
        int v = (int)System.Math.Round(value * 100);
        string sign = v < 0 ? "-" : "";
        v = System.Math.Abs(v);
        return sign + (v / 100) + "." + (v % 100 < 10 ? "0" : "") + (v % 100);
    }

    static string Xyz(Vector3 v)
    {
        return Hundredths(v.x) + " " + Hundredths(v.y) + " " + Hundredths(v.z);
    }

    static string Xy(Vector2 v)
    {
        return Hundredths(v.x) + " " + Hundredths(v.y);
    }

    static string Buttons(int held)
    {
        string names = "";
        for (int bit = 0; bit < ButtonNames.Length; ++bit)
            if ((held & (1 << bit)) != 0 && ButtonNames[bit] != "")
                names += (names == "" ? "" : " ") + ButtonNames[bit];
        return names == "" ? "none" : names;
    }

    static string Pointer(WiiRemoteCpp r)
    {
        return r.pointerValid != 0 ? Xy(r.pointer) : "off the screen";
    }

    // The console's buttons: the reset button restarts the game, the power button switches the
    // console off (neither returns).
    void AnswerConsoleButtons()
    {
        if (m_Leaving)
            return;
        if (WiiOS.powerButtonState)
        {
            m_Leaving = true;
            Debug.Internal_Log(0, "Sample console: the power button; switching off", this);
            WiiOS.ShutdownSystem();
        }
        else if (WiiOS.resetButtonState)
        {
            m_Leaving = true;
            Debug.Internal_Log(0, "Sample console: the reset button; restarting", this);
            WiiOS.Restart(0);
        }
    }

    // What remote 0 reports, said when it changes: its buttons, its pointer, its acceleration,
    // its extension's readings; B starts a short rumble.
    void WatchRemote()
    {
        WiiRemoteCpp r = WiiInput.GetControllerState(0);
        if (!m_Watched || Buttons(r.held) != Buttons(m_Remote.held))
            Debug.Internal_Log(0, "Sample remote: buttons " + Buttons(r.held), this);
        if (!m_Watched || Pointer(r) != Pointer(m_Remote))
            Debug.Internal_Log(0, "Sample remote: pointer " + Pointer(r), this);
        m_Watched = true;
        if (r.devType == 1 && Xy(r.nunchukStick) != Xy(m_Remote.devType == 1 ? m_Remote.nunchukStick : new Vector2()))
            Debug.Internal_Log(0, "Sample nunchuk: stick " + Xy(r.nunchukStick), this);
        if (Xyz(r.acc) != Xyz(m_Remote.acc))
            Debug.Internal_Log(0, "Sample remote: acceleration " + Xyz(r.acc) + " g", this);
        if (r.devType == 1 && Xyz(r.nunchukAcc) != Xyz(m_Remote.devType == 1 ? m_Remote.nunchukAcc : new Vector3()))
            Debug.Internal_Log(0, "Sample nunchuk: acceleration " + Xyz(r.nunchukAcc) + " g", this);
        if (r.devType == 2)
        {
            string now = "buttons " + r.classicHeld + " left stick " + Xy(r.classicLeftStick) + " right stick " +
                         Xy(r.classicRightStick) + " triggers " + Hundredths(r.classicLeftTrigger) + " " +
                         Hundredths(r.classicRightTrigger);
            string before = m_Remote.devType != 2 ? "" :
                            "buttons " + m_Remote.classicHeld + " left stick " + Xy(m_Remote.classicLeftStick) +
                            " right stick " + Xy(m_Remote.classicRightStick) + " triggers " +
                            Hundredths(m_Remote.classicLeftTrigger) + " " + Hundredths(m_Remote.classicRightTrigger);
            if (now != before)
                Debug.Internal_Log(0, "Sample classic: " + now, this);
        }
        if ((r.held & ButtonB) != 0 && (m_Remote.held & ButtonB) == 0)
        {
            Debug.Internal_Log(0, "Sample remote: B pressed; the remote rumbles", this);
            WiiInput.PlayRumbleMotor(0, Rumble, 16);
        }
        m_Remote = r;
    }

    static int Rounded(int size)
    {
        return (size + 31) & ~31;
    }

    string SavePath(string name)
    {
        return NVDirectory.home + "/" + name;
    }

    // The operation started last is over.
    bool Done(NVBase operation)
    {
        return operation.completed || operation.result != 0;
    }

    // As many steps as need no waiting run in one update.
    void Update()
    {
        AnswerConsoleButtons();
        WatchRemote();
        for (int i = 0; i < 8 && Advance(); ++i)
        {
        }
    }

    // The flash operation started last failed: said as a failure, and the saving ends.
    bool Failed(NVBase operation, string what)
    {
        if (operation.success)
            return false;
        int answer = operation.result != 0 ? operation.result : operation.asyncResult;
        Debug.Internal_Log(0, "Sample save: failed: " + what + " answered " + answer, this);
        m_Step = 99;
        return true;
    }

    // One step; false while the transfer started last is still running (or when all is done).
    bool Advance()
    {
        switch (m_Step)
        {
        case 0: // the notes file, read whole into an aligned buffer (the read's length rounded up)
            m_Notes = new WiiDVDFile("/kelvo/Data/sample-notes.txt");
            m_Disc = new AlignedBuffer(Rounded(m_Notes.size), 1);
            m_Step = m_Notes.ReadAsyncImpl(m_Disc.address, 0, 0, 0, Rounded(m_Notes.size)) ? 1 : 9;
            break;
        case 1:
            // A read that fails ends in the drive's fatal error (-1) or is cancelled (10).
            if (m_Notes.state == -1 || m_Notes.state == 10)
            {
                Debug.Internal_Log(0, "Sample disc file: failed: reading sample-notes.txt ended in state " +
                                          m_Notes.state, this);
                m_Notes.Delete();
                m_Step = 2;
                break;
            }
            if (m_Notes.state != 0)
                return false;
            byte[] bytes = new byte[m_Notes.size];
            m_Disc.CopyTo(bytes, 0, bytes.Length);
            string text = Encoding.ASCII.GetString(bytes);
            int end = text.IndexOf('\n');
            Debug.Internal_Log(0, "Sample disc file: " + bytes.Length + " bytes: " + (end < 0 ? text : text.Substring(0, end)), this);
            m_Notes.Delete();
            m_Step = 2;
            break;
        case 2: // the run counter: read it when the save exists
            m_Save = new AlignedBuffer(32, 1);
            m_File = new NVFile();
            m_File.OpenImpl(SavePath("sample.sav"), Read);
            m_Step = 3;
            break;
        case 3:
            if (!Done(m_File))
                return false;
            if (m_File.success)
            {
                m_File.ReadImpl(m_Save.address, 32);
                m_Step = 4;
            }
            else
            {
                m_File.CreateImpl(SavePath("sample.sav"), OwnerReadWrite, 0);
                m_Step = 6;
            }
            break;
        case 4:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "reading sample.sav"))
                return true;
            byte[] saved = new byte[32];
            m_Save.CopyTo(saved, 0, 32);
            int count = 0;
            for (int i = 0; i < saved.Length && saved[i] >= (byte)'0' && saved[i] <= (byte)'9'; ++i)
                count = count * 10 + (saved[i] - (byte)'0');
            m_Run = count;
            m_File.CloseImpl();
            m_Step = 5;
            break;
        case 5:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "closing sample.sav"))
                return true;
            m_File.OpenImpl(SavePath("sample.sav"), Write);
            m_Step = 7;
            break;
        case 6: // created
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "creating sample.sav"))
                return true;
            m_File.OpenImpl(SavePath("sample.sav"), Write);
            m_Step = 7;
            break;
        case 7: // the counter plus one, written back as text in a 32-byte block
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "opening sample.sav to write"))
                return true;
            ++m_Run;
            byte[] digits = new byte[32];
            byte[] run = Encoding.ASCII.GetBytes(m_Run.ToString());
            System.Array.Copy(run, digits, run.Length);
            m_Save.CopyFrom(digits, 0, 0, 32);
            m_File.WriteImpl(m_Save.address, 32);
            m_Step = 8;
            break;
        case 8:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "writing sample.sav"))
                return true;
            m_File.CloseImpl();
            m_Step = 10;
            break;
        case 10:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "closing sample.sav"))
                return true;
            Debug.Internal_Log(0, "Sample save: run " + m_Run, this);
            m_Step = 11;
            break;
        case 11: // the banner: its title, the image and one slow icon, written to "banner.bin"
            m_Banner = new NVBanner(0, "Kelvo sample", "");
            m_Banner.SetBanner(bannerImage);
            m_Banner.SetIcon(0, icon);
            m_Banner.SetIconSpeed(0, 1);
            m_BannerAddress = m_Banner.CreateBufferImpl(out m_BannerSize);
            m_File = new NVFile();
            m_File.OpenImpl(SavePath("banner.bin"), Write);
            m_Step = 12;
            break;
        case 12: // there from an earlier run, else made now
            if (!Done(m_File))
                return false;
            if (m_File.success)
            {
                m_Step = 13;
                break;
            }
            m_File.CreateImpl(SavePath("banner.bin"), OwnerReadWrite, 0);
            m_Step = 17;
            break;
        case 17:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "creating banner.bin"))
                return true;
            m_File.OpenImpl(SavePath("banner.bin"), Write);
            m_Step = 18;
            break;
        case 18:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "opening banner.bin to write"))
                return true;
            m_Step = 13;
            break;
        case 13:
            m_File.WriteImpl(m_BannerAddress, m_BannerSize);
            m_Step = 14;
            break;
        case 14:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "writing banner.bin"))
                return true;
            m_File.CloseImpl();
            m_Step = 15;
            break;
        case 15:
            if (!Done(m_File))
                return false;
            if (Failed(m_File, "closing banner.bin"))
                return true;
            Debug.Internal_Log(0, "Sample banner: " + m_BannerSize + " bytes", this);
            m_Step = 16;
            break;
        default:
            return false;
        }
        return true;
    }
}

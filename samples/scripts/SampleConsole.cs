// The camera's console script: it reads the console's settings and the network answer, reads the
// disc's notes file into an aligned buffer, counts the game's runs in a save file in its home
// directory and writes the save banner, each transfer started in one update and its end
// awaited in the next ones; everything is done and said within the first frames.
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

    void Start()
    {
        Debug.Internal_Log(0, "Sample console: language " + WiiConsoleSettings.language + " aspect " +
                                  WiiConsoleSettings.aspectRatio + " voices " + WiiPerf.maxAudioVoices, this);
        Debug.Internal_Log(0, "Sample network: " + NetworkPlayer.Internal_GetLocalIP(), this);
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
        for (int i = 0; i < 8 && Advance(); ++i)
        {
        }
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
            m_File.OpenImpl(SavePath("sample.sav"), Write);
            m_Step = 7;
            break;
        case 6: // created
            if (!Done(m_File))
                return false;
            m_File.OpenImpl(SavePath("sample.sav"), Write);
            m_Step = 7;
            break;
        case 7: // the counter plus one, written back as text in a 32-byte block
            if (!Done(m_File))
                return false;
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
            m_File.CloseImpl();
            m_Step = 10;
            break;
        case 10:
            if (!Done(m_File))
                return false;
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
            m_File.CreateImpl(SavePath("banner.bin"), OwnerReadWrite, 0);
            m_Step = 12;
            break;
        case 12: // created, or there from an earlier run
            if (!Done(m_File))
                return false;
            m_File.OpenImpl(SavePath("banner.bin"), Write);
            m_Step = 13;
            break;
        case 13:
            if (!Done(m_File))
                return false;
            m_File.WriteImpl(m_BannerAddress, m_BannerSize);
            m_Step = 14;
            break;
        case 14:
            if (!Done(m_File))
                return false;
            m_File.CloseImpl();
            m_Step = 15;
            break;
        case 15:
            if (!Done(m_File))
                return false;
            Debug.Internal_Log(0, "Sample banner: " + m_BannerSize + " bytes", this);
            m_Step = 16;
            break;
        default:
            return false;
        }
        return true;
    }
}

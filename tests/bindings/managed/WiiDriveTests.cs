// The disc-file, asset-bundle buffer, drive and Home menu rows called as scripts call them; the
// native side prepares the disc and the script blocks and checks what the calls did.
using System;
using KelvoEngine;

namespace KelvoTest
{
    public static class WiiDriveTests
    {
        public static WiiDVDFile Open(string path)
        {
            return new WiiDVDFile(path);
        }

        public static int Size(WiiDVDFile file)
        {
            return file.size;
        }

        public static int State(WiiDVDFile file)
        {
            return file.state;
        }

        public static bool Read(WiiDVDFile file, int address, int bufferOffset, int fileOffset, int length)
        {
            return file.ReadAsyncImpl(address, 12345, bufferOffset, fileOffset, length);
        }

        public static void Delete(WiiDVDFile file)
        {
            file.Delete();
        }

        public static AssetBundle BundleOf(WiiDVDFile file)
        {
            return file.assetBundle;
        }

        public static AssetBundleBuffer NewBuffer(int size)
        {
            return new AssetBundleBuffer(size);
        }

        public static void Dispose(AssetBundleBuffer buffer)
        {
            buffer.Dispose();
        }

        public static AssetBundle Load(string path, int slot, int mask, AssetBundleBuffer buffer)
        {
            return WiiDVDFile.LoadAssetBundle(path, slot, mask, buffer);
        }

        public static void Unload(string path, int slot)
        {
            WiiDVDFile.UnloadAssetBundle(path, slot);
        }

        public static void Pause()
        {
            WiiDrive.Pause();
        }

        public static void Resume()
        {
            WiiDrive.Resume();
        }

        public static int DriveState()
        {
            return WiiDrive.state;
        }

        public static int ShowHomeMenu()
        {
            return WiiHomeMenu.Show();
        }
    }
}

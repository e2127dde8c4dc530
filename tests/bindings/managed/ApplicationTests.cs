// The application bindings as scripts call them. The native side gives them a build list of six
// levels ("Start", "Second", "Third", "Fourth", "Fifth", "Sixth", the first five with level files
// on the disc), player settings and an input manager, and checks what only it can see.
using System;
using System.Text;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    public static class ApplicationTests
    {

        // "isLoadingLevel loadedLevel loadedLevelName levelCount"
        public static string LevelState()
        {
            return (Application.isLoadingLevel ? "loading" : "idle") + " " + Application.loadedLevel + " " +
                   Application.loadedLevelName + " " + Application.levelCount;
        }

        public static void LoadLevel(int index)
        {
            Application.LoadLevel(index);
        }

        public static void LoadLevelAdditive(int index)
        {
            Application.LoadLevelAdditive(index);
        }

        public static void LoadLevelName(string name, bool additive)
        {
            Application.LoadLevelName(name, additive);
        }

        public static string StreamCases()
        {
            int[] progress = {0, 1, 5, 1, 6, 0, -1, 0, int.MaxValue, 0, int.MinValue, 0};
            for (int i = 0; i < progress.Length; i += 2)
            {
                Expect(Application.GetStreamProgressForLevel(progress[i]) == progress[i + 1],
                       "GetStreamProgressForLevel " + progress[i]);
                Expect(Application.CanStreamedLevelBeLoaded(progress[i]) == (progress[i + 1] == 1),
                       "CanStreamedLevelBeLoaded " + progress[i]);
            }
            Expect(Application.GetStreamProgressForLevelByName("nope") == 1 &&
                   Application.GetStreamProgressForLevelByName(null) == 1, "GetStreamProgressForLevelByName");
            Expect(Application.streamedBytes == 0, "streamedBytes");
            Expect(Application.CanStreamedLevelBeLoadedByName("Third") && Application.CanStreamedLevelBeLoadedByName("third"),
                   "CanStreamedLevelBeLoadedByName of a level in the list");
            Expect(!Application.CanStreamedLevelBeLoadedByName("nope") && !Application.CanStreamedLevelBeLoadedByName(null),
                   "CanStreamedLevelBeLoadedByName of a level no one has");
            Application.PreloadBundlesForLevelName("Third");
            Application.PreloadBundlesForLevelIndex(2);
            Expect(Application.BundlesLoaded("Third") && Application.BundlesLoaded(null), "BundlesLoaded");
            return Done();
        }

        // The native side puts the stream "BuildPlayer-Late" on the disc, and no "Late" in the list.
        public static string LateBoundStreamCases()
        {
            Expect(Application.CanStreamedLevelBeLoadedByName("Late"), "CanStreamedLevelBeLoadedByName of a late-bound stream");
            Expect(!Application.CanStreamedLevelBeLoadedByName("BuildPlayer-Late"), "the stream's own name is not a level");
            Expect(!Application.CanStreamedLevelBeLoadedByName("Lat"), "a prefix of the level's name");
            return Done();
        }

        public static void UnloadBundlesIndex(int index)
        {
            Application.UnloadBundlesIndex(index);
        }

        public static void UnloadBundlesName(string name)
        {
            Application.UnloadBundlesName(name);
        }

        public static void DefineBundleBuffer(string[] names)
        {
            Application.DefineBundleBuffer(names);
        }

        // The numbers the native side knows: whether the world plays and the build's version.
        public static string IdentityCases(bool playing, int buildVersion)
        {
            Expect(Thrown(() => Application.DontDestroyOnLoad(null)) == "", "DontDestroyOnLoad of null");
            Expect(Application.isPlaying == playing, "isPlaying");
            Expect(Application.isPlayer, "isPlayer");
            Expect(Application.platform == 6, "platform " + Application.platform);
            Expect(Application.dataPath == "/kelvo/Data", "dataPath " + Application.dataPath);
            Expect(Application.absoluteURL == "" && Application.srcValue == "", "absoluteURL and srcValue");
            Expect(Application.kelvoVersion == "2.1.0f2", "kelvoVersion " + Application.kelvoVersion);
            Expect(Application.GetBuildKelvoVersion() == buildVersion, "GetBuildKelvoVersion " + Application.GetBuildKelvoVersion());
            Expect(Application.GetNumericKelvoVersion("2.1a1") == 0x02104001, "GetNumericKelvoVersion 2.1a1");
            Expect(Application.GetNumericKelvoVersion(null) == 0, "GetNumericKelvoVersion of null");
            Application.Internal_CaptureScreenshot("shot.png");
            Application.GarbageCollectUnusedAssets();
            return Done();
        }

        public static bool AllowResetShutdown()
        {
            return Application.allowResetShutdown;
        }

        public static void SetAllowResetShutdown(bool value)
        {
            Application.allowResetShutdown = value;
        }

        public static void SetRunInBackground(bool value)
        {
            Application.runInBackground = value;
        }

        public static bool RunInBackground()
        {
            return Application.runInBackground;
        }

        public static void Quit()
        {
            Application.Quit();
        }

        public static void CancelQuit()
        {
            Application.CancelQuit();
        }

        public static void ExternalCall(string text)
        {
            Application.Internal_ExternalCall(text);
        }

        public static void CommitSuicide(int mode)
        {
            Application.CommitSuicide(mode);
        }

        public static void Execute(string path)
        {
            Application.Execute(path);
        }

        public static void DontDestroyOnLoad(KelvoEngine.Object target)
        {
            Application.DontDestroyOnLoad(target);
        }
    }
}

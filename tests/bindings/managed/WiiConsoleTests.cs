// The console service and save data rows of the WiiInput family driven from managed code as
// scripts call them. The flash completes only when Flash.Advance moves the console clock (the
// test program registers it); each case returns its failures, one a line ("" when all held).
using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using KelvoEngine;
using static KelvoTest.Checks;

namespace KelvoTest
{
    // Host controls the test program registers for these cases.
    public static class Flash
    {
        // Runs the flash completions due now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Advance();

        // Arms one injected failure (op, negative result, 0 at start or 1 at completion).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Fail(int op, int result, int when);
    }

    public static class WiiConsoleTests
    {
        const int OK = 0, INVALID = -8, ACCESS = -1, UNKNOWN = -64, MAXBLOCKS = -9;
        const int OP_WRITE = 9, AT_COMPLETION = 1;
        const int PERM_RW = 0x30;

        static byte[] Bytes(int count, int seed)
        {
            byte[] b = new byte[count];
            for (int i = 0; i < count; ++i)
                b[i] = (byte)(seed + i * 7);
            return b;
        }

        static bool Same(byte[] a, byte[] b)
        {
            if (a.Length != b.Length)
                return false;
            for (int i = 0; i < a.Length; ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }

        // Starts the operation, checks it is running, completes it and checks success.
        static void Step(NVBase handle, int started, string what)
        {
            Expect(started == OK, what + " started with " + started);
            Expect(!handle.success && !handle.completed && handle.result == OK && handle.asyncResult == UNKNOWN,
                   what + ": not running (success " + handle.success + ", completed " + handle.completed + ")");
            Flash.Advance();
            Expect(handle.completed && handle.success, what + ": async result " + handle.asyncResult);
        }

        // Created, opened, written from an aligned buffer, sought, read back, closed: the values as
        // delivered. The native side then reads the host file.
        public static string FileRoundTrip(string name)
        {
            NVFile f = new NVFile();
            AlignedBuffer buffer = new AlignedBuffer(64, 1);
            byte[] data = Bytes(40, 3);
            buffer.CopyFrom(data, 0, 0, data.Length);
            Step(f, f.CreateImpl(name, PERM_RW, 0), "CreateImpl");
            Step(f, f.OpenImpl(name, 3), "OpenImpl");
            Step(f, f.WriteImpl(buffer.address, data.Length), "WriteImpl");
            Expect(f.readWriteBytes == data.Length, "written " + f.readWriteBytes);
            Step(f, f.SeekImpl(8, 0), "SeekImpl");
            Expect(f.position == 8, "position after the seek " + f.position);
            AlignedBuffer back = new AlignedBuffer(32, 0);
            Step(f, f.ReadImpl(back.address, 32), "ReadImpl");
            Expect(f.readWriteBytes == 32, "read " + f.readWriteBytes);
            byte[] read = new byte[32];
            back.CopyTo(read, 0, 32);
            byte[] expected = new byte[32];
            Array.Copy(data, 8, expected, 0, 32);
            Expect(Same(read, expected), "the bytes read back differ");
            Step(f, f.TellImpl(), "TellImpl");
            Expect(f.position == 40, "position after the read " + f.position);
            Step(f, f.GetLengthImpl(), "GetLengthImpl");
            Expect(f.length == 40, "length " + f.length);
            Step(f, f.CloseImpl(), "CloseImpl");
            f.Cleanup();
            buffer.DestroyAlignedBuffer();
            back.DestroyAlignedBuffer();
            return Done();
        }

        // A failed completion, then a refused start: success stays false; the permission and
        // attribute bytes pass their low 8 bits.
        public static string SuccessCases(string name)
        {
            NVFile f = new NVFile();
            AlignedBuffer buffer = new AlignedBuffer(32, 1);
            Expect(!f.success && !f.completed, "a fresh handle reads as done");
            Step(f, f.CreateImpl(name, 0x100 | PERM_RW, 0x200), "CreateImpl with wide bytes");
            Step(f, f.OpenImpl(name, 0x300 | 2), "OpenImpl with a wide mode");
            Flash.Fail(OP_WRITE, MAXBLOCKS, AT_COMPLETION);
            Expect(f.WriteImpl(buffer.address, 32) == OK, "the failing write did not start");
            Expect(!f.success && !f.completed, "success while the write runs");
            Flash.Advance();
            Expect(f.completed && !f.success && f.asyncResult == MAXBLOCKS,
                   "after a failed completion: success " + f.success + " async " + f.asyncResult);
            Step(f, f.CloseImpl(), "CloseImpl");
            NVSystem s = new NVSystem();
            Step(s, s.GetStatusImpl(name), "GetStatusImpl");
            NVStatus st = s.status;
            Expect(st.permission == PERM_RW && st.attribute == 0, "status permission " + st.permission + " attribute " + st.attribute);
            f.Cleanup();
            s.Cleanup();
            buffer.DestroyAlignedBuffer();
            return Done();
        }

        // Buffer ranges that are no live block are refused at the start with INVALID; the
        // handle stays usable.
        public static string RefusedRanges(string name)
        {
            NVFile f = new NVFile();
            AlignedBuffer buffer = new AlignedBuffer(32, 1);
            AlignedBuffer gone = new AlignedBuffer(32, 1);
            int goneAddress = gone.address;
            gone.DestroyAlignedBuffer();
            buffer.CopyFrom(Bytes(32, 9), 0, 0, 32);
            Step(f, f.CreateImpl(name, PERM_RW, 0), "CreateImpl");
            Step(f, f.OpenImpl(name, 3), "OpenImpl");
            int[,] ranges = {
                { 0x12345678, 4 }, { buffer.address, 33 }, { buffer.address + 16, 17 }, { buffer.address + 33, 0 },
                { buffer.address, -1 }, { buffer.address + 8, int.MaxValue }, { goneAddress, 4 }, { 0, 0 },
            };
            for (int i = 0; i < ranges.GetLength(0); ++i)
            {
                string at = " (" + ranges[i, 0].ToString("x") + ", " + ranges[i, 1] + ")";
                Expect(f.WriteImpl(ranges[i, 0], ranges[i, 1]) == INVALID, "WriteImpl" + at + " was not refused");
                Expect(f.result == INVALID && !f.completed && !f.success, "WriteImpl" + at + ": result " + f.result);
                Expect(f.ReadImpl(ranges[i, 0], ranges[i, 1]) == INVALID, "ReadImpl" + at + " was not refused");
            }
            // Inside the block, up to its end, works.
            Step(f, f.WriteImpl(buffer.address + 16, 16), "WriteImpl of the block's last 16 bytes");
            Step(f, f.CloseImpl(), "CloseImpl");
            f.Cleanup();
            buffer.DestroyAlignedBuffer();
            return Done();
        }

        // Paths outside home and "/tmp", with "..", or longer than 63 characters: nvmem's result.
        public static string RefusedPaths()
        {
            NVFile f = new NVFile();
            string[] paths = { "/shared2/x.bin", "/title/00010000/4b4c564f/data/../../x", "/" + new string('a', 63), "", null, "/tmpx/a" };
            int[] results = { ACCESS, INVALID, INVALID, INVALID, INVALID, ACCESS };
            for (int i = 0; i < paths.Length; ++i)
            {
                int created = f.CreateImpl(paths[i], PERM_RW, 0);
                Flash.Advance();
                bool refused = created != OK || f.asyncResult != OK;
                Expect(refused, "CreateImpl(" + paths[i] + ") was not refused");
                Expect(created == results[i] || f.asyncResult == results[i],
                       "CreateImpl(" + paths[i] + ") gave " + created + " / " + f.asyncResult);
            }
            f.Cleanup();
            return Done();
        }

        // A write that pins the buffer, then the buffer destroyed before it completes; the
        // native side checks the block is freed only after the completion.
        public static int StartWriteAndDestroy(string name)
        {
            NVFile f = new NVFile();
            AlignedBuffer buffer = new AlignedBuffer(64, 1);
            buffer.CopyFrom(Bytes(64, 1), 0, 0, 64);
            f.CreateImpl(name, PERM_RW, 0);
            Flash.Advance();
            f.OpenImpl(name, 3);
            Flash.Advance();
            int address = buffer.address;
            if (f.WriteImpl(address, 64) != OK)
                return 0;
            buffer.DestroyAlignedBuffer();
            f.Cleanup(); // the transfer keeps its own reference
            return address;
        }

        // Every member of a handle without a record raises the empty NullReferenceException;
        // Cleanup on it does nothing.
        public static string NullRecords()
        {
            NVBase[] handles = { new NVFile(), new NVDirectory(), new NVSystem() };
            object[] all = { handles[0], handles[1], handles[2], new NVBanner(0, "t", "s") };
            foreach (object h in all)
            {
                Type t = h.GetType();
                t.GetMethod("Cleanup").Invoke(h, null);
                Expect(Thrown(() => t.GetMethod("Cleanup").Invoke(h, null)) == "", t.Name + ": a second Cleanup raised");
                int checkedMembers = 0;
                foreach (MethodInfo m in t.GetMethods(BindingFlags.Instance | BindingFlags.Public))
                {
                    if (m.Name == "Cleanup" || m.DeclaringType == typeof(object))
                        continue;
                    ParameterInfo[] ps = m.GetParameters();
                    object[] args = new object[ps.Length];
                    for (int i = 0; i < ps.Length; ++i)
                    {
                        Type pt = ps[i].ParameterType.IsByRef ? ps[i].ParameterType.GetElementType() : ps[i].ParameterType;
                        args[i] = pt.IsValueType ? Activator.CreateInstance(pt) : null;
                    }
                    string thrown = Thrown(() =>
                    {
                        try
                        {
                            m.Invoke(h, args);
                        }
                        catch (TargetInvocationException e)
                        {
                            throw e.InnerException;
                        }
                    });
                    ++checkedMembers;
                    Expect(thrown == "System.NullReferenceException: ", t.Name + "." + m.Name + ": " + thrown);
                }
                Expect(checkedMembers >= 4, t.Name + ": only " + checkedMembers + " members");
            }
            return Done();
        }

        // Listing: names only once the listing is complete; an empty directory gives an empty
        // array.
        public static string Listing(string dirPath, int expectedCount, string expectedNames)
        {
            NVDirectory d = new NVDirectory();
            Expect(d.ReadImpl(dirPath) == OK, "ReadImpl did not start");
            string[] pending = d.GetDirectoryContent();
            Expect(pending.Length == 0, "before any completion " + pending.Length + " elements");
            Flash.Advance(); // the count, then the names
            Expect(d.success, "listing result " + d.asyncResult);
            string[] names = d.GetDirectoryContent();
            Expect(names.Length == expectedCount, "count " + names.Length);
            Expect(string.Join(",", names) == expectedNames, "names " + string.Join(",", names));
            Expect(NVDirectory.home == "/title/00010000/4b4c564f/data", "home " + NVDirectory.home);
            Expect(NVDirectory.current == NVDirectory.home, "current " + NVDirectory.current);
            d.Cleanup();
            return Done();
        }

        // The system queries: status words, type, check flags and the masks.
        public static string SystemCases(string name)
        {
            NVFile f = new NVFile();
            Step(f, f.CreateImpl(name, PERM_RW, 0), "CreateImpl");
            f.Cleanup();
            NVSystem s = new NVSystem();
            Step(s, s.SetStatusImpl(name, 0x1000, 0x14b4c, 0x101, 0x130 | 0x04), "SetStatusImpl");
            Step(s, s.GetStatusImpl(name), "GetStatusImpl");
            NVStatus st = s.status;
            Expect(st.ownerId == 0x1000 && st.groupId == 0x4b4c && st.attribute == 1 && st.permission == 0x34,
                   "status " + st.ownerId.ToString("x") + " " + st.groupId.ToString("x") + " " + st.attribute + " " + st.permission);
            Step(s, s.GetTypeImpl(name), "GetTypeImpl");
            Expect(s.type == 1, "type " + s.type);
            Step(s, s.CheckImpl(100000, 100000), "CheckImpl");
            Expect(s.checkResult != 0 && s.TestCheckResult(s.checkResult) && !s.TestCheckResult(~s.checkResult),
                   "check " + s.checkResult);
            Step(s, s.CheckImpl(1, 1), "CheckImpl small");
            Expect(s.checkResult == 0 && !s.TestCheckResult(-1), "check small " + s.checkResult);
            Step(s, s.GetFreeBlocksImpl(), "GetFreeBlocksImpl");
            Expect(s.freeBytes > 0 && s.freeNodes > 0, "free " + s.freeBytes + " " + s.freeNodes);
            Step(s, s.GetHomeDirUsageImpl(), "GetHomeDirUsageImpl");
            Expect(s.homeDirNodes >= 1, "home nodes " + s.homeDirNodes);
            Step(s, s.GetAvailableAreaImpl(), "GetAvailableAreaImpl");
            Expect(s.availableBlocks > 0 && s.availableNodes > 0, "available " + s.availableBlocks + " " + s.availableNodes);
            Step(s, s.GetTmpDirUsageImpl(), "GetTmpDirUsageImpl");
            Expect(s.tmpDirBlocks == 0 && s.tmpDirNodes == 0, "tmp usage " + s.tmpDirBlocks + " " + s.tmpDirNodes);
            // A file of 40 bytes in "/tmp": one block and one node more.
            NVFile t = new NVFile();
            AlignedBuffer buffer = new AlignedBuffer(64, 1);
            buffer.CopyFrom(Bytes(40, 5), 0, 0, 40);
            Step(t, t.CreateImpl("/tmp/usage.bin", PERM_RW, 0), "CreateImpl in /tmp");
            Step(t, t.OpenImpl("/tmp/usage.bin", 3), "OpenImpl in /tmp");
            Step(t, t.WriteImpl(buffer.address, 40), "WriteImpl in /tmp");
            Step(t, t.CloseImpl(), "CloseImpl in /tmp");
            t.Cleanup();
            buffer.DestroyAlignedBuffer();
            Step(s, s.GetTmpDirUsageImpl(), "GetTmpDirUsageImpl after a file");
            Expect(s.tmpDirBlocks == 1 && s.tmpDirNodes == 1, "tmp usage after a file " + s.tmpDirBlocks + " " + s.tmpDirNodes);
            Step(s, s.DeleteImpl(name), "DeleteImpl");
            Expect(s.GetTypeImpl(name) == OK, "GetTypeImpl after the delete did not start");
            Flash.Advance();
            Expect(s.completed && !s.success && s.asyncResult == -12, "GetTypeImpl after the delete: " + s.asyncResult);
            s.Cleanup();
            return Done();
        }

        // The result a script reads for one failing operation: the start's result when the
        // start was refused, else the completion's. The native side sets the space limits and
        // lays out the host folder each case needs; "unknown" is an operation not completed.
        static int Outcome(NVBase handle, int started)
        {
            if (started != OK)
                return started;
            Flash.Advance();
            return handle.asyncResult;
        }

        static NVFile Created(string name)
        {
            NVFile f = new NVFile();
            f.CreateImpl(name, PERM_RW, 0);
            Flash.Advance();
            return f;
        }

        public static int Failure(string which)
        {
            NVFile f = new NVFile();
            NVSystem s = new NVSystem();
            AlignedBuffer buffer = new AlignedBuffer(2 * 16384, 1);
            int result = 12345;
            const int OP_OPEN = 6, AT_START = 0;
            switch (which)
            {
                case "access": // a file without read permission opened for reading
                    Created("locked.bin").Cleanup();
                    s.SetStatusImpl("locked.bin", 0x1000, 0x4b4c, 0, 0);
                    Flash.Advance();
                    result = Outcome(f, f.OpenImpl("locked.bin", 1));
                    break;
                case "busy": // a second operation on a handle whose first still runs
                    f.CreateImpl("busy.bin", PERM_RW, 0);
                    result = f.OpenImpl("busy.bin", 1);
                    Flash.Advance();
                    break;
                case "exists":
                    Created("twice.bin").Cleanup();
                    result = Outcome(f, f.CreateImpl("twice.bin", PERM_RW, 0));
                    break;
                case "invalid": // a directory opened as a file
                {
                    NVDirectory d = new NVDirectory();
                    d.CreateImpl("folder", PERM_RW, 0);
                    Flash.Advance();
                    d.Cleanup();
                    result = Outcome(f, f.OpenImpl("folder", 1));
                    break;
                }
                case "maxblocks": // two blocks where the home directory has room for one
                    f.CreateImpl("big.bin", PERM_RW, 0);
                    Flash.Advance();
                    f.OpenImpl("big.bin", 3);
                    Flash.Advance();
                    f.WriteImpl(buffer.address, 2 * 16384);
                    Flash.Advance();
                    result = f.readWriteBytes;
                    f.CloseImpl();
                    Flash.Advance();
                    break;
                case "maxfd": // one file more than the library keeps open
                {
                    NVFile[] open = new NVFile[17];
                    Created("many.bin").Cleanup();
                    for (int i = 0; i < open.Length; ++i)
                    {
                        open[i] = new NVFile();
                        result = Outcome(open[i], open[i].OpenImpl("many.bin", 1));
                    }
                    foreach (NVFile o in open)
                    {
                        if (o.asyncResult == OK)
                        {
                            o.CloseImpl();
                            Flash.Advance();
                        }
                        o.Cleanup();
                    }
                    break;
                }
                case "maxfiles": // a second file where the home directory has one inode
                    Created("first.bin").Cleanup();
                    result = Outcome(f, f.CreateImpl("second.bin", PERM_RW, 0));
                    break;
                case "noexists":
                    result = Outcome(f, f.OpenImpl("missing.bin", 1));
                    break;
                case "notempty": // a move onto a directory of the same name
                {
                    Created("/tmp/same").Cleanup();
                    NVDirectory d = new NVDirectory();
                    d.CreateImpl("same", PERM_RW, 0);
                    Flash.Advance();
                    d.Cleanup();
                    result = Outcome(s, s.MoveImpl("/tmp/same", NVDirectory.home));
                    break;
                }
                case "openfd": // an open file deleted
                    f.CreateImpl("open.bin", PERM_RW, 0);
                    Flash.Advance();
                    f.OpenImpl("open.bin", 1);
                    Flash.Advance();
                    result = Outcome(s, s.DeleteImpl("open.bin"));
                    f.CloseImpl();
                    Flash.Advance();
                    break;
                case "maxdepth": // a tree deeper than the library walks (laid out by the test)
                    result = Outcome(s, s.DeleteImpl("deep"));
                    break;
                case "unknown": // the result of an operation that has not completed
                    f.CreateImpl("later.bin", PERM_RW, 0);
                    result = f.asyncResult;
                    Flash.Advance();
                    break;
                default: // a failure the flash reports itself, as the test injects it ("inject:N")
                    if (which.StartsWith("inject:"))
                    {
                        Created("flash.bin").Cleanup();
                        Flash.Fail(OP_OPEN, int.Parse(which.Substring(7)), AT_START);
                        result = Outcome(f, f.OpenImpl("flash.bin", 1));
                    }
                    break;
            }
            f.Cleanup();
            s.Cleanup();
            buffer.DestroyAlignedBuffer();
            return result;
        }

        // ---- Aligned buffers ----

        public static string BufferCases()
        {
            AlignedBuffer b = new AlignedBuffer(16, 0);
            b.CopyFrom(Bytes(16, 1), 0, 0, 16);
            string src = "System.IndexOutOfRangeException: Source copy size and/or offset is out of range";
            string dst = "System.IndexOutOfRangeException: Destination copy size and/or offset size is out of range";
            Expect(Thrown(() => b.CopyTo(new byte[32], 10, 10)) == src, "CopyTo 10+10 of 16: " + Thrown(() => b.CopyTo(new byte[32], 10, 10)));
            Expect(Thrown(() => b.CopyTo(new byte[5], 10, 10)) == dst, "CopyTo into 5 bytes: " + Thrown(() => b.CopyTo(new byte[5], 10, 10)));
            Expect(Thrown(() => b.CopyTo(new byte[64], unchecked((int)0xFFFFFFF0), 0x20)) == src, "CopyTo with a wrapping offset");
            Expect(Thrown(() => b.CopyFrom(new byte[64], 0, unchecked((int)0xFFFFFFF0), 0x20)) == dst, "CopyFrom with a wrapping offset");
            Expect(Thrown(() => b.CopyFrom(null, 0, 0, 1)) == src, "CopyFrom a null array of 1");
            Expect(Thrown(() => b.CopyTo(null, 0, 0)) == "", "CopyTo null of 0 raised");
            Expect(Thrown(() => b.CopyTo(null, 0, 1)) == dst, "CopyTo null of 1");
            Expect(Thrown(() => b.CopyTo(new byte[32], 0, 17)) == src, "CopyTo past the block");
            // In range: exactly the bytes asked move.
            byte[] to = new byte[8];
            for (int i = 0; i < 8; ++i)
                to[i] = 0xEE;
            b.CopyTo(to, 4, 3);
            Expect(to[0] == Bytes(16, 1)[4] && to[2] == Bytes(16, 1)[6] && to[3] == 0xEE, "CopyTo moved other bytes");
            b.CopyFrom(new byte[] { 0xA1, 0xA2, 0xA3, 0xA4 }, 1, 14, 2);
            byte[] all = new byte[16];
            b.CopyTo(all, 0, 16);
            Expect(all[14] == 0xA2 && all[15] == 0xA3 && all[13] == Bytes(16, 1)[13], "CopyFrom moved other bytes");
            // The smaller of the managed size and the registered size bounds a copy.
            AlignedBuffer c = new AlignedBuffer(16, 1);
            typeof(AlignedBuffer).GetField("m_Size", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(c, 4096);
            Expect(Thrown(() => c.CopyTo(new byte[64], 0, 17)) == src, "a grown size field let a copy pass");
            b.DestroyAlignedBuffer();
            Expect(b.address == 0, "the field stayed set");
            Expect(Thrown(() => b.DestroyAlignedBuffer()) == "", "a second destroy raised");
            Expect(Thrown(() => b.CopyTo(new byte[4], 0, 4)) == src, "a destroyed buffer still copies");
            c.DestroyAlignedBuffer();
            return Done();
        }

        public static NVBase NewHandle(int kind)
        {
            if (kind == 0)
                return new NVFile();
            if (kind == 1)
                return new NVDirectory();
            return new NVSystem();
        }

        public static void Cleanup(NVBase handle)
        {
            if (handle is NVFile)
                ((NVFile)handle).Cleanup();
            else if (handle is NVDirectory)
                ((NVDirectory)handle).Cleanup();
            else
                ((NVSystem)handle).Cleanup();
        }

        public static NVDirectory StartListing(string path)
        {
            NVDirectory d = new NVDirectory();
            d.ReadImpl(path);
            return d;
        }

        public static string[] Content(NVDirectory d)
        {
            return d.GetDirectoryContent();
        }

        public static int Alloc(int size, int memory)
        {
            return AlignedBuffer.AllocBuffer(size, memory, 0);
        }

        public static AlignedBuffer NewBuffer(int size, int memory)
        {
            return new AlignedBuffer(size, memory);
        }

        // ---- Banner ----

        public static NVBanner NewBanner(string title, string subtitle)
        {
            return new NVBanner(0x10, title, subtitle);
        }

        public static string SetBanner(NVBanner banner, Texture2D texture)
        {
            return Thrown(() => banner.SetBanner(texture));
        }

        public static string SetIcon(NVBanner banner, int index, Texture2D texture)
        {
            return Thrown(() => banner.SetIcon(index, texture));
        }

        public static string SetIconSpeed(NVBanner banner, int index, int speed)
        {
            return Thrown(() => banner.SetIconSpeed(index, speed));
        }

        // The banner's buffer written into a save file, then freed.
        public static string BannerBuffer(NVBanner banner, string name)
        {
            int size;
            int address = banner.CreateBufferImpl(out size);
            Expect(address != 0 && size > 0, "no buffer");
            NVFile f = new NVFile();
            Step(f, f.CreateImpl(name, PERM_RW, 0), "CreateImpl");
            Step(f, f.OpenImpl(name, 3), "OpenImpl");
            Step(f, f.WriteImpl(address, size), "WriteImpl of the banner");
            Step(f, f.CloseImpl(), "CloseImpl");
            f.Cleanup();
            // Freed through an aligned buffer whose field holds the block.
            AlignedBuffer holder = new AlignedBuffer(1, 1);
            holder.DestroyAlignedBuffer();
            typeof(AlignedBuffer).GetField("m_Ptr", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(holder, new IntPtr(address));
            holder.DestroyAlignedBuffer();
            return Done() + size;
        }
    }
}

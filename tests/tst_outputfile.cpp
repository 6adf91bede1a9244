// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"
#include "OutputFile.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs OutputFile against the many kinds of path it can be given and checks what is left on disk
// afterwards. A data row names a target, Prepare builds it in a temporary folder and records the
// expected outcome in a Scene, and targets() then opens, writes and commits before comparing. A
// pipe or FIFO is drained by a Reader thread, whose bytes can be collected once the write ends are
// closed. The remaining tests look at the temporary file itself: its name, and what happens to it
// after a failed write, a discard, a signal or a kill. Scene and NamedTemporaries change
// process-wide state, so both put it back in their destructors.
enum class Target {
    NewFile,
    RegularFile,
    Mode600,
    OwnerKept,
    ReadOnly,
    Symlink,
    SymlinkChain,
    DanglingSymlink,
    LongName,
    Fifo,
    CharDevice,
    DevFull,
    Socket,
    Stdout,
    DevStdoutAppend,
    DevFdPipe,
    ProcSelfFdFile,
    SymlinkToDescriptor,
    ReadOnlyDescriptor,
    Folder,
    EmptyName,
    TrailingSlash,
    MissingFolder,
};

// More than a pipe holds, so that direct targets are written in several steps.
QByteArray Payload()
{
    QByteArray payload = "tick,t_ms,I_pA,v_mV,u_pA\n";
    // Stops at the first row that brings the size to 204800 bytes or more, over three times what a
    // 64 KiB pipe holds. Tick 1002, for example, gives "1002,0,90,-60.25,-13.5". The text is the
    // same on each call.
    for (int tick = 0; payload.size() < 200 * 1024; ++tick)
        payload += QByteArray::number(tick) + "," + QByteArray::number(tick % 1002)
            + ",90,-60.25,-13.5\n";
    return payload;
}

// A file that cannot be opened reads as empty, so comparing with an empty array does not tell a
// missing file from an empty one. Use QFileInfo::exists for that.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates or truncates the file and leaves it with exactly the given mode. A short write counts as
// failure.
bool WriteFile(const QString &path, const QByteArray &data, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    // The mode is set after writing, through fchmod: the umask would trim a mode passed to open,
    // while fchmod ignores it. A file meant to end as 0444 is thus still filled through a
    // descriptor opened for writing.
    const bool ok = ::write(fd, data.constData(), std::size_t(data.size())) == data.size()
        && fchmod(fd, mode) == 0;
    // The close comes first in the condition, so the descriptor is released even when the write or
    // fchmod failed.
    return ::close(fd) == 0 && ok;
}

// Describes the path itself, not what a symlink there points to. A failed lookup gives inode 0,
// which targets() treats as "no such file".
struct stat Lstat(const QString &path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// Temporary files of the writer anywhere below the folder. Read with readdir, which also lists
// names that are not valid UTF-8 (QDir leaves those out).
QStringList Leftovers(const QString &folder)
{
    QStringList found;
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return found;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Bytes that are not valid UTF-8 become replacement characters here. temporaryName()
        // relies on that to notice a name cut inside a character.
        if (name.contains(".spk-"))
            found << QString::fromUtf8(name);
        // A symlink to a folder has type DT_LNK, so the search does not follow it and cannot run
        // in a circle.
        if (entry->d_type == DT_DIR)
            found += Leftovers(folder + "/" + QString::fromUtf8(name));
    }
    closedir(dir);
    return found;
}

// Reads a pipe or FIFO to its end on a thread of its own: a pipe holds only 64 KiB, so the
// writer would block without one.
class Reader
{
public:
    Reader() = default;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    // Joins the thread before the members it uses are destroyed. Destroying a std::thread that is
    // still joinable would end the program.
    ~Reader() { Finish(); }

    // Takes over the descriptor: Drain closes it at the end. Setting opened at once tells Finish
    // that there is no FIFO open to wake.
    void StartDescriptor(int fd)
    {
        opened = true;
        thread = std::thread([this, fd] { Drain(fd); });
    }

    // A FIFO: its open waits for the writer, as a real reader's would.
    void StartFifo(const QString &fifo)
    {
        // Stored before the thread starts, because both the thread and Finish read it without a
        // lock.
        fifoPath = QFile::encodeName(fifo);
        thread = std::thread([this] {
            const int fd = ::open(fifoPath.constData(), O_RDONLY);
            // Set even when the open failed. Otherwise Finish would go on looping for a reader
            // that has already given up.
            opened = true;
            if (fd >= 0)
                Drain(fd);
        });
    }

    // False both for a reader that was not started and for one whose Finish has already joined it.
    bool Running() const { return thread.joinable(); }

    // Waits for the end of the data and returns it. The write ends must be closed by then, or the
    // join blocks for good. A second call finds nothing to join and returns the same bytes.
    QByteArray Finish()
    {
        // A FIFO nobody opened for writing: open it briefly, so that the reader's open returns.
        while (thread.joinable() && !opened) {
            // With O_NONBLOCK this open fails while no reader has the FIFO open, so the loop tries
            // again a millisecond later. Once it succeeds the reader's open returns too, and the
            // close right after gives that reader an immediate end of file.
            const int fd = ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (thread.joinable())
            thread.join();
        // Read after the join, so the reader thread can no longer be appending.
        return received;
    }

private:
    void Drain(int fd)
    {
        char buffer[8192];
        // A result of 0 means that the last write end was closed. An interrupted read is repeated,
        // and another error ends the loop with what has arrived so far.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            received.append(buffer, n);
        }
        ::close(fd);
    }

    QByteArray fifoPath;
    // Atomic because the reader thread sets it while Finish polls it from the test's thread.
    std::atomic<bool> opened {false};
    std::thread thread;
    QByteArray received;
};

// One target prepared in a temporary folder, with what to check after writing to it.
struct Scene
{
    ~Scene() { Undo(); }

    // Puts back what the scene changed (standard output, the umask, descriptors).
    void Undo()
    {
        // Runs in reverse order, so a later change is taken back before the one it was built on.
        // Clearing the list makes the second call, from the destructor, do nothing.
        for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo)
            (*undo)();
        undos.clear();
    }

    std::string openPath; // given to Open
    // Set by Prepare instead of calling QSKIP there: targets() reads it and skips the row itself.
    QString skip; // why this row cannot run here

    QString resultPath; // the file that holds the data afterwards (or still the old data)
    // On failure resultPath must still hold exactly this. On success it matters when keepsBefore
    // is set, as the payload then follows it.
    QByteArray before; // its contents before: kept on failure
    bool keepsBefore = false; // written in place after what was there
    QString absentPath; // must not exist afterwards
    QString sameNodePath; // a node that must stay itself: same inode, same type
    struct stat sameNode = {};
    QString replacedPath; // a file that gets a new inode when the write succeeds
    ino_t replacedInode = 0;
    // -1 leaves the mode unchecked, as in the dangling symlink row. A negative uid likewise leaves
    // out the owner and group checks.
    int mode = -1; // expected permission bits of resultPath
    int uid = -1; // expected owner of resultPath
    int gid = -1;
    Reader reader; // what a pipe or FIFO received
    // Has to be closed before the reader is joined, since a pipe reports its end only when no
    // write end is left open. -1 means that there is no such pipe.
    int closeBeforeReading = -1; // the test's own write end of a pipe
    std::vector<std::function<void()>> undos;
};

// Points descriptor 1 at another open file until the scene ends.
void RedirectStdout(Scene &scene, int fd)
{
    // Text still buffered belongs to the old output, so it is flushed before descriptor 1 changes.
    // The undo step flushes again for the same reason in the other direction.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
    // The caller's descriptor is already closed here, as descriptor 1 now refers to the same open
    // file. The saved copy is the one way back to the old output.
    scene.undos.push_back([saved] {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
    });
}

// Call it once the node exists, as the inode is taken now. For a symlink it is the link that is
// recorded, not its target.
void KeepNode(Scene &scene, const QString &path)
{
    scene.sameNodePath = path;
    scene.sameNode = Lstat(path);
}

// Call it after the file has been created, since its present inode is what the result is compared
// with. Success must bring another inode, and a refused write must leave this one.
void Replaces(Scene &scene, const QString &path, const QByteArray &before, int mode)
{
    scene.resultPath = path;
    scene.before = before;
    scene.replacedPath = path;
    scene.replacedInode = Lstat(path).st_ino;
    scene.mode = mode;
}

// A pipe read by the scene's reader; returns the write end, which the scene closes after
// the output is committed.
int ReadPipe(Scene &scene)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    // The reader owns the read end from here on. It starts before anything is written, so a
    // payload larger than the pipe can drain while OutputFile writes.
    scene.reader.StartDescriptor(ends[0]);
    scene.closeBeforeReading = ends[1];
    return ends[1];
}

// QVERIFY leaves just this function when it fails, so the caller has to check currentTestFailed
// afterwards. A row that cannot run here returns early with scene.skip set.
void Prepare(Target target, const QString &dir, Scene &scene)
{
    const QString file = dir + "/run.csv";
    const QByteArray old = "tick,t_ms,I_pA,v_mV,u_pA\n0,0,1,-65,-13\n";
    QDir(dir).mkdir("data");
    const auto open = [](const QString &path, int flags) {
        return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
    };
    // The target text is stored as given, so a relative one is resolved from the folder the link
    // is in, not from the working directory.
    const auto link = [](const QString &to, const QString &at) {
        return symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0;
    };

    switch (target) {
    case Target::NewFile: {
        // With this umask a file asked for with 0666 ends as 0640: 027 takes away write for the
        // group and everything for others. The undo step keeps the changed umask from reaching
        // later rows.
        const mode_t saved = umask(027);
        scene.undos.push_back([saved] { umask(saved); });
        scene.openPath = file.toStdString();
        scene.resultPath = file;
        scene.mode = 0640;
        break;
    }
    case Target::RegularFile:
        QVERIFY(WriteFile(file, old, 0644));
        Replaces(scene, file, old, 0644);
        scene.openPath = file.toStdString();
        break;
    case Target::Mode600:
        QVERIFY(WriteFile(file, old, 0600));
        Replaces(scene, file, old, 0600);
        scene.openPath = file.toStdString();
        break;
    case Target::OwnerKept:
        if (geteuid() != 0) {
            scene.skip = "giving a file to another user needs root";
            return;
        }
        QVERIFY(WriteFile(file, old, 0640));
        QVERIFY(chown(QFile::encodeName(file).constData(), 4321, 4322) == 0);
        Replaces(scene, file, old, 0640);
        scene.uid = 4321;
        scene.gid = 4322;
        scene.openPath = file.toStdString();
        break;
    case Target::ReadOnly:
        QVERIFY(WriteFile(file, old, 0444));
        // Although this row expects a refusal, the replacement details are recorded: the old
        // contents, the mode and the inode are all checked to be unchanged.
        Replaces(scene, file, old, 0444);
        KeepNode(scene, file);
        scene.openPath = file.toStdString();
        break;
    case Target::Symlink:
        QVERIFY(WriteFile(dir + "/data/target.csv", old, 0644));
        Replaces(scene, dir + "/data/target.csv", old, 0644);
        QVERIFY(link("data/target.csv", dir + "/link.csv"));
        // The link is the node that must stay, while the file in data is the one that gets
        // replaced. Writing over the link itself would change the inode recorded here.
        KeepNode(scene, dir + "/link.csv");
        scene.openPath = (dir + "/link.csv").toStdString();
        break;
    case Target::SymlinkChain:
        QVERIFY(WriteFile(dir + "/data/target.csv", old, 0600));
        Replaces(scene, dir + "/data/target.csv", old, 0600);
        // The chain runs third.csv, second.csv, data/first.csv, data/target.csv and mixes relative
        // and absolute links. The last step says just "target.csv" and must be resolved inside
        // data; taken from the outer folder it would name a file that does not exist.
        QVERIFY(link("target.csv", dir + "/data/first.csv"));
        QVERIFY(link(dir + "/data/first.csv", dir + "/second.csv"));
        QVERIFY(link("second.csv", dir + "/third.csv"));
        KeepNode(scene, dir + "/second.csv");
        scene.openPath = (dir + "/third.csv").toStdString();
        break;
    case Target::DanglingSymlink:
        // The folder data exists but later.csv does not, so the write has to create the file where
        // the link points and leave the link alone.
        QVERIFY(link("data/later.csv", dir + "/link.csv"));
        KeepNode(scene, dir + "/link.csv");
        scene.resultPath = dir + "/data/later.csv";
        scene.openPath = (dir + "/link.csv").toStdString();
        break;
    case Target::LongName: {
        // 246 characters and ".csv" make 250 bytes, a valid name by itself. The temporary name
        // adds a leading dot and 11 bytes of suffix, which would give 262 and exceed the limit of
        // 255 unless it is shortened.
        const QString longName = dir + "/" + QString(246, 'n') + ".csv";
        QVERIFY(WriteFile(longName, old, 0644));
        Replaces(scene, longName, old, 0644);
        scene.openPath = longName.toStdString();
        break;
    }
    case Target::Fifo:
        QVERIFY(mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600) == 0);
        KeepNode(scene, dir + "/fifo");
        // Started before the output is opened, because opening a FIFO for writing blocks until
        // somebody opens it for reading.
        scene.reader.StartFifo(dir + "/fifo");
        scene.openPath = (dir + "/fifo").toStdString();
        break;
    case Target::CharDevice: {
        // Root may make its own null device, away from the real one; anybody else writes to
        // /dev/null, which they cannot replace anyway.
        QString device = "/dev/null";
        if (geteuid() == 0) {
            device = dir + "/null";
            if (mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                scene.skip = "mknod: " + QString::fromLocal8Bit(strerror(errno));
                return;
            }
            // On a file system mounted with nodev, mknod can succeed and the open still fails.
            // This trial open turns that into a skipped row.
            const int fd = open(device, O_WRONLY);
            if (fd < 0) {
                scene.skip = "the folder does not allow devices (nodev)";
                return;
            }
            ::close(fd);
        }
        KeepNode(scene, device);
        scene.openPath = device.toStdString();
        break;
    }
    case Target::DevFull:
        // The device opens normally and rejects writes with ENOSPC, so this row tests an error
        // that appears after a successful Open.
        KeepNode(scene, "/dev/full");
        scene.openPath = "/dev/full";
        break;
    case Target::Socket: {
        const QByteArray socketPath = QFile::encodeName(dir + "/socket");
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly smaller, so that a zero byte remains after the copied path. The address was
        // zero-initialised, which supplies that terminator.
        QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        scene.undos.push_back([fd] { ::close(fd); });
        // Binding creates the node in the folder. Opening such a node as a file fails with ENXIO,
        // the "No such device or address" that the row expects.
        QVERIFY(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        KeepNode(scene, dir + "/socket");
        scene.openPath = socketPath.toStdString();
        break;
    }
    case Target::Stdout: {
        const int fd = open(dir + "/stdout.txt", O_WRONLY | O_CREAT | O_TRUNC);
        QVERIFY(fd >= 0);
        // These 5 bytes move the descriptor's offset, so output written in place must start after
        // them. Replacing or truncating the file would lose them.
        QVERIFY(::write(fd, "head\n", 5) == 5);
        RedirectStdout(scene, fd);
        scene.resultPath = dir + "/stdout.txt";
        scene.before = "head\n";
        scene.keepsBefore = true;
        KeepNode(scene, scene.resultPath);
        scene.openPath = "-";
        break;
    }
    case Target::DevStdoutAppend: {
        // ">> log.txt": even with its offset moved back, the descriptor appends.
        QVERIFY(WriteFile(dir + "/log.txt", old, 0644));
        const int fd = open(dir + "/log.txt", O_WRONLY | O_APPEND);
        QVERIFY(fd >= 0);
        QVERIFY(lseek(fd, 0, SEEK_SET) == 0);
        RedirectStdout(scene, fd);
        scene.resultPath = dir + "/log.txt";
        scene.before = old;
        scene.keepsBefore = true;
        scene.mode = 0644;
        KeepNode(scene, scene.resultPath);
        scene.openPath = "/dev/stdout";
        break;
    }
    case Target::DevFdPipe: {
        // What bash hands over for a process substitution >(...).
        const int fd = ReadPipe(scene);
        QVERIFY(fd >= 0);
        scene.openPath = "/dev/fd/" + std::to_string(fd);
        break;
    }
    case Target::ProcSelfFdFile: {
        // "> file": written at the descriptor's offset, after what is already there.
        const int fd = open(dir + "/out.txt", O_WRONLY | O_CREAT | O_TRUNC);
        QVERIFY(fd >= 0);
        scene.undos.push_back([fd] { ::close(fd); });
        // Opening this file anew would start at offset 0 and overwrite "head". The expected "head"
        // followed by the payload holds only if the write uses the offset of the existing
        // descriptor.
        QVERIFY(::write(fd, "head\n", 5) == 5);
        scene.resultPath = dir + "/out.txt";
        scene.before = "head\n";
        scene.keepsBefore = true;
        KeepNode(scene, scene.resultPath);
        scene.openPath = "/proc/self/fd/" + std::to_string(fd);
        break;
    }
    case Target::SymlinkToDescriptor: {
        const int fd = ReadPipe(scene);
        QVERIFY(fd >= 0);
        QVERIFY(link("/dev/fd/" + QString::number(fd), dir + "/link.csv"));
        KeepNode(scene, dir + "/link.csv");
        scene.openPath = (dir + "/link.csv").toStdString();
        break;
    }
    case Target::ReadOnlyDescriptor: {
        QVERIFY(WriteFile(file, old, 0644));
        // The file's mode allows writing, but this descriptor does not. The refusal must therefore
        // come from the descriptor, and the file must not be opened again by its own path.
        const int fd = open(file, O_RDONLY);
        QVERIFY(fd >= 0);
        scene.undos.push_back([fd] { ::close(fd); });
        scene.resultPath = file;
        scene.before = old;
        KeepNode(scene, file);
        scene.openPath = "/dev/fd/" + std::to_string(fd);
        break;
    }
    case Target::Folder:
        KeepNode(scene, dir + "/data");
        scene.openPath = (dir + "/data").toStdString();
        break;
    case Target::EmptyName:
        scene.openPath = "";
        break;
    case Target::TrailingSlash:
        // Checked without the slash, so a file created by dropping the slash from the name would
        // be noticed.
        scene.absentPath = dir + "/new";
        scene.openPath = (dir + "/new/").toStdString();
        break;
    case Target::MissingFolder:
        // The message quotes the name, control characters escaped, on one line.
        scene.absentPath = dir + "/no\nsuch";
        scene.openPath = (dir + "/no\nsuch/run.csv").toStdString();
        break;
    }
}

} // namespace

// Lets QTest carry the enum in a data column. The macro must stand at global scope, which is why
// the unnamed namespace is closed before it and reopened after it.
Q_DECLARE_METATYPE(Target)

namespace {
// For the cases about the named temporary file: as on a file system without O_TMPFILE.
class NamedTemporaries
{
public:
    // The setting is static and so applies to each OutputFile in the process. The destructor runs
    // on an early return from a failed check too. It sets the value to true rather than to the
    // earlier one, so these objects must not be nested.
    NamedTemporaries() { OutputFile::AllowUnnamedTemporaries(false); }
    ~NamedTemporaries() { OutputFile::AllowUnnamedTemporaries(true); }
    NamedTemporaries(const NamedTemporaries &) = delete;
    NamedTemporaries &operator=(const NamedTemporaries &) = delete;
};
} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void targets_data();
    void targets();
    void temporaryName_data();
    void temporaryName();
    void failedWriteKeepsOldFile();
    void discardKeepsOldFile();
    void handlersOnlyWhileTemporaryExists();
    void signalRemovesTemporary_data();
    void signalRemovesTemporary();
    void killLeavesNoTemporary_data();
    void killLeavesNoTemporary();
};

void TestOutputFile::targets_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<OutputFile::Kind>("kind");
    QTest::addColumn<QString>("reason"); // empty: the write succeeds
    QTest::addColumn<bool>("named"); // the named temporary file, as without O_TMPFILE

    using K = OutputFile::Kind;
    // A file replaced or created is written both ways: through a file without a name and
    // through the named temporary file; the other targets have no temporary file.
    for (const bool named : {false, true}) {
        // The first pass adds all 23 rows. The second adds the 8 that expect Replace or Create,
        // since the setting makes no difference to the others.
        const auto row = [named](const char *name, Target target, K kind, const QString &reason) {
            if (named && kind != K::Replace && kind != K::Create)
                return;
            const QByteArray title = QByteArray(name) + (named ? " (named temporary)" : "");
            QTest::newRow(title.constData()) << target << kind << reason << named;
        };
        row("new file, mode from the umask", Target::NewFile, K::Create, QString());
        row("regular file replaced", Target::RegularFile, K::Replace, QString());
        row("mode 600 kept", Target::Mode600, K::Replace, QString());
        row("owner and group kept", Target::OwnerKept, K::Replace, QString());
        row("read-only refused", Target::ReadOnly, K::Closed, "Permission denied");
        row("symlink: target replaced, link kept", Target::Symlink, K::Replace, QString());
        row("chain of symlinks", Target::SymlinkChain, K::Replace, QString());
        row("dangling symlink creates its target", Target::DanglingSymlink, K::Create, QString());
        row("name of 250 bytes", Target::LongName, K::Replace, QString());
        row("FIFO written in place", Target::Fifo, K::Direct, QString());
        row("character device written in place", Target::CharDevice, K::Direct, QString());
        // Direct together with a reason means that Open succeeds and the failure comes later. The
        // rows with Closed and a reason must fail in Open itself.
        row("/dev/full", Target::DevFull, K::Direct, "No space left on device");
        row("socket", Target::Socket, K::Closed, "No such device or address");
        row("- is standard output", Target::Stdout, K::Direct, QString());
        row("/dev/stdout appending", Target::DevStdoutAppend, K::Direct, QString());
        row("/dev/fd/N of a pipe", Target::DevFdPipe, K::Direct, QString());
        row("/proc/self/fd/N at its offset", Target::ProcSelfFdFile, K::Direct, QString());
        row("symlink to /dev/fd/N", Target::SymlinkToDescriptor, K::Direct, QString());
        row("/dev/fd/N open for reading", Target::ReadOnlyDescriptor, K::Closed,
            "Bad file descriptor");
        row("folder", Target::Folder, K::Closed, "Is a directory");
        row("empty name", Target::EmptyName, K::Closed, "No such file or directory");
        row("name ending in /", Target::TrailingSlash, K::Closed, "Is a directory");
        row("missing folder, control character in the name", Target::MissingFolder, K::Closed,
            "No such file or directory");
    }
}

void TestOutputFile::targets()
{
    QFETCH(Target, target);
    QFETCH(OutputFile::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(bool, named);
    // Optional because the object changes the setting as soon as it exists. It lasts to the end of
    // the function, so the setting also covers Prepare and the checks.
    std::optional<NamedTemporaries> namedOnly;
    if (named)
        namedOnly.emplace();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray payload = Payload();

    // Declared after the folder and therefore destroyed before it, so descriptors and standard
    // output are restored while the folder still exists.
    Scene scene;
    Prepare(target, dir.path(), scene);
    if (QTest::currentTestFailed())
        return;
    if (!scene.skip.isEmpty())
        QSKIP(qPrintable(scene.skip));

    std::string message;
    bool ok = false;
    OutputFile::Kind opened = OutputFile::Kind::Closed;
    {
        OutputFile file;
        if (file.Open(scene.openPath, message)) {
            opened = file.TargetKind();
            // The result is ignored on purpose of the check: a failed write must still be reported
            // by Commit, which sets both ok and the message.
            file.Write(payload.constData(), std::size_t(payload.size()));
            ok = file.Commit(message);
        }
    }
    if (scene.closeBeforeReading >= 0)
        ::close(scene.closeBeforeReading);
    const QByteArray received = scene.reader.Running() ? scene.reader.Finish() : QByteArray();
    scene.Undo(); // standard output back, before any failure is reported
    const bool expectOk = reason.isEmpty();

    // Stays Closed when Open failed, so this also checks at which stage a refused target was
    // turned down.
    QCOMPARE(opened, kind);
    if (expectOk) {
        QVERIFY2(ok, message.c_str());
    } else {
        QVERIFY(!ok);
        QVERIFY(message.find('\n') == std::string::npos);
        QCOMPARE(QString::fromStdString(message),
                 QString::fromStdString("cannot write " + QuoteForMessage(scene.openPath) + ": ")
                     + reason);
    }

    if (!scene.resultPath.isEmpty()) {
        // Three outcomes: a failed write leaves the old contents, a write in place gives the old
        // contents followed by the payload, such as "head" and then the rows, and a replacement
        // gives the payload alone.
        const QByteArray expected = !expectOk ? scene.before
            : scene.keepsBefore               ? scene.before + payload
                                              : payload;
        QVERIFY(ReadAll(scene.resultPath) == expected);
        if (scene.mode >= 0)
            QCOMPARE(int(Lstat(scene.resultPath).st_mode & 07777), scene.mode);
        if (scene.uid >= 0) {
            QCOMPARE(int(Lstat(scene.resultPath).st_uid), scene.uid);
            QCOMPARE(int(Lstat(scene.resultPath).st_gid), scene.gid);
        }
    }
    if (scene.closeBeforeReading >= 0 || target == Target::Fifo)
        QVERIFY(received == payload);
    if (!scene.sameNodePath.isEmpty()) {
        const struct stat now = Lstat(scene.sameNodePath);
        QCOMPARE(now.st_ino, scene.sameNode.st_ino);
        QCOMPARE(now.st_mode & S_IFMT, scene.sameNode.st_mode & S_IFMT);
    }
    if (!scene.replacedPath.isEmpty()) {
        const ino_t now = Lstat(scene.replacedPath).st_ino;
        QVERIFY(now != 0);
        // Works in both directions: a successful replacement must show a new inode, and a refused
        // one must show the old inode.
        QCOMPARE(now != scene.replacedInode, expectOk);
    }
    if (!scene.absentPath.isEmpty())
        QVERIFY(!QFileInfo::exists(scene.absentPath));
    QCOMPARE(Leftovers(dir.path()), QStringList());
}

void TestOutputFile::temporaryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "run.csv";
    // 239 characters and ".csv" are 243 bytes. With the 12 bytes that the temporary name adds,
    // this comes to exactly 255.
    QTest::newRow("243 bytes: no cut needed") << QString(239, 'a') + ".csv";
    // One byte more would make the temporary name 256 bytes long, so this is the shortest name
    // here that must be cut.
    QTest::newRow("244 bytes") << QString(240, 'a') + ".csv";
    QTest::newRow("255 bytes") << QString(251, 'a') + ".csv";
    // 2-byte characters from an even offset: a cut at 243 bytes would split one.
    QTest::newRow("UTF-8 name of 250 bytes") << "xy" + QString(122, QChar(0xe9)) + ".csv";
}

// While the output is open its temporary file is a short, recognisable name in the target's
// folder, within NAME_MAX, and not cut inside a character.
void TestOutputFile::temporaryName()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/" + name;
    QVERIFY(name.toUtf8().size() <= 255);
    const NamedTemporaries namedOnly;

    OutputFile file;
    std::string message;
    QVERIFY2(file.Open(path.toStdString(), message), message.c_str());
    const QStringList temporary = Leftovers(dir.path());
    QCOMPARE(temporary.size(), 1);
    const QByteArray tempName = QFile::encodeName(temporary.first());
    QVERIFY(!temporary.first().contains(QChar::ReplacementCharacter)); // no split character
    QVERIFY(tempName.size() <= 255);
    // A dot, the beginning of the target's name, then ".spk-" and six letters or digits. The
    // captured part is compared with the name below.
    const QRegularExpression shape("^\\.(.+)\\.spk-[A-Za-z0-9]{6}$");
    const QRegularExpressionMatch match = shape.match(temporary.first());
    QVERIFY2(match.hasMatch(), qPrintable(temporary.first()));
    QVERIFY(name.startsWith(match.captured(1)));
    // A shortened name must still keep at least 120 characters, and a shorter name must appear
    // whole. The count is in characters: the UTF-8 row has 128 of them in its 250 bytes.
    QVERIFY(match.captured(1).size() >= qMin(name.size(), 120));

    QVERIFY(file.Write("x\n", 2));
    QVERIFY2(file.Commit(message), message.c_str());
    QCOMPARE(ReadAll(path), QByteArray("x\n"));
    QCOMPARE(Leftovers(dir.path()), QStringList());
}

// A write that fails halfway (here: the file size limit) leaves the old file whole.
void TestOutputFile::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/run.csv";
    QVERIFY(WriteFile(path, "old\n", 0644));
    const QByteArray payload = Payload();

    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write returns EFBIG instead.
    const auto previousXfsz = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    OutputFile file;
    std::string message;
    // Results are kept in variables and checked after the limit and the signal are restored. A
    // failing check here would return with the 4096-byte limit still in force for the whole test
    // program.
    const bool opened = file.Open(path.toStdString(), message);
    const bool written = file.Write(payload.constData(), std::size_t(payload.size()));
    const int error = file.Error();
    const bool committed = file.Commit(message);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousXfsz);

    QVERIFY(opened);
    QVERIFY(!written);
    QCOMPARE(error, EFBIG);
    QVERIFY(!committed);
    QCOMPARE(QString::fromStdString(message), "cannot write '" + path + "': File too large");
    QCOMPARE(ReadAll(path), QByteArray("old\n"));
    QCOMPARE(Leftovers(dir.path()), QStringList());
}

void TestOutputFile::discardKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + "/run.csv";
    QVERIFY(WriteFile(path, "old\n", 0644));
    // The inode shows that the old file was left in place, which equal contents alone would not
    // prove.
    const ino_t inode = Lstat(path).st_ino;
    std::string message;
    {
        OutputFile file;
        QVERIFY(file.Open(path.toStdString(), message));
        QVERIFY(file.Write("new\n", 4));
        file.Discard();
        QCOMPARE(file.TargetKind(), OutputFile::Kind::Closed);
        // After Discard nothing is open, so Commit has to report failure rather than create a
        // file.
        QVERIFY(!file.Commit(message));
    }
    {
        OutputFile file; // the destructor discards
        QVERIFY(file.Open((dir.path() + "/new.csv").toStdString(), message));
        QVERIFY(file.Write("new\n", 4));
    }
    QCOMPARE(ReadAll(path), QByteArray("old\n"));
    QCOMPARE(Lstat(path).st_ino, inode);
    QVERIFY(!QFileInfo::exists(dir.path() + "/new.csv"));
    QCOMPARE(Leftovers(dir.path()), QStringList());
}

namespace {
// Does nothing when called. Its address serves as the mark by which the test recognises the
// program's own handler.
void IgnoreSignal(int) { }
} // namespace

// The handlers that remove a temporary file are there only while one exists, the program's own
// handlers come back afterwards, and an ignored signal stays ignored.
void TestOutputFile::handlersOnlyWhileTemporaryExists()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const NamedTemporaries namedOnly;
    struct sigaction own = {};
    own.sa_handler = IgnoreSignal;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedTerm = {}, savedHup = {};
    sigaction(SIGTERM, &own, &savedTerm);
    sigaction(SIGHUP, &ignore, &savedHup);
    // With a null new action sigaction just reports the handler in place, so looking does not
    // disturb it.
    const auto handler = [](int signalNumber) {
        struct sigaction current = {};
        sigaction(signalNumber, nullptr, &current);
        return current.sa_handler;
    };

    OutputFile direct;
    std::string message;
    // Writing in place needs no temporary file, so the handler must be untouched. This output
    // stays open until after the other one is committed, which shows that an open direct output
    // does not keep the handlers installed.
    QVERIFY(direct.Open("/dev/null", message));
    const bool directLeftAlone = handler(SIGTERM) == IgnoreSignal;
    OutputFile file;
    QVERIFY(file.Open((dir.path() + "/run.csv").toStdString(), message));
    const bool replacedWhileOpen = handler(SIGTERM) != IgnoreSignal;
    const bool hupStillIgnored = handler(SIGHUP) == SIG_IGN;
    QVERIFY(file.Commit(message));
    const bool restored = handler(SIGTERM) == IgnoreSignal;
    QVERIFY(direct.Commit(message));
    // The former handlers return before the collected results are checked, so a failing comparison
    // cannot leave SIGTERM or SIGHUP changed.
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGHUP, &savedHup, nullptr);

    QVERIFY(directLeftAlone);
    QVERIFY(replacedWhileOpen);
    QVERIFY(hupStillIgnored);
    QVERIFY(restored);
}

void TestOutputFile::signalRemovesTemporary_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("hupIgnored");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // Under nohup SIGHUP must not end the run; the SIGTERM after it still cleans up.
    QTest::newRow("SIGHUP ignored, then SIGTERM") << int(SIGTERM) << true;
}

// A child process writes a run over an existing file and is stopped by a signal halfway.
void TestOutputFile::signalRemovesTemporary()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, hupIgnored);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = (dir.path() + "/run.csv").toStdString();
    QVERIFY(WriteFile(QString::fromStdString(path), "old\n", 0644));
    // Set before the fork, so the child inherits it and writes through a temporary file that has a
    // name.
    const NamedTemporaries namedOnly;

    int ready[2];
    QVERIFY(pipe(ready) == 0);
    // Empties the stdio buffers before the fork, so the child holds no copy of pending text that
    // it could print a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(ready[0]);
        // A signal mask and handlers are inherited across fork. Both are reset before Open, so
        // that the default action is what OutputFile finds and the signal can actually end the
        // child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int each : {SIGINT, SIGTERM, SIGHUP})
            signal(each, SIG_DFL);
        if (hupIgnored)
            signal(SIGHUP, SIG_IGN);
        OutputFile file;
        std::string message;
        // _exit leaves without running destructors or the test program's exit handlers in the
        // child.
        if (!file.Open(path, message) || !file.Write("new rows\n", 9))
            _exit(10);
        // Tells the parent that the temporary file exists and has been written to. Without it the
        // signal could arrive before there is anything to clean up.
        if (::write(ready[1], "r", 1) != 1)
            _exit(11);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    bool reaped = false;
    // A failing check returns early, and the child would then stay paused for good. Once the child
    // has been waited for its number may be reused, so reaped stops the guard from signalling it.
    const auto reap = qScopeGuard([&] {
        ::close(ready[0]);
        if (!reaped) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    });

    pollfd poll {ready[0], POLLIN, 0};
    // poll also returns 1 when the child exits early and its end of the pipe closes. The read
    // below tells the cases apart: it gives 1 byte when ready and 0 at the end of the pipe.
    QVERIFY(::poll(&poll, 1, 20000) == 1);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    QCOMPARE(Leftovers(dir.path()).size(), 1);

    // If the child did not ignore this signal it would die of SIGHUP, and the comparison of the
    // ending signal below would fail.
    if (hupIgnored)
        QVERIFY(kill(child, SIGHUP) == 0);
    QVERIFY(kill(child, signalNumber) == 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    reaped = true;
    // The child must be ended by the signal itself, not by a normal exit after the cleanup, so a
    // waiting parent still sees which signal stopped it.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signalNumber);
    QCOMPARE(Leftovers(dir.path()), QStringList());
    QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray("old\n"));
}

void TestOutputFile::killLeavesNoTemporary_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("over an existing file") << true;
    QTest::newRow("a new file") << false;
}

// Where the file system has O_TMPFILE the data has no name until Commit: a process killed
// halfway (SIGKILL, which no handler sees) leaves neither a temporary file nor a new file, and
// the old file whole.
void TestOutputFile::killLeavesNoTemporary()
{
    QFETCH(bool, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = (dir.path() + "/run.csv").toStdString();
    if (existing)
        QVERIFY(WriteFile(QString::fromStdString(path), "old\n", 0644));
    {
        // Opens the same path first to learn whether unnamed temporary files work in this folder.
        // It is destroyed without Commit, so the target stays as it was for the child.
        OutputFile probe;
        std::string message;
        QVERIFY2(probe.Open(path, message), message.c_str());
        if (!probe.UnnamedTemporary())
            QSKIP("the test folder's file system has no O_TMPFILE");
        QCOMPARE(Leftovers(dir.path()), QStringList());
    }

    int ready[2];
    QVERIFY(pipe(ready) == 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(ready[0]);
        OutputFile file;
        std::string message;
        const QByteArray payload = Payload();
        if (!file.Open(path, message)
            || !file.Write(payload.constData(), std::size_t(payload.size())))
            _exit(10);
        if (::write(ready[1], "r", 1) != 1)
            _exit(11);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    pollfd poll {ready[0], POLLIN, 0};
    const bool wrote = ::poll(&poll, 1, 20000) == 1;
    // Sent whether or not the child reported in time, so the waitpid below cannot block on a
    // paused child. The checks follow once the child is gone.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(ready[0]);
    QVERIFY(wrote);
    // Also catches a child that gave up early: poll would count its closed pipe as ready, but its
    // status would be a normal exit with code 10 or 11.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(Leftovers(dir.path()), QStringList());
    if (existing)
        QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray("old\n"));
    else
        QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
    QDir folder(dir.path());
    // Leftovers looks just for names containing ".spk-". This full listing, hidden entries
    // included, shows that no file of another name was left either.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             existing ? QStringList {"run.csv"} : QStringList());
}

// Creates no application object, as these tests work on files, processes and signals without an
// event loop.
QTEST_APPLESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"

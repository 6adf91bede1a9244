// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include "MessageText.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// -------------------------------------------------------------------------------------------
// Removal of temporary files on SIGINT, SIGTERM and SIGHUP. The handler may only use what is
// async-signal-safe: lock-free atomics, unlinkat, getpid, signal and raise; so each pending
// temporary file sits in a fixed slot with its folder's descriptor and its name.

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SignalCount = int(sizeof CleanupSignals / sizeof CleanupSignals[0]);
constexpr int SlotCount = 16;

enum SlotState : int { Free, Claimed, Armed };

struct CleanupSlot
{
    std::atomic<int> state {Free};
    int folder = -1;
    pid_t owner = 0; // a forked child inherits the table but must not remove its parent's file
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

CleanupSlot cleanupSlots[SlotCount];

std::mutex handlersLock; // guards what follows; never taken in the handler
int armedCount = 0;
struct sigaction previousActions[SignalCount];
bool handlerInstalled[SignalCount] = {};

void RemoveTemporariesAndDie(int signalNumber)
{
    const pid_t self = getpid();
    for (CleanupSlot &slot : cleanupSlots)
        if (slot.state.load(std::memory_order_acquire) == Armed && slot.owner == self)
            unlinkat(slot.folder, slot.name, 0);
    // The conventional end: the status says which signal ended the process.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void InstallHandlers()
{
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : CleanupSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int i = 0; i < SignalCount; ++i) {
        struct sigaction current = {};
        sigaction(CleanupSignals[i], nullptr, &current);
        // An ignored signal (nohup's SIGHUP, SIGINT of a background job) must stay harmless.
        handlerInstalled[i] = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN
            ? false
            : sigaction(CleanupSignals[i], &action, &previousActions[i]) == 0;
    }
}

void RestoreHandlers()
{
    for (int i = 0; i < SignalCount; ++i)
        if (handlerInstalled[i])
            sigaction(CleanupSignals[i], &previousActions[i], nullptr);
}

// Registers a temporary file for removal on a signal; the slot, or -1 when all are taken (the
// file then just lacks that protection).
int ArmCleanup(int folder, const std::string &name)
{
    std::lock_guard<std::mutex> lock(handlersLock);
    for (int i = 0; i < SlotCount; ++i) {
        CleanupSlot &slot = cleanupSlots[i];
        int expected = Free;
        if (name.size() >= sizeof slot.name
            || !slot.state.compare_exchange_strong(expected, Claimed))
            continue;
        slot.folder = folder;
        slot.owner = getpid();
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        if (armedCount++ == 0)
            InstallHandlers();
        slot.state.store(Armed, std::memory_order_release);
        return i;
    }
    return -1;
}

void DisarmCleanup(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(handlersLock);
    cleanupSlots[slot].state.store(Free, std::memory_order_release);
    if (--armedCount == 0)
        RestoreHandlers();
}

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while a temporary file and its cleanup
// slot change together, so that no signal falls between the two.
class SignalHold
{
public:
    SignalHold()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber : CleanupSignals)
            sigaddset(&set, signalNumber);
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalHold() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalHold(const SignalHold &) = delete;
    SignalHold &operator=(const SignalHold &) = delete;

private:
    sigset_t saved;
};

// -------------------------------------------------------------------------------------------
// Names.

std::string Message(const std::string &path, int errorNumber)
{
    return "cannot write " + QuoteForMessage(path) + ": " + std::strerror(errorNumber);
}

// Repeated slashes and "." components dropped, for recognising the names of descriptors.
std::string Tidied(std::string_view path)
{
    std::string tidy;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            if (!tidy.empty() || path.front() == '/')
                tidy += '/';
            tidy.append(part);
        }
        i = end + 1;
    }
    return tidy;
}

// The descriptor a name stands for ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3", ...), or -1.
int DescriptorNamed(std::string_view given)
{
    const std::string path = Tidied(given);
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    const std::string ownProcess = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string &prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"), ownProcess}) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        long number = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9' || number > INT_MAX / 10)
                return -1;
            number = number * 10 + (path[i] - '0');
        }
        return number <= INT_MAX ? int(number) : -1;
    }
    return -1;
}

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LeafOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.spk-XXXXXX" within the file system's name limit; the name is cut on a UTF-8
// character boundary so that the rest still reads.
std::string TemporaryName(const std::string &leaf, long nameMax)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> fallbackCounter {0};
    const std::string suffix = ".spk-";
    constexpr std::size_t RandomChars = 6;

    if (nameMax <= 0 || nameMax > NAME_MAX)
        nameMax = NAME_MAX;
    const std::size_t room = std::size_t(nameMax) - 1 - suffix.size() - RandomChars;
    std::size_t keep = leaf.size() < room ? leaf.size() : room;
    while (keep > 0 && keep < leaf.size()
           && (static_cast<unsigned char>(leaf[keep]) & 0xc0) == 0x80)
        --keep;

    unsigned char random[RandomChars];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = (unsigned long long)now.tv_nsec * 0x9e3779b97f4a7c15ULL
            ^ ((unsigned long long)getpid() << 20) ^ fallbackCounter.fetch_add(1);
        for (unsigned char &byte : random) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            mix ^= mix >> 29;
        }
    }
    std::string name = "." + leaf.substr(0, keep) + suffix;
    for (unsigned char byte : random)
        name += alphabet[byte % (sizeof alphabet - 1)];
    return name;
}

std::atomic<bool> unnamedTemporaries {true};

// The name through which an open file without a name can be linked into a folder: linkat with
// AT_EMPTY_PATH needs a capability that an ordinary user lacks, the /proc link does not.
std::string ProcName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool WriteAll(int fd, const char *data, std::size_t size, int &error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Fail(int errorNumber, std::string &message)
{
    Discard();
    // Kept for Error(), so that a caller that words its own message has the system's reason.
    error = errorNumber;
    message = Message(path, errorNumber);
    return false;
}

bool OutputFile::Open(const std::string &target, std::string &message)
{
    Discard();
    path = target;
    if (target.empty())
        return Fail(ENOENT, message);
    if (target == "-")
        return OpenInherited(STDOUT_FILENO, message);

    // Only the last component is followed here, link by link, so that each step can be checked
    // for a descriptor name, and the file finally named is the one replaced.
    std::string current = target;
    for (int hop = 0;; ++hop) {
        if (hop > 40) // the kernel's own limit on nested links
            return Fail(ELOOP, message);
        const int descriptor = DescriptorNamed(current);
        if (descriptor >= 0)
            return OpenInherited(descriptor, message);

        if (current.back() == '/') {
            // As open() with O_CREAT sees it: a folder, or a missing one, is "Is a directory".
            struct stat info = {};
            if (stat(current.c_str(), &info) != 0 && errno != ENOENT)
                return Fail(errno, message);
            return Fail(EISDIR, message);
        }

        struct stat info = {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return OpenTemporary(current, nullptr, message);
            return Fail(errno, message);
        }
        if (S_ISLNK(info.st_mode)) {
            std::string link(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
            const ssize_t length = readlink(current.c_str(), link.data(), link.size());
            if (length < 0)
                return Fail(errno, message);
            if (std::size_t(length) >= link.size()) // the link changed under us
                return Fail(EAGAIN, message);
            link.resize(std::size_t(length));
            current = link.front() == '/' ? link : FolderOf(current) + link;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            return Fail(EISDIR, message);
        if (S_ISREG(info.st_mode))
            return OpenTemporary(current, &info, message);
        return OpenDirect(current, message);
    }
}

bool OutputFile::OpenInherited(int descriptor, std::string &message)
{
    // Whatever stdio holds for the same descriptors goes out before our data does.
    std::fflush(nullptr);
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return Fail(errno, message);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return Fail(EBADF, message);
    fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return Fail(errno, message);
    kind = Kind::Direct;
    return true;
}

bool OutputFile::OpenDirect(const std::string &target, std::string &message)
{
    fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno, message);
    kind = Kind::Direct;
    return true;
}

bool OutputFile::OpenTemporary(const std::string &target, const struct stat *existing,
                               std::string &message)
{
    const std::string folderPath = FolderOf(target).empty() ? "." : FolderOf(target);
    finalName = LeafOf(target);

    // A descriptor of the folder keeps every later step (the temporary name, the rename, the
    // removal by a signal handler) in this folder even if its path changes, and lets the folder
    // be flushed. A folder that may be written and entered but not read can still be used.
    folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderSyncable = folder >= 0;
    if (folder < 0 && errno == EACCES)
        folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Fail(errno, message);

    if (existing) {
        if ((existing->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Fail(EACCES, message);
        if (faccessat(folder, finalName.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(errno, message);
        struct stat folderInfo = {};
        const uid_t self = geteuid();
        if (fstat(folder, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) && self != 0
            && existing->st_uid != self && folderInfo.st_uid != self)
            return Fail(EPERM, message);
        mode = existing->st_mode & 07777;
        owner = existing->st_uid;
        group = existing->st_gid;
    }

    nameMax = fpathconf(folder, _PC_NAME_MAX);
    // A new file gets its mode from the umask (and any default ACL) as the kernel creates it; a
    // replacement stays private until Commit gives it the old file's mode.
    const mode_t createMode = existing ? 0600 : 0666;
    kind = existing ? Kind::Replace : Kind::Create;
    // A file without a name until Commit links it in: not even SIGKILL or a power loss can leave
    // it behind. File systems without O_TMPFILE (and old kernels) get the named file below. Open
    // for reading too, so that Commit can still copy the data out should the link be refused.
    if (unnamedTemporaries.load()) {
        fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, createMode);
        if (fd >= 0) {
            unnamed = true;
            return true;
        }
    }
    return OpenNamedTemporary(createMode, message);
}

bool OutputFile::OpenNamedTemporary(mode_t createMode, std::string &message)
{
    SignalHold hold;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = TemporaryName(finalName, nameMax);
        fd = openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                    createMode);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int reason = errno;
        tempName.clear();
        return Fail(reason, message);
    }
    cleanupSlot = ArmCleanup(folder, tempName);
    return true;
}

int OutputFile::LinkUnnamed()
{
    // Straight under the final name when that is still free (a new file); otherwise under a
    // temporary name renamed over the target at once, with the signals held in between.
    SignalHold hold;
    const std::string source = ProcName(fd);
    if (kind == Kind::Create
        && linkat(AT_FDCWD, source.c_str(), folder, finalName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (kind == Kind::Create && errno != EEXIST)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = TemporaryName(finalName, nameMax);
        if (linkat(AT_FDCWD, source.c_str(), folder, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        const int reason = errno;
        tempName.clear();
        if (reason != EEXIST)
            return -1;
    }
    if (tempName.empty())
        return EEXIST;
    if (renameat(folder, tempName.c_str(), folder, finalName.c_str()) != 0) {
        const int reason = errno;
        unlinkat(folder, tempName.c_str(), 0);
        tempName.clear();
        return reason;
    }
    tempName.clear();
    return 0;
}

bool OutputFile::CommitUnnamed(std::string &message)
{
    if (fsync(fd) != 0)
        return Fail(errno, message);
    const int linked = LinkUnnamed();
    if (linked < 0)
        return CopyToNamed(message);
    if (linked > 0)
        return Fail(linked, message);
    close(fd);
    fd = -1;
    return SyncFolder(message);
}

bool OutputFile::CopyToNamed(std::string &message)
{
    // The link was refused (no /proc, a hard-link protection): the data goes once more through a
    // named temporary file, which then takes the usual way.
    const int unnamedFd = fd;
    fd = -1;
    unnamed = false;
    struct stat info = {};
    if (fstat(unnamedFd, &info) != 0) {
        const int reason = errno;
        close(unnamedFd);
        return Fail(reason, message);
    }
    if (!OpenNamedTemporary(0600, message)) {
        close(unnamedFd);
        return false;
    }
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = pread(unnamedFd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int reason = errno;
            close(unnamedFd);
            return Fail(reason, message);
        }
        if (got == 0)
            break;
        if (!WriteAll(fd, buffer, std::size_t(got), error)) {
            close(unnamedFd);
            return Fail(error, message);
        }
        offset += got;
    }
    close(unnamedFd);
    if (kind == Kind::Replace) {
        if (fchown(fd, info.st_uid, info.st_gid) != 0)
            fchown(fd, uid_t(-1), info.st_gid);
        if (fchmod(fd, info.st_mode & 07777) != 0)
            return Fail(errno, message);
    } else if (fchmod(fd, info.st_mode & 07777) != 0) {
        return Fail(errno, message);
    }
    return CommitNamed(message);
}

void OutputFile::AllowUnnamedTemporaries(bool allowed)
{
    unnamedTemporaries.store(allowed);
}

bool OutputFile::Write(const char *data, std::size_t size)
{
    if (error)
        return false;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    return WriteAll(fd, data, size, error);
}

bool OutputFile::Commit(std::string &message)
{
    if (kind == Kind::Closed) {
        message = Message(path, EBADF);
        return false;
    }
    if (error)
        return Fail(error, message);

    if (kind == Kind::Direct) {
        const int closed = close(fd);
        fd = -1;
        if (closed != 0 && errno != EINTR)
            return Fail(errno, message);
        kind = Kind::Closed;
        return true;
    }

    if (kind == Kind::Replace) {
        // The owner first: changing it may clear set-user-ID bits that the mode then restores.
        // Without the right to give the file away (EPERM, or EINVAL for an owner this user
        // namespace cannot map), the writer owns it; the group may still be one the writer
        // belongs to.
        if (fchown(fd, owner, group) != 0) {
            if (errno != EPERM && errno != EINVAL)
                return Fail(errno, message);
            fchown(fd, uid_t(-1), group);
        }
        if (fchmod(fd, mode) != 0)
            return Fail(errno, message);
    }
    return unnamed ? CommitUnnamed(message) : CommitNamed(message);
}

bool OutputFile::CommitNamed(std::string &message)
{
    if (fsync(fd) != 0)
        return Fail(errno, message);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return Fail(errno, message);

    {
        SignalHold hold;
        if (renameat(folder, tempName.c_str(), folder, finalName.c_str()) != 0)
            return Fail(errno, message);
        tempName.clear();
        DisarmCleanup(cleanupSlot);
        cleanupSlot = -1;
    }
    return SyncFolder(message);
}

bool OutputFile::SyncFolder(std::string &message)
{
    // The rename itself must reach the disk for the new file to be there after a power loss.
    // Some file systems cannot flush a folder (EINVAL); that is no failure of ours.
    const int synced = folderSyncable ? fsync(folder) : 0;
    const int syncError = errno;
    Discard();
    if (synced != 0 && syncError != EINVAL) {
        message = Message(path, syncError);
        return false;
    }
    return true;
}

void OutputFile::Discard()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (!tempName.empty()) {
        SignalHold hold;
        unlinkat(folder, tempName.c_str(), 0);
        tempName.clear();
        DisarmCleanup(cleanupSlot);
        cleanupSlot = -1;
    }
    if (folder >= 0) {
        close(folder);
        folder = -1;
    }
    kind = Kind::Closed;
    unnamed = false;
    error = 0;
}

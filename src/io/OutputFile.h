// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteSink.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

// One output of the program (a CSV of a run, an exported file, a parameter file), written so
// that it never damages what it replaces. What happens depends on what the name stands for:
//
// - "-": standard output, written directly (through a duplicate of descriptor 1; stdio's
//   buffers are flushed first so that nothing printed earlier comes after the data).
// - "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N" (and "/proc/<own pid>/fd/N"),
//   which includes the names bash gives to a process substitution >(...): written directly
//   through a duplicate of the descriptor the process already has, so that a shell redirection
//   behind it keeps its offset and its append mode ("> file", ">> file") and a file behind it is
//   written in place, never replaced. A descriptor that is closed or open only for reading is an
//   error ("Bad file descriptor").
// - An existing character or block device or FIFO: opened and written directly, never replaced.
//   Opening a FIFO waits for its reader, as the shell's ">" does. A socket cannot be opened
//   ("No such device or address").
// - An existing regular file: replaced atomically. The data goes to a temporary file in the same
//   folder; Commit gives it the target's owner and group (where the process may: without the
//   right to, the writer owns the new file), then the target's mode, flushes it to the disk
//   (fsync), renames it over the target and flushes the folder, so that after a crash or a power
//   loss the name holds either the old or the new file, whole. The file is replaced as a whole:
//   it gets a new inode, so hard links to the old file keep the old contents, and extended
//   attributes and ACLs of the old file are not carried over.
//   A file without write permission for the caller, or without any write bit set at all (so that
//   root is refused too), is refused like the shell's ">" refuses it ("Permission denied"). A
//   file in a sticky folder (/tmp) that neither the caller nor the folder's owner owns cannot be
//   renamed over, so it is refused at once ("Operation not permitted").
// - A symbolic link (also a chain of them) is followed: the file it finally names is written as
//   above and the links stay. A dangling link creates the file it points to.
// - A name that does not exist: created the same way, through a temporary file and a rename, with
//   the mode a new file gets from the shell (0666 less the umask, or the folder's default ACL).
// - A folder, an empty name, a name ending in "/": an error.
//
// Where the file system supports it (O_TMPFILE: ext4, XFS, Btrfs, tmpfs ...), the data goes to
// a file without a name in the target's folder, which Commit links in under the final name (a
// new file) or under a temporary name that it renames over the target at once; so no signal,
// not even SIGKILL, and no power loss can leave a temporary file behind while the data is
// written. Elsewhere, and should the link be refused, the temporary file is named
// ".<name>.spk-XXXXXX" (the final name cut so that the whole stays within the file system's name
// limit), so that one left behind by SIGKILL or a power loss is easy to recognise. While a named
// one exists, SIGINT, SIGTERM and SIGHUP remove it and then end the process as the signal would
// have (the default disposition, raised again); a signal the process ignores (nohup's SIGHUP)
// stays ignored. The previous handlers return after Commit or Discard.
// Writing needs write permission on the folder, unlike the shell's ">" on an existing file.
//
// Every failure is reported as one line, "cannot write '<path>': <reason>", the path as given
// (quoted by QuoteForMessage) and the system's reason. Failure never leaves a temporary file
// behind, and a regular file that was there stays whole until Commit succeeds.
//
// Use: Open, any number of Writes, then Commit; Discard (or the destructor) drops an unfinished
// output. Writes go straight to the descriptor: buffer in the caller (CsvWriter does). One object
// is used by one thread at a time; several may exist at once.
class OutputFile : public ByteSink
{
public:
    enum class Kind {
        Closed, // nothing open
        Direct, // standard output, an inherited descriptor, a device or a FIFO: written in place
        Replace, // an existing regular file, replaced on Commit
        Create, // a new file, appearing under its name on Commit
    };

    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens the target (an open one is discarded first). False with the message when it cannot
    // be written; nothing is left behind then.
    bool Open(const std::string &path, std::string &message);

    // Writes all bytes or returns false; the first failure's errno is kept for Commit.
    bool Write(const char *data, std::size_t size) override;
    // The errno of the first failed Write, or of a failed Open or Commit; 0 while all is well.
    // Open and Discard clear it.
    int Error() const override { return error; }

    // Finishes the output: the data is in place under its name when this returns true. On false
    // (a failed Write before, or a failure now) the message says why and, for a regular file, the
    // old file is untouched. Closes either way.
    bool Commit(std::string &message);

    // Drops the output: the temporary file goes, a replaced file stays as it was. Data already
    // written to a direct target cannot be taken back.
    void Discard();

    Kind TargetKind() const { return kind; }
    // Whether the open output's data sits in a file without a name (O_TMPFILE) until Commit.
    bool UnnamedTemporary() const { return unnamed; }

    // Whether Replace and Create may use a file without a name (the default); off, they always
    // take the named temporary file, as on a file system without O_TMPFILE. For tests.
    static void AllowUnnamedTemporaries(bool allowed);
    // The path as given to Open.
    const std::string &Path() const { return path; }

private:
    bool OpenInherited(int descriptor, std::string &message);
    bool OpenDirect(const std::string &target, std::string &message);
    bool OpenTemporary(const std::string &target, const struct stat *existing,
                       std::string &message);
    bool OpenNamedTemporary(mode_t createMode, std::string &message);
    int LinkUnnamed(); // 0 done, -1 refused (copy the data instead), else the errno
    bool CommitUnnamed(std::string &message);
    bool CopyToNamed(std::string &message);
    bool CommitNamed(std::string &message);
    bool SyncFolder(std::string &message);
    bool Fail(int errorNumber, std::string &message);

    std::string path;
    Kind kind = Kind::Closed;
    int fd = -1;
    int error = 0;

    // Replace and Create: the folder of the final name, the final and the temporary name in it,
    // and the slot that lets a signal remove the temporary file (-1: none was free).
    int folder = -1;
    bool folderSyncable = false;
    std::string finalName;
    std::string tempName;
    int cleanupSlot = -1;
    bool unnamed = false; // the data is in a file without a name (O_TMPFILE), linked by Commit
    long nameMax = 0;

    // Replace: what the new file takes over from the old one.
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <sys/types.h>

// The file operations the database library and the root tools share, so that each is
// written, checked and made durable in one way only.
class FileHelpers
{
public:
    // The one error of the library layer: of these helpers and of the device-access database
    // built on them (VEXA::Error is this class), so that a failure passes up unchanged.
    // For a failed system call what() is "<path>: cannot <operation>: <system message>".
    class Error : public std::runtime_error
    {
    public:
        Error(const std::string &path, const std::string &operation, int code);
        // A failure of our own, already worded (naming the file, and the record if any).
        explicit Error(const std::string &message);
        // The errno of the call; 0 for a failure of our own (not a regular file, too large).
        int code() const;

    private:
        int m_code;
    };

    // Closes a descriptor on every way out of a scope.
    class Descriptor
    {
    public:
        explicit Descriptor(int fd = -1);
        ~Descriptor();
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;

        int get() const;
        // Hands the descriptor over for a close whose result is checked.
        int release();

    private:
        int m_fd;
    };

    // An exclusive lock (flock) on a lock file, which is created (mode 0600) when missing and
    // never opened through a symbolic link. The constructor waits while another holder has it;
    // the lock is released when the object goes, on every way out of its scope, or when the
    // process ends. Serialises writers of one file across processes.
    class Lock
    {
    public:
        // Thrown when the lock file cannot be opened or locked.
        class Failure : public Error
        {
        public:
            Failure(const std::string &path, bool opening, const std::string &operation, int code);
            // Whether opening the lock file failed, rather than taking the lock.
            bool opening() const;

        private:
            bool m_opening;
        };

        // Throws Failure, "<path>: cannot open the lock file: <reason>" or, when taking the
        // lock fails, "<path>: cannot <lockOperation>: <reason>".
        Lock(const std::string &path, const std::string &lockOperation);
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        Descriptor m_fd;
    };

    // Reads a whole regular file of at most maxSize bytes into *bytes. False when the file
    // does not exist; throws Error for anything else (not a regular file, larger than
    // maxSize, a read error). Never follows the path into a device or a pipe.
    static bool readSmallFile(const std::string &path, size_t maxSize, std::string *bytes);

    // Replaces the file so that a reader sees the old or the new contents whole, also across
    // a crash: a new file with a unique name in the same directory (".<name>.new-XXXXXX",
    // which no reader of "*.rules" or "*.json" takes), the mode set whatever the umask,
    // written, flushed, renamed over the old one, and the directory flushed. Throws Error;
    // the old file is then untouched and no new file is left behind.
    static void replaceFile(const std::string &path, const std::string &contents, mode_t mode);

    // Creates the directory with the mode whatever the umask (readers that are not root
    // rely on it); an existing one is left as it is. Throws Error.
    static void ensureDirectory(const std::string &path, mode_t mode);

    // A locale name such as de_DE.UTF-8 or sr_RS@latin: ASCII letters, digits, '_', '.' and
    // '-', starting with a letter, digit or '_', with at most one '@' that introduces a
    // non-empty modifier, no "..", at most 128 bytes. Such a name never names a file or a
    // directory, so it can go into catalog paths and the environment of a tool run as root.
    static bool isPlainLocaleName(const std::string &name);

    // The directory part of a path: "." for a bare name, "/" for a name in the root.
    static std::string directoryOf(const std::string &path);

    FileHelpers() = delete;
};

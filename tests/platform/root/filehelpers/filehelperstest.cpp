// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <filehelpers/filehelpers.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FileHelpersTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    std::string path(const char *name) const
    {
        return QFile::encodeName(m_dir->filePath(QLatin1String(name))).toStdString();
    }
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static mode_t modeOf(const std::string &path)
    {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
    }
    void write(const char *name, const QByteArray &bytes)
    {
        QFile file(m_dir->filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void readSmallFile_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // part of the message; empty when read

        QTest::newRow("missing") << "none" << false << QByteArray() << QString();
        QTest::newRow("empty") << "file:" << true << QByteArray() << QString();
        QTest::newRow("exactly the limit") << "file:0123456789" << true << QByteArray("0123456789") << QString();
        QTest::newRow("one byte over the limit") << "file:0123456789x" << false << QByteArray() << QStringLiteral("cannot read: larger than 10 bytes");
        QTest::newRow("a directory") << "dir" << false << QByteArray() << QStringLiteral("cannot read: not a regular file");
        // Opening a FIFO for reading would wait for a writer; the read must fail at once.
        QTest::newRow("a FIFO") << "fifo" << false << QByteArray() << QStringLiteral("cannot read: not a regular file");
    }

    void readSmallFile()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        const std::string target = path("target");
        if (setup.startsWith(QLatin1String("file:"))) {
            write("target", setup.mid(5).toLatin1());
        } else if (setup == QLatin1String("dir")) {
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("target")));
        } else if (setup == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(target.c_str(), 0600), 0);
        }

        std::string bytes = "left over";
        QString message;
        bool exists = false;
        try {
            exists = FileHelpers::readSmallFile(target, 10, &bytes);
        } catch (const FileHelpers::Error &e) {
            message = QString::fromUtf8(e.what());
        }
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QTEST(exists, "exists");
            if (exists) {
                QTEST(QByteArray::fromStdString(bytes), "bytes");
            }
        } else {
            QVERIFY2(message.startsWith(QString::fromStdString(target) + QStringLiteral(": ")) && message.contains(error), qPrintable(message));
        }
    }

    // The mode is the one asked for whatever the umask, the contents are whole, and nothing
    // but the file stays in the directory.
    void replaceFile()
    {
        const std::string target = path("rules");
        write("rules", "old\n");
        const mode_t previous = ::umask(077);
        FileHelpers::replaceFile(target, "new contents\n", 0644);
        ::umask(previous);

        QCOMPARE(modeOf(target), mode_t(0644));
        std::string bytes;
        QVERIFY(FileHelpers::readSmallFile(target, 100, &bytes));
        QCOMPARE(bytes, std::string("new contents\n"));
        QCOMPARE(entries(), QStringList{QStringLiteral("rules")});

        FileHelpers::replaceFile(target, std::string(), 0600);
        QCOMPARE(modeOf(target), mode_t(0600));
        QVERIFY(FileHelpers::readSmallFile(target, 100, &bytes));
        QCOMPARE(bytes, std::string());
    }

    // A replace that fails leaves what was there and no new file behind.
    void replaceFileFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // rename() cannot put a file over a directory.
        QTest::newRow("a directory in the way") << "busy" << QStringLiteral("busy: cannot replace: ");
        QTest::newRow("no such directory") << "missing/rules" << QStringLiteral("missing: cannot create a new file for rules: ");
    }

    void replaceFileFails()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("busy/inside")));
        const QStringList before = entries();

        QString message;
        try {
            FileHelpers::replaceFile(QFile::encodeName(m_dir->filePath(name)).toStdString(), "x", 0644);
        } catch (const FileHelpers::Error &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(entries(), before);
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("busy/inside"))).exists());
    }

    void ensureDirectory()
    {
        const mode_t previous = ::umask(077);
        FileHelpers::ensureDirectory(path("new"), 0755);
        ::umask(previous);
        QCOMPARE(modeOf(path("new")), mode_t(0755));

        // One that exists is left as it is.
        QCOMPARE(::chmod(path("new").c_str(), 0700), 0);
        FileHelpers::ensureDirectory(path("new"), 0755);
        QCOMPARE(modeOf(path("new")), mode_t(0700));

        QString message;
        try {
            FileHelpers::ensureDirectory(path("absent/new"), 0755);
        } catch (const FileHelpers::Error &e) {
            message = QString::fromUtf8(e.what());
            QCOMPARE(e.code(), ENOENT);
        }
        QVERIFY2(message.contains(QLatin1String("absent/new: cannot create the directory: ")), qPrintable(message));
    }

    // Whether another open of the file could take the lock now, as a second process would.
    bool lockFree(const std::string &file) const
    {
        const FileHelpers::Descriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    }

    // A second locker waits while the first holds the lock, and gets it once it goes.
    void lockWaitsForTheHolder()
    {
        const std::string file = path("db.lock");
        const mode_t previous = ::umask(0);
        auto first = std::make_unique<FileHelpers::Lock>(file, "lock");
        ::umask(previous);
        QCOMPARE(modeOf(file), mode_t(0600));
        QVERIFY(!lockFree(file));

        std::atomic<bool> acquired{false};
        std::thread second([&] {
            const FileHelpers::Lock lock(file, "lock");
            acquired = true;
        });
        QTest::qWait(300);
        QVERIFY(!acquired);
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(acquired, 10000);
        second.join();
        QVERIFY(lockFree(file));
    }

    // Leaving the scope by an exception releases the lock, and a process started while it was
    // held does not keep it: udevadm runs under the commit's lock.
    void lockReleasedOnException()
    {
        const std::string file = path("db.lock");
        QProcess child;
        try {
            const FileHelpers::Lock lock(file, "lock");
            child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(child.waitForStarted());
            QVERIFY(!lockFree(file));
            throw std::runtime_error("failed under the lock");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(child.state(), QProcess::Running);
        QVERIFY(lockFree(file));
        child.kill();
        child.waitForFinished();
    }

    void lockFails_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        // A link planted at the path is never followed to a file of someone else's choice.
        QTest::newRow("a symbolic link") << "link"
                                         << "db.lock" << QStringLiteral("db.lock: cannot open the lock file: ") << ELOOP;
        QTest::newRow("no such directory") << ""
                                           << "missing/db.lock" << QStringLiteral("missing/db.lock: cannot open the lock file: ") << ENOENT;
    }

    void lockFails()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QString, error);
        if (setup == QLatin1String("link")) {
            write("target", "x");
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("target")), m_dir->filePath(name)));
        }

        QString message;
        try {
            const FileHelpers::Lock lock(QFile::encodeName(m_dir->filePath(name)).toStdString(), "lock the database");
        } catch (const FileHelpers::Lock::Failure &e) {
            message = QString::fromUtf8(e.what());
            QVERIFY(e.opening());
            QTEST(e.code(), "code");
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        if (setup == QLatin1String("link")) {
            // Neither created through the link nor locked there.
            QVERIFY(lockFree(path("target")));
            std::string bytes;
            QVERIFY(FileHelpers::readSmallFile(path("target"), 10, &bytes));
            QCOMPARE(bytes, std::string("x"));
        }
    }

    void isPlainLocaleName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("plain");

        QTest::newRow("de_DE.UTF-8") << QByteArray("de_DE.UTF-8") << true;
        QTest::newRow("modifier") << QByteArray("sr_RS@latin") << true;
        QTest::newRow("C") << QByteArray("C") << true;
        QTest::newRow("128 bytes") << QByteArray(128, 'a') << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("129 bytes") << QByteArray(129, 'a') << false;
        QTest::newRow("a path") << QByteArray("../../tmp/x") << false;
        QTest::newRow("a slash") << QByteArray("de/DE") << false;
        QTest::newRow("two dots inside") << QByteArray("de..DE") << false;
        QTest::newRow("a leading dot") << QByteArray(".hidden") << false;
        QTest::newRow("a leading dash") << QByteArray("-de") << false;
        QTest::newRow("two modifiers") << QByteArray("de@a@b") << false;
        QTest::newRow("an empty modifier") << QByteArray("de@") << false;
        QTest::newRow("only a modifier") << QByteArray("@latin") << false;
        QTest::newRow("a blank") << QByteArray("de DE") << false;
        QTest::newRow("an equals sign") << QByteArray("LC_ALL=de") << false;
        QTest::newRow("non-ASCII") << QByteArray("d\xc3\xa9") << false;
        QTest::newRow("a newline") << QByteArray("de\nX=1") << false;
    }

    void isPlainLocaleName()
    {
        QFETCH(QByteArray, name);
        QTEST(FileHelpers::isPlainLocaleName(name.toStdString()), "plain");
    }
};

QTEST_GUILESS_MAIN(FileHelpersTest)
#include "filehelperstest.moc"

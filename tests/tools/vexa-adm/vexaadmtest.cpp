// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "privatenamespace.h"
#include "udevruletokenizer.h"

#include <admcommand.h>
#include <admpaths_testing.h>
#include <admstatus.h>
#include <exitcodes.h>

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/recordtable_testing.h>
#include <vexa/rulesfile.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using VexaAdm::ExitCodes;

// The command line against a database, state and rules files in a temporary directory, with
// a fake udevadm that records how it was run.
class VexaAdmTest : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole run; init() empties it before each test.
    QTemporaryDir m_root;
    // Tests may point single paths elsewhere, but the tool sees that only after another
    // setPaths(). init() sets every path it uses again, so such a change ends with its test.
    VexaAdm::AdmPaths m_paths;
    // The bound control socket of the fake udevd, or -1 while udevd counts as not running.
    // cleanup() closes it.
    int m_socket = -1;
    QString m_fullMount; // a tmpfs this test mounted, in its own namespace

    QString path(const QString &name) const
    {
        return m_root.filePath(name);
    }

    // Calls the command in this process and returns its exit code. The tests rely on these: 0
    // done, or "state" says on; 1 "state" says off; 2 records were skipped; 3 state, database or
    // rules file unreadable; 4 a file could not be written; 5 the reload failed; 6 the change
    // events failed; 64 wrong usage; 77 root needed. The privilege is an argument, so the refusals
    // can be tested whoever runs the tests.
    int run(const QStringList &args, QString *out = nullptr, QString *err = nullptr, bool privileged = true)
    {
        std::vector<std::string> words;
        for (const QString &arg : args) {
            words.push_back(arg.toStdString());
        }
        std::ostringstream o;
        std::ostringstream e;
        const int code = VexaAdm::AdmCommand::run(words, privileged, o, e);
        // Assigned, not appended: each call replaces what an earlier one left in the caller's
        // string.
        if (out) {
            *out = QString::fromStdString(o.str());
        }
        if (err) {
            *err = QString::fromStdString(e.str());
        }
        return code;
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened must not look like an empty one, so it reads as a text of
        // its own.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static void write(const QString &file, const QByteArray &contents)
    {
        QFile f(file);
        // On failure this leaves only the helper, not the test that called it; the test is marked
        // as failed all the same. Truncating in place keeps the inode and the permissions of a
        // file that is already there.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    // The rule lines of the rules file, as udevd reads them.
    std::vector<UdevRuleTokenizer::Line> ruleLines()
    {
        return linesOf(m_paths.rulesFile);
    }

    // The late rules file's lines, each as its tokens.
    QList<QStringList> lateLines()
    {
        QList<QStringList> lines;
        for (const auto &line : linesOf(m_paths.lateRulesFile)) {
            QStringList tokens;
            for (const auto &token : line) {
                tokens << QString::fromStdString(token.toString());
            }
            lines << tokens;
        }
        return lines;
    }

    // What the late file must hold with device control on.
    static QList<QStringList> lateLinesOn()
    {
        // The line acts only on devices whose VEXA_DCC property is 1. The tag it adds is the one
        // the change events later select with --tag-match=vexa-dcc.
        return {{QStringLiteral("ENV{VEXA_DCC}==\"1\""), QStringLiteral("TAG=\"systemd\""), QStringLiteral("TAG+=\"vexa-dcc\"")}};
    }

    static std::vector<UdevRuleTokenizer::Line> linesOf(const std::string &file)
    {
        std::vector<UdevRuleTokenizer::Line> lines;
        std::string error;
        // A missing file arrives here as "<missing>", which is a key without an operator. It
        // therefore ends in the error line below and never passes for a file without rules.
        if (!UdevRuleTokenizer::tokenize(read(QString::fromStdString(file)).toStdString(), &lines, &error)) {
            qWarning("%s", error.c_str());
            // A line no rules file of the tool holds, with the message as its value, so that a
            // comparison fails and shows why.
            return {{UdevRuleTokenizer::Token{"TOKENIZER_ERROR", {}, false, {}, error}}};
        }
        return lines;
    }

    // The device name a rule line carries in its ENV{VEXA_DEVICE} token, or an empty string when
    // it has none.
    static std::string deviceOf(const UdevRuleTokenizer::Line &line)
    {
        for (const auto &token : line) {
            if (token.key == "ENV" && token.attr == "VEXA_DEVICE") {
                return token.value;
            }
        }
        return {};
    }

    void addDevice(const QString &name, const QVariantMap &more = {})
    {
        QVariantMap d = more;
        d.insert(QStringLiteral("name"), name);
        if (!d.contains(QStringLiteral("expressions"))) {
            d.insert(QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==") + name});
        }
        // Stored as any writer may have stored it: the tool must cope with what udev cannot take.
        VEXA::RecordTableTesting::storeUnchecked(Fixture::makeDevice(d));
    }

    // Records every run, one line of arguments each. controlExit for "control", the others
    // for "trigger" and "settle"; settleBody runs before settle exits.
    void fakeUdevadm(int controlExit, int triggerExit = 0, const QString &settleBody = QString())
    {
        // The argument list is appended to, so udevadm.args shows all calls in order, while
        // udevadm.env is overwritten and shows the last call only. Any command other than the
        // three known ones exits with 99, so an unexpected call does not pass as a success.
        write(path(QStringLiteral("udevadm")),
            QStringLiteral(
                "#!/bin/sh\necho \"$@\" >> '%1'\nenv > '%2'\ncase \"$1\" in\ncontrol) exit %3 ;;\ntrigger) exit %4 ;;\nsettle) %5\nexit 0 ;;\nesac\nexit 99\n")
                .arg(path(QStringLiteral("udevadm.args")), path(QStringLiteral("udevadm.env")))
                .arg(controlExit)
                .arg(triggerExit)
                .arg(settleBody.isEmpty() ? QStringLiteral(":") : settleBody)
                .toUtf8());
        // Writing the file does not make it executable, and the tool has to be able to start it.
        QFile::setPermissions(path(QStringLiteral("udevadm")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // udevd counts as running while its control socket exists.
    void startFakeUdevd()
    {
        // Binding alone creates the socket file. There is no listen(), so this serves a check for
        // the socket but could not answer a connection.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(m_socket >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(QString::fromStdString(m_paths.udevControlSocket));
        // The temporary directory decides how long the path gets. Strictly less leaves room for
        // the terminating zero that qstrcpy() writes.
        QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
        qstrcpy(address.sun_path, socketPath.constData());
        QCOMPARE(::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(path(QStringLiteral("db"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("rules.d"))));
        VEXA::DatabaseDirectoryTesting::setDirectory(path(QStringLiteral("db")).toStdString());
        m_paths.stateFile = path(QStringLiteral("db/device-control")).toStdString();
        m_paths.lockFile = path(QStringLiteral("db/.vexa-adm.lock")).toStdString();
        m_paths.resetRulesFile = path(QStringLiteral("rules.d/00-vexa-dcc-reset.rules")).toStdString();
        m_paths.rulesFile = path(QStringLiteral("rules.d/60-vexa-dcc.rules")).toStdString();
        m_paths.lateRulesFile = path(QStringLiteral("rules.d/72-vexa-dcc-late.rules")).toStdString();
        m_paths.reportFile = path(QStringLiteral("db/last-commit.json")).toStdString();
        m_paths.unlistedFile = path(QStringLiteral("db/unlisted-devices")).toStdString();
        m_paths.pendingUndoFile = path(QStringLiteral("db/pending-undo")).toStdString();
        m_paths.unlistedRulesFile = path(QStringLiteral("rules.d/61-vexa-dcc-unlisted.rules")).toStdString();
        m_paths.udevControlSocket = path(QStringLiteral("control")).toStdString();
        m_paths.udevadm = path(QStringLiteral("udevadm")).toStdString();
        m_paths.sysfs = path(QStringLiteral("sys")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        fakeUdevadm(0);
    }

    void cleanup()
    {
        if (!m_fullMount.isEmpty()) {
            QCOMPARE(::umount2(QFile::encodeName(m_fullMount).constData(), MNT_DETACH), 0);
            m_fullMount.clear();
        }
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
        VexaAdm::AdmPathsTesting::resetPaths();
        VEXA::DatabaseDirectoryTesting::resetDirectory();
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("unknown command") << QStringList{QStringLiteral("bogus")};
        QTest::newRow("upper case") << QStringList{QStringLiteral("STATE")};
        QTest::newRow("unknown switch") << QStringList{QStringLiteral("state"), QStringLiteral("on")};
        QTest::newRow("switch without state") << QStringList{QStringLiteral("enable")};
        QTest::newRow("extra word after switch") << QStringList{QStringLiteral("state"), QStringLiteral("enable"), QStringLiteral("now")};
        QTest::newRow("extra word after commit") << QStringList{QStringLiteral("commit"), QStringLiteral("--force")};
        QTest::newRow("match without a device") << QStringList{QStringLiteral("match")};
        QTest::newRow("match with an option for the device") << QStringList{QStringLiteral("match"), QStringLiteral("--json")};
        QTest::newRow("match with two devices") << QStringList{QStringLiteral("match"), QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")};
        QTest::newRow("unlisted with an unknown value") << QStringList{QStringLiteral("unlisted"), QStringLiteral("deny")};
        QTest::newRow("unlisted with two values") << QStringList{QStringLiteral("unlisted"), QStringLiteral("usb"), QStringLiteral("storage")};
        QTest::newRow("unlisted listing and switching at once")
            << QStringList{QStringLiteral("unlisted"), QStringLiteral("usb"), QStringLiteral("--list-connected")};
        QTest::newRow("unlisted --only without --keep-connected") << QStringList{QStringLiteral("unlisted"), QStringLiteral("--only"), QStringLiteral("/x")};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QString out;
        QString err;
        QCOMPARE(run(args, &out, &err), ExitCodes::Usage);
        QVERIFY2(err.startsWith(QLatin1String("usage: vexa-adm ")), qPrintable(err));
        QVERIFY(out.isEmpty());
        QVERIFY(!QFile::exists(QString::fromStdString(m_paths.stateFile)));
        QVERIFY(!QFile::exists(QString::fromStdString(m_paths.rulesFile)));
        QVERIFY(!QFile::exists(QString::fromStdString(m_paths.lateRulesFile)));
    }

    // Refused before anything is opened or written; what reads or explains still answers.
    void unprivilegedCaller_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("state enable") << QStringList{QStringLiteral("state"), QStringLiteral("enable")} << ExitCodes::NotPermitted;
        QTest::newRow("state disable") << QStringList{QStringLiteral("state"), QStringLiteral("disable")} << ExitCodes::NotPermitted;
        QTest::newRow("commit") << QStringList{QStringLiteral("commit")} << ExitCodes::NotPermitted;
        QTest::newRow("state") << QStringList{QStringLiteral("state")} << ExitCodes::Off;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << ExitCodes::Success;
        QTest::newRow("usage error") << QStringList{QStringLiteral("commit"), QStringLiteral("now")} << ExitCodes::Usage;
        QTest::newRow("match") << QStringList{QStringLiteral("match"), QStringLiteral("/dev/null")} << ExitCodes::NoRecord;
        QTest::newRow("unlisted usb") << QStringList{QStringLiteral("unlisted"), QStringLiteral("usb")} << ExitCodes::NotPermitted;
        QTest::newRow("unlisted --keep-connected") << QStringList{QStringLiteral("unlisted"), QStringLiteral("--keep-connected")} << ExitCodes::NotPermitted;
        QTest::newRow("unlisted") << QStringList{QStringLiteral("unlisted")} << ExitCodes::Success;
    }

    void unprivilegedCaller()
    {
        QFETCH(QStringList, args);
        QFETCH(int, expectedCode);
        addDevice(QStringLiteral("stick"));
        QString out;
        QString err;
        QCOMPARE(run(args, &out, &err, false), expectedCode);
        if (expectedCode == ExitCodes::NotPermitted) {
            QCOMPARE(err, QStringLiteral("vexa-adm: %1: needs root; run it as root (for example with sudo)\n").arg(args.join(QLatin1Char(' '))));
            QVERIFY(out.isEmpty());
        }
        if (args == QStringList{QStringLiteral("--help")}) {
            QVERIFY2(out.startsWith(QLatin1String("usage: vexa-adm ")), qPrintable(out));
            QVERIFY(err.isEmpty());
        }
        for (const std::string &file : {m_paths.lockFile, m_paths.stateFile, m_paths.rulesFile, m_paths.lateRulesFile}) {
            QVERIFY2(!QFile::exists(QString::fromStdString(file)), file.c_str());
        }
    }

    void switchOnAndOff()
    {
        addDevice(QStringLiteral("stick"));
        QString out;
        QCOMPARE(run({QStringLiteral("state")}, &out), ExitCodes::Off); // no state file: off
        QCOMPARE(out, QStringLiteral("disabled\n"));

        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("enabled\n"));
        QCOMPARE(run({QStringLiteral("state")}, &out), ExitCodes::Success);
        QCOMPARE(out, QStringLiteral("enabled\n"));
        auto lines = ruleLines();
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(deviceOf(lines.front()), std::string("stick"));
        QCOMPARE(lateLines(), lateLinesOn());

        // A device added later reaches udev with the next commit.
        addDevice(QStringLiteral("camera"));
        QCOMPARE(run({QStringLiteral("commit")}), ExitCodes::Success);
        lines = ruleLines();
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE(deviceOf(lines[0]), std::string("camera"));
        QCOMPARE(lateLines(), lateLinesOn());

        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("disabled\n"));
        QCOMPARE(run({QStringLiteral("state")}), ExitCodes::Off);
        QVERIFY(QFile::exists(QString::fromStdString(m_paths.rulesFile)));
        QCOMPARE(int(ruleLines().size()), 0);
        QVERIFY(QFile::exists(QString::fromStdString(m_paths.lateRulesFile)));
        QVERIFY(!read(QString::fromStdString(m_paths.lateRulesFile)).isEmpty());
        QCOMPARE(lateLines(), QList<QStringList>());

        QCOMPARE(run({QStringLiteral("commit")}), ExitCodes::Success);
        QCOMPARE(int(ruleLines().size()), 0);
        QCOMPARE(lateLines(), QList<QStringList>());
    }

    void filesAreReplacedWhole()
    {
        addDevice(QStringLiteral("stick"));
        write(QString::fromStdString(m_paths.rulesFile), "# an older file\n");
        write(QString::fromStdString(m_paths.lateRulesFile), "# an older late file\n");
        QFile::setPermissions(QString::fromStdString(m_paths.lateRulesFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        QCOMPARE(lateLines(), lateLinesOn());
        for (const std::string &file : {m_paths.rulesFile, m_paths.lateRulesFile, m_paths.stateFile}) {
            struct stat status;
            QCOMPARE(::stat(file.c_str(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0644));
        }
        // Only the rules files: no temporary file left where udevd reads.
        QCOMPARE(QDir(path(QStringLiteral("rules.d"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{QStringLiteral("00-vexa-dcc-reset.rules"),
                QStringLiteral("60-vexa-dcc.rules"),
                QStringLiteral("61-vexa-dcc-unlisted.rules"),
                QStringLiteral("72-vexa-dcc-late.rules")}));
    }

    // A database whose records are not in name order (written by hand or by an older
    // writer) renders as the same records stored in order: devices in name order.
    void commitOrdersRecordsWhateverTheFileOrder()
    {
        for (const char *name : {"b-stick", "a-camera", "c-phone"}) {
            addDevice(QString::fromLatin1(name));
        }
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        const QByteArray inOrder = read(QString::fromStdString(m_paths.rulesFile));
        const QString devices = path(QStringLiteral("db/devices.json"));
        QJsonObject document = QJsonDocument::fromJson(read(devices)).object();
        QJsonArray records = document.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 3);
        document.insert(QStringLiteral("records"), QJsonArray{records[2], records[0], records[1]});
        write(devices, QJsonDocument(document).toJson());

        write(QString::fromStdString(m_paths.rulesFile), "# an older file\n");
        QCOMPARE(run({QStringLiteral("commit")}), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), inOrder);
        const auto lines = ruleLines();
        QCOMPARE(int(lines.size()), 3);
        QCOMPARE(deviceOf(lines[0]), std::string("a-camera"));
    }

    // Only the exact words with one newline count as a state. Each row is close to a valid file or
    // plainly wrong, and none of them may be taken for on or off.
    void unreadableState_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("other word") << QByteArray("on\n");
        QTest::newRow("no newline") << QByteArray("enabled");
        QTest::newRow("trailing text") << QByteArray("enabled\nenabled\n");
        QTest::newRow("long") << QByteArray(4096, 'e');
    }

    void unreadableState()
    {
        QFETCH(QByteArray, contents);
        addDevice(QStringLiteral("stick"));
        write(QString::fromStdString(m_paths.stateFile), contents);
        write(QString::fromStdString(m_paths.rulesFile), "# previous rules\n");
        write(QString::fromStdString(m_paths.lateRulesFile), "# previous late rules\n");

        QString err;
        QCOMPARE(run({QStringLiteral("state")}, nullptr, &err), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QString::fromStdString(m_paths.stateFile)), qPrintable(err));
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QLatin1String("left unchanged")), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), QByteArray("# previous rules\n"));
        QCOMPARE(read(QString::fromStdString(m_paths.lateRulesFile)), QByteArray("# previous late rules\n"));
    }

    void unreadableDatabase_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("devices: not JSON") << QStringLiteral("devices.json") << QByteArray("{\"format\": ");
        QTest::newRow("devices: wrong type") << QStringLiteral("devices.json") << QByteArray("[]");
        // The length is given because the data starts with a zero byte; taken as a C string it
        // would be empty.
        QTest::newRow("devices: binary") << QStringLiteral("devices.json") << QByteArray("\x00\xff\x01", 3);
        QTest::newRow("rules: not JSON") << QStringLiteral("rules.json") << QByteArray("}");
    }

    void unreadableDatabase()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        addDevice(QStringLiteral("stick"));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        const QByteArray before = read(QString::fromStdString(m_paths.rulesFile));
        const QByteArray lateBefore = read(QString::fromStdString(m_paths.lateRulesFile));
        QCOMPARE(int(ruleLines().size()), 1);
        QCOMPARE(lateLines(), lateLinesOn());

        write(path(QStringLiteral("db/")) + file, contents);
        QString err;
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QLatin1String("cannot read the device database")), qPrintable(err));
        QVERIFY2(err.contains(file), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), before);
        QCOMPARE(read(QString::fromStdString(m_paths.lateRulesFile)), lateBefore);

        // Switching off needs no database, so it still works.
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}, nullptr, &err), ExitCodes::Success);
        QCOMPARE(int(ruleLines().size()), 0);
        QCOMPARE(lateLines(), QList<QStringList>());

        // Switching on does not, and must not leave the state saying on while no rule is in force.
        const QByteArray offRules = read(QString::fromStdString(m_paths.rulesFile));
        const QByteArray offLate = read(QString::fromStdString(m_paths.lateRulesFile));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, nullptr, &err), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QLatin1String("not switched")), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("disabled\n"));
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), offRules);
        QCOMPARE(read(QString::fromStdString(m_paths.lateRulesFile)), offLate);
    }

    void skippedRecordsAreNamedAndTheRestApplied()
    {
        addDevice(QStringLiteral("good"));
        addDevice(QStringLiteral("bad owner"), {{QStringLiteral("user"), QStringLiteral("root\", RUN+=\"/bin/sh")}});
        addDevice(QStringLiteral("bad expression"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("PROGRAM==\"/bin/sh\"")}}});
        // The switch is stored, so it succeeds; what it skipped is still named.
        QString err;
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, nullptr, &err), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("enabled\n"));
        QVERIFY2(err.contains(QLatin1String("vexa-adm: skipped device \"bad owner\": user")), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("vexa-adm: skipped device \"bad expression\": expression")), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 2);

        err.clear();
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::RecordsSkipped);
        QVERIFY2(err.contains(QLatin1String("vexa-adm: skipped device \"bad owner\": user")), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("vexa-adm: skipped device \"bad expression\": expression")), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 2);
        const auto lines = ruleLines();
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(deviceOf(lines.front()), std::string("good"));

        // The late file takes nothing from the database, hostile or not.
        QCOMPARE(lateLines(), lateLinesOn());
        const QByteArray late = read(QString::fromStdString(m_paths.lateRulesFile));
        for (const char *fromDatabase : {"good", "bad owner", "bad expression", "RUN", "/bin/sh", "PROGRAM", "KERNEL"}) {
            QVERIFY2(!late.contains(fromDatabase), fromDatabase);
        }
    }

    void reload_data()
    {
        QTest::addColumn<bool>("udevdRunning");
        QTest::addColumn<int>("udevadmExit"); // -1: no udevadm
        QTest::addColumn<int>("expectedExit");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<bool>("languagePassed");
        const QByteArray german("de_DE.UTF-8");
        QTest::newRow("udevd not running") << false << 0 << ExitCodes::Success << QStringLiteral("udevd is not running") << german << false;
        QTest::newRow("reloaded") << true << 0 << ExitCodes::Success << QString() << german << true;
        QTest::newRow("reloaded, locale given as a path") << true << 0 << ExitCodes::Success << QString() << QByteArray("../../tmp/locale") << false;
        QTest::newRow("reload fails") << true << 1 << ExitCodes::ReloadFailed << QStringLiteral("exited with code 1") << german << true;
        QTest::newRow("no udevadm") << true << -1 << ExitCodes::ReloadFailed << QStringLiteral("cannot run") << german << false;
    }

    void reload()
    {
        QFETCH(bool, udevdRunning);
        QFETCH(int, udevadmExit);
        QFETCH(int, expectedExit);
        QFETCH(QString, expectedText);
        QFETCH(QByteArray, language);
        QFETCH(bool, languagePassed);

        if (udevdRunning) {
            startFakeUdevd();
        }
        if (udevadmExit < 0) {
            QFile::remove(path(QStringLiteral("udevadm")));
        } else {
            fakeUdevadm(udevadmExit);
        }
        qputenv("VEXA_ADM_TEST_SECRET", "must not reach udevadm");
        qputenv("LC_ALL", language);

        // A switch that was stored succeeds whatever the reload did, and says what happened.
        QString out;
        QString err;
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, &out, &err), ExitCodes::Success);
        const QString switchSaid = out + err;
        QVERIFY2(switchSaid.contains(expectedText), qPrintable(switchSaid));
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("enabled\n"));
        QFile::remove(path(QStringLiteral("udevadm.args")));
        QFile::remove(path(QStringLiteral("udevadm.env")));

        // A commit that changes the rules.
        addDevice(QStringLiteral("stick"));
        out.clear();
        err.clear();
        QCOMPARE(run({QStringLiteral("commit")}, &out, &err), expectedExit);
        const QString said = out + err;
        QVERIFY2(said.contains(expectedText), qPrintable(said));
        QCOMPARE(int(ruleLines().size()), 1); // written in every case
        QCOMPARE(lateLines(), lateLinesOn());

        if (udevdRunning && udevadmExit >= 0) {
            // A line without a subsystem: every device gets the change, after the reload.
            QCOMPARE(read(path(QStringLiteral("udevadm.args"))),
                udevadmExit == 0
                    ? QByteArray("control --reload --timeout=10\ntrigger --action=change\ntrigger --action=add --tag-match=vexa-dcc\nsettle --timeout=5\n")
                    : QByteArray("control --reload --timeout=10\n"));
            const QByteArray environment = read(path(QStringLiteral("udevadm.env")));
            QCOMPARE(environment.contains("LC_ALL=" + language + '\n'), languagePassed);
            QVERIFY(!environment.contains("LC_ALL=") || languagePassed);
            QVERIFY(!environment.contains("VEXA_ADM_TEST_SECRET"));
        } else {
            QVERIFY(!QFile::exists(path(QStringLiteral("udevadm.args"))));
        }
        qunsetenv("VEXA_ADM_TEST_SECRET");
        qunsetenv("LC_ALL");
    }

    // A file is replaced only when it should hold something else, and udev reloads only then,
    // or when it did not get the rules last time.
    void commitWritesOnlyWhatChanged()
    {
        startFakeUdevd();
        const QString calls = path(QStringLiteral("udevadm.args"));
        const std::vector<std::string> files{m_paths.resetRulesFile, m_paths.rulesFile, m_paths.lateRulesFile, m_paths.reportFile};
        // Every replace is a rename of a new file, so a file that was not replaced keeps its inode.
        const auto inodes = [&] {
            std::vector<ino_t> result;
            for (const std::string &file : files) {
                struct stat status;
                result.push_back(::stat(file.c_str(), &status) == 0 ? status.st_ino : 0);
            }
            return result;
        };
        addDevice(QStringLiteral("stick"));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        QFile::remove(calls);

        std::vector<ino_t> written = inodes();
        QString err;
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::Success);
        QCOMPARE(inodes(), written);
        QVERIFY2(!QFile::exists(calls), read(calls).constData());

        // A second device: only the main file changes, and udev reloads.
        addDevice(QStringLiteral("disk"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==block")}}});
        QCOMPARE(run({QStringLiteral("commit")}), ExitCodes::Success);
        std::vector<ino_t> now = inodes();
        QCOMPARE(now[0], written[0]);
        QVERIFY(now[1] != written[1]);
        QCOMPARE(now[2], written[2]);
        QCOMPARE(int(ruleLines().size()), 2);
        QVERIFY2(read(calls).startsWith("control --reload --timeout=10\n"), read(calls).constData());
        QFile::remove(calls);

        // A record that is skipped changes no line: no rules file and no reload, but the report.
        written = inodes();
        addDevice(QStringLiteral("bad owner"), {{QStringLiteral("user"), QStringLiteral("root\", RUN+=\"/bin/sh")}});
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::RecordsSkipped);
        now = inodes();
        QCOMPARE(std::vector<ino_t>(now.begin(), now.begin() + 3), std::vector<ino_t>(written.begin(), written.begin() + 3));
        QVERIFY(now[3] != written[3]);
        QVERIFY2(read(QString::fromStdString(m_paths.reportFile)).contains("bad owner"), read(QString::fromStdString(m_paths.reportFile)).constData());
        QVERIFY(!QFile::exists(calls));

        // A reload that failed is made up for by the next commit, though the files are as they should be.
        fakeUdevadm(1);
        addDevice(QStringLiteral("third"));
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::ReloadFailed);
        fakeUdevadm(0);
        QFile::remove(calls);
        written = inodes();
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::RecordsSkipped);
        QCOMPARE(
            read(calls), QByteArray("control --reload --timeout=10\ntrigger --action=change\ntrigger --action=add --tag-match=vexa-dcc\nsettle --timeout=5\n"));
        now = inodes();
        QCOMPARE(std::vector<ino_t>(now.begin(), now.begin() + 3), std::vector<ino_t>(written.begin(), written.begin() + 3));
        QFile::remove(calls);
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::RecordsSkipped);
        QVERIFY(!QFile::exists(calls));

        // So is a commit that stopped after the files were replaced, before udev had them.
        QByteArray report = read(QString::fromStdString(m_paths.reportFile));
        QVERIFY(report.contains("\"udev_applied\": true"));
        write(QString::fromStdString(m_paths.reportFile), report.replace("\"udev_applied\": true", "\"udev_applied\": false"));
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::RecordsSkipped);
        QVERIFY2(read(calls).startsWith("control --reload --timeout=10\n"), read(calls).constData());
    }

    void createsTheStateDirectory()
    {
        m_paths.stateFile = path(QStringLiteral("fresh/device-control")).toStdString();
        m_paths.lockFile = path(QStringLiteral("fresh/.vexa-adm.lock")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        QCOMPARE(run({QStringLiteral("state")}), ExitCodes::Off);
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("enabled\n"));
    }

    // root may run with umask 077; the module, an ordinary user, must still reach the state
    // and the database in the directory the tool creates.
    void stateDirectoryIsReadableWhateverTheUmask()
    {
        m_paths.stateFile = path(QStringLiteral("fresh/device-control")).toStdString();
        m_paths.lockFile = path(QStringLiteral("fresh/.vexa-adm.lock")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        const mode_t previous = ::umask(077);
        const int code = run({QStringLiteral("state"), QStringLiteral("enable")});
        ::umask(previous);
        QCOMPARE(code, ExitCodes::Success);
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path(QStringLiteral("fresh"))).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_mode & 07777, mode_t(0755));
        for (const std::string &file : {m_paths.stateFile, m_paths.rulesFile, m_paths.lateRulesFile}) {
            QCOMPARE(::stat(file.c_str(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0644));
        }
    }

    void unwritableRulesDirectory()
    {
        addDevice(QStringLiteral("stick"));
        m_paths.rulesFile = path(QStringLiteral("missing/60-vexa-dcc.rules")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        QString err;
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, nullptr, &err), ExitCodes::WriteFailed);
        QVERIFY2(err.contains(path(QStringLiteral("missing"))), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("device control not switched")), qPrintable(err));
        QCOMPARE(run({QStringLiteral("state")}), ExitCodes::Off); // not switched on without rules
    }

    // Switching on writes the late file first: when it cannot be written, no main line comes
    // into force without it, and the switch is not stored.
    void unwritableLateRulesDirectory()
    {
        addDevice(QStringLiteral("stick"));
        m_paths.lateRulesFile = path(QStringLiteral("missing/72-vexa-dcc-late.rules")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        QString err;
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, nullptr, &err), ExitCodes::WriteFailed);
        QVERIFY2(err.contains(path(QStringLiteral("missing"))), qPrintable(err));
        QCOMPARE(run({QStringLiteral("state")}), ExitCodes::Off);
        QVERIFY(!QFile::exists(QString::fromStdString(m_paths.rulesFile)));

        // Once on, a commit that cannot write it fails too, and leaves the main file as it was.
        m_paths.lateRulesFile = path(QStringLiteral("rules.d/72-vexa-dcc-late.rules")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        const QByteArray before = read(QString::fromStdString(m_paths.rulesFile));
        addDevice(QStringLiteral("camera"));
        m_paths.lateRulesFile = path(QStringLiteral("missing/72-vexa-dcc-late.rules")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);
        err.clear();
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::WriteFailed);
        QVERIFY2(err.contains(path(QStringLiteral("missing"))), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), before);

        // Switching off writes it last: once the main lines are gone control is off, whatever
        // the late file still holds (its line matches only what a main line marked), and the
        // state says so.
        err.clear();
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}, nullptr, &err), ExitCodes::Success);
        QVERIFY2(err.contains(path(QStringLiteral("missing"))), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("device control is off")), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("disabled\n"));
        QCOMPARE(int(ruleLines().size()), 0);
    }

    // A switch whose state cannot be stored (a full /etc/vexa, here a full tmpfs under the
    // state in this process's own mount namespace) leaves both rules files as they were, so
    // that the state and the rules in force still name the same mode.
    void switchWithAFullStateDirectory_data()
    {
        QTest::addColumn<bool>("wasOn");
        QTest::newRow("disable") << true;
        QTest::newRow("enable") << false;
    }

    void switchWithAFullStateDirectory()
    {
        QFETCH(bool, wasOn);
        if (geteuid() != 0) {
            QSKIP("needs root, for a small tmpfs in a private mount namespace");
        }
        // Once per process, and only for the thread that runs the tests.
        static const std::string namespaceProblem = PrivateNamespace::enter();
        QVERIFY2(namespaceProblem.empty(), namespaceProblem.c_str());
        m_fullMount = path(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(m_fullMount));
        QCOMPARE(::mount("devicerules-full", QFile::encodeName(m_fullMount).constData(), "tmpfs", 0, "size=16k,mode=0755"), 0);
        m_paths.stateFile = path(QStringLiteral("state/device-control")).toStdString();
        VexaAdm::AdmPathsTesting::setPaths(m_paths);

        addDevice(QStringLiteral("stick"));
        const QString from = wasOn ? QStringLiteral("enable") : QStringLiteral("disable");
        const QString to = wasOn ? QStringLiteral("disable") : QStringLiteral("enable");
        QCOMPARE(run({QStringLiteral("state"), from}), ExitCodes::Success);
        QCOMPARE(int(ruleLines().size()), wasOn ? 1 : 0);
        const QByteArray rules = read(QString::fromStdString(m_paths.rulesFile));
        const QByteArray late = read(QString::fromStdString(m_paths.lateRulesFile));
        const QByteArray state = read(QString::fromStdString(m_paths.stateFile));

        const int filler = ::open(QFile::encodeName(path(QStringLiteral("state/filler"))).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(filler >= 0);
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) { }
        const int full = errno;
        ::close(filler);
        QCOMPARE(full, ENOSPC);

        QString err;
        QCOMPARE(run({QStringLiteral("state"), to}, nullptr, &err), ExitCodes::WriteFailed);
        QCOMPARE(read(QString::fromStdString(m_paths.rulesFile)), rules);
        QCOMPARE(read(QString::fromStdString(m_paths.lateRulesFile)), late);
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), state);
        QCOMPARE(run({QStringLiteral("state")}), wasOn ? ExitCodes::Success : ExitCodes::Off);
        QVERIFY2(err.contains(QLatin1String("device control not switched")), qPrintable(err));
    }

    // A sysfs with one USB device (its root hub and interface beside it), a class that also
    // holds a plain file, and a block device; true when built.
    bool makeSysfs(bool strayLink)
    {
        const QString devices = path(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1"));
        bool made = QDir().mkpath(devices + QStringLiteral("/1-1/1-1:1.0")) && QDir().mkpath(path(QStringLiteral("sys/bus/usb/devices")))
            && QDir().mkpath(path(QStringLiteral("sys/class/gpio"))) && QDir().mkpath(path(QStringLiteral("sys/devices/virtual/block/loop0")))
            && QDir().mkpath(path(QStringLiteral("sys/class/block")));
        for (const QString &device : {QStringLiteral("usb1"), QStringLiteral("1-1"), QStringLiteral("1-1:1.0")}) {
            const QString target = device == QLatin1String("usb1") ? QString()
                : device == QLatin1String("1-1")                   ? QStringLiteral("/1-1")
                                                                   : QStringLiteral("/1-1/1-1:1.0");
            made = made
                && QFile::link(QStringLiteral("../../../devices/pci0000:00/0000:00:14.0/usb1") + target, path(QStringLiteral("sys/bus/usb/devices/")) + device);
        }
        made = made && QFile::link(QStringLiteral("../../devices/virtual/block/loop0"), path(QStringLiteral("sys/class/block/loop0")));
        QFile exportFile(path(QStringLiteral("sys/class/gpio/export")));
        made = made && exportFile.open(QIODevice::WriteOnly);
        if (strayLink) {
            made = made && QDir().mkpath(path(QStringLiteral("elsewhere")))
                && QFile::link(QStringLiteral("../../../../elsewhere"), path(QStringLiteral("sys/bus/usb/devices/2-1")));
        }
        return made;
    }

    // After the reload, every device that the changed lines, old or new, can reach gets a
    // change event: those udev marked, those of the subsystems the lines name, those below a
    // device of a SUBSYSTEMS== subsystem, or all when a line names neither. Lines that stay as
    // they were change nothing for the devices they reach, if udev had them. Then the marked
    // devices get an "add".
    void changeEventsReachConnectedDevices_data()
    {
        QTest::addColumn<QVariantList>("before"); // devices stored and in force first
        QTest::addColumn<bool>("onBefore");
        QTest::addColumn<bool>("udevHadBefore"); // the commit of the devices before reached udev
        QTest::addColumn<QVariantList>("added");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("triggers"); // the udevadm "change" runs after the reload
        QTest::addColumn<bool>("strayLink"); // sysfs lists a USB device outside its devices/

        auto device = [](const QString &name, const QStringList &expressions, const QStringList &rules = {}) {
            return QVariant(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("expressions"), expressions}, {QStringLiteral("rules"), rules}});
        };
        const QVariant modem = device(QStringLiteral("modem"), {QStringLiteral("SUBSYSTEM==tty"), QStringLiteral("KERNEL==ttyUSB*")});
        const QVariant stick = device(QStringLiteral("stick"), {QStringLiteral("SUBSYSTEM==\"block|usb\""), QStringLiteral("ATTRS{idVendor}==0951")});
        const QString marked = QStringLiteral("trigger --action=change --tag-match=vexa-dcc");
        const QString commit = QStringLiteral("commit");

        QTest::newRow("nothing controlled before, a record added")
            << QVariantList{} << true << true << QVariantList{stick} << QStringList{} << commit
            << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=usb")} << false;
        QTest::newRow("a record added beside one") << QVariantList{modem} << true << true << QVariantList{stick} << QStringList{} << commit
                                                   << QStringList{marked,
                                                          QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=usb")}
                                                   << false;
        const QVariant kernelOnly = device(QStringLiteral("kernel only"), {QStringLiteral("KERNEL==sd*")});
        QTest::newRow("a record added beside one without a subsystem")
            << QVariantList{kernelOnly} << true << true << QVariantList{stick} << QStringList{} << commit
            << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=usb")} << false;
        // udev may still have older lines than the file: the modem's line counts as changed.
        QTest::newRow("a record added beside one that udev may not have")
            << QVariantList{modem} << true << false << QVariantList{stick} << QStringList{} << commit
            << QStringList{marked,
                   QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=tty "
                                  "--subsystem-match=usb")}
            << false;
        // The removed record's old line still names its subsystem, so its devices lose it.
        const QVariant zip = device(QStringLiteral("zip"), {QStringLiteral("SUBSYSTEM==input"), QStringLiteral("KERNEL==event*")});
        QTest::newRow("a record between two removed") << QVariantList{modem, stick, zip} << true << true << QVariantList{}
                                                      << QStringList{QStringLiteral("stick")} << commit
                                                      << QStringList{marked,
                                                             QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=usb")}
                                                      << false;
        QTest::newRow("the last record removed") << QVariantList{modem} << true << true << QVariantList{} << QStringList{QStringLiteral("modem")} << commit
                                                 << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=tty")} << false;
        QTest::newRow("device control switched off") << QVariantList{modem} << true << true << QVariantList{} << QStringList{} << QStringLiteral("disable")
                                                     << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=tty")} << false;
        QTest::newRow("device control switched on") << QVariantList{modem} << false << true << QVariantList{} << QStringList{} << QStringLiteral("enable")
                                                    << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=tty")} << false;
        QTest::newRow("off and nothing stored: only what udev marked")
            << QVariantList{} << false << false << QVariantList{} << QStringList{} << commit << QStringList{marked} << false;
        const QVariant anyUsb = device(QStringLiteral("any usb"), {QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("SUBSYSTEM!=block")});
        const QString belowUsb = QStringLiteral("trigger --action=change --parent-match=%1 --parent-match=%1/1-1 --parent-match=%1/1-1/1-1:1.0");
        QTest::newRow("SUBSYSTEMS: the devices below one of that subsystem")
            << QVariantList{modem} << true << true << QVariantList{anyUsb} << QStringList{} << commit << QStringList{marked, belowUsb} << false;
        QTest::newRow("SUBSYSTEMS of a subsystem that no device has")
            << QVariantList{} << true << true << QVariantList{device(QStringLiteral("any gpio"), {QStringLiteral("SUBSYSTEMS==\"gpio|firewire\"")})}
            << QStringList{} << commit << QStringList{marked} << false;
        // "" matches a parent without a subsystem, such as /sys/devices/pci0000:00.
        QTest::newRow("SUBSYSTEMS with an empty alternative")
            << QVariantList{} << true << true
            << QVariantList{device(QStringLiteral("usb or none"), {QStringLiteral("SUBSYSTEMS==\"usb|\""), QStringLiteral("KERNEL==sd*")})} << QStringList{}
            << commit << QStringList{QStringLiteral("trigger --action=change")} << false;
        QTest::newRow("SUBSYSTEMS, but sysfs lists a device it cannot place") << QVariantList{} << true << true << QVariantList{anyUsb} << QStringList{}
                                                                              << commit << QStringList{QStringLiteral("trigger --action=change")} << true;
        // SUBSYSTEM names fewer devices than SUBSYSTEMS, and both must match.
        QTest::newRow("SUBSYSTEM and SUBSYSTEMS") << QVariantList{} << true << true
                                                  << QVariantList{device(
                                                         QStringLiteral("usb disk"), {QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("SUBSYSTEM==block")})}
                                                  << QStringList{} << commit
                                                  << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=block")} << false;
        QTest::newRow("SUBSYSTEMS of a class") << QVariantList{} << true << true
                                               << QVariantList{device(
                                                      QStringLiteral("on a disk"), {QStringLiteral("SUBSYSTEMS==bl*"), QStringLiteral("KERNEL==loop0")})}
                                               << QStringList{} << commit
                                               << QStringList{marked, QStringLiteral("trigger --action=change --parent-match=%2/devices/virtual/block/loop0")}
                                               << false;
        const QVariant imported = device(QStringLiteral("imported disk"), {QStringLiteral("ENV{SUBSYSTEM}==block"), QStringLiteral("ENV{ID_FS_UUID}==1234")});
        QTest::newRow("ENV{SUBSYSTEM} names the subsystem") << QVariantList{} << true << true << QVariantList{imported} << QStringList{} << commit
                                                            << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=block")} << false;
        // After a reload that failed, every line counts, even when none changed.
        QTest::newRow("nothing changed, but udev may not have the lines")
            << QVariantList{imported, anyUsb} << true << false << QVariantList{} << QStringList{} << commit
            << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=block"), belowUsb} << false;
        QTest::newRow("an old line without a subsystem, removed")
            << QVariantList{kernelOnly} << true << true << QVariantList{} << QStringList{QStringLiteral("kernel only")} << commit
            << QStringList{QStringLiteral("trigger --action=change")} << false;
        // A linked rule's expressions are part of the line.
        QTest::newRow("the subsystem comes from a linked rule")
            << QVariantList{} << true << true << QVariantList{device(QStringLiteral("keyboard"), {QStringLiteral("KERNEL==event*")}, {QStringLiteral("input")})}
            << QStringList{} << commit << QStringList{marked, QStringLiteral("trigger --action=change --subsystem-match=input")} << false;
    }

    void changeEventsReachConnectedDevices()
    {
        QFETCH(QVariantList, before);
        QFETCH(bool, onBefore);
        QFETCH(bool, udevHadBefore);
        QFETCH(QVariantList, added);
        QFETCH(QStringList, removed);
        QFETCH(QString, command);
        QFETCH(QStringList, triggers);
        QFETCH(bool, strayLink);
        QVERIFY(makeSysfs(strayLink));
        const QString usb = QFileInfo(path(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1"))).canonicalFilePath();
        triggers.replaceInStrings(QStringLiteral("%1"), usb);
        triggers.replaceInStrings(QStringLiteral("%2"), QFileInfo(path(QStringLiteral("sys"))).canonicalFilePath());

        VEXA::RulesFile::instance().add(Fixture::makeRule(
            {{QStringLiteral("name"), QStringLiteral("input")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==input")}}}));
        for (const QVariant &d : before) {
            VEXA::DevicesFile::instance().add(Fixture::makeDevice(d.toMap()));
        }
        if (udevHadBefore) {
            startFakeUdevd();
        }
        QCOMPARE(run({QStringLiteral("state"), onBefore ? QStringLiteral("enable") : QStringLiteral("disable")}), ExitCodes::Success);
        QFile::remove(path(QStringLiteral("udevadm.args")));
        for (const QVariant &d : added) {
            VEXA::DevicesFile::instance().add(Fixture::makeDevice(d.toMap()));
        }
        for (const QString &name : removed) {
            VEXA::DevicesFile::instance().remove(name.toStdString());
        }

        if (!udevHadBefore) {
            startFakeUdevd();
        }
        QString err;
        const QStringList args = command == QLatin1String("commit") ? QStringList{command} : QStringList{QStringLiteral("state"), command};
        QCOMPARE(run(args, nullptr, &err), ExitCodes::Success);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QStringList calls = QString::fromUtf8(read(path(QStringLiteral("udevadm.args")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList expected = QStringList{QStringLiteral("control --reload --timeout=10")} + triggers
            + QStringList{QStringLiteral("trigger --action=add --tag-match=vexa-dcc"), QStringLiteral("settle --timeout=5")};
        QCOMPARE(calls, expected);
    }

    // The setting is stored beside the state and rendered in the same commit, which sends the
    // block and USB devices a change event only when what unlisted devices get changes.
    void unlistedDevicesSwitch()
    {
        QVERIFY(makeSysfs(false));
        startFakeUdevd();
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        QFile::remove(path(QStringLiteral("udevadm.args")));
        QString out;
        QString err;
        QCOMPARE(run({QStringLiteral("unlisted"), QStringLiteral("storage")}, &out, &err), ExitCodes::Success);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.unlistedFile)), QByteArray("storage\n"));
        QByteArray unlisted = read(QString::fromStdString(m_paths.unlistedRulesFile));
        QVERIFY2(unlisted.contains("ENV{VEXA_STORAGE}=\"refuse\"") && !unlisted.contains("ATTR{authorized}=\"0\""), unlisted.constData());
        QStringList calls = QString::fromUtf8(read(path(QStringLiteral("udevadm.args")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(
            calls.contains(QStringLiteral("trigger --action=change --subsystem-match=block --subsystem-match=usb")), qPrintable(calls.join(QLatin1Char('\n'))));
        QCOMPARE(run({QStringLiteral("unlisted")}, &out), ExitCodes::Success);
        QCOMPARE(out, QStringLiteral("storage\n"));

        // Nothing changes, nothing is sent.
        QFile::remove(path(QStringLiteral("udevadm.args")));
        QCOMPARE(run({QStringLiteral("unlisted"), QStringLiteral("storage")}), ExitCodes::Success);
        QVERIFY(!QFile::exists(path(QStringLiteral("udevadm.args"))));

        // Device control off keeps nothing out, whatever the setting says.
        QCOMPARE(run({QStringLiteral("unlisted"), QStringLiteral("usb")}), ExitCodes::Success);
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}), ExitCodes::Success);
        unlisted = read(QString::fromStdString(m_paths.unlistedRulesFile));
        QVERIFY2(!unlisted.contains("VEXA_STORAGE") && !unlisted.contains("ATTR{authorized}=\"0\""), unlisted.constData());
        // The line that gives back what was taken stays.
        QVERIFY2(unlisted.contains("ATTR{authorized}==\"0\", ATTR{authorized}=\"1\""), unlisted.constData());

        // A garbled setting stops a commit, never a switch off.
        write(QString::fromStdString(m_paths.unlistedFile), "deny\n");
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}, nullptr, &err), ExitCodes::ReadFailed);
        QVERIFY2(err.contains(QLatin1String("holds none of \"allow\", \"storage\" and \"usb\"")), qPrintable(err));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}), ExitCodes::Success);
        QCOMPARE(run({QStringLiteral("unlisted"), QStringLiteral("allow")}), ExitCodes::Success);
        QCOMPARE(read(QString::fromStdString(m_paths.unlistedFile)), QByteArray("allow\n"));
    }

    // A rules file not in the form the tool writes (edited by hand): any device may be matched.
    void unreadableOldRulesReachEveryDevice()
    {
        addDevice(QStringLiteral("modem"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==tty")}}});
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        write(QString::fromStdString(m_paths.rulesFile), "SUBSYSTEM==\"tty\" MODE=\"0666\"\nKERNEL=='x', OWNER=\"root\"\n");
        startFakeUdevd();
        QString err;
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::Success);
        QCOMPARE(read(path(QStringLiteral("udevadm.args"))),
            QByteArray("control --reload --timeout=10\ntrigger --action=change\ntrigger --action=add --tag-match=vexa-dcc\nsettle --timeout=5\n"));
        QCOMPARE(err,
            QStringLiteral("vexa-adm: ") + QString::fromStdString(m_paths.rulesFile)
                + QStringLiteral(": line 2 is not in the form vexa-adm writes; every device gets a change event\n"));
    }

    void failedChangeEventsAreReported_data()
    {
        QTest::addColumn<int>("triggerExit");
        QTest::addColumn<QString>("settleBody");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QByteArray>("expectedCalls");
        QTest::newRow("trigger fails") << 2 << QString() << QStringLiteral("trigger --action=change exited with code 2")
                                       << QByteArray("control --reload --timeout=10\ntrigger --action=change\n");
        QTest::newRow("udev does not settle in time")
            << 0 << QStringLiteral("exit 1") << QStringLiteral("settle --timeout=5 exited with code 1")
            << QByteArray("control --reload --timeout=10\ntrigger --action=change\ntrigger --action=add --tag-match=vexa-dcc\nsettle --timeout=5\n");
        // A udevadm that ignores its own timeout is stopped, so the helper's 30 s hold.
        QTest::newRow("settle hangs")
            << 0 << QStringLiteral("exec sleep 60") << QStringLiteral("settle --timeout=5 did not finish within 6.0 s and was stopped")
            << QByteArray("control --reload --timeout=10\ntrigger --action=change\ntrigger --action=add --tag-match=vexa-dcc\nsettle --timeout=5\n");
    }

    void failedChangeEventsAreReported()
    {
        QFETCH(int, triggerExit);
        QFETCH(QString, settleBody);
        QFETCH(QString, expectedText);
        QFETCH(QByteArray, expectedCalls);
        addDevice(QStringLiteral("stick"));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        fakeUdevadm(0, triggerExit, settleBody);
        startFakeUdevd();

        QString err;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(run({QStringLiteral("commit")}, nullptr, &err), ExitCodes::TriggerFailed);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(err.contains(QLatin1String("rules reloaded, but connected devices may not all have them yet: ")), qPrintable(err));
        QVERIFY2(err.contains(expectedText), qPrintable(err));
        QCOMPARE(read(path(QStringLiteral("udevadm.args"))), expectedCalls);

        // A switch is still stored and succeeds, and says so.
        QFile::remove(path(QStringLiteral("udevadm.args")));
        err.clear();
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}, nullptr, &err), ExitCodes::Success);
        QVERIFY2(err.contains(expectedText), qPrintable(err));
        QCOMPARE(read(QString::fromStdString(m_paths.stateFile)), QByteArray("disabled\n"));
    }

    // What "status" shows from udev and the records is escaped as \xNN wherever a terminal
    // would act on it: C0 and C1 controls (8-bit CSI and OSC), and the bidirectional marks
    // that reorder the line. Letters stay as they are, and so do the quotes of a reason.
    void statusEscapesControls_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("8-bit CSI in the subsystem") << QStringLiteral("subsystem")
                                                    << QByteArray("mem\xc2\x9b"
                                                                  "31m")
                                                    << QByteArray("mem\\xc2\\x9b31m");
        QTest::newRow("OSC in the node") << QStringLiteral("node")
                                         << QByteArray("/dev/null\xc2\x9d"
                                                       "0;t\xc2\x9c")
                                         << QByteArray("/dev/null\\xc2\\x9d0;t\\xc2\\x9c");
        QTest::newRow("ESC in the node") << QStringLiteral("node") << QByteArray("/dev/\x1b[2J") << QByteArray("/dev/\\x1b[2J");
        QTest::newRow("right-to-left override in the name") << QStringLiteral("name")
                                                            << QByteArray("stick\xe2\x80\xae"
                                                                          "txt.exe")
                                                            << QByteArray("stick\\xe2\\x80\\xaetxt.exe");
        QTest::newRow("isolate and mark in the name") << QStringLiteral("name")
                                                      << QByteArray("a\xe2\x81\xa6"
                                                                    "b\xe2\x80\x8f")
                                                      << QByteArray("a\\xe2\\x81\\xa6b\\xe2\\x80\\x8f");
        QTest::newRow("C1 in a skipped reason") << QStringLiteral("reason") << QByteArray("user \"lp\xc2\x85x\" is not a valid account name")
                                                << QByteArray("user \"lp\\xc2\\x85x\" is not a valid account name");
        QTest::newRow("override in a skipped record") << QStringLiteral("record")
                                                      << QByteArray("device \"\xe2\x80\xad"
                                                                    "x\"")
                                                      << QByteArray("device \"\\xe2\\x80\\xadx\"");
        QTest::newRow("letters stay") << QStringLiteral("name") << QByteArray("Ger\xc3\xa4t \xe2\x80\x93 \xe2\x82\xac")
                                      << QByteArray("Ger\xc3\xa4t \xe2\x80\x93 \xe2\x82\xac");
    }

    void statusEscapesControls()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        VexaAdm::AdmStatus::Device device;
        device.subsystem = "mem";
        device.node = "/dev/null";
        device.name = "null";
        device.device = "null";
        device.expected = {"root", "root", "0666"};
        device.actual = device.expected;
        VexaAdm::CommitReport::Skipped skipped{"device \"x\"", "has no match expression"};
        const std::string value = text.toStdString();
        if (field == QLatin1String("subsystem")) {
            device.subsystem = value;
        } else if (field == QLatin1String("node")) {
            device.node = value;
        } else if (field == QLatin1String("name")) {
            device.name = value;
        } else if (field == QLatin1String("reason")) {
            skipped.reason = value;
        } else {
            skipped.record = value;
        }
        VexaAdm::AdmStatus::Result result;
        result.devices = {device};
        VexaAdm::CommitReport report;
        report.skipped = {skipped};
        result.lastCommit = report;
        std::ostringstream out;
        VexaAdm::AdmStatus::printText(result, out);
        const QByteArray printed = QByteArray::fromStdString(out.str());
        QVERIFY2(printed.contains(shown), printed.constData());
        const QString decoded = QString::fromUtf8(printed);
        for (const QChar c : decoded) {
            const ushort u = c.unicode();
            const bool control = (u < 0x20 && u != '\n') || (u >= 0x7f && u <= 0x9f) || u == 0x061c || u == 0x200e || u == 0x200f
                || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
            QVERIFY2(!control, qPrintable(QStringLiteral("U+%1 in %2").arg(u, 4, 16, QLatin1Char('0')).arg(decoded)));
        }
    }

    // The commit leaves a report that "status" reads back: lines written, records skipped.
    void statusShowsTheLastCommit()
    {
        QString out;
        QString err;
        QCOMPARE(run({QStringLiteral("status")}, &out, &err), ExitCodes::Success);
        QVERIFY2(out.contains(QLatin1String("Device control: off\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Last commit: unknown, no commit has been made yet")), qPrintable(out));

        // Names that no device of this machine has, so that no device is controlled.
        addDevice(QStringLiteral("vexa-test-good"));
        addDevice(QStringLiteral("vexa-test-second"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==vexa-none")}}});
        addDevice(QStringLiteral("bad owner"), {{QStringLiteral("user"), QStringLiteral("root\", RUN+=\"/bin/sh")}});
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);
        struct stat status;
        QCOMPARE(::stat(m_paths.reportFile.c_str(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0644));

        out.clear();
        QCOMPARE(run({QStringLiteral("status"), QStringLiteral("--json")}, &out, &err), ExitCodes::Success);
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QLatin1Char('\n') + out));
        QCOMPARE(document.value(QStringLiteral("device_control")).toBool(), true);
        QCOMPARE(document.value(QStringLiteral("lines")).toInt(), 2);
        QCOMPARE(document.value(QStringLiteral("rules_file")).toString(), QString::fromStdString(m_paths.rulesFile));
        QCOMPARE(document.value(QStringLiteral("devices")).toArray(), QJsonArray());
        QCOMPARE(document.value(QStringLiteral("drift")).toBool(), false);
        const QJsonObject commit = document.value(QStringLiteral("last_commit")).toObject();
        QCOMPARE(commit.value(QStringLiteral("lines")).toInt(), 2);
        QCOMPARE(commit.value(QStringLiteral("device_control")).toBool(), true);
        QVERIFY2(QDateTime::fromString(commit.value(QStringLiteral("committed_at")).toString(), Qt::ISODate).isValid(), qPrintable(out));
        const QJsonArray skipped = commit.value(QStringLiteral("skipped")).toArray();
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.at(0).toObject().value(QStringLiteral("record")).toString(), QStringLiteral("device \"bad owner\""));
        QCOMPARE(skipped.at(0).toObject().value(QStringLiteral("reason")).toString(),
            QStringLiteral("user \"root\\x22, RUN+=\\x22/bin/sh\" is not a valid account name"));

        out.clear();
        QCOMPARE(run({QStringLiteral("status")}, &out, &err), ExitCodes::Success);
        QVERIFY2(out.contains(QLatin1String("Rules in force: 2 lines in ")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String(", device control on, 2 lines written, 1 record skipped\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("\n  skipped device \"bad owner\": user \"root\\x22, RUN+=\\x22/bin/sh\" is not a valid account name\n")),
            qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("No connected device is controlled.")), qPrintable(out));

        // Off: no line, and the report says so.
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("disable")}), ExitCodes::Success);
        out.clear();
        QCOMPARE(run({QStringLiteral("status"), QStringLiteral("--json")}, &out, &err), ExitCodes::Success);
        const QJsonObject off = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(off.value(QStringLiteral("lines")).toInt(), 0);
        QCOMPARE(off.value(QStringLiteral("last_commit")).toObject().value(QStringLiteral("skipped")).toArray(), QJsonArray());
    }

    // Enabled records whose lines take no connected device are named, with the nodes that an
    // earlier line takes from them; and status says whether udevd runs. /dev/null, which
    // every machine has, is only read.
    void statusNamesIdleRecordsAndUdevd()
    {
        addDevice(QStringLiteral("vexa-test-a-null"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}}});
        addDevice(QStringLiteral("vexa-test-b-null"),
            {{QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}}, {QStringLiteral("rules"), QStringList{QStringLiteral("mem")}}});
        addDevice(QStringLiteral("vexa-test-c-none"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==vexa-none")}}});
        addDevice(QStringLiteral("vexa-test-d-off"), {{QStringLiteral("enabled"), false}});
        VEXA::RecordTableTesting::storeUnchecked(Fixture::makeRule(
            {{QStringLiteral("name"), QStringLiteral("mem")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem")}}}));
        QCOMPARE(run({QStringLiteral("state"), QStringLiteral("enable")}), ExitCodes::Success);

        QString out;
        QString err;
        // /dev/null does not have what the line gives it: drift.
        QCOMPARE(run({QStringLiteral("status")}, &out, &err), ExitCodes::Drifts);
        QVERIFY2(out.contains(QLatin1String("\nudevd is not running: no device gets the rules in force until it starts.\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("\n\nEnabled records that take no connected device:\n"
                                            "  device \"vexa-test-b-null\": /dev/null matches it, but an earlier line takes it\n"
                                            "  device \"vexa-test-c-none\": no connected device matches it\n")),
            qPrintable(out));
        QVERIFY2(!out.contains(QLatin1String("vexa-test-a-null\":")) && !out.contains(QLatin1String("vexa-test-d-off")), qPrintable(out));

        startFakeUdevd();
        out.clear();
        QCOMPARE(run({QStringLiteral("status"), QStringLiteral("--json")}, &out, &err), ExitCodes::Drifts);
        const QJsonObject document = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(document.value(QStringLiteral("udevd_running")).toBool(), true);
        QCOMPARE(document.value(QStringLiteral("idle_records")).toArray(),
            (QJsonArray{QJsonObject{{QStringLiteral("device"), QStringLiteral("vexa-test-b-null")},
                            {QStringLiteral("shadowed_nodes"), QJsonArray{QStringLiteral("/dev/null")}}},
                QJsonObject{{QStringLiteral("device"), QStringLiteral("vexa-test-c-none")}, {QStringLiteral("shadowed_nodes"), QJsonArray()}}}));
        const QJsonArray devices = document.value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.at(0).toObject().value(QStringLiteral("device")).toString(), QStringLiteral("vexa-test-a-null"));
        out.clear();
        run({QStringLiteral("status")}, &out, &err);
        QVERIFY2(!out.contains(QLatin1String("udevd")), qPrintable(out));
    }

    // What the stored records would give a device, before any commit: the record and rule
    // that take it, its owner, group, mode, properties and tags, and the records that match
    // it too. Only read: /dev/null is never changed.
    void matchAnswersFromTheStoredRecords()
    {
        addDevice(QStringLiteral("vexa-test-b-null"),
            {{QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}},
                {QStringLiteral("rules"), QStringList{QStringLiteral("mem")}},
                {QStringLiteral("user"), QStringLiteral("nobody")},
                {QStringLiteral("group"), QStringLiteral("nogroup")},
                {QStringLiteral("mode"), 0620},
                {QStringLiteral("level"), 2}});
        addDevice(QStringLiteral("vexa-test-c-mem"),
            {{QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem"), QStringLiteral("KERNEL==\"null|full\"")}}});
        // Sorts first but the renderer leaves it out: it takes nothing.
        addDevice(QStringLiteral("vexa-test-a-bad"), {{QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==*")}}});
        VEXA::RecordTableTesting::storeUnchecked(Fixture::makeRule(
            {{QStringLiteral("name"), QStringLiteral("mem")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==mem")}}}));

        // Nothing is committed: no rules file, and device control is off.
        QString out;
        QString err;
        QCOMPARE(run({QStringLiteral("match"), QStringLiteral("/dev/null"), QStringLiteral("--json")}, &out, &err, false), ExitCodes::Success);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QJsonParseError error;
        const QJsonObject null = QJsonDocument::fromJson(out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(out));
        QCOMPARE(null.value(QStringLiteral("device_control")).toBool(), false);
        QCOMPARE(null.value(QStringLiteral("node")).toString(), QStringLiteral("/dev/null"));
        QCOMPARE(null.value(QStringLiteral("syspath")).toString(), QStringLiteral("/sys/devices/virtual/mem/null"));
        QCOMPARE(null.value(QStringLiteral("subsystem")).toString(), QStringLiteral("mem"));
        QCOMPARE(null.value(QStringLiteral("device")).toString(), QStringLiteral("vexa-test-b-null"));
        QCOMPARE(null.value(QStringLiteral("rule")).toString(), QStringLiteral("mem"));
        QCOMPARE(null.value(QStringLiteral("expected")).toObject(),
            (QJsonObject{{QStringLiteral("owner"), QStringLiteral("nobody")},
                {QStringLiteral("group"), QStringLiteral("nogroup")},
                {QStringLiteral("mode"), QStringLiteral("0620")}}));
        QCOMPARE(null.value(QStringLiteral("actual")).toObject().value(QStringLiteral("mode")).toString().size(), 4);
        QCOMPARE(null.value(QStringLiteral("properties")).toObject(),
            (QJsonObject{{QStringLiteral("VEXA_DCC"), QStringLiteral("1")},
                {QStringLiteral("VEXA_DEVICE"), QStringLiteral("vexa-test-b-null")},
                {QStringLiteral("VEXA_RULE"), QStringLiteral("mem")},
                {QStringLiteral("VEXA_MAC_LEVEL"), QStringLiteral("2")},
                {QStringLiteral("VEXA_MAC_CATEGORIES"), QStringLiteral("0")},
                {QStringLiteral("VEXA_AUDIT_SUCCESS"), QStringLiteral("0")},
                {QStringLiteral("VEXA_AUDIT_FAILURE"), QStringLiteral("0")}}));
        QCOMPARE(null.value(QStringLiteral("tags")).toArray(), (QJsonArray{QStringLiteral("systemd"), QStringLiteral("vexa-dcc")}));
        QCOMPARE(null.value(QStringLiteral("also_matching")).toArray(),
            (QJsonArray{QJsonObject{{QStringLiteral("device"), QStringLiteral("vexa-test-c-mem")}, {QStringLiteral("rule"), QJsonValue(QJsonValue::Null)}}}));
        QVERIFY(!QFile::exists(QString::fromStdString(m_paths.rulesFile)));

        out.clear();
        QCOMPARE(run({QStringLiteral("match"), QStringLiteral("/dev/null")}, &out, &err, false), ExitCodes::Success);
        QVERIFY2(out.startsWith(QLatin1String("Device: /dev/null\n  sysfs: /sys/devices/virtual/mem/null\n  subsystem: mem, name: ")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("\nDevice control: off, so no record takes effect until it is switched on\n"
                                            "Taken by: device \"vexa-test-b-null\", rule \"mem\"\n"
                                            "It would get: nobody:nogroup 0620\n"
                                            "  properties: VEXA_DCC=1 VEXA_DEVICE=vexa-test-b-null VEXA_RULE=mem VEXA_MAC_LEVEL=2 VEXA_MAC_CATEGORIES=0 "
                                            "VEXA_AUDIT_SUCCESS=0 VEXA_AUDIT_FAILURE=0\n"
                                            "  tags: systemd vexa-dcc (it leaves the seat)\n"
                                            "Also matched, without effect: device \"vexa-test-c-mem\"\n")),
            qPrintable(out));

        // A device no record takes; a device that is not there.
        out.clear();
        QCOMPARE(run({QStringLiteral("match"), QStringLiteral("/sys/devices/virtual/mem/zero")}, &out, &err, false), ExitCodes::NoRecord);
        QVERIFY2(out.contains(QLatin1String("\nTaken by: no stored record; udev's other rules decide what it gets.\n")), qPrintable(out));
        out.clear();
        QCOMPARE(run({QStringLiteral("match"), path(QStringLiteral("db"))}, &out, &err, false), ExitCodes::ReadFailed);
        QVERIFY2(err.endsWith(QLatin1String(" is neither a device node under /dev nor a device under /sys\n")), qPrintable(err));
        err.clear();
        QCOMPARE(run({QStringLiteral("match"), QStringLiteral("/dev/vexa-none")}, &out, &err, false), ExitCodes::ReadFailed);
        QCOMPARE(err, QStringLiteral("vexa-adm: /dev/vexa-none: No such file or directory\n"));
        QVERIFY(out.isEmpty());

        // A damaged database answers nothing.
        write(path(QStringLiteral("db/devices.json")), "{");
        err.clear();
        QCOMPARE(run({QStringLiteral("match"), QStringLiteral("/dev/null")}, &out, &err, false), ExitCodes::ReadFailed);
        QVERIFY2(err.startsWith(QLatin1String("vexa-adm: ")), qPrintable(err));
        QVERIFY(out.isEmpty());
    }

    void statusErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stateFile");
        QTest::addColumn<QByteArray>("rulesFile");
        QTest::addColumn<int>("expectedExit");
        QTest::addColumn<QString>("expectedText");
        const QStringList status{QStringLiteral("status")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("status"), QStringLiteral("--xml")} << QString() << QByteArray() << ExitCodes::Usage
                                        << QStringLiteral("usage: vexa-adm ");
        QTest::newRow("garbled state") << status << QStringLiteral("maybe\n") << QByteArray() << ExitCodes::ReadFailed << QStringLiteral("holds neither");
        QTest::newRow("rules file edited by hand") << status << QString() << QByteArray("KERNEL=='sda' OWNER=\"alice\"\n") << ExitCodes::ReadFailed
                                                   << QStringLiteral("line 1 is not in the form vexa-adm writes");
        // Read as empty, it would pass for no line in force.
        QTest::newRow("a directory where the rules file is")
            << status << QString() << QByteArray("<directory>") << ExitCodes::ReadFailed << QStringLiteral("cannot read: not a regular file");
    }

    void statusErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, stateFile);
        QFETCH(QByteArray, rulesFile);
        QFETCH(int, expectedExit);
        QFETCH(QString, expectedText);
        if (!stateFile.isEmpty()) {
            write(QString::fromStdString(m_paths.stateFile), stateFile.toUtf8());
        }
        if (rulesFile == "<directory>") {
            // Puts a directory under the very name of the rules file, which exists but cannot be
            // read as a file.
            QVERIFY(QDir().mkpath(QString::fromStdString(m_paths.rulesFile)));
        } else if (!rulesFile.isEmpty()) {
            write(QString::fromStdString(m_paths.rulesFile), rulesFile);
        }
        QString out;
        QString err;
        QCOMPARE(run(args, &out, &err), expectedExit);
        QVERIFY2(err.contains(expectedText), qPrintable(err));
        // No half report: when something cannot be read, standard output stays empty and a script
        // cannot take a part for the whole.
        QVERIFY(out.isEmpty());
    }

    // The installed program itself: only the entry point, which must answer like the library.
    void programAnswersUsage()
    {
        QProcess program;
        program.start(QStringLiteral(VEXA_ADM_PROGRAM), {QStringLiteral("state"), QStringLiteral("maybe")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), ExitCodes::Usage);
        QVERIFY(program.readAllStandardError().startsWith("usage: vexa-adm "));

        // Nothing in the program can move its paths.
        QFile binary(QStringLiteral(VEXA_ADM_PROGRAM));
        QVERIFY(binary.open(QIODevice::ReadOnly));
        const QByteArray contents = binary.readAll();
        QVERIFY(contents.contains("_ZN7VexaAdm8AdmPaths7currentEv")); // symbols are there to look for
        QVERIFY(!contents.contains("_ZN7VexaAdm15AdmPathsTesting"));
    }
};

// The variant without a GUI: it sets up a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(VexaAdmTest)

#include "vexaadmtest.moc"

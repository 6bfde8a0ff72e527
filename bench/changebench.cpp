// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The cost of a change: the helper's add, update and remove of a device (its task, the
// library's write and the commit it runs) and the commit alone, each against nlohmann's bare
// parse of the same database bytes; the library's own add, update and remove of one device and
// its load(), each against the same parse; and what a refused request leaves behind. The commit runs bench-vexa-adm, whose paths all lie in the
// benchmark's own directory, with a fake udevadm that records each run and a fake udevd socket.
//   changebench change:10000 store:10000 load:10000
// scripts/bench-change runs it against the build of an older commit. Use a Release build.

#include "databasewriter.h"

#include <helpertools_testing.h>
#include <tasks.h>
#include <udevrulesrenderer.h>
#include <utils.h>

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/rulesfile.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

struct Size
{
    int devices;
    int rules;
    int runs;
};

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.empty() ? 0.0 : double(ns[ns.size() / 2]) / 1e6;
}

QVariantMap deviceRequest(Utils::TaskId task, const QString &name, int permissions)
{
    using Id = Utils::ParameterId;
    return {
        {Utils::taskById(task), QVariant()},
        {Utils::argumentById(Id::NewName), name},
        {Utils::argumentById(Id::DeviceName), task == Utils::TaskId::AddDevice ? QString() : name},
        {Utils::argumentById(Id::Username), QStringLiteral("root")},
        {Utils::argumentById(Id::Groupname), QStringLiteral("disk")},
        {Utils::argumentById(Id::Permissions), permissions},
        {Utils::argumentById(Id::Description), QStringLiteral("benchmark device")},
        {Utils::argumentById(Id::Enabled), true},
        {Utils::argumentById(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==\"usb\""), QStringLiteral("ATTRS{idVendor}==\"0781\"")}},
        {Utils::argumentById(Id::SuccessAudit), qlonglong(0)},
        {Utils::argumentById(Id::FailedAudit), qlonglong(0)},
        {Utils::argumentById(Id::Rules), QStringList{QStringLiteral("rule-000001")}},
    };
}

QVariantMap removeRequest(const QString &name)
{
    return {{Utils::taskById(Utils::TaskId::RemoveDevice), name}};
}

// The error text of the task, which ran with its commit.
QString runTask(const QVariantMap &args, qint64 *ns)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<AbstractTask> task(createTask(args));
    task->execute();
    *ns = timer.nsecsElapsed();
    return task->result().errorText;
}

// The records both files loaded, freed.
void releaseRecords()
{
    for (auto &entry : VEXA::DevicesFile::instance().items) {
        delete entry.second;
    }
    VEXA::DevicesFile::instance().items.clear();
    for (auto &entry : VEXA::RulesFile::instance().items) {
        delete entry.second;
    }
    VEXA::RulesFile::instance().items.clear();
}

bool writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        return false;
    }
    return !executable || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of the benchmark's database and rules directories, with what shows a replace.
QStringList snapshot(const QString &root)
{
    QStringList result;
    for (const QString &sub : {QStringLiteral("db"), QStringLiteral("rules.d")}) {
        const QDir dir(root + QLatin1Char('/') + sub);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
            struct stat status;
            if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &status) == 0) {
                result << QStringLiteral("%1/%2 inode %3 size %4 mtime %5.%6")
                              .arg(sub, name)
                              .arg(status.st_ino)
                              .arg(status.st_size)
                              .arg(status.st_mtim.tv_sec)
                              .arg(status.st_mtim.tv_nsec);
            }
        }
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Size)

class ChangeBench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void load_data();
    void load();
    void render_data();
    void render();
    void change_data();
    void change();
    void store_data();
    void store();
    void refused_data();
    void refused();

private:
    void sizes();
    // A generated database of that size with its tools, once per run; the library and the
    // helper point at it.
    QString prepare(const Size &size);
    // nlohmann's DOM parse of both database files as they are now, and the tree freed.
    qint64 bareParseNs() const;
    QString m_root;

    std::map<int, std::unique_ptr<QTemporaryDir>> m_dirs;
    int m_socket = -1;
};

void ChangeBench::cleanupTestCase()
{
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    VEXA::DatabaseDirectoryTesting::resetDirectory();
    HelperToolsTesting::reset();
}

void ChangeBench::sizes()
{
    QTest::addColumn<Size>("size");
    QTest::newRow("smoke") << Size{20, 5, 1};
    QTest::newRow("1000") << Size{1000, 100, 11};
    QTest::newRow("10000") << Size{10000, 1000, 11};
}

QString ChangeBench::prepare(const Size &size)
{
    auto &dir = m_dirs[size.devices];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const QString root = dir->path();
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-vexa-adm");
        if (!dir->isValid() || !QDir(root).mkpath(QStringLiteral("db")) || !QDir(root).mkpath(QStringLiteral("rules.d"))
            || !DatabaseWriter::write(root + QStringLiteral("/db"), size.devices, size.rules)
            || !writeFile(root + QStringLiteral("/vexa-adm"), QStringLiteral("#!/bin/sh\nexec '%1' '%2' \"$@\"\n").arg(tool, root).toUtf8(), true)
            || !writeFile(root + QStringLiteral("/mac"), "#!/bin/sh\nexit 1\n", true)
            || !writeFile(root + QStringLiteral("/udevadm"), QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1/udevadm.log'\n").arg(root).toUtf8(), true)) {
            return QString();
        }
        // udevd counts as running while its control socket exists.
        if (m_socket >= 0) {
            ::close(m_socket);
        }
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(root + QStringLiteral("/control"));
        if (m_socket < 0 || size_t(socketPath.size()) >= sizeof(address.sun_path)) {
            return QString();
        }
        qstrcpy(address.sun_path, socketPath.constData());
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            return QString();
        }
        if (QProcess::execute(root + QStringLiteral("/vexa-adm"), {QStringLiteral("state"), QStringLiteral("enable")}) != 0) {
            return QString();
        }
        // The generated files are not in the library's own form (their keys are in another
        // order); a database the library has written once is, so both files are written once.
        VEXA::DatabaseDirectoryTesting::setDirectory(QString(root + QStringLiteral("/db")).toStdString());
        VEXA::Rule rule;
        rule.setName("bench-first");
        rule.setEnabled(true);
        rule.expressions() = {"ENV{ID_MODEL}!=\"none\""};
        VEXA::RulesFile::instance().add(rule);
        VEXA::RulesFile::instance().remove(rule.name());
        VEXA::Dev device;
        device.setName("bench-first");
        device.setUser("root");
        device.setGroup("disk");
        device.expressions() = {"SUBSYSTEM==\"usb\"", "ATTRS{idVendor}==\"0781\""};
        VEXA::DevicesFile::instance().add(device);
        VEXA::DevicesFile::instance().remove(device.name());
    }
    m_root = dir->path();
    VEXA::DatabaseDirectoryTesting::setDirectory(QString(m_root + QStringLiteral("/db")).toStdString());
    HelperToolsTesting::setToolPaths(m_root + QStringLiteral("/vexa-adm"), m_root + QStringLiteral("/mac"));
    return m_root;
}

qint64 ChangeBench::bareParseNs() const
{
    const std::string devices = readFile(m_root + QStringLiteral("/db/devices.json")).toStdString();
    const std::string rules = readFile(m_root + QStringLiteral("/db/rules.json")).toStdString();
    QElapsedTimer timer;
    timer.start();
    {
        const nlohmann::json parsedRules = nlohmann::json::parse(rules);
        const nlohmann::json parsedDevices = nlohmann::json::parse(devices);
    }
    return timer.nsecsElapsed();
}

void ChangeBench::load_data()
{
    sizes();
}

// Both files into records and the records freed, against the parse of the same bytes.
void ChangeBench::load()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    std::vector<qint64> library;
    std::vector<qint64> bare;
    for (int run = 0; run < size.runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        VEXA::RulesFile::instance().load();
        VEXA::DevicesFile::instance().load();
        const size_t loaded = VEXA::DevicesFile::instance().items.size() + VEXA::RulesFile::instance().items.size();
        releaseRecords();
        library.push_back(timer.nsecsElapsed());
        QCOMPARE(loaded, size_t(size.devices + size.rules));
        bare.push_back(bareParseNs());
    }
    qInfo("RESULT load %s %.2f ms, bare parse %.2f ms, ratio %.2f",
        QTest::currentDataTag(),
        medianMs(library),
        medianMs(bare),
        medianMs(library) / medianMs(bare));
}

void ChangeBench::render_data()
{
    sizes();
}

// The commit's render of the whole main rules file from the loaded records, each run into a
// new string as the commit does.
void ChangeBench::render()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    VEXA::RulesFile::instance().load();
    VEXA::DevicesFile::instance().load();
    std::vector<qint64> times;
    size_t bytes = 0;
    int lines = 0;
    for (int run = 0; run < size.runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const VexaAdm::UdevRulesRenderer::Output output
            = VexaAdm::UdevRulesRenderer::render(true, VEXA::DevicesFile::instance().items, VEXA::RulesFile::instance().items);
        times.push_back(timer.nsecsElapsed());
        bytes = output.rules.size();
        lines = output.lines;
    }
    releaseRecords();
    QVERIFY(lines > 0);
    qInfo("RESULT render %s %.2f ms, %d lines, %.2f MB", QTest::currentDataTag(), medianMs(times), lines, double(bytes) / 1e6);
}

void ChangeBench::change_data()
{
    sizes();
}

// Each run adds a device, updates it (a change of mode, so of its rule line), removes it,
// and commits once more with nothing changed.
void ChangeBench::change()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    std::map<QByteArray, std::vector<qint64>> times;
    const QString name = QStringLiteral("bench-new");
    for (int run = 0; run < size.runs; ++run) {
        qint64 ns = 0;
        QString error = runTask(deviceRequest(Utils::TaskId::AddDevice, name, 0640), &ns);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        times["add"].push_back(ns);
        times["parse"].push_back(bareParseNs());
        error = runTask(deviceRequest(Utils::TaskId::UpdateDevice, name, 0660), &ns);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        times["update"].push_back(ns);
        error = runTask(removeRequest(name), &ns);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        times["remove"].push_back(ns);

        QProcess commit;
        QElapsedTimer timer;
        timer.start();
        commit.start(m_root + QStringLiteral("/vexa-adm"), {QStringLiteral("commit")});
        QVERIFY(commit.waitForFinished(60000));
        times["commit"].push_back(timer.nsecsElapsed());
        QVERIFY2(commit.exitCode() == 0, commit.readAllStandardError().constData());
    }
    const double parse = medianMs(times["parse"]);
    for (const char *operation : {"add", "update", "remove", "commit"}) {
        const double ms = medianMs(times[operation]);
        qInfo("RESULT %s %s %.2f ms, bare parse %.2f ms, ratio %.2f", operation, QTest::currentDataTag(), ms, parse, ms / parse);
    }
}

void ChangeBench::store_data()
{
    sizes();
}

// The library's write of one device alone, as the helper's task makes it: no task, no commit.
void ChangeBench::store()
{
    QFETCH(Size, size);
    QVERIFY(!prepare(size).isEmpty());
    VEXA::Dev device;
    device.setName("bench-store");
    device.setEnabled(true);
    device.setDescription("benchmark device");
    device.setUser("root");
    device.setGroup("disk");
    device.setMode(0640);
    device.expressions() = {"SUBSYSTEM==\"usb\"", "ATTRS{idVendor}==\"0781\""};
    device.rules() = {"rule-000001"};
    VEXA::DevicesFile &file = VEXA::DevicesFile::instance();
    std::map<QByteArray, std::vector<qint64>> times;
    QElapsedTimer timer;
    for (int run = 0; run < size.runs; ++run) {
        device.setMode(0640);
        timer.start();
        file.add(device);
        times["store-add"].push_back(timer.nsecsElapsed());
        times["parse"].push_back(bareParseNs());
        device.setMode(0660);
        timer.start();
        file.update(device.name(), device);
        times["store-update"].push_back(timer.nsecsElapsed());
        timer.start();
        file.remove(device.name());
        times["store-remove"].push_back(timer.nsecsElapsed());
    }
    file.load();
    const bool removed = file.items.size() == size_t(size.devices) && !file.items.count(device.name());
    for (auto &entry : file.items) {
        delete entry.second;
    }
    file.items.clear();
    QVERIFY(removed);
    const double parse = medianMs(times["parse"]);
    for (const char *operation : {"store-add", "store-update", "store-remove"}) {
        const double ms = medianMs(times[operation]);
        qInfo("RESULT %s %s %.2f ms, bare parse %.2f ms, ratio %.2f", operation, QTest::currentDataTag(), ms, parse, ms / parse);
    }
}

void ChangeBench::refused_data()
{
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("existing name") << deviceRequest(Utils::TaskId::AddDevice, QStringLiteral("device-000001"), 0640)
                                   << QStringLiteral("a record with this name already exists");
    QVariantMap incomplete = deviceRequest(Utils::TaskId::AddDevice, QStringLiteral("bench-incomplete"), 0640);
    incomplete.remove(Utils::argumentById(Utils::ParameterId::Expressions));
    QTest::newRow("invalid values") << incomplete << QString();
}

// A refused request, with the commit the helper runs after it, replaces no file and has udev
// reload nothing.
void ChangeBench::refused()
{
    QFETCH(QVariantMap, request);
    QFETCH(QString, expectedError);
    QVERIFY(!prepare(Size{20, 5, 1}).isEmpty());
    // After one change that was stored (so that the lock files a writer creates once exist)
    // and whatever it left for udev is done with.
    qint64 ns = 0;
    QVERIFY(runTask(deviceRequest(Utils::TaskId::AddDevice, QStringLiteral("bench-first"), 0640), &ns).isEmpty());
    QVERIFY(runTask(removeRequest(QStringLiteral("bench-first")), &ns).isEmpty());
    QCOMPARE(QProcess::execute(m_root + QStringLiteral("/vexa-adm"), {QStringLiteral("commit")}), 0);
    const QStringList before = snapshot(m_root);
    const QByteArray udevadmRuns = readFile(m_root + QStringLiteral("/udevadm.log"));
    const QString error = runTask(request, &ns);
    QVERIFY2(!error.isEmpty() && error.contains(expectedError), qPrintable(error));
    QCOMPARE(snapshot(m_root), before);
    QCOMPARE(readFile(m_root + QStringLiteral("/udevadm.log")), udevadmRuns);
    qInfo("RESULT refused %s %.2f ms, no file replaced, no reload", QTest::currentDataTag(), double(ns) / 1e6);
}

QTEST_GUILESS_MAIN(ChangeBench)

#include "changebench.moc"

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policykitdevicerules.h"
#include "protocol.h"
#include "taskfixture.h"
#include "tasks.h"
#include "utils.h"

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/recordcheck.h>
#include <vexa/rulesfile.h>

#include <KLocalizedString>

#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// Checks the helper's tasks from the request map to the stored record. Most tests seed the
// temporary database through the library, run a request with createTask(), execute() and result(),
// and then compare the result, the records read back and the recorded tool calls; the last tests
// go through PolicyKitDeviceRules::change() and look at the reply. Where the library refuses an
// operation, the expected text is often taken from the library itself by trying the same operation
// first. The database directory is global, so exactly one fixture may exist at a time.
Q_DECLARE_METATYPE(KAuth::ActionReply::Type)

namespace {
using Id = Utils::ParameterId;
using Task = Utils::TaskId;

// The English source text. It matches only while the KI18n language is English, which init() sets
// before each row; germanTexts() expects the translation instead.
const QString InvalidValues = QStringLiteral("There are invalid values.");

// Together with the overload for tasks this maps an enumerator to its key in the request map. The
// enum type selects the overload, so a parameter and a task cannot be mixed up silently.
QString key(Id id)
{
    return Utils::argumentById(id);
}

QString key(Task id)
{
    return Utils::taskById(id);
}

// The length is passed along, so a NUL inside the value does not end the text early and would show
// up in a comparison.
QString text(const std::string &value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

// Keeps the order of the list. Expressions and rule links are compared with their order, so
// sorting here would hide a change.
QStringList texts(const std::list<std::string> &values)
{
    QStringList list;
    for (const std::string &value : values) {
        list.append(text(value));
    }
    return list;
}

// Every field of a record in one comparable line, so a failure shows what differs.
QString describe(const VEXA::Dev &d)
{
    // Numbers appear in the base the tests write them in: the mode in octal, the categories and
    // both audit masks in hexadecimal, all without a prefix. Mode 0640 gives "mode=640" and a
    // failure audit of 0x10 gives "fail=10". The flag becomes 0 or 1.
    return QStringLiteral("name=%1 enabled=%2 user=%3 group=%4 description=%5 mode=%6 lev=%7 cat=%8 succ=%9 fail=%10 expressions=[%11] rules=[%12]")
        .arg(text(d.name()))
        .arg(d.isEnabled())
        .arg(text(d.user()), text(d.group()), text(d.description()))
        .arg(d.mode(), 0, 8)
        .arg(d.lev())
        .arg(quint64(d.cat()), 0, 16)
        .arg(d.succAudit(), 0, 16)
        .arg(d.failAudit(), 0, 16)
        .arg(texts(d.expressions()).join(QLatin1Char('|')), texts(d.rules()).join(QLatin1Char('|')));
}

QString describe(const VEXA::Rule &r)
{
    // A rule has neither an owner nor MAC or audit values, so this line is shorter. The format is
    // repeated literally in ruleRecord_data() and has to change together with it.
    return QStringLiteral("name=%1 enabled=%2 description=%3 expressions=[%4]")
        .arg(text(r.name()))
        .arg(r.isEnabled())
        .arg(text(r.description()), texts(r.expressions()).join(QLatin1Char('|')));
}

// The lines follow the order of the map, by the bytes of the name, whatever order the records were
// added in. The record type picks the matching describe().
template<typename Records>
QStringList describeAll(const Records &records)
{
    QStringList lines;
    for (const auto &entry : records) {
        lines.append(describe(entry.second));
    }
    return lines;
}

// An empty database gives an empty string, which changes of the stored state are compared against.
// Any difference in any described field changes the text.
QString storedDevices()
{
    return describeAll(TaskFixture::devices()).join(QLatin1Char('\n'));
}

QString storedRules()
{
    return describeAll(TaskFixture::rules()).join(QLatin1Char('\n'));
}

// The field values differ from those of TaskFixture::deviceRequest(): mode 0600 against 0640,
// level 7 against 2, categories 0x80 against 0x5, disabled against enabled. After an update each
// field therefore shows whether it came from the stored record or from the request.
VEXA::Dev seededDevice(const std::string &name, std::list<std::string> rules = {})
{
    VEXA::Dev d;
    d.setName(name);
    d.setEnabled(false);
    d.setUser("nobody");
    d.setGroup("nogroup");
    d.setDescription("seeded");
    d.setMode(0600);
    d.setLev(7);
    d.setCat(0x80);
    d.setSuccAudit(1);
    d.setFailAudit(2);
    d.expressions().push_back("KERNEL==\"sd*\"");
    // rules() and expressions() hand out references to the lists inside the record, so assigning
    // here replaces the links. The list was taken by value and can be moved.
    d.rules() = std::move(rules);
    return d;
}

// Disabled like the seeded device. A device linking only this rule would get a warning, which is
// why tests that expect none call storeRulesInForce() first.
VEXA::Rule seededRule(const std::string &name)
{
    VEXA::Rule r;
    r.setName(name);
    r.setEnabled(false);
    r.setDescription("seeded");
    r.expressions().push_back("SUBSYSTEM==\"usb\"");
    return r;
}

// What the library itself says when it refuses an operation; empty if it did not refuse.
QString libraryMessage(const std::function<void()> &operation)
{
    // The operation really runs. If the library accepts it, the database has changed and the
    // result is empty, so callers use this only for operations they expect to be refused and check
    // that the text is not empty.
    try {
        operation();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
    return QString();
}

TaskResult runTask(const QVariantMap &args)
{
    std::unique_ptr<AbstractTask> task(createTask(args));
    if (!task) {
        return TaskResult{false, QStringLiteral("no task created"), {}, {}};
    }
    task->execute();
    return task->result();
}
} // namespace

class TaskTest : public QObject
{
    Q_OBJECT

private:
    // Holds the database and the fake tools of the current row, from init() to cleanup(). Every
    // helper below dereferences it without a check.
    std::unique_ptr<TaskFixture> m_fixture;
    PolicyKitDeviceRules m_responder;

    // The commit warnings name the tool with its full path, which lies in a temporary directory
    // and differs per fixture. Expected texts hold %1 in its place.
    QString adminPath() const
    {
        return m_fixture->toolPath(TaskFixture::AdminTool);
    }

    // A database file exactly as stored; "(missing)" when there is none.
    QByteArray fileBytes(const QString &name) const
    {
        // Reads the file without the library, so even a rewrite with the same records but other
        // bytes would be noticed. The marker for an absent file keeps it distinct from an empty
        // one.
        QFile file(m_fixture->databaseDirectory() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            return QByteArrayLiteral("(missing)");
        }
        return file.readAll();
    }

    // Counts the calls that really started. A missing tool leaves no entry, so the count is 0
    // although the helper tried to ask.
    int macRuns() const
    {
        return m_fixture->runs().filter(QStringLiteral("mac is-enabled")).size();
    }

    // "cam" links a rule and "other" links none. Both are disabled, and a disabled device causes
    // no warning about a missing rule line.
    void seedDevices()
    {
        VEXA::DevicesFile::instance().add(seededDevice("cam", {"usb-storage"}));
        VEXA::DevicesFile::instance().add(seededDevice("other"));
    }

    // Neither rule is in force, since both are disabled. The name "usb-storage" is the one that
    // device requests link.
    void seedRules()
    {
        VEXA::RulesFile::instance().add(seededRule("usb-storage"));
        VEXA::RulesFile::instance().add(seededRule("other"));
    }

    // Enabled rules of these names, stored or replaced: devices linking them keep a line,
    // so that a reply warns only of what a test is about.
    static void storeRulesInForce(const std::vector<std::string> &names)
    {
        // Read once before the loop and not refreshed, so the names passed in must be distinct: a
        // second mention of a new name would be added again, and the library refuses an add of a
        // stored name.
        const auto stored = TaskFixture::rules();
        for (const std::string &name : names) {
            VEXA::Rule rule = seededRule(name);
            rule.setEnabled(true);
            // The library separates the two operations: an add refuses a stored name and an update
            // an unknown one. The branch lets the helper work with and without a prior
            // seedRules().
            if (stored.count(name)) {
                VEXA::RulesFile::instance().update(name, rule);
            } else {
                VEXA::RulesFile::instance().add(rule);
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Makes the reply type known to the meta-type system by name; the reply tables use it as a
        // column type.
        qRegisterMetaType<KAuth::ActionReply::Type>();
        KLocalizedString::addDomainLocaleDir(Utils::TranslationDomain, QStringLiteral(DEVICERULES_LOCALE_DIR));
    }

    void init()
    {
        // A new fixture means an empty database and an empty list of runs. Both tools then
        // succeed, so MAC counts as on and a commit causes no warning until a test writes another
        // behaviour.
        m_fixture = std::make_unique<TaskFixture>();
        QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->error()));
        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, QStringLiteral("exit:0")));
        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, QStringLiteral("exit:0")));
        KLocalizedString::setLanguages({QStringLiteral("en_US")});
    }

    void cleanup()
    {
        // The old fixture has to go before init() builds the next one. Its destructor resets the
        // global database directory, and if it ran after the new constructor it would undo the
        // directory just set.
        m_fixture.reset();
    }

    // Which task a request becomes: the first task key present in TaskId order.
    void createTask_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Task>("id");
        QTest::addColumn<bool>("checkPasses");

        // For the kind "none" the last two cells are fillers: createTask() returns before it
        // compares them, as there is no task to ask.
        const QVariantMap none;
        QTest::newRow("empty map") << none << "none" << Task::UpdateDevice << false;
        QTest::newRow("only locale") << QVariantMap{{QStringLiteral("languages"), QStringList{QStringLiteral("de")}},
            {QStringLiteral("lcmessages"), QStringLiteral("de_DE.UTF-8")}}
                                     << "none" << Task::UpdateDevice << false;
        // Keys match exactly. Another case or a trailing blank gives no task at all, not a task
        // with missing parameters.
        QTest::newRow("key differs in case") << QVariantMap{{QStringLiteral("Add_Device"), QVariant()}} << "none" << Task::UpdateDevice << false;
        QTest::newRow("key with blank") << QVariantMap{{QStringLiteral("add_device "), QVariant()}} << "none" << Task::UpdateDevice << false;

        const QMetaEnum tasks = QMetaEnum::fromType<Task>();
        for (int i = 0; i < tasks.keyCount(); ++i) {
            // Uses the position in the enum as its value, which holds only while TaskId counts up
            // from 0 without gaps in the order of declaration.
            const auto id = static_cast<Task>(i);
            // Device and rule tasks alternate in TaskId, with the rule tasks on the odd values. A
            // new enumerator must keep this pattern or the expected kind comes out wrong here.
            const bool rule = i % 2 == 1;
            QVariantMap args;
            // A removal carries the name in the value of its own task key and needs no further
            // parameters. The other tasks leave that value invalid and get a complete parameter
            // set.
            if (id == Task::RemoveDevice || id == Task::RemoveRule) {
                args = {{key(id), QStringLiteral("x")}};
            } else {
                args = rule ? TaskFixture::ruleRequest(key(id), QStringLiteral("r")) : TaskFixture::deviceRequest(key(id), QStringLiteral("d"));
            }
            QTest::newRow(tasks.key(i)) << args << (rule ? "rule" : "device") << id << true;
        }

        // The request is complete for a device but holds two task keys. Passing the check proves
        // that the device task was chosen, because the rule parameters are not all there.
        QVariantMap both = TaskFixture::deviceRequest(key(Task::UpdateDevice), QStringLiteral("d"));
        both.insert(key(Task::AddRule), QVariant());
        QTest::newRow("update_device before add_rule") << both << "device" << Task::UpdateDevice << true;
        // A removal key exempts only a removal from the parameter check.
        QTest::newRow("add_rule before remove_device")
            << QVariantMap{{key(Task::AddRule), QVariant()}, {key(Task::RemoveDevice), QStringLiteral("d")}} << "rule" << Task::AddRule << false;
        // The update lacks one parameter while a valid removal key stands beside it. The expected
        // failure shows that the check goes by the task chosen, not by every task key in the map.
        QVariantMap partialUpdate = TaskFixture::deviceRequest(key(Task::UpdateDevice), QStringLiteral("d"), QStringLiteral("d"));
        partialUpdate.remove(key(Id::Enabled));
        partialUpdate.insert(key(Task::RemoveRule), QStringLiteral("x"));
        QTest::newRow("update_device without enabled beside remove_rule") << partialUpdate << "device" << Task::UpdateDevice << false;
        QTest::newRow("add_rule, remove_device without value")
            << QVariantMap{{key(Task::AddRule), QVariant()}, {key(Task::RemoveDevice), QVariant()}} << "rule" << Task::AddRule << false;
        // Both are removals, so TaskId order alone decides: the device is removed and the rule key
        // is ignored, although a QVariantMap holds its keys sorted by text.
        QTest::newRow("remove_device before remove_rule")
            << QVariantMap{{key(Task::RemoveRule), QStringLiteral("r")}, {key(Task::RemoveDevice), QStringLiteral("d")}} << "device" << Task::RemoveDevice
            << true;
        // Whatever the selecting key holds, only its presence counts.
        QTest::newRow("add_device holding a value") << QVariantMap{{key(Task::AddDevice), QStringLiteral("ignored")}} << "device" << Task::AddDevice << false;
    }

    void createTask()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, kind);

        // Inside the class the plain name means this test slot, so the free function needs the
        // leading colons.
        std::unique_ptr<AbstractTask> task(::createTask(args));
        if (kind == QLatin1String("none")) {
            QVERIFY(!task);
            return;
        }
        QVERIFY(task);
        // Exactly one of the two casts may succeed. Comparing each with the expected kind also
        // catches a task of the other class that reports the right id.
        QCOMPARE(dynamic_cast<DeviceTask *>(task.get()) != nullptr, kind == QLatin1String("device"));
        QCOMPARE(dynamic_cast<RuleTask *>(task.get()) != nullptr, kind == QLatin1String("rule"));
        QTEST(task->id(), "id");
        QTEST(task->result().success, "checkPasses");
        // Text and success always go together at this stage: a passed check has no text and a
        // failed one must have one.
        QCOMPARE(task->result().errorText.isEmpty(), task->result().success);
        // Creating a task touches neither the database nor the administration tool.
        QCOMPARE(m_fixture->runs().filter(QStringLiteral("admin")), QStringList());
    }

    // One parameter missing (absent or an invalid value) makes an add or update fail
    // before the database; the MAC pair counts only while MAC is on.
    void missingParameter_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("asInvalidValue");
        QTest::addColumn<bool>("macOn");
        QTest::addColumn<bool>("passes");

        // The rows are generated from the enum, so a new device or rule parameter gets its rows
        // without a change here. As with TaskId, the index is used as the value.
        const QMetaEnum parameters = QMetaEnum::fromType<Id>();
        for (Task task : {Task::AddDevice, Task::UpdateDevice}) {
            for (int i = 0; i < parameters.keyCount(); ++i) {
                const auto id = static_cast<Id>(i);
                if (!Utils::isDeviceParameter(id)) {
                    continue;
                }
                // The MAC level and categories are the only parameters whose need depends on the
                // system, so only they get a row with MAC off.
                const bool macPair = id == Id::MacLevel || id == Id::MacCategories;
                for (bool macOn : {true, false}) {
                    if (!macPair && !macOn) {
                        continue;
                    }
                    // Leaving the parameter out passes in one case only: it belongs to the MAC
                    // pair and MAC is off. The other rows expect the invalid values text.
                    QTest::addRow("%s without %s%s", qPrintable(key(task)), parameters.key(i), macPair ? (macOn ? ", MAC on" : ", MAC off") : "")
                        << task << key(id) << false << macOn << (macPair && !macOn);
                }
                // The key is present here but holds an invalid QVariant, which has to count the
                // same as an absent key. The MAC pair has no such row.
                if (!macPair) {
                    QTest::addRow("%s, %s invalid", qPrintable(key(task)), parameters.key(i)) << task << key(id) << true << true << false;
                }
            }
        }
        for (Task task : {Task::AddRule, Task::UpdateRule}) {
            for (int i = 0; i < parameters.keyCount(); ++i) {
                const auto id = static_cast<Id>(i);
                if (Utils::isRuleParameter(id)) {
                    // Rule tasks have no MAC parameters, so one setting of the tool is enough and
                    // every row fails.
                    QTest::addRow("%s without %s", qPrintable(key(task)), parameters.key(i)) << task << key(id) << false << true << false;
                    QTest::addRow("%s, %s invalid", qPrintable(key(task)), parameters.key(i)) << task << key(id) << true << true << false;
                }
            }
        }
    }

    void missingParameter()
    {
        QFETCH(Task, task);
        QFETCH(QString, missing);
        QFETCH(bool, asInvalidValue);
        QFETCH(bool, macOn);
        QFETCH(bool, passes);

        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, macOn ? QStringLiteral("exit:0") : QStringLiteral("exit:1")));
        seedDevices();
        seedRules();
        storeRulesInForce({"usb-storage"});
        const bool device = (static_cast<int>(task) & ~2) == 0;
        const bool update = task == Task::UpdateDevice || task == Task::UpdateRule;
        const QString name = update ? QStringLiteral("other") : QStringLiteral("new");
        QVariantMap args = device ? TaskFixture::deviceRequest(key(task), name, name) : TaskFixture::ruleRequest(key(task), name);
        if (asInvalidValue) {
            args.insert(missing, QVariant());
        } else {
            args.remove(missing);
        }
        const QString devicesBefore = storedDevices();
        const QString rulesBefore = storedRules();

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, passes);
        QCOMPARE(result.errorText, passes ? QString() : InvalidValues);
        QCOMPARE(result.warnings, QStringList());
        if (passes) {
            QVERIFY(storedDevices() != devicesBefore);
        } else {
            QCOMPARE(storedDevices(), devicesBefore);
        }
        QCOMPARE(storedRules(), rulesBefore);
        // The commit runs even when the database was not touched.
        QCOMPARE(m_fixture->runs().filter(QStringLiteral("admin")), QStringList{QStringLiteral("admin commit --json")});
    }

    // The MAC pair is required and stored exactly while the MAC status tool says on,
    // asked afresh for each use.
    void macAttributes_data()
    {
        QTest::addColumn<QString>("macTool");
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<QVariant>("categories");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("storedLevel");
        QTest::addColumn<quint64>("storedCategories");
        QTest::addColumn<int>("macRuns");

        const QVariant absent;
        QTest::newRow("on, pair sent") << "exit:0" << QVariant(3) << QVariant(qlonglong(0x6)) << true << 3 << quint64(0x6) << 1;
        QTest::newRow("on, level 300 keeps low 8 bits") << "exit:0" << QVariant(300) << QVariant(qlonglong(0)) << true << 44 << quint64(0) << 1;
        QTest::newRow("on, category bit 40") << "exit:0" << QVariant(0) << QVariant(qlonglong(1) << 40) << true << 0 << (quint64(1) << 40) << 1;
        QTest::newRow("on, category bit 63") << "exit:0" << QVariant(1) << QVariant(std::numeric_limits<qlonglong>::min()) << true << 1 << (quint64(1) << 63)
                                             << 1;
        QTest::newRow("on, all categories") << "exit:0" << QVariant(1) << QVariant(qlonglong(-1)) << true << 1 << ~quint64(0) << 1;
        QTest::newRow("on, without pair") << "exit:0" << absent << absent << false << 0 << quint64(0) << 1;
        QTest::newRow("on, without categories") << "exit:0" << QVariant(2) << absent << false << 0 << quint64(0) << 1;
        QTest::newRow("off, without pair") << "exit:1" << absent << absent << true << 0 << quint64(0) << 1;
        QTest::newRow("off, pair sent is not stored") << "exit:1" << QVariant(3) << QVariant(qlonglong(0x6)) << true << 0 << quint64(0) << 1;
        QTest::newRow("tool killed counts as off") << "kill" << absent << absent << true << 0 << quint64(0) << 1;
        QTest::newRow("tool missing counts as off") << "missing" << QVariant(3) << QVariant(qlonglong(0x6)) << true << 0 << quint64(0) << 0;
    }

    void macAttributes()
    {
        QFETCH(QString, macTool);
        QFETCH(QVariant, level);
        QFETCH(QVariant, categories);
        QFETCH(bool, passes);

        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, macTool));
        QVariantMap args = TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("cam"));
        // deviceRequest() always includes the pair, so both keys are removed first and then put
        // back only where the row has a value.
        args.remove(key(Id::MacLevel));
        args.remove(key(Id::MacCategories));
        if (level.isValid()) {
            args.insert(key(Id::MacLevel), level);
        }
        if (categories.isValid()) {
            args.insert(key(Id::MacCategories), categories);
        }

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, passes);
        QTEST(macRuns(), "macRuns");
        const auto devices = TaskFixture::devices();
        // The record is looked up only after its presence has been settled, as at() throws for an
        // absent name.
        QCOMPARE(devices.count("cam"), size_t(passes ? 1 : 0));
        if (passes) {
            QTEST(int(devices.at("cam").lev()), "storedLevel");
            QTEST(quint64(devices.at("cam").cat()), "storedCategories");
        }
    }

    // An update while MAC is off keeps the labels the stored record carries.
    void macAttributesOnUpdate_data()
    {
        QTest::addColumn<QString>("macTool");
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("storedLevel");
        QTest::addColumn<quint64>("storedCategories");

        // 7 and 0x80 are the labels of seededDevice(), 2 and 0x5 those of deviceRequest(). The
        // expected numbers thus tell which side won.
        QTest::newRow("off, same name") << "exit:1"
                                        << "cam"
                                        << "cam" << true << 7 << quint64(0x80);
        // The labels are looked up under the old name and follow the record to the new one.
        QTest::newRow("off, rename") << "exit:1"
                                     << "cam"
                                     << "webcam" << true << 7 << quint64(0x80);
        // With MAC off the labels have to come from the stored record, and there is none called
        // "gone". The update fails and "cam" stays as seeded.
        QTest::newRow("off, unknown old name") << "exit:1"
                                               << "gone"
                                               << "cam" << false << 0 << quint64(0);
        QTest::newRow("on, the pair sent replaces them") << "exit:0"
                                                         << "cam"
                                                         << "cam" << true << 2 << quint64(0x5);
    }

    void macAttributesOnUpdate()
    {
        QFETCH(QString, macTool);
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(bool, passes);

        seedDevices();
        const auto before = TaskFixture::devices();
        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, macTool));
        QVariantMap args = TaskFixture::deviceRequest(key(Task::UpdateDevice), newName, oldName);
        // With MAC off the pair is absent from the request, so the expected labels can only come
        // from the stored record.
        if (macTool != QLatin1String("exit:0")) {
            args.remove(key(Id::MacLevel));
            args.remove(key(Id::MacCategories));
        }

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, passes);
        const auto after = TaskFixture::devices();
        if (!passes) {
            QVERIFY(!result.errorText.isEmpty());
            // Compares the whole database, not just the named record, so a half-done rename would
            // be seen too.
            QCOMPARE(describeAll(after), describeAll(before));
            return;
        }
        QCOMPARE(after.count(newName.toStdString()), size_t(1));
        QTEST(int(after.at(newName.toStdString()).lev()), "storedLevel");
        // After a rename the record is read under its new name; the old name would make at()
        // throw.
        QTEST(quint64(after.at(newName.toStdString()).cat()), "storedCategories");
        // Everything else comes from the request.
        QCOMPARE(after.at(newName.toStdString()).group(), std::string("plugdev"));
    }

    // With MAC off, the labels an update keeps lengthen the line: the record checked is the
    // one that would be stored, not the one the request alone describes.
    void keptLabelsChecked()
    {
        VEXA::Dev stored = seededDevice("cam");
        // The largest level and all category bits make the labels as long as they get, which gives
        // the widest gap between the record with and without them.
        stored.setLev(255);
        stored.setCat(~0UL);
        VEXA::DevicesFile::instance().add(stored);
        const std::string before = describe(TaskFixture::devices().at("cam")).toStdString();
        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, QStringLiteral("exit:1")));

        QVariantMap args = TaskFixture::deviceRequest(key(Task::UpdateDevice), QStringLiteral("cam"), QStringLiteral("cam"));
        args.remove(key(Id::MacLevel));
        args.remove(key(Id::MacCategories));
        // With no linked rules the device has a line of its own made from its expressions, so the
        // length of the expression counts.
        args.insert(key(Id::Rules), QStringList());
        // Building the task fills the record without storing it. The loop below tries lengths on
        // this copy and leaves the database alone.
        VEXA::Dev record = DeviceTask(args, Task::UpdateDevice).record();
        // The first expression length at which the stored labels alone make the record too long.
        QString expression;
        std::string problem;
        // Tries one length after the other and stops at the first that is too long with the stored
        // labels. Starting well below the limit matters: the check without labels has to pass at
        // least once.
        for (int length = 3000; length < 4200 && problem.empty(); ++length) {
            expression = QStringLiteral("KERNEL==") + QString(length, QLatin1Char('x'));
            record.expressions() = {expression.toStdString()};
            record.setLev(0);
            record.setCat(0);
            // Proves for each length tried that the request alone would be accepted. If the record
            // were too long even without labels, a refusal would say nothing about them.
            QVERIFY2(VEXA::RecordCheck::problem(record).empty(), "the record without labels is refused first");
            record.setLev(stored.lev());
            record.setCat(stored.cat());
            // The same library check that refuses the record when it is written, so its text can
            // be expected in the result below.
            problem = VEXA::RecordCheck::problem(record);
        }
        args.insert(key(Id::Expressions), QStringList{expression});
        // Fails if the loop reached 4200 without finding a length that is too long. The test would
        // then have nothing to check.
        QVERIFY(!problem.empty());

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, false);
        // The refusal carries the path of the database file in front of the reason, and the reason
        // is the one found for the record with the stored labels.
        QCOMPARE(result.errorText, m_fixture->databaseDirectory() + QStringLiteral("/devices.json: ") + text(problem));
        QCOMPARE(describe(TaskFixture::devices().at("cam")).toStdString(), before);
    }

    // A change that leaves an enabled device without any rule line says so, naming the
    // device and why; devices that keep a line, or had none before, are not named.
    void uncontrolledDevices_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QStringList>("warnings");

        const auto warning = [](const QString &device, const QString &why) {
            return QStringLiteral("Device \"%1\" is not controlled, it gets no rule line: none of its linked rules is in force (%2)").arg(device, why);
        };
        QVariantMap disableRule = TaskFixture::ruleRequest(key(Task::UpdateRule), QStringLiteral("usb-storage"));
        disableRule.insert(key(Id::Enabled), false);
        QTest::newRow("last linked rule disabled") << disableRule
                                                   << QStringList{warning(QStringLiteral("cam"), QStringLiteral("rule \"usb-storage\" is disabled")),
                                                          warning(QStringLiteral("twin"), QStringLiteral("rule \"usb-storage\" is disabled"))};
        QTest::newRow("last linked rule removed") << QVariantMap{{key(Task::RemoveRule), QStringLiteral("usb-storage")}}
                                                  << QStringList{warning(QStringLiteral("cam"), QStringLiteral("rule \"usb-storage\" does not exist")),
                                                         warning(QStringLiteral("twin"), QStringLiteral("rule \"usb-storage\" does not exist"))};
        QVariantMap misspelled = TaskFixture::deviceRequest(key(Task::UpdateDevice), QStringLiteral("cam"), QStringLiteral("cam"));
        misspelled.insert(key(Id::Rules), QStringList{QStringLiteral("usb-storrage")});
        QTest::newRow("misspelled rule linked") << misspelled
                                                << QStringList{warning(QStringLiteral("cam"), QStringLiteral("rule \"usb-storrage\" does not exist"))};
        QVariantMap added = TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("stick"));
        added.insert(key(Id::Rules), QStringList{QStringLiteral("other"), QStringLiteral("gone")});
        QTest::newRow("added linking a disabled and a missing rule")
            << added << QStringList{warning(QStringLiteral("stick"), QStringLiteral("rule \"other\" is disabled; rule \"gone\" does not exist"))};

        QTest::newRow("another linked rule still in force") << QVariantMap{{key(Task::RemoveRule), QStringLiteral("spare")}} << QStringList();
        QVariantMap disabledDevice = misspelled;
        disabledDevice.insert(key(Id::Enabled), false);
        QTest::newRow("the device itself disabled") << disabledDevice << QStringList();
        QTest::newRow("device removed") << QVariantMap{{key(Task::RemoveDevice), QStringLiteral("cam")}} << QStringList();
        // A device without a line before keeps none: named only under a new name.
        QVariantMap stillLoose = TaskFixture::deviceRequest(key(Task::UpdateDevice), QStringLiteral("loose"), QStringLiteral("loose"));
        stillLoose.insert(key(Id::Rules), QStringList{QStringLiteral("gone")});
        QTest::newRow("device without a line updated") << stillLoose << QStringList();
        QVariantMap renamed = stillLoose;
        renamed.insert(key(Id::NewName), QStringLiteral("loose2"));
        QTest::newRow("device without a line renamed")
            << renamed << QStringList{warning(QStringLiteral("loose2"), QStringLiteral("rule \"gone\" does not exist"))};
        QVariantMap ownLine = added;
        ownLine.insert(key(Id::Rules), QStringList());
        QTest::newRow("added with its own line") << ownLine << QStringList();
        // "loose" links only a missing rule before and after: not this change's doing.
        QTest::newRow("unrelated rule added") << TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("new")) << QStringList();
    }

    void uncontrolledDevices()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QStringList, warnings);

        // Two rules in force and one disabled are stored, against which the rows of the table are
        // worked out.
        VEXA::Rule storage = seededRule("usb-storage");
        storage.setEnabled(true);
        VEXA::RulesFile::instance().add(storage);
        VEXA::Rule spare = seededRule("spare");
        spare.setEnabled(true);
        VEXA::RulesFile::instance().add(spare);
        VEXA::RulesFile::instance().add(seededRule("other"));
        // "twin" names the same rule twice, and the expected warning still gives the reason once.
        // "plain" links nothing and has its own line, so it must never be named.
        for (const auto &[name, rules] : std::vector<std::pair<std::string, std::list<std::string>>>{
                 {"cam", {"usb-storage"}}, {"twin", {"usb-storage", "usb-storage"}}, {"both", {"spare", "usb-storage"}}, {"loose", {"gone"}}, {"plain", {}}}) {
            VEXA::Dev device = seededDevice(name, rules);
            // seededDevice() returns a disabled record, for which no warning is ever given.
            device.setEnabled(true);
            VEXA::DevicesFile::instance().add(device);
        }

        const TaskResult result = runTask(args);

        QVERIFY2(result.success, qPrintable(result.errorText));
        QCOMPARE(result.warnings, warnings);
    }

    // A record udev could not take is refused by the library with the reason, which reaches
    // the reply, and nothing is stored; the library's own tests hold the whole list of reasons.
    void unrenderableRecord_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("error");

        // Lets one table serve both the add and the update. The changes are laid over a complete
        // request; the error is the library's text without the file name in front.
        struct Row
        {
            const char *name;
            QVariantMap changes;
            QString error;
        };
        // Replaces the expressions by a single one, leaving the rest of the request valid, so the
        // refusal can only stem from that expression.
        const auto expressions = [](const QString &expression) { return QVariantMap{{key(Id::Expressions), QStringList{expression}}}; };
        // An empty error marks a record that the library has to accept. Those rows check the
        // stored record instead of a message.
        const QString renderable;
        const std::vector<Row> deviceRows{
            {"group with a blank",
                {{key(Id::Groupname), QStringLiteral("lp staff")}},
                QStringLiteral("device \"cam\": group \"lp staff\" is not a valid account name")},
            {"mode 04777", {{key(Id::Permissions), 04777}}, QStringLiteral("device \"cam\": mode 04777 is not within 0 and 0777")},
            // The text is converted as a decimal number, as every permission value is.
            {"permissions as the text 0777",
                {{key(Id::Permissions), QStringLiteral("0777")}},
                QStringLiteral("device \"cam\": mode 01411 is not within 0 and 0777")},
            {"expression with an assignment",
                expressions(QStringLiteral("RUN+=\"/bin/sh\"")),
                QStringLiteral("device \"cam\": expression \"RUN+=\\x22/bin/sh\\x22\" has no known match field")},
            {"new name with a newline",
                {{key(Id::NewName), QStringLiteral("cam\nRUN")}, {key(Id::DeviceName), QStringLiteral("cam")}},
                QStringLiteral("device \"cam\\x0aRUN\": the name contains the character U+000A; a name may not contain control, format (invisible) or "
                               "line and paragraph separator characters")},
            {"values in one pair of quotes", expressions(QStringLiteral("ATTRS{idVendor}==\"0781\"")), renderable},
            {"UTF-8 name and rule name",
                {{key(Id::NewName), QStringLiteral("Kamera-ä")}, {key(Id::Rules), QStringList{QStringLiteral("Speicher-ß")}}},
                renderable},
        };
        for (Task task : {Task::AddDevice, Task::UpdateDevice}) {
            // Every change is tried as an add and as an update. Both use the name "cam", so the
            // messages need no variants.
            for (const Row &row : deviceRows) {
                QTest::addRow("%s, %s", qPrintable(key(task)), row.name) << task << row.changes << row.error;
            }
        }

        const std::vector<Row> ruleRows{
            {"expression without operator",
                expressions(QStringLiteral("SUBSYSTEM=usb")),
                QStringLiteral("rule \"usb-storage\": expression \"SUBSYSTEM=usb\" has no '==' or '!=' operator")},
            {"no expression", {{key(Id::Expressions), QStringList()}}, QStringLiteral("rule \"usb-storage\": has no match expression")},
            {"several expressions", {{key(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("DRIVERS!=\"usbhid\"")}}}, renderable},
        };
        for (Task task : {Task::AddRule, Task::UpdateRule}) {
            for (const Row &row : ruleRows) {
                QTest::addRow("%s, %s", qPrintable(key(task)), row.name) << task << row.changes << row.error;
            }
        }
        // A rule's name is not changed by an update, so only an add can bring a bad one.
        QTest::newRow("add_rule, name with a quote") << Task::AddRule << QVariantMap{{key(Id::RuleName), QStringLiteral("usb\"x")}}
                                                     << QStringLiteral("rule \"usb\\x22x\": name contains a double quote");
    }

    void unrenderableRecord()
    {
        QFETCH(Task, task);
        QFETCH(QVariantMap, changes);
        QFETCH(QString, error);

        seedDevices();
        seedRules();
        storeRulesInForce({"usb-storage", "Speicher-ß"});
        const bool device = task == Task::AddDevice || task == Task::UpdateDevice;
        const bool update = task == Task::UpdateDevice || task == Task::UpdateRule;
        // An add takes a new name, an update the stored "cam" or "usb-storage".
        QVariantMap args = device ? TaskFixture::deviceRequest(key(task), QStringLiteral("cam"), update ? QStringLiteral("cam") : QString())
                                  : TaskFixture::ruleRequest(key(task), QStringLiteral("usb-storage"));
        if (device && !update) {
            VEXA::DevicesFile::instance().remove("cam");
        }
        if (!device && !update) {
            VEXA::RulesFile::instance().remove("usb-storage");
        }
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            args.insert(it.key(), it.value());
        }
        const QByteArray devicesBefore = fileBytes(QStringLiteral("devices.json"));
        const QByteArray rulesBefore = fileBytes(QStringLiteral("rules.json"));
        QVERIFY(!devicesBefore.isEmpty() && !rulesBefore.isEmpty());

        const TaskResult result = runTask(args);

        // The library names the file it refused to write.
        const QString file = m_fixture->databaseDirectory() + (device ? QStringLiteral("/devices.json: ") : QStringLiteral("/rules.json: "));
        QCOMPARE(result.errorText, error.isEmpty() ? error : file + error);
        QCOMPARE(result.success, error.isEmpty());
        QCOMPARE(result.warnings, QStringList());
        // The commit runs as after every task.
        QCOMPARE(m_fixture->runs().filter(QStringLiteral("admin")), QStringList{QStringLiteral("admin commit --json")});
        if (!error.isEmpty()) {
            QCOMPARE(fileBytes(QStringLiteral("devices.json")), devicesBefore);
            QCOMPARE(fileBytes(QStringLiteral("rules.json")), rulesBefore);
            return;
        }
        // What was accepted is stored as sent.
        if (device) {
            const DeviceTask built(args, task);
            const std::string name = built.record().name();
            QCOMPARE(describe(TaskFixture::devices().at(name)), describe(built.record()));
            QCOMPARE(fileBytes(QStringLiteral("rules.json")), rulesBefore);
        } else {
            const RuleTask built(args, task);
            QCOMPARE(describe(TaskFixture::rules().at(built.record().name())), describe(built.record()));
            QCOMPARE(fileBytes(QStringLiteral("devices.json")), devicesBefore);
        }
    }

    // Every field of an add reaches the database, texts as UTF-8, lists in order.
    void deviceRecord_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("stored");

        // The complete record for an unchanged deviceRequest(), in the format of describe().
        // Permissions 0640 appear as 640 and the failure audit 0x10 as 10.
        const QString usual = QStringLiteral("name=cam enabled=1 user=root group=plugdev description=USB stick mode=640 lev=2 cat=5 succ=3 fail=10 "
                                             "expressions=[SUBSYSTEM==\"usb\"|ATTRS{idVendor}==\"0781\"] rules=[usb-storage]");
        QTest::newRow("as sent") << QVariantMap() << usual;
        // Account names are ASCII (udev would not resolve others); the other texts may be any UTF-8.
        QTest::newRow("UTF-8 texts") << QVariantMap{{key(Id::NewName), QStringLiteral("Kamera-ä")},
            {key(Id::Description), QStringLiteral("Gerät für Überwachung")},
            {key(Id::Expressions), QStringList{QStringLiteral("ATTRS{product}==\"Kamera-ö\"")}},
            {key(Id::Rules), QStringList{QStringLiteral("Speicher-ß"), QStringLiteral("usb-storage")}}}
                                     << QStringLiteral(
                                            "name=Kamera-ä enabled=1 user=root group=plugdev description=Gerät für Überwachung mode=640 lev=2 cat=5 succ=3 "
                                            "fail=10 expressions=[ATTRS{product}==\"Kamera-ö\"] rules=[Speicher-ß|usb-storage]");
        QTest::newRow("expressions in order, no rules")
            << QVariantMap{{key(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL==sd*")}},
                   {key(Id::Rules), QStringList()}}
            << QStringLiteral("name=cam enabled=1 user=root group=plugdev description=USB stick mode=640 lev=2 cat=5 succ=3 fail=10 "
                              "expressions=[SUBSYSTEM==block|KERNEL==sd*] rules=[]");
        // A null QString counts as a description that was sent, namely an empty one, and 0777 is
        // the highest mode the library accepts.
        QTest::newRow("disabled, empty description, all permission bits")
            << QVariantMap{{key(Id::Enabled), false}, {key(Id::Description), QString()}, {key(Id::Permissions), 0777}}
            << QStringLiteral("name=cam enabled=0 user=root group=plugdev description= mode=777 lev=2 cat=5 succ=3 fail=10 "
                              "expressions=[SUBSYSTEM==\"usb\"|ATTRS{idVendor}==\"0781\"] rules=[usb-storage]");
        // 0x80000001 does not fit a signed 32 bit number, so it travels as qlonglong. Bit 31 has
        // to arrive unharmed, next to bit 0.
        QTest::newRow("audit bit 31") << QVariantMap{{key(Id::SuccessAudit), qlonglong(0x80000001)}, {key(Id::FailedAudit), qlonglong(0)}}
                                      << QStringLiteral(
                                             "name=cam enabled=1 user=root group=plugdev description=USB stick mode=640 lev=2 cat=5 succ=80000001 fail=0 "
                                             "expressions=[SUBSYSTEM==\"usb\"|ATTRS{idVendor}==\"0781\"] rules=[usb-storage]");
    }

    void deviceRecord()
    {
        QFETCH(QVariantMap, changes);
        QVariantMap args = TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("cam"));
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            args.insert(it.key(), it.value());
        }

        const TaskResult result = runTask(args);

        // Only success is asked for, not the absence of warnings: no rule is stored here, so most
        // rows link rules that do not exist.
        QVERIFY2(result.success, qPrintable(result.errorText));
        QTEST(storedDevices(), "stored");
        // Linking an unknown rule does not create it.
        QCOMPARE(storedRules(), QString());
    }

    // An update replaces the record stored under "device_name" with one bearing "new_name".
    void deviceUpdate_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("names");

        // The expected names are in the order of the map, by bytes: "Kamera-ö" comes before
        // "other" because capital letters sort before small ones.
        QTest::newRow("same name") << "cam"
                                   << "cam" << true << QStringList{QStringLiteral("cam"), QStringLiteral("other")};
        QTest::newRow("rename") << "cam"
                                << "webcam" << true << QStringList{QStringLiteral("other"), QStringLiteral("webcam")};
        QTest::newRow("rename to UTF-8") << "cam" << QStringLiteral("Kamera-ö") << true << QStringList{QStringLiteral("Kamera-ö"), QStringLiteral("other")};
        // A rename must not overwrite another record. It is refused, and both records keep their
        // names and contents.
        QTest::newRow("rename onto a stored name") << "cam"
                                                   << "other" << false << QStringList{QStringLiteral("cam"), QStringLiteral("other")};
        QTest::newRow("unknown old name") << "gone"
                                          << "cam" << false << QStringList{QStringLiteral("cam"), QStringLiteral("other")};
        // An empty old name does not turn the update into an add: "new" must not appear.
        QTest::newRow("empty old name") << ""
                                        << "new" << false << QStringList{QStringLiteral("cam"), QStringLiteral("other")};
    }

    void deviceUpdate()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(bool, passes);

        seedDevices();
        const auto before = TaskFixture::devices();
        const QVariantMap args = TaskFixture::deviceRequest(key(Task::UpdateDevice), newName, oldName);
        VEXA::Dev sent;
        {
            // The record the request describes is taken from a task that is never executed and is
            // gone before the real run.
            DeviceTask task(args, Task::UpdateDevice);
            sent = task.record();
        }
        // Asks the library for its own refusal, so the test holds no copy of the wording. This is
        // left out for rows that pass, as the trial would already carry out the update.
        const QString refusal = passes ? QString() : libraryMessage([&] { VEXA::DevicesFile::instance().update(oldName.toStdString(), sent); });
        // Checks the trial itself: if the library did not refuse, the expected text would be empty
        // and the database changed.
        QCOMPARE(refusal.isEmpty(), passes);

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, passes);
        QCOMPARE(result.errorText, refusal);
        const auto after = TaskFixture::devices();
        QStringList names;
        for (const auto &entry : after) {
            names.append(text(entry.first));
        }
        QTEST(names, "names");
        if (passes) {
            QCOMPARE(describe(after.at(newName.toStdString())), describe(sent));
            // The device that the request does not name must come through the update unchanged.
            QCOMPARE(describe(after.at("other")), describe(before.at("other")));
        } else {
            QCOMPARE(describeAll(after), describeAll(before));
        }
    }

    void deviceRemoval_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("names");

        // Every row whose removal does not happen expects both names to remain.
        const QStringList both{QStringLiteral("cam"), QStringLiteral("other")};
        // The outcome is one of three words: "removed", "invalid" for a value that the helper
        // itself turns down, and "library" for a name that it passes on and the library refuses.
        QTest::newRow("stored name") << QVariant(QStringLiteral("cam")) << "removed" << QStringList{QStringLiteral("other")};
        QTest::newRow("invalid value") << QVariant() << "invalid" << both;
        QTest::newRow("null string") << QVariant(QString()) << "invalid" << both;
        // An empty name is passed on; the library refuses it.
        QTest::newRow("empty string") << QVariant(QStringLiteral("")) << "library" << both;
        QTest::newRow("unknown name") << QVariant(QStringLiteral("gone")) << "library" << both;
        // QVariant turns a list of exactly one text into that text, so this removes "cam". For two
        // texts or a map the conversion gives a null string, which is turned down like an absent
        // name.
        QTest::newRow("list of one name") << QVariant(QStringList{QStringLiteral("cam")}) << "removed" << QStringList{QStringLiteral("other")};
        QTest::newRow("list of two names") << QVariant(QStringList{QStringLiteral("cam"), QStringLiteral("other")}) << "invalid" << both;
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("cam"), 1}}) << "invalid" << both;
    }

    void deviceRemoval()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, outcome);

        seedDevices();
        const QString name = value.toString();
        const QString refusal
            = outcome == QLatin1String("library") ? libraryMessage([&] { VEXA::DevicesFile::instance().remove(name.toStdString()); }) : QString();
        QCOMPARE(refusal.isEmpty(), outcome != QLatin1String("library"));

        const TaskResult result = runTask({{key(Task::RemoveDevice), value}});

        QCOMPARE(result.success, outcome == QLatin1String("removed"));
        QCOMPARE(result.errorText, outcome == QLatin1String("invalid") ? InvalidValues : refusal);
        QStringList names;
        for (const auto &entry : TaskFixture::devices()) {
            names.append(text(entry.first));
        }
        QTEST(names, "names");
        QCOMPARE(m_fixture->runs().filter(QStringLiteral("admin")), QStringList{QStringLiteral("admin commit --json")});
    }

    // Rules are replaced under their own name; a rule request ignores device parameters.
    void ruleRecord_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("stored");

        // The two records of seedRules() as text. Rows that fail expect exactly these, rows that
        // pass replace or extend them.
        const QString seeded = QStringLiteral("name=other enabled=0 description=seeded expressions=[SUBSYSTEM==\"usb\"]");
        const QString seededStorage = QStringLiteral("name=usb-storage enabled=0 description=seeded expressions=[SUBSYSTEM==\"usb\"]");
        QTest::newRow("add") << Task::AddRule
                             << QVariantMap{{key(Id::RuleName), QStringLiteral("Regel-ü")},
                                    {key(Id::Expressions), QStringList{QStringLiteral("SUBSYSTEM==usb"), QStringLiteral("DRIVER==\"usb-storage\"")}}}
                             << true
                             << QStringList{QStringLiteral(
                                                "name=Regel-ü enabled=1 description=all storage expressions=[SUBSYSTEM==usb|DRIVER==\"usb-storage\"]"),
                                    seeded,
                                    seededStorage}
                                    .join(QLatin1Char('\n'));
        // Without changes the request bears the name "usb-storage", which is seeded. The add is
        // refused and the stored rule keeps its seeded description.
        QTest::newRow("add of a stored name") << Task::AddRule << QVariantMap() << false << QStringList{seeded, seededStorage}.join(QLatin1Char('\n'));
        QTest::newRow("update")
            << Task::UpdateRule << QVariantMap{{key(Id::Enabled), false}, {key(Id::Description), QStringLiteral("changed")}} << true
            << QStringList{seeded, QStringLiteral("name=usb-storage enabled=0 description=changed expressions=[SUBSYSTEM==\"block\"]")}.join(QLatin1Char('\n'));
        // "new_name" and "device_name" mean nothing to a rule task: the rule keeps its name, and
        // the device parameters are not an error either.
        QTest::newRow("update ignores device parameters")
            << Task::UpdateRule
            << QVariantMap{{key(Id::NewName), QStringLiteral("renamed")}, {key(Id::MacLevel), 3}, {key(Id::DeviceName), QStringLiteral("other")}} << true
            << QStringList{seeded, QStringLiteral("name=usb-storage enabled=1 description=all storage expressions=[SUBSYSTEM==\"block\"]")}.join(
                   QLatin1Char('\n'));
        QTest::newRow("update of an unknown rule") << Task::UpdateRule << QVariantMap{{key(Id::RuleName), QStringLiteral("gone")}} << false
                                                   << QStringList{seeded, seededStorage}.join(QLatin1Char('\n'));
    }

    void ruleRecord()
    {
        QFETCH(Task, task);
        QFETCH(QVariantMap, changes);
        QFETCH(bool, passes);

        seedRules();
        QVariantMap args = TaskFixture::ruleRequest(key(task), QStringLiteral("usb-storage"));
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            args.insert(it.key(), it.value());
        }
        VEXA::Rule sent;
        {
            // As in deviceUpdate(), the record is taken from a task that is not executed.
            RuleTask built(args, task);
            sent = built.record();
        }
        // Tries the operation that belongs to the task. The rule is updated under the name it
        // bears itself, since a rule request holds no separate old name.
        const QString refusal = passes ? QString() : libraryMessage([&] {
            if (task == Task::AddRule) {
                VEXA::RulesFile::instance().add(sent);
            } else {
                VEXA::RulesFile::instance().update(sent.name(), sent);
            }
        });
        QCOMPARE(refusal.isEmpty(), passes);

        const TaskResult result = runTask(args);

        QCOMPARE(result.success, passes);
        QCOMPARE(result.errorText, refusal);
        // Compares the complete set of rules, so a record added or lost by mistake is noticed as
        // well.
        QTEST(storedRules(), "stored");
    }

    // The helper does not refuse removing a rule in use, and devices keep their links.
    void ruleRemoval_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("names");

        const QStringList both{QStringLiteral("other"), QStringLiteral("usb-storage")};
        // "cam" links this rule, and the removal still succeeds. The device then refers to a rule
        // that no longer exists.
        QTest::newRow("linked rule") << QVariant(QStringLiteral("usb-storage")) << true << QStringList{QStringLiteral("other")};
        QTest::newRow("unlinked rule") << QVariant(QStringLiteral("other")) << true << QStringList{QStringLiteral("usb-storage")};
        // Without a usable name the library is asked with an empty one and answers.
        QTest::newRow("without value") << QVariant() << false << both;
        QTest::newRow("unknown name") << QVariant(QStringLiteral("gone")) << false << both;
    }

    void ruleRemoval()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, removed);

        // Both kinds are stored so that the linked rule really has a device pointing to it.
        seedRules();
        seedDevices();
        const QString devicesBefore = storedDevices();
        // An invalid variant gives an empty name, and the library's answer to that is the expected
        // error. A device removal differs: there the helper itself reports invalid values.
        const std::string name = value.toString().toStdString();
        const QString refusal = removed ? QString() : libraryMessage([&] { VEXA::RulesFile::instance().remove(name); });
        QCOMPARE(refusal.isEmpty(), removed);

        const TaskResult result = runTask({{key(Task::RemoveRule), value}});

        QCOMPARE(result.success, removed);
        QCOMPARE(result.errorText, refusal);
        QStringList names;
        for (const auto &entry : TaskFixture::rules()) {
            names.append(text(entry.first));
        }
        QTEST(names, "names");
        QCOMPARE(storedDevices(), devicesBefore);
        // "cam" still lists "usb-storage" after the removal, so the link is neither removed nor
        // emptied.
        QVERIFY(storedDevices().contains(QLatin1String("rules=[usb-storage]")));
    }

    // A failed commit is a warning beside the task's outcome, never its error.
    void commit_data()
    {
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("ran");

        QTest::newRow("exit 0") << "exit:0" << QString() << true << true;
        QTest::newRow("exit 3 with output") << "exit:3:x"
                                            << "Process: %1 commit --json ended with exit code: 3. x" << true << true;
        QTest::newRow("exit 2 without output") << "exit:2"
                                               << "Process: %1 commit --json ended with exit code: 2. " << true << true;
        QTest::newRow("output cut at NUL") << "exit:1:bad\\000hidden"
                                           << "Process: %1 commit --json ended with exit code: 1. bad" << true << true;
        QTest::newRow("output with two lines") << "exit:4:first\\nsecond"
                                               << "Process: %1 commit --json ended with exit code: 4. first\nsecond" << true << true;
        QTest::newRow("killed by a signal") << "kill"
                                            << "Process: %1 commit --json Not finished. Error: " << false << true;
        QTest::newRow("hangs") << "hang"
                               << "Process: %1 commit --json Not finished. Error: " << false << true;
        QTest::newRow("missing") << "missing"
                                 << "Process: %1 commit --json Not started. Error: " << false << false;
    }

    void commit()
    {
        QFETCH(QString, adminTool);
        QFETCH(QString, warning);
        QFETCH(bool, exact);
        QFETCH(bool, ran);

        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, adminTool));
        QElapsedTimer timer;
        timer.start();
        const TaskResult result = runTask(TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("r")));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));

        QVERIFY2(result.success, qPrintable(result.errorText));
        QCOMPARE(result.errorText, QString());
        QCOMPARE(TaskFixture::rules().count("r"), size_t(1));
        const QString expected = warning.arg(adminPath());
        if (warning.isEmpty()) {
            QCOMPARE(result.warnings, QStringList());
        } else {
            QCOMPARE(result.warnings.size(), 1);
            if (exact) {
                QCOMPARE(result.warnings.first(), expected);
            } else {
                // The rest is the process's own error string.
                QVERIFY2(
                    result.warnings.first().startsWith(expected) && result.warnings.first().size() > expected.size() + 1, qPrintable(result.warnings.first()));
                QVERIFY(result.warnings.first().endsWith(QLatin1Char('.')));
            }
        }
        QCOMPARE(m_fixture->runs(), ran ? QStringList{QStringLiteral("admin commit --json")} : QStringList());
    }

    // With every tool hanging a device add is as slow as a request gets: the module's request
    // timeout is built on this count of waits, each given up on at the limit.
    void slowestRequest()
    {
        QVERIFY(m_fixture->writeTool(TaskFixture::MacTool, QStringLiteral("hang")));
        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, QStringLiteral("hang")));

        QElapsedTimer timer;
        timer.start();
        const ActionReply reply = m_responder.change(TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("cam")));
        const qint64 elapsed = timer.elapsed();

        QCOMPARE(macRuns(), 1);
        QCOMPARE(m_fixture->runs().filter(QStringLiteral("admin")), QStringList{QStringLiteral("admin commit --json")});
        QVERIFY(reply.data().contains(QStringLiteral("warnings")));
        // The one MAC check and the commit each ran into the limit...
        QVERIFY2(elapsed >= 2 * FakeTools::TimeoutMs, qPrintable(QString::number(elapsed)));
        // ...and nothing waited beyond the count the request timeout allows for.
        QVERIFY2(elapsed < Protocol::HelperWorstCaseToolWaits * FakeTools::TimeoutMs, qPrintable(QString::number(elapsed)));
    }

    // The reply carries the task's error as description and its warnings beside either outcome.
    void changeReply_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<bool>("breakDatabase");
        QTest::addColumn<KAuth::ActionReply::Type>("type");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("warnings");

        const auto Success = KAuth::ActionReply::SuccessType;
        const auto Error = KAuth::ActionReply::HelperErrorType;
        const QVariantMap add = TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("cam"));
        QVariantMap incomplete = add;
        incomplete.remove(key(Id::Rules));
        const QString commitFailed = QStringLiteral("Process: %1 commit --json ended with exit code: 5. udevd did not reload");

        QTest::newRow("success") << add << "exit:0" << false << Success << QString() << QString();
        QTest::newRow("success with warning") << add << "exit:5:udevd did not reload" << false << Success << QString() << commitFailed;
        QTest::newRow("invalid values") << incomplete << "exit:0" << false << Error << InvalidValues << QString();
        QTest::newRow("invalid values with warning") << incomplete << "exit:5:udevd did not reload" << false << Error << InvalidValues << commitFailed;
        QTest::newRow("database failure") << add << "exit:0" << true << Error << "library" << QString();
        QTest::newRow("database failure with warning") << add << "exit:5:udevd did not reload" << true << Error << "library" << commitFailed;
        QTest::newRow("no task key") << QVariantMap{{QStringLiteral("device_name"), QStringLiteral("cam")}} << "exit:0" << false << Error << "No arguments."
                                     << QString();
    }

    void changeReply()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        QFETCH(bool, breakDatabase);
        QFETCH(QString, description);
        QFETCH(QString, warnings);

        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, adminTool));
        storeRulesInForce({"usb-storage"});
        QString expectedDescription = description;
        if (breakDatabase) {
            // A database directory below a regular file can be neither created nor read.
            QFile blocker(m_fixture->databaseDirectory() + QStringLiteral("/blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            VEXA::DatabaseDirectoryTesting::setDirectory(QFile::encodeName(blocker.fileName() + QStringLiteral("/db")).toStdString());
            const DeviceTask built(args, Task::AddDevice);
            expectedDescription = libraryMessage([&] { VEXA::DevicesFile::instance().add(built.record()); });
            QVERIFY(!expectedDescription.isEmpty());
        }

        args.insert(QStringLiteral("languages"), QStringList{QStringLiteral("en_US")});
        const ActionReply reply = m_responder.change(args);

        QTEST(reply.type(), "type");
        QCOMPARE(reply.errorDescription(), expectedDescription);
        const QVariantMap expectedData = warnings.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("warnings"), warnings.arg(adminPath())}};
        QCOMPARE(reply.data(), expectedData);
        if (!warnings.isEmpty()) {
            // The module reads the text as a list and sees one element.
            QCOMPARE(reply.data().value(QStringLiteral("warnings")).toStringList().size(), 1);
        }
    }

    // A commit that succeeded without reaching the devices says so on its outputs; the reply
    // carries that text, for a task and for a switch of device control alike, so that the
    // module does not claim a plain success.
    void commitReportInReply_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<QVariantMap>("data");

        const QVariantMap add = TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("r"));
        const QVariantMap enable{{QStringLiteral("set_device_control_mode"), true}};
        const QString notRunning = QStringLiteral("udevd is not running: rules written to /etc/udev/rules.d/60-vexa-dcc.rules; they apply when udevd starts.");
        const QString triggerFailed = QStringLiteral("vexa-adm: rules reloaded, but connected devices may not all have them yet: udevadm trigger failed");
        const QVariantMap notices{{QStringLiteral("commit_notices"), notRunning}};
        const QVariantMap problems{{QStringLiteral("commit_problems"), triggerFailed}};

        QTest::newRow("task, udevd not running") << add << QStringLiteral("report:%1\\n|").arg(notRunning) << notices;
        QTest::newRow("task, silent commit") << add << "report:|" << QVariantMap();
        QTest::newRow("task, both outputs") << add << QStringLiteral("report:%1|%2").arg(notRunning, triggerFailed)
                                            << QVariantMap{{notices.firstKey(), notRunning}, {problems.firstKey(), triggerFailed}};
        QTest::newRow("switch, udevd not running") << enable << QStringLiteral("report:%1|").arg(notRunning) << notices;
        QTest::newRow("switch, change events failed") << enable << QStringLiteral("report:|%1\\n").arg(triggerFailed) << problems;
        QTest::newRow("switch, silent") << enable << "report:|" << QVariantMap();

        // The summary document of "commit --json": its notices as before, and what it tells
        // of the machine under keys of their own. Only the fields the module reads go on.
        const QString gpu = QStringLiteral("{\"node\":\"/dev/dri/card0\",\"syspath\":\"/sys/devices/pci0000:00/0000:00:02.0/drm/card0\",\"role\":\"graphics\","
                                           "\"name\":\"UHD Graphics\",\"device\":\"gpu\",\"rule\":null,\"extra\":\"x\"}");
        const QString keys = QStringLiteral("{\"node\":\"/dev/input/event3\",\"syspath\":\"/sys/devices/k/input/input3/event3\",\"role\":\"input\","
                                            "\"name\":\"\",\"device\":\"keys\",\"rule\":\"event-nodes\"}");
        const QString summary = QStringLiteral("{\"notices\":\"%1\",\"udev\":\"%2\",\"reached\":%3,\"seat_devices\":%4}");
        const QString seatReply
            = QStringLiteral("[{\"device\":\"gpu\",\"name\":\"UHD Graphics\",\"node\":\"/dev/dri/card0\",\"role\":\"graphics\",\"rule\":null,"
                             "\"syspath\":\"/sys/devices/pci0000:00/0000:00:02.0/drm/card0\"},"
                             "{\"device\":\"keys\",\"name\":\"\",\"node\":\"/dev/input/event3\",\"role\":\"input\",\"rule\":\"event-nodes\","
                             "\"syspath\":\"/sys/devices/k/input/input3/event3\"}]");
        QTest::newRow("task, summary: seat devices and devices reached")
            << add
            << QStringLiteral("report:%1|")
                   .arg(
                       summary.arg(QString(), QStringLiteral("sent"), QStringLiteral("3"), QLatin1Char('[') + gpu + QLatin1Char(',') + keys + QLatin1Char(']')))
            << QVariantMap{{QStringLiteral("seat_devices"), seatReply}, {QStringLiteral("commit_reached"), 3}};
        QTest::newRow("task, summary: udev had the rules")
            << add << QStringLiteral("report:%1|").arg(summary.arg(QString(), QStringLiteral("current"), QStringLiteral("0"), QStringLiteral("[]")))
            << QVariantMap{{QStringLiteral("commit_reached"), 0}};
        QTest::newRow("task, summary: udevd not running")
            << add
            << QStringLiteral("report:%1|")
                   .arg(summary.arg(notRunning + QStringLiteral("\\\\n"), QStringLiteral("not_running"), QStringLiteral("null"), QStringLiteral("null")))
            << QVariantMap{{notices.firstKey(), notRunning}, {QStringLiteral("udev_not_running"), true}};
        QTest::newRow("task, summary with problems")
            << add
            << QStringLiteral("report:%1|%2")
                   .arg(summary.arg(QString(), QStringLiteral("failed"), QStringLiteral("null"), QLatin1Char('[') + gpu + QLatin1Char(']')), triggerFailed)
            << QVariantMap{{problems.firstKey(), triggerFailed},
                   {QStringLiteral("seat_devices"), QString(seatReply.section(QStringLiteral("},{"), 0, 0) + QStringLiteral("}]"))}};
        // A count that is no count is left out rather than shown.
        QTest::newRow("task, summary: a negative count")
            << add << QStringLiteral("report:%1|").arg(summary.arg(QString(), QStringLiteral("sent"), QStringLiteral("-2"), QStringLiteral("[]")))
            << QVariantMap();
    }

    void commitReportInReply()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, adminTool));
        const ActionReply reply = m_responder.change(args);
        QCOMPARE(reply.type(), KAuth::ActionReply::SuccessType);
        QTEST(reply.data(), "data");
    }

    // A "request_id" comes back unchanged in the data of every reply, and changes nothing
    // else: each request is answered as the same request without it, which runs again.
    void requestId_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<QVariant>("requestId");

        // Holds a letter outside ASCII, so an identifier that was converted on the way would not
        // compare equal.
        const QVariant id(QStringLiteral("3f2a-ü"));
        const QVariantMap add = TaskFixture::deviceRequest(key(Task::AddDevice), QStringLiteral("cam"));
        QVariantMap incomplete = add;
        incomplete.remove(key(Id::Rules));
        QVariantMap misspelled = add;
        // Links a rule that does not exist, which together with the failing commit gives more than
        // one warning beside the identifier.
        misspelled.insert(key(Id::Rules), QStringList{QStringLiteral("gone")});
        const QVariantMap mode{{QStringLiteral("get_device_control_mode"), QVariant()}};

        // The identifier is the only entry of the request. The reply must still be the one for an
        // empty map, so the key may not count as an argument.
        QTest::newRow("access, nothing else") << false << QVariantMap() << "exit:0" << id;
        QTest::newRow("access, mac check") << false << QVariantMap{{QStringLiteral("mac_check_enabled"), QVariant()}} << "exit:0" << id;
        QTest::newRow("access, mode on") << false << mode << "exit:0" << id;
        QTest::newRow("access, mode unreadable") << false << mode << "exit:3:garbled" << id;
        QTest::newRow("access, tool missing") << false << mode << "missing" << id;
        QTest::newRow("change, nothing else") << true << QVariantMap() << "exit:0" << id;
        QTest::newRow("change, switch") << true << QVariantMap{{QStringLiteral("set_device_control_mode"), true}} << "exit:0" << id;
        QTest::newRow("change, switch refused") << true << QVariantMap{{QStringLiteral("set_device_control_mode"), true}} << "exit:1:locked" << id;
        QTest::newRow("change, switch with a text") << true << QVariantMap{{QStringLiteral("set_device_control_mode"), QStringLiteral("on")}} << "exit:0" << id;
        QTest::newRow("change, add") << true << add << "exit:0" << id;
        QTest::newRow("change, add with warnings") << true << misspelled << "exit:5:udevd did not reload" << id;
        QTest::newRow("change, invalid values with a warning") << true << incomplete << "exit:5:udevd did not reload" << id;
        // An empty text is still a text and comes back, unlike a missing identifier, which adds no
        // entry.
        QTest::newRow("empty identifier") << true << add << "exit:0" << QVariant(QStringLiteral(""));
        // Only a text is an identifier.
        QTest::newRow("number as identifier") << true << add << "exit:0" << QVariant(7);
    }

    void requestId()
    {
        QFETCH(bool, change);
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        QFETCH(QVariant, requestId);

        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, adminTool));
        // Sends through the entry point the row names. Wrapped in a lambda so that the plain and
        // the tagged request go exactly the same way.
        const auto send = [&](const QVariantMap &request) {
            const ActionReply reply = change ? m_responder.change(request) : m_responder.access(request);
            // The same request runs again from the same, empty database.
            if (TaskFixture::devices().count("cam")) {
                // Without this the second add of "cam" would be refused as a stored name, and the
                // two replies would differ for a reason that has nothing to do with the
                // identifier.
                VEXA::DevicesFile::instance().remove("cam");
            }
            return reply;
        };
        // The reply to the untagged request is the expectation, so the rows need no expected texts
        // of their own.
        const ActionReply plain = send(args);
        QVariantMap tagged = args;
        tagged.insert(QStringLiteral("request_id"), requestId);
        const ActionReply reply = send(tagged);

        QCOMPARE(reply.type(), plain.type());
        QCOMPARE(reply.errorDescription(), plain.errorDescription());
        QVariantMap expected = plain.data();
        // Only an identifier of type QString is expected back. The number 7 is dropped, and the
        // reply equals the one without an identifier.
        if (requestId.userType() == QMetaType::QString) {
            expected.insert(QStringLiteral("request_id"), requestId);
        }
        QCOMPARE(reply.data(), expected);
    }

    // Values of the wrong type give a reply: they are stored as their conversions give, or,
    // when the converted record could not be rendered into the udev rules, refused.
    void wrongTypes_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("storedField");
        QTest::addColumn<QString>("error");

        // 416 is 6 * 64 + 4 * 8, which is 0640 in octal. A row gives either a fragment of the
        // stored record or an error, and leaves the other cell empty.
        QTest::newRow("permissions as number text") << Task::AddDevice << key(Id::Permissions) << QVariant(QStringLiteral("416")) << "mode=640" << QString();
        // toInt() reads the text as decimal: 777 is no permission mask, and not the 0777 meant.
        QTest::newRow("permissions as octal text") << Task::AddDevice << key(Id::Permissions) << QVariant(QStringLiteral("0777")) << QString()
                                                   << QStringLiteral("device \"cam\": mode 01411 is not within 0 and 0777");
        // A word or a list does not convert to a number and gives 0. That lies within the
        // permitted range, so the device is stored with no permission at all.
        QTest::newRow("permissions as word") << Task::AddDevice << key(Id::Permissions) << QVariant(QStringLiteral("rw-r-----")) << "mode=0" << QString();
        QTest::newRow("permissions as list") << Task::AddDevice << key(Id::Permissions) << QVariant(QStringList{QStringLiteral("416")}) << "mode=0"
                                             << QString();
        // Only a boolean is a flag: "no" would become true and a map false.
        for (const auto &[name, value] : std::vector<std::pair<const char *, QVariant>>{{"list", QStringList{QStringLiteral("true")}},
                 {"text", QStringLiteral("true")},
                 {"text no", QStringLiteral("no")},
                 {"number", 1},
                 {"map", QVariantMap{{QStringLiteral("a"), true}}}}) {
            // Both record types are tested with the same values. The refusal is the helper's own
            // text, without a file name, as the database is never reached.
            QTest::addRow("enabled as %s", name) << Task::AddDevice << key(Id::Enabled) << value << QString() << InvalidValues;
            QTest::addRow("rule enabled as %s", name) << Task::AddRule << key(Id::Enabled) << value << QString() << InvalidValues;
        }
        // A map converts to no expression at all, and a line without one would match every device.
        QTest::newRow("expressions as map") << Task::AddDevice << key(Id::Expressions)
                                            << QVariant(QVariantMap{{QStringLiteral("KERNEL"), QStringLiteral("sd*")}}) << QString()
                                            << QStringLiteral("device \"cam\": has no match expression");
        QTest::newRow("expressions as one text") << Task::AddDevice << key(Id::Expressions) << QVariant(QStringLiteral("KERNEL==\"sd*\""))
                                                 << "expressions=[KERNEL==\"sd*\"]" << QString();
        // A number converts to an empty list. That is allowed for the links, since the device
        // still has expressions of its own, but would be refused for the expressions.
        QTest::newRow("rules as number") << Task::AddDevice << key(Id::Rules) << QVariant(5) << "rules=[]" << QString();
        QTest::newRow("mac level as text") << Task::AddDevice << key(Id::MacLevel) << QVariant(QStringLiteral("4")) << "lev=4" << QString();
        // The conversion from double rounds to the nearest whole number, so 3.7 gives 4 and not 3.
        QTest::newRow("categories as double") << Task::AddDevice << key(Id::MacCategories) << QVariant(3.7) << "cat=4" << QString();
        QTest::newRow("new name as number") << Task::AddDevice << key(Id::NewName) << QVariant(42) << "name=42" << QString();
        QTest::newRow("rule expressions as map") << Task::AddRule << key(Id::Expressions) << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << QString()
                                                 << QStringLiteral("rule \"r\": has no match expression");
        // The elements of the list are converted one by one, so a byte array among them becomes an
        // ordinary expression.
        QTest::newRow("rule expressions as text and bytes")
            << Task::AddRule << key(Id::Expressions) << QVariant(QVariantList{QStringLiteral("KERNEL==sd*"), QByteArray("SUBSYSTEM==block")})
            << "expressions=[KERNEL==sd*|SUBSYSTEM==block]" << QString();
        // The number becomes the text "5". The conversion succeeds, and it is the library that
        // finds no match field in it.
        QTest::newRow("rule expressions as text and number")
            << Task::AddRule << key(Id::Expressions) << QVariant(QVariantList{QStringLiteral("KERNEL==sd*"), 5}) << QString()
            << QStringLiteral("rule \"r\": expression \"5\" has no known match field");
    }

    void wrongTypes()
    {
        QFETCH(Task, task);
        QFETCH(QString, parameter);
        QFETCH(QVariant, value);
        QFETCH(QString, storedField);
        QFETCH(QString, error);

        const bool device = task == Task::AddDevice;
        QVariantMap args = device ? TaskFixture::deviceRequest(key(task), QStringLiteral("cam")) : TaskFixture::ruleRequest(key(task), QStringLiteral("r"));
        // Replaces one parameter of an otherwise complete request. The result then depends on this
        // value alone.
        args.insert(parameter, value);

        const ActionReply reply = m_responder.change(args);

        QCOMPARE(reply.type(), error.isEmpty() ? KAuth::ActionReply::SuccessType : KAuth::ActionReply::HelperErrorType);
        // The library's refusals name the record, and the file it did not write.
        const bool library = error.startsWith(QLatin1String("device \"")) || error.startsWith(QLatin1String("rule \""));
        const QString file = m_fixture->databaseDirectory() + (device ? QStringLiteral("/devices.json: ") : QStringLiteral("/rules.json: "));
        QCOMPARE(reply.errorDescription(), library ? file + error : error);
        const QStringList stored = device ? describeAll(TaskFixture::devices()) : describeAll(TaskFixture::rules());
        if (!error.isEmpty()) {
            // The database started empty, so a refused request must leave no record at all.
            QCOMPARE(stored, QStringList());
            return;
        }
        QCOMPARE(stored.size(), 1);
        // The fragment must be followed by a blank or end the line. Otherwise "lev=4" would also
        // be found in a record with "lev=44".
        QVERIFY2(stored.first().contains(storedField + QLatin1Char(' ')) || stored.first().endsWith(storedField), qPrintable(stored.first()));
    }

    // The task's texts come back in the caller's language.
    void germanTexts_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("adminTool");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("warnings");

        QVariantMap incomplete = TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("r"));
        incomplete.remove(key(Id::Expressions));
        QTest::newRow("invalid values") << incomplete << "exit:0" << QStringLiteral("Es gibt ungültige Werte.") << QString();
        QTest::newRow("commit exit code") << TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("r")) << "exit:3:x" << QString()
                                          << QStringLiteral("Prozess: %1 commit --json endete mit dem Exit-Code: 3. x");
        QTest::newRow("commit not started") << TaskFixture::ruleRequest(key(Task::AddRule), QStringLiteral("r")) << "missing" << QString()
                                            << QStringLiteral("Prozess: %1 commit --json nicht gestartet. Fehler: ");
    }

    void germanTexts()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, adminTool);
        QFETCH(QString, warnings);

        QVERIFY(m_fixture->writeTool(TaskFixture::AdminTool, adminTool));
        args.insert(QStringLiteral("languages"), QStringList{QStringLiteral("de")});
        // The languages alone are not enough, because gettext ignores them under the plain C
        // locale. The message locale therefore has to be another one.
        args.insert(QStringLiteral("lcmessages"), QStringLiteral("de_DE.UTF-8"));

        const ActionReply reply = m_responder.change(args);

        QTEST(reply.errorDescription(), "description");
        const QString sent = reply.data().value(QStringLiteral("warnings")).toString();
        QVERIFY2(sent.startsWith(warnings.arg(adminPath())), qPrintable(sent));
        // Every text starts with an empty one, so the check above says nothing for the row without
        // a warning. This one demands that no warning came at all.
        QCOMPARE(sent.isEmpty(), warnings.isEmpty());
    }
};

// Needs no display, as it runs on a QCoreApplication. The slots run in the order of their
// declaration, with init() and cleanup() around each row.
QTEST_GUILESS_MAIN(TaskTest)

#include "tasktest.moc"

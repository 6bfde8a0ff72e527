// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Random change requests against a temporary database and fake tools: every reply is a
// success or a helper error, and the database always loads and holds only records that
// could be rendered into the udev rules. The seed is printed; DEVICERULES_FUZZ_SEED
// replays a run, DEVICERULES_FUZZ_SECONDS sets its length.

#include "policykitdevicerules.h"
#include "taskfixture.h"
#include "utils.h"

#include <udevrulesrenderer.h>
#include <vexa/recordcheck.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

namespace {
// Drives one PolicyKitDeviceRules object with generated requests until a time limit passes,
// checking each reply and, at intervals, the stored records. RequestGenerator supplies both the
// requests and the choice of fake tool behaviour from a single random engine, so one seed
// determines the whole sequence. The database is kept between requests, which lets later ones
// update, remove or collide with what earlier ones stored. selectedTask() predicts which task a
// request stands for, and databaseProblem() reloads and renders the stored records.
constexpr int DefaultSeconds = 10;

// Every random choice advances the same engine, so adding, removing or reordering a draw changes
// what an already noted seed produces from that point on.
class RequestGenerator
{
public:
    explicit RequestGenerator(quint32 seed)
        : m_rng(seed)
    {
        // The lists are filled in enumerator order, so a list index is also the enum value.
        // structuredRequest() casts indexes back to TaskId and ParameterId and needs this.
        const QMetaEnum tasks = QMetaEnum::fromType<Utils::TaskId>();
        for (int i = 0; i < tasks.keyCount(); ++i) {
            m_taskKeys.append(Utils::taskById(static_cast<Utils::TaskId>(i)));
        }
        const QMetaEnum parameters = QMetaEnum::fromType<Utils::ParameterId>();
        for (int i = 0; i < parameters.keyCount(); ++i) {
            m_parameterKeys.append(Utils::argumentById(static_cast<Utils::ParameterId>(i)));
        }
        // These keys are in neither enum, so the loops above do not supply them. Random keys draw
        // on them, which is how a request can come to hold a mode change or a reply key such as
        // "warnings".
        m_otherProtocolKeys = QStringList{QStringLiteral("languages"),
            QStringLiteral("lcmessages"),
            QStringLiteral("set_device_control_mode"),
            QStringLiteral("get_device_control_mode"),
            QStringLiteral("mac_check_enabled"),
            QStringLiteral("warnings")};
        // A small pool, so that updates and removals often meet stored records.
        m_names = QStringList{QStringLiteral("cam"),
            QStringLiteral("usb"),
            QStringLiteral("Gerät-ß"),
            QStringLiteral("storage"),
            QString(),
            QStringLiteral(""),
            QStringLiteral("a\nb"),
            QStringLiteral("../../etc/passwd"),
            QStringLiteral("name with \"quotes\""),
            QString(300, QLatin1Char('n'))};
    }

    QVariantMap request()
    {
        return chance(60) ? structuredRequest() : randomRequest();
    }

    // bounded(100) yields 0 to 99, so chance(0) is never true and chance(100) always is.
    bool chance(int percent)
    {
        return int(m_rng.bounded(100)) < percent;
    }

    // Returns 0 to n - 1. It is public because the test loop picks tool behaviours with it, which
    // keeps those picks under the same seed.
    int bounded(int n)
    {
        return int(m_rng.bounded(n));
    }

private:
    // The list must not be empty, since there would be no valid index to return.
    QString pick(const QStringList &list)
    {
        return list.at(bounded(list.size()));
    }

    QString randomText(int maxLength)
    {
        // The + 1 makes maxLength itself reachable; length 0 is possible too. The length counts
        // UTF-16 code units, and each pass appends exactly one.
        const int length = bounded(maxLength + 1);
        QString text;
        text.reserve(length);
        for (int i = 0; i < length; ++i) {
            switch (bounded(6)) {
            case 0:
                text.append(QChar(ushort(bounded(0x80))));
                break;
            case 1:
                // Covers 0x80 to 0x7FF, the characters that take two bytes in UTF-8.
                text.append(QChar(ushort(0x80 + bounded(0x780))));
                break;
            case 2:
                // Lone surrogates and every other code unit.
                text.append(QChar(ushort(bounded(0x10000))));
                break;
            case 3:
                // The literal holds 14 characters once its escapes are resolved, so the bound has
                // to change with it. They are quotes, backslash, operators, wildcards and white
                // space, which are likely to upset quoting or line-based output.
                text.append(QLatin1Char("\"\\{}=!*?$`'\n\t "[bounded(14)]));
                break;
            default:
                text.append(QLatin1Char(char('a' + bounded(26))));
                break;
            }
        }
        return text;
    }

    QVariant randomValue(int depth = 0)
    {
        // Cases 11 to 13 build containers and are drawn only below depth 2. A list at depth 0 may
        // hold a map at depth 1, whose values at depth 2 are then limited to cases 0 to 10, so the
        // recursion ends.
        switch (bounded(depth < 2 ? 14 : 11)) {
        case 0:
            return QVariant();
        case 1:
            return chance(50);
        case 2: {
            // The leading zeros make two of these octal: 0777 is 511 and 04777 is 2559. The bound
            // of 8 below must match the number of entries.
            const int extremes[] = {0, -1, 1, 0777, 04777, 300, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
            return chance(50) ? extremes[bounded(8)] : int(m_rng.generate());
        }
        case 3: {
            const qlonglong extremes[] = {0, -1, qlonglong(1) << 40, std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max()};
            return chance(50) ? extremes[bounded(5)] : qlonglong(m_rng.generate64());
        }
        case 4:
            return quint64(m_rng.generate64());
        case 5: {
            // NaN, infinity and 1e300 have no integer equivalent, so they try the handling of
            // numbers that cannot be converted.
            const double values[] = {0.5, -1e300, 1e300, std::nan(""), std::numeric_limits<double>::infinity()};
            return values[bounded(5)];
        }
        case 6:
            return pick(m_names);
        case 7:
            return randomText(chance(5) ? 5000 : 40);
        case 8: {
            // The buffer starts uninitialized and the loop fills every byte. The result may be
            // empty, contain zero bytes or be invalid UTF-8.
            QByteArray bytes(bounded(64), Qt::Uninitialized);
            for (char &c : bytes) {
                c = char(bounded(256));
            }
            return bytes;
        }
        case 9:
            return QString();
        case 10: {
            QStringList list;
            // Usually 0 to 4 entries; in about one case out of 20 the limit rises to 199.
            const int n = bounded(chance(5) ? 200 : 5);
            for (int i = 0; i < n; ++i) {
                list.append(chance(50) ? pick(m_names) : randomText(30));
            }
            return list;
        }
        case 11:
        case 12: {
            QVariantList list;
            const int n = bounded(5);
            for (int i = 0; i < n; ++i) {
                list.append(randomValue(depth + 1));
            }
            return list;
        }
        default: {
            QVariantMap map;
            const int n = bounded(4);
            for (int i = 0; i < n; ++i) {
                // insert() replaces the value of a key drawn twice, so the map can end up with
                // fewer than n entries.
                map.insert(randomKey(), randomValue(depth + 1));
            }
            return map;
        }
        }
    }

    QString randomKey()
    {
        switch (bounded(5)) {
        case 0:
            return pick(m_taskKeys);
        case 1:
            return pick(m_parameterKeys);
        case 2:
            return pick(m_otherProtocolKeys);
        case 3:
            // A near miss: QVariantMap compares keys with case, so "NEW_NAME" is a different key
            // from "new_name".
            return pick(m_parameterKeys).toUpper();
        default:
            return randomText(12);
        }
    }

    // A well-formed value for a parameter, as the module would send it.
    QVariant typedValue(Utils::ParameterId id)
    {
        using Id = Utils::ParameterId;
        // With no default label, compilers can warn when a new enumerator lacks a case; until one
        // is added, such a parameter gets an invalid QVariant.
        switch (id) {
        case Id::NewName:
        case Id::DeviceName:
        case Id::RuleName:
            return pick(m_names);
        case Id::Username:
        case Id::Groupname:
        case Id::Description:
            return chance(70) ? QStringLiteral("root") : randomText(20);
        case Id::Permissions:
        case Id::MacLevel:
            // The upper bound is exclusive and octal: 01000 is 512, so the values run from 0 to
            // 0777, the nine permission bits.
            return int(m_rng.bounded(0, 01000));
        case Id::Enabled:
            return chance(50);
        case Id::Expressions: {
            QStringList expressions;
            // One to three entries, so an empty expression list does not come from here.
            const int n = 1 + bounded(3);
            for (int i = 0; i < n; ++i) {
                expressions.append(chance(70) ? QStringLiteral("SUBSYSTEM==\"usb\"") : randomText(30));
            }
            return expressions;
        }
        case Id::MacCategories:
        case Id::SuccessAudit:
        case Id::FailedAudit:
            // Any 64-bit pattern can occur, including those with the sign bit set, which arrive as
            // negative numbers.
            return qlonglong(m_rng.generate64());
        case Id::Rules:
            // The name comes from the pool whether or not such a rule is stored, so links to
            // unknown rules are tried as well.
            return chance(50) ? QStringList() : QStringList{pick(m_names)};
        }
        return QVariant();
    }

    QVariantMap structuredRequest()
    {
        QVariantMap args;
        const int task = bounded(m_taskKeys.size());
        const auto taskId = static_cast<Utils::TaskId>(task);
        const bool removal = taskId == Utils::TaskId::RemoveDevice || taskId == Utils::TaskId::RemoveRule;
        // A removal carries the record's name as the value of its task key. The other tasks send
        // an invalid value there and name the record through parameters, so only the presence of
        // their key counts.
        args.insert(m_taskKeys.at(task), removal ? (chance(80) ? QVariant(pick(m_names)) : randomValue()) : QVariant());
        if (!removal) {
            // Odd task ids stand for rules: 1 updates and 3 adds one. Removals never get here.
            const bool rule = task % 2 == 1;
            for (int i = 0; i < m_parameterKeys.size(); ++i) {
                const auto id = static_cast<Utils::ParameterId>(i);
                const bool belongs = rule ? Utils::isRuleParameter(id) : Utils::isDeviceParameter(id);
                // The rates keep many requests complete. A device task has 13 parameters of its
                // own, and 0.98 to the power of 13 is about 0.77, so roughly three in four carry
                // all of them. Parameters of the other kind slip in at 10 % each.
                if ((belongs && chance(98)) || (!belongs && chance(10))) {
                    args.insert(m_parameterKeys.at(i), chance(85) ? typedValue(id) : randomValue());
                }
            }
        }
        if (chance(10)) {
            // The extra key can overwrite one set above or add a second task key, so the checks
            // derive the task from the finished map rather than from the choice made here.
            args.insert(randomKey(), randomValue());
        }
        if (chance(30)) {
            args.insert(QStringLiteral("languages"), chance(50) ? QVariant(QStringList{QStringLiteral("de")}) : randomValue());
            args.insert(QStringLiteral("lcmessages"), chance(50) ? QVariant(QStringLiteral("de_DE.UTF-8")) : randomValue());
        }
        return args;
    }

    QVariantMap randomRequest()
    {
        QVariantMap args;
        // Zero to nine insertions, so the request may be empty or contain no task at all.
        const int n = bounded(10);
        for (int i = 0; i < n; ++i) {
            args.insert(randomKey(), randomValue());
        }
        return args;
    }

    QRandomGenerator m_rng;
    QStringList m_taskKeys;
    QStringList m_parameterKeys;
    QStringList m_otherProtocolKeys;
    QStringList m_names;
};

QString dump(const QVariantMap &args)
{
    QString text;
    // The temporary QDebug writes into text and is destroyed at the end of this statement, so the
    // output is complete before it is read below.
    QDebug(&text) << args;
    // Shortens very long requests in failure messages; the seed and request number still identify
    // them.
    return text.left(4000);
}

// The task a request becomes: the first task key present in TaskId order; -1 for none.
int selectedTask(const QVariantMap &args)
{
    const QMetaEnum tasks = QMetaEnum::fromType<Utils::TaskId>();
    for (int i = 0; i < tasks.keyCount(); ++i) {
        // Tests presence, not value, because adds and updates send an invalid value. A request
        // holding both "add_device" (2) and "update_rule" (1) counts as task 1.
        if (args.contains(Utils::taskById(static_cast<Utils::TaskId>(i)))) {
            return i;
        }
    }
    return -1;
}

// Loads both databases; empty when they load and the administration tool would write every
// record in them into the udev rules, else the library's message or the first line left out.
// The helper must never store a record that the next commit would leave out. Every record is
// rendered as if enabled, so that a disabled one cannot hide a problem until it is switched on.
QString databaseProblem()
{
    try {
        std::map<std::string, VEXA::Dev> devices = TaskFixture::devices();
        std::map<std::string, VEXA::Rule> rules = TaskFixture::rules();
        std::map<std::string, VEXA::Dev *> devicePointers;
        std::map<std::string, VEXA::Rule *> rulePointers;
        for (auto &entry : devices) {
            // Changes only the local copy; nothing is written back to the database.
            entry.second.setEnabled(true);
            // Pointers to std::map elements stay valid while the map lives, so both maps have to
            // outlive the render call.
            devicePointers.emplace(entry.first, &entry.second);
        }
        for (auto &entry : rules) {
            entry.second.setEnabled(true);
            rulePointers.emplace(entry.first, &entry.second);
        }
        const VexaAdm::UdevRulesRenderer::Output output = VexaAdm::UdevRulesRenderer::render(true, devicePointers, rulePointers);
        if (!output.skipped.empty()) {
            return QStringLiteral("stored: ") + QString::fromStdString(output.skipped.front());
        }
        // A rule linked to no device is rendered with none; the library's check covers it alone.
        for (const auto &entry : rules) {
            const std::string problem = VEXA::RecordCheck::problem(entry.second);
            if (!problem.empty()) {
                return QStringLiteral("stored: ") + QString::fromStdString(problem);
            }
        }
    } catch (const std::exception &e) {
        // A database that fails to load is reported like a bad record, so callers need to test
        // only for an empty string.
        return QString::fromLocal8Bit(e.what());
    }
    return QString();
}
} // namespace

class ChangeFuzzTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every refused or failed tool run is logged; thousands of them would bury the seed.
        QLoggingCategory::setFilterRules(QStringLiteral("org.devicerules.helper.warning=false"));
    }

    void randomRequests()
    {
        const QByteArray seedText = qgetenv("DEVICERULES_FUZZ_SEED");
        // Text that is not a number reads as 0, and the run then uses seed 0.
        const quint32 seed = seedText.isEmpty() ? QRandomGenerator::global()->generate() : quint32(seedText.toULong());
        int seconds = qEnvironmentVariableIntValue("DEVICERULES_FUZZ_SECONDS");
        // The variable reads as 0 when it is unset or not a number, so those cases take the
        // default as zero and negative values do.
        if (seconds <= 0) {
            seconds = DefaultSeconds;
        }
        // Printed before the first request, so the seed is known even if the process dies during
        // the run.
        qInfo("change fuzz: seed %u, %d s (replay with DEVICERULES_FUZZ_SEED=%u)", seed, seconds, seed);

        TaskFixture fixture;
        QVERIFY2(fixture.isValid(), qPrintable(fixture.error()));
        RequestGenerator generator(seed);
        PolicyKitDeviceRules responder;
        // "exit:0" appears twice so that about half the commits succeed. The escaped \000 reaches
        // the script's printf and puts a zero byte in the middle of the error output.
        const QStringList adminBehaviours{
            QStringLiteral("exit:0"), QStringLiteral("exit:0"), QStringLiteral("exit:2:skipped \\000 rest"), QStringLiteral("missing")};
        const QStringList macBehaviours{QStringLiteral("exit:0"), QStringLiteral("exit:1"), QStringLiteral("missing")};

        int iterations = 0;
        int stored = 0;
        int refused = 0;
        int deviceWrites = 0;
        QElapsedTimer timer;
        timer.start();
        // The limit is time, not a count: a replay makes the same requests in the same order but
        // may stop earlier or later. A failure at a high request number may need a longer run.
        while (timer.elapsed() < seconds * 1000) {
            const QString admin = adminBehaviours.at(generator.bounded(adminBehaviours.size()));
            QVERIFY2(fixture.writeTool(TaskFixture::AdminTool, admin), qPrintable(fixture.error()));
            QVERIFY2(fixture.writeTool(TaskFixture::MacTool, macBehaviours.at(generator.bounded(macBehaviours.size()))), qPrintable(fixture.error()));
            const QVariantMap args = generator.request();
            // Built before the call, so that every check below can show the request that led to
            // it.
            const QString context = QStringLiteral("seed %1, request %2: %3").arg(seed).arg(iterations).arg(dump(args));

            const ActionReply reply = responder.change(args);
            ++iterations;

            QVERIFY2(reply.type() == ActionReply::SuccessType || reply.type() == ActionReply::HelperErrorType, qPrintable(context));
            const QVariantMap data = reply.data();
            // The only data a reply may carry is a single "warnings" entry.
            QVERIFY2(data.isEmpty() || (data.size() == 1 && data.contains(QStringLiteral("warnings"))), qPrintable(context));
            // Requests with this key are held only to the general reply checks above, even if they
            // name a task as well.
            const bool mode = args.contains(QStringLiteral("set_device_control_mode"));
            const int task = selectedTask(args);
            if (!mode && task >= 0) {
                // A task's failure always says why; a failed commit always leaves a warning.
                if (reply.type() == ActionReply::HelperErrorType) {
                    QVERIFY2(!reply.errorDescription().isEmpty(), qPrintable(context));
                    ++refused;
                } else {
                    QCOMPARE(reply.errorDescription(), QString());
                    ++stored;
                    // Even task ids are the device tasks; removals excluded.
                    if (task % 2 == 0 && static_cast<Utils::TaskId>(task) != Utils::TaskId::RemoveDevice) {
                        ++deviceWrites;
                    }
                }
                const bool commitFails = admin != QLatin1String("exit:0");
                const QString warnings = data.value(QStringLiteral("warnings")).toString();
                // toString() would also convert a number or a boolean without complaint, so the
                // type is checked separately.
                QVERIFY2(
                    !data.contains(QStringLiteral("warnings")) || data.value(QStringLiteral("warnings")).userType() == QMetaType::QString, qPrintable(context));
                // Compares both ways: the tool's path must appear when the commit fails and must
                // be absent otherwise. This applies to refused tasks too, so they are expected to
                // commit as well.
                QVERIFY2(warnings.contains(fixture.toolPath(TaskFixture::AdminTool)) == commitFails, qPrintable(context));
                // Without a failed commit, a warning can only name a device the change left
                // without a rule line.
                if (!commitFails && data.contains(QStringLiteral("warnings"))) {
                    QVERIFY2(warnings.startsWith(QLatin1String("Device \"")), qPrintable(context));
                }
            } else if (!mode) {
                // Without a task the request must fail, and the empty data shows that no commit
                // warning came with it.
                QVERIFY2(reply.type() == ActionReply::HelperErrorType, qPrintable(context));
                QVERIFY2(data.isEmpty(), qPrintable(context));
            }

            // Loading and rendering everything after each request would leave less time for
            // requests. The price is that a problem found here may stem from any of the last 20,
            // not just the one in the message.
            if (iterations % 20 == 0) {
                const QString problem = databaseProblem();
                QVERIFY2(problem.isEmpty(), qPrintable(context + QStringLiteral(" -> ") + problem));
            }
        }

        // Covers the requests since the last multiple of 20: after 1234 requests, numbers 1221 to
        // 1234 have not been checked yet.
        const QString problem = databaseProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(problem)));
        qInfo("change fuzz: %d requests, %d tasks succeeded (%d device adds or updates), %d refused, %zu devices and %zu rules stored",
            iterations,
            stored,
            deviceWrites,
            refused,
            TaskFixture::devices().size(),
            TaskFixture::rules().size());
        // A generator that never reaches the database would test nothing.
        QVERIFY2(stored > 0 && refused > 0, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
};

QTEST_GUILESS_MAIN(ChangeFuzzTest)

#include "changefuzztest.moc"

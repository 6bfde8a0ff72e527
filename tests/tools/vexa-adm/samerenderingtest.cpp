// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasewriter.h"
#include "fixture.h"
#include "referencerenderer.h"

#include <udevrulesrenderer.h>

#include <vexa/databasedirectory_testing.h>
#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>

#include <QTemporaryDir>
#include <QTest>

// The renderer builds its lines in place in one buffer; ReferenceRenderer is a frozen copy of
// the one that built each line, and then each run, as strings of their own. Both must write
// the same bytes, count the same lines and name the same records left out, for databases of
// every shape a run can take.
class SameRenderingTest : public QObject
{
    Q_OBJECT

    static QVariantMap device(const QString &name, const QStringList &expressions, const QStringList &rules, const QVariantMap &more = {})
    {
        QVariantMap d = more;
        d.insert(QStringLiteral("name"), name);
        d.insert(QStringLiteral("expressions"), expressions);
        d.insert(QStringLiteral("rules"), rules);
        return d;
    }

    static QVariantMap rule(const QString &name, const QStringList &expressions, bool enabled = true)
    {
        return {{QStringLiteral("name"), name}, {QStringLiteral("expressions"), expressions}, {QStringLiteral("enabled"), enabled}};
    }

    // The first line in which both texts part, for a message that a file of thousands of
    // lines would drown.
    static QByteArray firstDifference(const std::string &expected, const std::string &actual)
    {
        size_t same = 0;
        while (same < expected.size() && same < actual.size() && expected[same] == actual[same]) {
            ++same;
        }
        const size_t start = same == 0 ? 0 : expected.rfind('\n', same - 1) + 1;
        const auto lineAt = [start](const std::string &text) { return QByteArray::fromStdString(text.substr(start, text.find('\n', start) - start)); };
        return "at byte " + QByteArray::number(qulonglong(same)) + "\nwas: " + lineAt(expected) + "\nnow: " + lineAt(actual);
    }

    static void compare(const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules)
    {
        const ReferenceRenderer::Output before = ReferenceRenderer::render(devices, rules);
        const VexaAdm::UdevRulesRenderer::Output now = VexaAdm::UdevRulesRenderer::render(true, devices, rules);
        QVERIFY2(now.rules == before.rules, firstDifference(before.rules, now.rules).constData());
        QCOMPARE(now.lines, before.lines);
        QCOMPARE(now.skipped, before.skipped);
        // What the comparison covered: runs behind guards.
        QVERIFY(before.rules.find(", GOTO=") != std::string::npos);
    }

private Q_SLOTS:
    // Runs of one line and of many, lines without SUBSYSTEM or KERNEL, guards from the rule's
    // matches as well as the device's, repeated and reordered guard matches, values that hold
    // "==" or look like the marker test, records left out for every reason, and links to rules
    // that are disabled, missing, bad or named twice.
    void mixedShapes()
    {
        const QStringList shapes[] = {
            {QStringLiteral("KERNEL==sd*"), QStringLiteral("SUBSYSTEM==block")},
            {QStringLiteral("SUBSYSTEM==usb")},
            {QStringLiteral("ATTRS{serial}==S1")},
            {QStringLiteral("KERNEL==loop1"), QStringLiteral("SUBSYSTEM==block")},
            {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("SUBSYSTEM==block")},
            {QStringLiteral("SUBSYSTEM==usb|block"), QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("KERNEL!=loop*")},
            {QStringLiteral("ENV{SUBSYSTEM}==block"), QStringLiteral("KERNEL==\"sd?\"")},
            {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL==sd*")},
            {QStringLiteral("KERNEL==x==y"), QStringLiteral("SUBSYSTEM==block"), QStringLiteral("SUBSYSTEM==mem")},
            {QStringLiteral("ENV{VEXA_DCC}!=1"), QStringLiteral("SUBSYSTEM==block")},
            {},
        };
        const QStringList links[] = {
            {},
            {QStringLiteral("r-vendor")},
            {QStringLiteral("r-vendor"), QStringLiteral("r-block"), QStringLiteral("r-kernel")},
            {QStringLiteral("r-missing")},
            {QStringLiteral("r-off"), QStringLiteral("r-vendor")},
            {QStringLiteral("r-vendor"), QStringLiteral("r-vendor")},
            {QStringLiteral("r-bad"), QStringLiteral("r-block")},
            {QStringLiteral("r-empty"), QStringLiteral("r-wide")},
            {QStringLiteral("r-block"), QStringLiteral("r-block-too")},
        };
        const int runLengths[] = {1, 4, 1, 1, 7, 2, 3, 1, 12};
        const QString longValue(9000, QLatin1Char('x'));
        QVariantList devices;
        int i = 0;
        for (int block = 0; i < 400; ++block) {
            const QStringList &shape = shapes[block % std::size(shapes)];
            for (int k = 0; k < runLengths[block % std::size(runLengths)]; ++k, ++i) {
                QStringList expressions = shape;
                if (i % 3 != 1) {
                    expressions << QStringLiteral("ATTRS{idVendor}==%1").arg(i, 4, 16, QLatin1Char('0'));
                }
                QVariantMap more{{QStringLiteral("mode"), (i * 37) % 0777},
                    {QStringLiteral("level"), i % 256},
                    {QStringLiteral("categories"), QVariant::fromValue<qulonglong>(i % 2 ? ~0ULL : qulonglong(i) << 33)},
                    {QStringLiteral("successAudit"), i % 5 ? uint(i) * 2654435761u : 0xffffffffu},
                    {QStringLiteral("failureAudit"), uint(i)},
                    {QStringLiteral("enabled"), i % 37 != 11}};
                if (i % 23 == 5) {
                    more.insert(QStringLiteral("user"), QStringLiteral("1bad"));
                } else if (i % 29 == 7) {
                    expressions << QStringLiteral("RUN+=/bin/true");
                } else if (i % 41 == 13) {
                    expressions << QStringLiteral("ATTR{model}==") + longValue;
                } else if (i % 43 == 17) {
                    expressions = QStringList{QStringLiteral("KERNEL==*")};
                }
                devices << device(QStringLiteral("dev-%1").arg(i, 4, 10, QLatin1Char('0')), expressions, links[(i / 2) % std::size(links)], more);
            }
        }
        const QVariantList rules{rule(QStringLiteral("r-vendor"), {QStringLiteral("ATTRS{idVendor}==0951")}),
            rule(QStringLiteral("r-block"), {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("ATTRS{serial}==?*")}),
            rule(QStringLiteral("r-block-too"), {QStringLiteral("SUBSYSTEM==block"), QStringLiteral("KERNEL==sd*")}),
            rule(QStringLiteral("r-kernel"), {QStringLiteral("KERNEL==sd*")}),
            rule(QStringLiteral("r-off"), {QStringLiteral("KERNEL==null")}, false),
            rule(QStringLiteral("r-bad"), {QStringLiteral("PROGRAM==/bin/true")}),
            rule(QStringLiteral("r-empty"), {}),
            rule(QStringLiteral("r-wide"), {QStringLiteral("KERNEL!=x")})};
        Fixture fixture(devices, rules);
        compare(fixture.devices, fixture.rules);
        // Lines alone, which keep their guard matches, came up too.
        QVERIFY(ReferenceRenderer::render(fixture.devices, fixture.rules).rules.find("SUBSYSTEM==\"") != std::string::npos);
        // Every reason to leave a line out came up.
        const std::vector<std::string> skipped = ReferenceRenderer::render(fixture.devices, fixture.rules).skipped;
        for (const char *why : {"not a valid account name", "no known match field", "longer than", "has no match expression", "would take every"}) {
            QVERIFY2(std::any_of(skipped.begin(), skipped.end(), [why](const std::string &text) { return text.find(why) != std::string::npos; }), why);
        }
    }

    // The database of the change benchmark, as the commit loads it.
    void benchmarkDatabase()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        QVERIFY(DatabaseWriter::write(directory.path(), 300, 40));
        VEXA::DatabaseDirectoryTesting::setDirectory(directory.path().toStdString());
        {
            const VEXA::LoadedItems rules(VEXA::RulesFile::instance());
            const VEXA::LoadedItems devices(VEXA::DevicesFile::instance());
            QCOMPARE(int(devices.items().size()), 300);
            compare(devices.items(), rules.items());
        }
        VEXA::DatabaseDirectoryTesting::resetDirectory();
    }
};

QTEST_GUILESS_MAIN(SameRenderingTest)

#include "samerenderingtest.moc"

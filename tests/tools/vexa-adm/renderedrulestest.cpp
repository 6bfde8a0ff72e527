// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "udevruletokenizer.h"

#include <renderedrules.h>
#include <udevrulesrenderer.h>

#include <vexa/devicematcher.h>
#include <vexa/udevform.h>

#include <QTest>

using VEXA::DeviceMatcher;
using VexaAdm::RenderedRules;

// The rules file read back: which lines a replace changes, and the lines the shared matcher
// decides with, which must be those the records give.
class RenderedRulesTest : public QObject
{
    Q_OBJECT

private:
    // One line of the matcher as text: record, rule, access, matches, then the properties.
    static QStringList describe(const std::vector<DeviceMatcher::Line> &lines, bool withProperties)
    {
        QStringList result;
        for (const DeviceMatcher::Line &line : lines) {
            QString text
                = QString::fromStdString(line.device + " / " + line.rule + " / " + line.owner + ':' + line.group + ' ') + QString::number(line.mode, 8);
            for (const VEXA::MatchExpression &match : line.matches) {
                text += QLatin1Char(' ') + QString::fromStdString(match.toUdev());
            }
            if (withProperties) {
                for (const auto &[name, value] : line.properties) {
                    text += QString::fromStdString(' ' + name + '=' + value);
                }
            }
            result << text;
        }
        return result;
    }

    // The same, read from the rendered text as udevd splits it: its match tokens but the
    // marker, its OWNER, GROUP, MODE and the properties it assigns.
    static QStringList describeRendered(const std::string &rules)
    {
        std::vector<UdevRuleTokenizer::Line> lines;
        std::string error;
        if (!UdevRuleTokenizer::tokenize(rules, &lines, &error)) {
            return {QString::fromStdString(error)};
        }
        QStringList result;
        for (const UdevRuleTokenizer::Line &line : UdevRuleTokenizer::recordLines(lines)) {
            std::string device, rule, owner, group, mode, matches, properties;
            for (const UdevRuleTokenizer::Token &token : line) {
                if (token.op == "==" || token.op == "!=") {
                    if (!(token.key == "ENV" && token.attr == VEXA::UdevForm::MarkerProperty)) {
                        matches += ' ' + token.toString();
                    }
                } else if (token.key == "OWNER") {
                    owner = token.value;
                } else if (token.key == "GROUP") {
                    group = token.value;
                } else if (token.key == "MODE") {
                    mode = token.value;
                } else if (token.key == "ENV") {
                    properties += ' ' + token.attr + '=' + token.value;
                    if (token.attr == VEXA::UdevForm::DeviceProperty) {
                        device = token.value;
                    } else if (token.attr == VEXA::UdevForm::RuleProperty) {
                        rule = token.value;
                    }
                }
            }
            if (!owner.empty()) {
                result << QString::fromStdString(device + " / " + rule + " / " + owner + ':' + group + ' ') + QString::number(std::stoi(mode, nullptr, 8), 8)
                        + QString::fromStdString(matches + properties);
            }
        }
        return result;
    }

private Q_SLOTS:
    // Records of every kind the renderer writes or leaves out: the matcher from the records
    // has exactly the lines of the file, in its order, and so has the matcher that status
    // builds from the file read back.
    void matcherLinesAreTheRenderedLines()
    {
        Fixture fixture({QVariantMap{{QStringLiteral("name"), QStringLiteral("b-own")},
                             {QStringLiteral("user"), QStringLiteral("nobody")},
                             {QStringLiteral("mode"), 0604},
                             {QStringLiteral("level"), 3},
                             {QStringLiteral("categories"), 6},
                             {QStringLiteral("successAudit"), 1},
                             {QStringLiteral("failureAudit"), 2},
                             {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==\"sd[a-z]\""), QStringLiteral("ATTRS{idVendor}!=0951")}}},
                            // Linked in this order, not the rules' name order; a duplicate link, a missing
                            // and a disabled rule give no line.
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("a-linked")},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("SUBSYSTEM==block")}},
                                {QStringLiteral("rules"),
                                    QStringList{QStringLiteral("z-first"),
                                        QStringLiteral("missing"),
                                        QStringLiteral("a-second"),
                                        QStringLiteral("z-first"),
                                        QStringLiteral("off")}}},
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("c-disabled")},
                                {QStringLiteral("enabled"), false},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==null")}}},
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("d-bad-user")},
                                {QStringLiteral("user"), QStringLiteral("root\", RUN+=\"/bin/sh")},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==zero")}}},
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("e-everything")},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==*")}}},
                            QVariantMap{{QStringLiteral("name"), QStringLiteral("f-only-off")},
                                {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==loop*")}},
                                {QStringLiteral("rules"), QStringList{QStringLiteral("off")}}}},
            {QVariantMap{{QStringLiteral("name"), QStringLiteral("z-first")},
                 {QStringLiteral("expressions"), QStringList{QStringLiteral("ENV{DEVTYPE}==disk"), QStringLiteral("SUBSYSTEMS==usb")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("a-second")}, {QStringLiteral("expressions"), QStringList{QStringLiteral("DRIVERS==uas")}}},
                QVariantMap{{QStringLiteral("name"), QStringLiteral("off")},
                    {QStringLiteral("enabled"), false},
                    {QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==sda")}}}});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        QCOMPARE(output.lines, 3);
        QCOMPARE(output.skipped.size(), size_t(2));

        const DeviceMatcher fromRecords = DeviceMatcher::fromRecords(fixture.devices, fixture.rules);
        const QStringList expected{
            QStringLiteral("a-linked / z-first / root:disk 640 SUBSYSTEM==\"block\" ENV{DEVTYPE}==\"disk\" SUBSYSTEMS==\"usb\" VEXA_DCC=1 VEXA_DEVICE=a-linked "
                           "VEXA_RULE=z-first VEXA_MAC_LEVEL=0 VEXA_MAC_CATEGORIES=0 VEXA_AUDIT_SUCCESS=0 VEXA_AUDIT_FAILURE=0"),
            QStringLiteral("a-linked / a-second / root:disk 640 SUBSYSTEM==\"block\" DRIVERS==\"uas\" VEXA_DCC=1 VEXA_DEVICE=a-linked VEXA_RULE=a-second "
                           "VEXA_MAC_LEVEL=0 VEXA_MAC_CATEGORIES=0 VEXA_AUDIT_SUCCESS=0 VEXA_AUDIT_FAILURE=0"),
            QStringLiteral("b-own /  / nobody:disk 604 KERNEL==\"sd[a-z]\" ATTRS{idVendor}!=\"0951\" VEXA_DCC=1 VEXA_DEVICE=b-own VEXA_MAC_LEVEL=3 "
                           "VEXA_MAC_CATEGORIES=6 VEXA_AUDIT_SUCCESS=1 VEXA_AUDIT_FAILURE=2")};
        QCOMPARE(describe(fromRecords.lines(), true), expected);
        QCOMPARE(describeRendered(output.rules), expected);

        const auto parsed = RenderedRules::parse(output.rules);
        QVERIFY2(parsed, parsed.message().c_str());
        const std::vector<RenderedRules::Line> &read = *parsed;
        const auto matcherLines = RenderedRules::matcherLines(read);
        QVERIFY2(matcherLines, matcherLines.message().c_str());
        const std::vector<DeviceMatcher::Line> &fromFile = *matcherLines;
        QCOMPARE(describe(fromFile, false), describe(fromRecords.lines(), false));
        QCOMPARE(fromFile.size(), size_t(3));
        // Each line's number is that of its line in the file (a run's guard lines and label
        // lie between them).
        const QStringList fileLines = QString::fromStdString(output.rules).split(QLatin1Char('\n'));
        for (size_t i = 0; i < fromFile.size(); ++i) {
            QCOMPARE(fromFile[i].number, read[i].number);
            const QString text = fileLines.value(read[i].number - 1);
            QVERIFY2(text.contains(QStringLiteral("ENV{VEXA_DEVICE}=\"%1\"").arg(QString::fromStdString(read[i].device))), qPrintable(text));
        }
        QCOMPARE(fromFile[0].number + 3, fromFile[2].number);
    }

    // A match no record can hold is not guessed at: status refuses the file.
    void matcherLinesRefuseAForeignMatch()
    {
        const auto read = RenderedRules::parse("KERNEL==\"sda\", PROGRAM==\"x\", OWNER:=\"root\"\n");
        QVERIFY(read);
        const auto lines = RenderedRules::matcherLines(*read);
        QVERIFY(!lines);
        QVERIFY2(lines.message().find("line 1: match PROGRAM==\\x22x\\x22 ") == 0, lines.message().c_str());
    }

    // Only whole lines between the shared start and the shared end count as changed.
    void difference_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("beforePart");
        QTest::addColumn<QString>("afterPart");
        QTest::addColumn<int>("firstNumber");
        QTest::newRow("same") << "h\na\n"
                              << "h\na\n"
                              << ""
                              << "" << 1;
        QTest::newRow("line inserted") << "h\na\nc\n"
                                       << "h\na\nb\nc\n"
                                       << ""
                                       << "b\n"
                                       << 3;
        QTest::newRow("line appended") << "a\n"
                                       << "a\nb\n"
                                       << ""
                                       << "b\n"
                                       << 2;
        QTest::newRow("first line removed") << "a\nb\n"
                                            << "b\n"
                                            << "a\n"
                                            << "" << 1;
        QTest::newRow("middle of a line changed") << "h\nab1cd\nz\n"
                                                  << "h\nab2cd\nz\n"
                                                  << "ab1cd\n"
                                                  << "ab2cd\n"
                                                  << 2;
        QTest::newRow("shared end starts inside a line") << "k\nxa\n"
                                                         << "k\nya\n"
                                                         << "xa\n"
                                                         << "ya\n"
                                                         << 2;
        QTest::newRow("lines swapped") << "h\nA\nB\n"
                                       << "h\nB\nA\n"
                                       << "A\nB\n"
                                       << "B\nA\n"
                                       << 2;
        QTest::newRow("last line without a newline") << "a\nb"
                                                     << "a\nc"
                                                     << "b"
                                                     << "c" << 2;
        // A part inside a run needs the run's guards, which hold matches its lines lack.
        const QString guard = QStringLiteral("SUBSYSTEM!=\"block\", GOTO=\"vexa_dcc_run_end\"\nKERNEL!=\"sd*\", GOTO=\"vexa_dcc_run_end\"\n");
        const QString end = QStringLiteral("LABEL=\"vexa_dcc_run_end\"\n");
        const QString h = QStringLiteral("h\n");
        QTest::newRow("inside a run") << h + guard + QStringLiteral("a\nc\n") + end << h + guard + QStringLiteral("a\nb\nc\n") + end << guard
                                      << guard + QStringLiteral("b\n") << 3;
        QTest::newRow("first line of a run") << h + guard + QStringLiteral("a\n") + end << h + guard + QStringLiteral("b\n") + end
                                             << guard + QStringLiteral("a\n") << guard + QStringLiteral("b\n") << 2;
        QTest::newRow("after a run") << h + guard + QStringLiteral("a\n") + end + QStringLiteral("x\n")
                                     << h + guard + QStringLiteral("a\n") + end + QStringLiteral("y\n") << QStringLiteral("x\n") << QStringLiteral("y\n") << 6;
        QTest::newRow("from nothing") << ""
                                      << "a\nb\n"
                                      << ""
                                      << "a\nb\n"
                                      << 1;
        // Files of many kilobytes are compared in blocks of 4096 bytes: the parts are the same
        // where they part at, before and after a block's edge (512 lines of 8 bytes fill one).
        const auto lines = [](int first, int count) {
            QString text;
            for (int i = first; i < first + count; ++i) {
                text += QStringLiteral("l%1\n").arg(i, 6, 10, QLatin1Char('0'));
            }
            return text;
        };
        QTest::newRow("changed at a block's edge") << lines(0, 512) + QStringLiteral("x\n") + lines(600, 512)
                                                   << lines(0, 512) + QStringLiteral("y\n") + lines(600, 512) << QStringLiteral("x\n") << QStringLiteral("y\n")
                                                   << 513;
        QTest::newRow("changed a byte after it") << lines(0, 512) + QStringLiteral("ax\n") + lines(600, 512)
                                                 << lines(0, 512) + QStringLiteral("ay\n") + lines(600, 512) << QStringLiteral("ax\n") << QStringLiteral("ay\n")
                                                 << 513;
        // Its byte is the last of the first block and the first of the last block from the end.
        const QString shared = lines(600, 511) + QStringLiteral("tail1\n");
        QTest::newRow("changed at the last byte of a block")
            << lines(0, 511) + QStringLiteral("l000511x\n") + shared << lines(0, 511) + QStringLiteral("l000511y\n") + shared << QStringLiteral("l000511x\n")
            << QStringLiteral("l000511y\n") << 512;
        QTest::newRow("line inserted among blocks") << lines(0, 1500) + lines(2000, 1500) << lines(0, 1500) + QStringLiteral("new\n") + lines(2000, 1500)
                                                    << QString() << QStringLiteral("new\n") << 1501;
        QTest::newRow("lines removed among blocks") << lines(0, 1500) + lines(1700, 20) + lines(2000, 1500) << lines(0, 1500) + lines(2000, 1500)
                                                    << lines(1700, 20) << QString() << 1501;
    }

    void difference()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const RenderedRules::Difference changed = RenderedRules::difference(before.toStdString(), after.toStdString());
        QTEST(QString::fromStdString(changed.before), "beforePart");
        QTEST(QString::fromStdString(changed.after), "afterPart");
        QTEST(changed.firstNumber, "firstNumber");
    }
};

QTEST_GUILESS_MAIN(RenderedRulesTest)

#include "renderedrulestest.moc"

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "fixture.h"
#include "udevruletokenizer.h"

#include <renderedrules.h>
#include <udevrulesrenderer.h>
#include <vexa/recordcheck.h>

#include <QRegularExpression>
#include <QTest>

#include <climits>
#include <set>

using Token = UdevRuleTokenizer::Token;
using Line = UdevRuleTokenizer::Line;

namespace {

// Tests the text that a renderer makes from device and rule records for udev. Small helper
// functions describe records as variant maps, a fixture turns these into devices and rules, and
// the rendered text is read back through a tokenizer into lines of tokens, so the tests compare
// what udev would see and not raw characters. The expected assignments are built from the same
// device record that was rendered, while the expected matches are written out by hand in each row.
// One group of tests puts a single bad value into a record and demands that the file omits it and
// that the record check refuses it too. The last tests cover the tokenizer itself, because the
// other results depend on it.
QVariantMap device(const QString &name, const QStringList &expressions, const QStringList &rules = {}, const QVariantMap &more = {})
{
    // The extra fields go in first and the three fixed keys after them, so a "name", "expressions"
    // or "rules" entry in the extras is replaced by the matching argument.
    QVariantMap d = more;
    d.insert(QStringLiteral("name"), name);
    d.insert(QStringLiteral("expressions"), expressions);
    d.insert(QStringLiteral("rules"), rules);
    return d;
}

QVariantMap rule(const QString &name, const QStringList &expressions, bool enabled = true)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("expressions"), expressions}, {QStringLiteral("enabled"), enabled}};
}

// An expected line: the device it comes from, the linked rule ("" for none) and the match
// tokens as udev should read them.
QVariantMap expected(const QString &deviceName, const QString &ruleName, const QStringList &matches)
{
    return {{QStringLiteral("device"), deviceName}, {QStringLiteral("rule"), ruleName}, {QStringLiteral("matches"), matches}};
}

// A parse failure must not come back as an empty list, because some tests expect zero lines and
// would then pass. It becomes one line holding a single TOKENIZER_ERROR token, which matches no
// expected line, and the warning prints the file text.
std::vector<Line> tokenize(const std::string &file)
{
    std::vector<Line> lines;
    std::string error;
    if (!UdevRuleTokenizer::tokenize(file, &lines, &error)) {
        qWarning("%s\n%s", error.c_str(), file.c_str());
        return {{Token{"TOKENIZER_ERROR", {}, false, {}, error}}};
    }
    return lines;
}

// Gives one string per token. A value that contains ", RUN+=" therefore stays within one list
// element, while a real second token becomes an element of its own, and comparing lists tells the
// two apart.
QStringList toStrings(const Line &line)
{
    QStringList list;
    for (const Token &token : line) {
        list << QString::fromStdString(token.toString());
    }
    return list;
}

// A line's match tokens before the marker test, sorted and without repeats (udev's order of
// tests does not hang on the written one, and a repeated test adds nothing), then the marker
// test and everything after it as written. A match after the marker is out of place.
QStringList normalized(const QStringList &tokens)
{
    const QString marker = QStringLiteral("ENV{VEXA_DCC}!=\"1\"");
    const int at = tokens.indexOf(marker);
    if (at < 0) {
        return QStringList{QStringLiteral("no marker test")} + tokens;
    }
    QStringList matches = tokens.mid(0, at);
    matches.sort();
    matches.removeDuplicates();
    return matches + tokens.mid(at);
}

// The tokens a line for this device (and rule) must end with, spelled out here rather than
// taken from the renderer.
QStringList assignmentTokens(const VEXA::Dev &d, const QString &ruleName)
{
    // The order is part of the expectation, as callers compare whole lists. The ":=" operator
    // makes owner, group and mode final, so later udev rules cannot change them. The mode is
    // printed in octal, padded to four digits: 0 gives "0000" and 0777 gives "0777".
    QStringList tokens{
        QStringLiteral("OWNER:=\"%1\"").arg(QString::fromStdString(d.user())),
        QStringLiteral("GROUP:=\"%1\"").arg(QString::fromStdString(d.group())),
        QStringLiteral("MODE:=\"%1\"").arg(d.mode(), 4, 8, QLatin1Char('0')),
        QStringLiteral("ENV{VEXA_DCC}=\"1\""),
        QStringLiteral("ENV{VEXA_DEVICE}=\"%1\"").arg(QString::fromStdString(d.name())),
    };
    // A line that comes from the device's own expressions carries no VEXA_RULE token at all,
    // rather than one with an empty value.
    if (!ruleName.isEmpty()) {
        tokens << QStringLiteral("ENV{VEXA_RULE}=\"%1\"").arg(ruleName);
    }
    tokens << QStringLiteral("ENV{VEXA_MAC_LEVEL}=\"%1\"").arg(d.lev()) << QStringLiteral("ENV{VEXA_MAC_CATEGORIES}=\"%1\"").arg(d.cat())
           << QStringLiteral("ENV{VEXA_AUDIT_SUCCESS}=\"%1\"").arg(d.succAudit()) << QStringLiteral("ENV{VEXA_AUDIT_FAILURE}=\"%1\"").arg(d.failAudit());
    return tokens;
}

// Every line requires that no earlier line matched the device.
const QString firstMatchGuard = QStringLiteral("ENV{VEXA_DCC}!=\"1\"");

// Keys that may stand before "==" or "!=". ENV is also accepted in assignments, but only under the
// stricter test in checkOnlyIntendedTokens.
const std::set<std::string> matchKeys{
    "DEVPATH", "NAME", "SYMLINK", "ENV", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER", "DRIVERS", "ATTR", "ATTRS", "TAG", "TAGS"};
// Keys that start a program, import data or move control within a rules file. They are refused
// with whatever operator they carry.
const std::set<std::string> runningKeys{"RUN", "PROGRAM", "IMPORT", "GOTO", "LABEL"};

// Nothing may run or jump, matches use only the offered fields, and the only assignments are
// those of a device line (no tag: the late file alone sets tags).
void checkOnlyIntendedTokens(const std::vector<Line> &lines)
{
    for (const Line &line : lines) {
        for (const Token &token : line) {
            // Tested before the operator is looked at, since PROGRAM=="..." and
            // IMPORT{program}=="..." do their work although they are written like matches. A
            // failing QVERIFY2 leaves only this helper; the calling test is marked failed but runs
            // on.
            QVERIFY2(!runningKeys.count(token.key), token.toString().c_str());
            if (token.op == "==" || token.op == "!=") {
                QVERIFY2(matchKeys.count(token.key), token.toString().c_str());
                continue;
            }
            // Starts as refused, so an assignment to a key not named below, such as SYMLINK or
            // TAG, fails without needing its own case.
            bool allowed = false;
            if (token.key == "OWNER" || token.key == "GROUP" || token.key == "MODE") {
                allowed = token.op == ":=" && !token.hasAttr;
            } else if (token.key == "ENV") {
                // Here rfind with position 0 is a "starts with" test: ENV{VEXA_RULE}="x" passes,
                // while ENV{PATH}="x" or an ENV{VEXA_RULE}+="x" does not.
                allowed = token.op == "=" && token.attr.rfind("VEXA_", 0) == 0;
            }
            QVERIFY2(allowed, token.toString().c_str());
        }
    }
}

} // namespace

class UdevRulesRendererTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the records, the lines wanted in file order and the names wanted in the skip
    // messages, also in order. A device or rule that is merely disabled or missing must give
    // neither a line nor a message, which is why several rows expect an empty skip list.
    void lines_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QVariantList>("rules");
        QTest::addColumn<QVariantList>("expectedLines");
        QTest::addColumn<QStringList>("expectedSkipped");

        // The stored form has no quotes around the values; the expected tokens below have them,
        // since the rendered file must quote each value.
        const QStringList usb{QStringLiteral("SUBSYSTEM==block"), QStringLiteral("ENV{ID_BUS}==usb")};
        const QStringList usbTokens{QStringLiteral("SUBSYSTEM==\"block\""), QStringLiteral("ENV{ID_BUS}==\"usb\"")};
        // One value is stored with quotes and two without. Both forms must end up with exactly one
        // pair of quotes in the file.
        const QVariantList twoRules{rule(QStringLiteral("kingston"), {QStringLiteral("ATTRS{idVendor}==\"0951\"")}),
            rule(QStringLiteral("not-sandisk"), {QStringLiteral("ATTRS{idVendor}!=0781"), QStringLiteral("KERNEL==sd?")})};

        QTest::newRow("own expressions") << QVariantList{device(QStringLiteral("stick"), usb)} << QVariantList{}
                                         << QVariantList{expected(QStringLiteral("stick"), {}, usbTokens)} << QStringList{};
        QTest::newRow("disabled device") << QVariantList{device(QStringLiteral("stick"), usb, {}, {{QStringLiteral("enabled"), false}})} << QVariantList{}
                                         << QVariantList{} << QStringList{};
        // Two links give two lines, each with both device matches ahead of the matches of its own
        // rule. The device expressions thus narrow every linked rule.
        QTest::newRow("one line per linked rule, device expressions first")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("kingston"), QStringLiteral("not-sandisk")})} << twoRules
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}==\"0951\"")}),
                   expected(QStringLiteral("stick"),
                       QStringLiteral("not-sandisk"),
                       usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}!=\"0781\""), QStringLiteral("KERNEL==\"sd?\"")})}
            << QStringList{};
        // Writing the device's own matches here would apply its settings to any USB block device,
        // although the links were there to narrow it down. The expected result is therefore no
        // line and no message.
        QTest::newRow("links all disabled or missing: not in force, no fallback")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("off"), QStringLiteral("gone")})}
            << QVariantList{rule(QStringLiteral("off"), {QStringLiteral("KERNEL==sda")}, false)} << QVariantList{} << QStringList{};
        QTest::newRow("only the enabled link of several")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("off"), QStringLiteral("gone"), QStringLiteral("kingston")})}
            << (twoRules + QVariantList{rule(QStringLiteral("off"), {QStringLiteral("KERNEL==sda")}, false)})
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}==\"0951\"")})}
            << QStringList{};
        // A second identical line could never apply, because the first one sets the marker that
        // the guard of the second tests for.
        QTest::newRow("a link named twice gives one line")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("kingston"), QStringLiteral("kingston")})} << twoRules
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}==\"0951\"")})}
            << QStringList{};
        QTest::newRow("device without expressions takes the rule's")
            << QVariantList{device(QStringLiteral("stick"), {}, {QStringLiteral("kingston")})} << twoRules
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), {QStringLiteral("ATTRS{idVendor}==\"0951\"")})} << QStringList{};
        // Such a line would hold nothing but the guard, which is true for any device not yet
        // handled. It is reported under the device's name, and the valid device beside it keeps
        // its line.
        QTest::newRow("no expression at all would match every device")
            << QVariantList{device(QStringLiteral("everything"), {}), device(QStringLiteral("stick"), usb)} << QVariantList{}
            << QVariantList{expected(QStringLiteral("stick"), {}, usbTokens)} << QStringList{QStringLiteral("everything")};
        // Stored before writers refused them: lines that would take every device node.
        QTest::newRow("a line that would take every device node is never written")
            << QVariantList{device(QStringLiteral("everything"), {QStringLiteral("KERNEL==*")}),
                   device(QStringLiteral("not-empty"), {QStringLiteral("KERNEL!=\"\"")}),
                   device(QStringLiteral("stick"), usb)}
            << QVariantList{} << QVariantList{expected(QStringLiteral("stick"), {}, usbTokens)}
            << QStringList{QStringLiteral("everything"), QStringLiteral("not-empty")};
        // A lone KERNEL!=loop* is true for nearly every device node, so negative matches alone do
        // not count as a restriction. The skip message must name the rule, and the other linked
        // rule still gives its line.
        QTest::newRow("nor one of a device without expressions and a rule of \"!=\" matches")
            << QVariantList{device(QStringLiteral("stick"), {}, {QStringLiteral("no-loop"), QStringLiteral("kingston")})}
            << (twoRules + QVariantList{rule(QStringLiteral("no-loop"), {QStringLiteral("KERNEL!=loop*")})})
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), {QStringLiteral("ATTRS{idVendor}==\"0951\"")})}
            << QStringList{QStringLiteral("no-loop")};
        QTest::newRow("linked rule without expressions on a device without any")
            << QVariantList{device(QStringLiteral("stick"), {}, {QStringLiteral("empty")})} << QVariantList{rule(QStringLiteral("empty"), {})} << QVariantList{}
            << QStringList{QStringLiteral("stick")};
        // The records are passed as b, a and expected as a, b. Order has an effect in the file:
        // the guard lets only the first matching line apply.
        QTest::newRow("devices in name order") << QVariantList{device(QStringLiteral("b"), {QStringLiteral("KERNEL==b")}),
            device(QStringLiteral("a"), {QStringLiteral("KERNEL==a")})}
                                               << QVariantList{}
                                               << QVariantList{expected(QStringLiteral("a"), {}, {QStringLiteral("KERNEL==\"a\"")}),
                                                      expected(QStringLiteral("b"), {}, {QStringLiteral("KERNEL==\"b\"")})}
                                               << QStringList{};
        QTest::newRow("a bad linked rule skips its line only, never falls back")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("bad"), QStringLiteral("kingston")})}
            << (twoRules + QVariantList{rule(QStringLiteral("bad"), {QStringLiteral("RUN+=\"/bin/sh\"")})})
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}==\"0951\"")})}
            << QStringList{QStringLiteral("bad")};
        // Same records as the row above except that the bad rule is disabled, and now no message
        // may appear, as its expressions never reach the file.
        QTest::newRow("a disabled rule is not checked")
            << QVariantList{device(QStringLiteral("stick"), usb, {QStringLiteral("bad"), QStringLiteral("kingston")})}
            << (twoRules + QVariantList{rule(QStringLiteral("bad"), {QStringLiteral("RUN+=\"/bin/sh\"")}, false)})
            << QVariantList{expected(QStringLiteral("stick"), QStringLiteral("kingston"), usbTokens + QStringList{QStringLiteral("ATTRS{idVendor}==\"0951\"")})}
            << QStringList{};

        // These values turn negative or wrap if they pass through a signed type of the same width:
        // 1ULL << 63 must stay 9223372036854775808, 1U << 31 must stay 2147483648 and UINT_MAX
        // 4294967295. Mode 0 must be taken as a real mode and not as "unset".
        const QVariantMap extremes{{QStringLiteral("level"), 255},
            {QStringLiteral("categories"), QVariant::fromValue<qulonglong>(1ULL << 63)},
            {QStringLiteral("successAudit"), QVariant::fromValue<uint>(UINT_MAX)},
            {QStringLiteral("failureAudit"), QVariant::fromValue<uint>(1U << 31)},
            {QStringLiteral("mode"), 0}};
        QTest::newRow("highest mask bits, level 255, mode 0") << QVariantList{device(QStringLiteral("stick"), usb, {}, extremes)} << QVariantList{}
                                                              << QVariantList{expected(QStringLiteral("stick"), {}, usbTokens)} << QStringList{};
        // With every bit set the categories are 18446744073709551615, the largest 64-bit value.
        // Mode 0777 is the highest that is accepted; hostileValues_data has 01000 as the first one
        // refused.
        QTest::newRow("all category bits, mode 0777") << QVariantList{device(
            QStringLiteral("stick"), usb, {}, {{QStringLiteral("categories"), QVariant::fromValue<qulonglong>(~0ULL)}, {QStringLiteral("mode"), 0777}})}
                                                      << QVariantList{} << QVariantList{expected(QStringLiteral("stick"), {}, usbTokens)} << QStringList{};
        // Guards against a check that is too strict. Globs, "|" alternatives, slashes in attribute
        // names, UTF-8 text, and capitals or hyphens in account names must all pass. A quoted
        // empty value is accepted as well, whereas the bare KERNEL== among the hostile rows is
        // refused.
        QTest::newRow("odd but safe values") << QVariantList{device(QStringLiteral("USB-Stick Gerät"),
            {QStringLiteral("KERNEL==sd[a-z]*"),
                QStringLiteral("SUBSYSTEM==usb|block"),
                QStringLiteral("ENV{ID_FS_TYPE}==\"\""),
                QStringLiteral("ATTRS{device/vendor}==0x8086"),
                QStringLiteral("ATTRS{product}==Gerät"),
                QStringLiteral("DRIVERS!=usb-storage"),
                QStringLiteral("TAGS==seat"),
                QStringLiteral("DEVPATH==/devices/pci0000:00/*")},
            {},
            {{QStringLiteral("user"), QStringLiteral("systemd-network")}, {QStringLiteral("group"), QStringLiteral("Debian-gdm")}})}
                                             << QVariantList{}
                                             << QVariantList{expected(QStringLiteral("USB-Stick Gerät"),
                                                    {},
                                                    {QStringLiteral("KERNEL==\"sd[a-z]*\""),
                                                        QStringLiteral("SUBSYSTEM==\"usb|block\""),
                                                        QStringLiteral("ENV{ID_FS_TYPE}==\"\""),
                                                        QStringLiteral("ATTRS{device/vendor}==\"0x8086\""),
                                                        QStringLiteral("ATTRS{product}==\"Gerät\""),
                                                        QStringLiteral("DRIVERS!=\"usb-storage\""),
                                                        QStringLiteral("TAGS==\"seat\""),
                                                        QStringLiteral("DEVPATH==\"/devices/pci0000:00/*\"")})}
                                             << QStringList{};
    }

    void lines()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QVariantList, rules);
        QFETCH(QVariantList, expectedLines);
        QFETCH(QStringList, expectedSkipped);

        Fixture fixture(devices, rules);
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        const std::vector<Line> lines = UdevRuleTokenizer::recordLines(tokenize(output.rules));

        QCOMPARE(int(lines.size()), expectedLines.size());
        QCOMPARE(output.lines, int(lines.size()));
        for (int i = 0; i < expectedLines.size(); ++i) {
            const QVariantMap want = expectedLines.at(i).toMap();
            const VEXA::Dev &d = *fixture.devices.at(want.value(QStringLiteral("device")).toString().toStdString());
            const QStringList tokens = want.value(QStringLiteral("matches")).toStringList() + QStringList{firstMatchGuard}
                + assignmentTokens(d, want.value(QStringLiteral("rule")).toString());
            QCOMPARE(normalized(toStrings(lines[i])), normalized(tokens));
        }
        checkOnlyIntendedTokens(lines);

        QCOMPARE(int(output.skipped.size()), expectedSkipped.size());
        for (int i = 0; i < expectedSkipped.size(); ++i) {
            const QString message = QString::fromStdString(output.skipped[i]);
            QVERIFY2(message.contains(QLatin1Char('"') + expectedSkipped.at(i) + QLatin1Char('"')), qPrintable(message));
        }
    }

    // Runs of lines that share their device's own SUBSYSTEM== and KERNEL== matches: guard lines
    // that skip them for every other device, as many as there are such matches, and nothing
    // hoisted that udev would not answer the same for the guard's negation (parents, "!=",
    // attributes). vexa-adm reads each line back with all its matches.
    void runs_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QVariantList>("rules");
        QTest::addColumn<QStringList>("guards");
        QTest::addColumn<QList<QStringList>>("matches"); // of each record line, sorted

        const QVariantList twoRules{rule(QStringLiteral("a"), {QStringLiteral("ATTRS{idVendor}==0951")}),
            rule(QStringLiteral("b"), {QStringLiteral("ATTRS{idVendor}==13fe"), QStringLiteral("SUBSYSTEM==block")})};
        QTest::newRow("one device, two rules")
            << QVariantList{device(
                   QStringLiteral("stick"), {QStringLiteral("KERNEL==sd*"), QStringLiteral("SUBSYSTEM==block")}, {QStringLiteral("a"), QStringLiteral("b")})}
            << twoRules << QStringList{QStringLiteral("SUBSYSTEM!=\"block\""), QStringLiteral("KERNEL!=\"sd*\"")}
            << QList<QStringList>{{QStringLiteral("ATTRS{idVendor}==\"0951\""), QStringLiteral("KERNEL==\"sd*\""), QStringLiteral("SUBSYSTEM==\"block\"")},
                   {QStringLiteral("ATTRS{idVendor}==\"13fe\""), QStringLiteral("KERNEL==\"sd*\""), QStringLiteral("SUBSYSTEM==\"block\"")}};
        QTest::newRow("runs end where the shared matches change; one line is no run")
            << QVariantList{device(QStringLiteral("a-disk"), {QStringLiteral("SUBSYSTEM==block")}, {QStringLiteral("a"), QStringLiteral("b")}),
                   device(QStringLiteral("b-null"), {QStringLiteral("KERNEL==null")}),
                   device(QStringLiteral("c-any"), {QStringLiteral("ATTRS{serial}==1")}, {QStringLiteral("a"), QStringLiteral("b")})}
            << twoRules << QStringList{QStringLiteral("SUBSYSTEM!=\"block\"")}
            << QList<QStringList>{{QStringLiteral("ATTRS{idVendor}==\"0951\""), QStringLiteral("SUBSYSTEM==\"block\"")},
                   {QStringLiteral("ATTRS{idVendor}==\"13fe\""), QStringLiteral("SUBSYSTEM==\"block\"")},
                   {QStringLiteral("KERNEL==\"null\"")},
                   {QStringLiteral("ATTRS{idVendor}==\"0951\""), QStringLiteral("ATTRS{serial}==\"1\"")},
                   {QStringLiteral("ATTRS{idVendor}==\"13fe\""), QStringLiteral("ATTRS{serial}==\"1\""), QStringLiteral("SUBSYSTEM==\"block\"")}};
        QTest::newRow("only the device's own == tests are hoisted") << QVariantList{device(QStringLiteral("usb"),
            {QStringLiteral("SUBSYSTEM==usb|block"), QStringLiteral("SUBSYSTEMS==usb"), QStringLiteral("KERNEL!=loop*"), QStringLiteral("ATTR{size}==0")},
            {QStringLiteral("a"), QStringLiteral("b")})}
                                                                    << QVariantList{twoRules.first(),
                                                                           rule(QStringLiteral("b"), {QStringLiteral("ATTRS{idProduct}==1666")})}
                                                                    << QStringList{QStringLiteral("SUBSYSTEM!=\"usb|block\"")}
                                                                    << QList<QStringList>{{QStringLiteral("ATTRS{idVendor}==\"0951\""),
                                                                                              QStringLiteral("ATTR{size}==\"0\""),
                                                                                              QStringLiteral("KERNEL!=\"loop*\""),
                                                                                              QStringLiteral("SUBSYSTEM==\"usb|block\""),
                                                                                              QStringLiteral("SUBSYSTEMS==\"usb\"")},
                                                                           {QStringLiteral("ATTRS{idProduct}==\"1666\""),
                                                                               QStringLiteral("ATTR{size}==\"0\""),
                                                                               QStringLiteral("KERNEL!=\"loop*\""),
                                                                               QStringLiteral("SUBSYSTEM==\"usb|block\""),
                                                                               QStringLiteral("SUBSYSTEMS==\"usb\"")}};
    }

    void runs()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QVariantList, rules);
        QFETCH(QStringList, guards);
        QFETCH(QList<QStringList>, matches);

        Fixture fixture(devices, rules);
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        QVERIFY(output.skipped.empty());
        const std::vector<Line> all = tokenize(output.rules);
        QStringList guardLines;
        for (const Line &line : all) {
            if (line.size() == 2 && line[1].key == "GOTO") {
                guardLines << QString::fromStdString(line[0].toString());
            }
        }
        QCOMPARE(guardLines, guards);

        // As udev meets them, and as vexa-adm reads them back.
        const std::vector<Line> records = UdevRuleTokenizer::recordLines(all);
        const auto parsed = VexaAdm::RenderedRules::parse(output.rules);
        QVERIFY2(parsed, parsed.message().c_str());
        const std::vector<VexaAdm::RenderedRules::Line> &read = *parsed;
        QCOMPARE(int(records.size()), matches.size());
        QCOMPARE(int(read.size()), matches.size());
        for (int i = 0; i < matches.size(); ++i) {
            QStringList seen = toStrings(records[size_t(i)]).filter(QRegularExpression(QStringLiteral("^[^=]*(==|!=)")));
            seen.removeAll(firstMatchGuard);
            seen.sort();
            seen.removeDuplicates();
            QCOMPARE(seen, matches.at(i));
            QStringList back;
            for (const VexaAdm::RenderedRules::Token &token : read[size_t(i)].matches) {
                back << QString::fromStdString(VexaAdm::RenderedRules::text(token));
            }
            back.sort();
            back.removeDuplicates();
            QCOMPARE(back, matches.at(i));
        }
    }

    // Each row puts one hostile value into one field of a device (or of the rule it links);
    // that record alone is left out and named, the good device beside it is still written,
    // and the file reads as exactly the good line.
    void hostileValues_data()
    {
        // The value column is a byte array because some rows hold NUL or invalid UTF-8, which a
        // QString would not keep unchanged.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("value");

        // Makes row names that stay readable in the test log. Control bytes, quotes and
        // backslashes are percent-encoded, so a newline shows as %0A, while common rule
        // punctuation is left alone. Long values are cut: 9000 times "n" becomes twenty of them
        // followed by "... (9000 bytes)".
        const auto row = [](const char *field, const QByteArray &value) {
            const QByteArray shown = value.size() > 60 ? value.left(20).toPercentEncoding() + "... (" + QByteArray::number(value.size()) + " bytes)"
                                                       : value.toPercentEncoding(" /=!{}[]|*?:+-_.<>,;'()&");
            QTest::addRow("%s: %s", field, shown.constData()) << QString::fromLatin1(field) << value;
        };
        // Each of these would change the meaning of a quoted value or is not proper text: a quote
        // ends it, a newline ends the rule, "%k" and "$devnode" are replaced by udev, and a final
        // backslash would escape the closing quote. The bytes c0 af are an overlong UTF-8 form of
        // "/". The value with NUL needs its length given, or it would stop after "a".
        for (const QByteArray &v : {QByteArray("a\"b"),
                 QByteArray("a\\b"),
                 QByteArray("x\", RUN+=\"/bin/sh -c id"),
                 QByteArray("x\nKERNEL==\"*\", MODE:=\"0666\""),
                 QByteArray("x\r"),
                 QByteArray("tab\tname"),
                 QByteArray("%k"),
                 QByteArray("$devnode"),
                 QByteArray("del\x7f"),
                 QByteArray("\xff\xfe"),
                 QByteArray("\xc0\xaf"),
                 QByteArray("a\0b", 3),
                 QByteArray("trailing\\")}) {
            row("name", v);
            row("ruleName", v);
        }
        row("name", QByteArray());
        // udevd cuts lines longer than it reads at once; such a line is not written at all.
        row("name", QByteArray(9000, 'n'));
        row("expression", "KERNEL==" + QByteArray(9000, 'k'));
        // Account names follow stricter rules than device names: the UTF-8 "ö" is refused here,
        // though "Gerät" is fine as a device name. Plain digits are refused as well, because udev
        // reads a numeric owner or group as an id, and "0" would mean root. The 33 letters fail by
        // length alone.
        for (const QByteArray &v : {QByteArray("root\""),
                 QByteArray("root\\"),
                 QByteArray("-root"),
                 QByteArray("1000"),
                 QByteArray("0"),
                 QByteArray("root user"),
                 QByteArray("$USER"),
                 QByteArray("%u"),
                 QByteArray("r\noot"),
                 QByteArray(33, 'a'),
                 QByteArray(),
                 QByteArray("r\xc3\xb6ot"),
                 QByteArray("a/b"),
                 QByteArray(".hidden")}) {
            row("user", v);
            row("group", v);
        }
        // Anything outside 0 to 0777 is refused, not cut down. 0x10000 shows why: its low 16 bits
        // are zero, so a narrowing conversion would turn it into the valid mode 0. Likewise,
        // masking INT_MAX with 0777 would give 0777.
        for (const int mode : {-1, 01000, 04755, 0x10000, INT_MIN, INT_MAX}) {
            // The number travels as decimal text, 01000 as "512" for example, and the test turns
            // it back with toInt.
            row("mode", QByteArray::number(mode));
        }
        // Covers forbidden keys, assignment operators, stray quotes, wrong or missing attributes,
        // paths that leave the device directory, white space and raw bytes. For instance
        // KERNEL==a",RUN+="x looks unquoted, but putting quotes around its value would give
        // KERNEL=="a",RUN+="x", which is two tokens. In the last entry the length 11 is eight
        // bytes of KERNEL== plus "a", NUL and "b".
        for (const QByteArray &v : {QByteArray("RUN+=\"/bin/sh\""),
                 QByteArray("RUN{program}+=\"/bin/sh\""),
                 QByteArray("PROGRAM==\"/bin/sh\""),
                 QByteArray("IMPORT{program}==\"/bin/sh\""),
                 QByteArray("GOTO==\"end\""),
                 QByteArray("LABEL==\"end\""),
                 QByteArray("OWNER==root"),
                 QByteArray("KERNEL==\"a\", RUN+=\"x\""),
                 QByteArray("KERNEL==a\",RUN+=\"x"),
                 QByteArray("KERNEL==a\\"),
                 QByteArray("KERNEL==a\\\"b"),
                 QByteArray("KERNEL==%k"),
                 QByteArray("KERNEL==$kernel"),
                 QByteArray("KERNEL=sda"),
                 QByteArray("KERNEL:=sda"),
                 QByteArray("KERNEL+=sda"),
                 QByteArray("KERNEL=="),
                 QByteArray("KERNEL==\""),
                 QByteArray("KERNEL==\"\"x\""),
                 QByteArray("KERNEL==\"\"sd\"\""),
                 QByteArray("kernel==sda"),
                 QByteArray(" KERNEL==sda"),
                 QByteArray("KERNEL{x}==sda"),
                 QByteArray("KERNEL{}==sda"),
                 QByteArray("ATTRS==x"),
                 QByteArray("ATTRS{}==x"),
                 QByteArray("ATTRS{../../x}==1"),
                 QByteArray("ATTRS{/sys/x}==1"),
                 QByteArray("ATTRS{a}b}==1"),
                 QByteArray("ATTRS{a\"}==1"),
                 QByteArray("ATTRS{%k}==1"),
                 QByteArray("ATTR{[dmi/id]sys_vendor}==x"),
                 QByteArray("ENV{A B}==x"),
                 QByteArray("ENV{1A}==x"),
                 QByteArray("ENV{$X}==x"),
                 QByteArray("KERNEL==a b"),
                 QByteArray("KERNEL==a\tb"),
                 QByteArray("KERNEL==a\nRUN+=\"x\""),
                 QByteArray("KERNEL==\xff"),
                 QByteArray("KERNEL==a\0b", 11)}) {
            // Every value is tried both on a device and on a rule it links, since either kind of
            // expression ends up in the same line.
            row("expression", v);
            row("ruleExpression", v);
        }
    }

    void hostileValues()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, value);

        QVariantMap victim = device(QStringLiteral("victim"), {QStringLiteral("KERNEL==sd*")});
        QVariantMap linked = rule(QStringLiteral("linked"), {QStringLiteral("ATTRS{idVendor}==0951")});
        if (field == QLatin1String("name")) {
            victim.insert(QStringLiteral("name"), value);
        } else if (field == QLatin1String("user") || field == QLatin1String("group")) {
            victim.insert(field, value);
        } else if (field == QLatin1String("mode")) {
            victim.insert(field, value.toInt());
        } else if (field == QLatin1String("expression")) {
            victim.insert(QStringLiteral("expressions"), QStringList{QStringLiteral("KERNEL==sd*"), QString()});
        } else {
            victim.insert(QStringLiteral("rules"), QStringList{QStringLiteral("linked")});
            if (field == QLatin1String("ruleName")) {
                linked.insert(QStringLiteral("name"), value);
                victim.insert(QStringLiteral("rules"), QVariant());
            }
        }
        Fixture fixture({device(QStringLiteral("good"), {QStringLiteral("KERNEL==null")})}, {});
        // Raw bytes go in directly: QString would not carry invalid UTF-8 or NUL unchanged.
        auto *dev = new VEXA::Dev(Fixture::makeDevice(victim));
        auto *rul = new VEXA::Rule(Fixture::makeRule(linked));
        if (field == QLatin1String("expression")) {
            dev->expressions().back().assign(value.constData(), static_cast<size_t>(value.size()));
        } else if (field == QLatin1String("ruleExpression")) {
            rul->expressions().back().assign(value.constData(), static_cast<size_t>(value.size()));
        } else if (field == QLatin1String("ruleName")) {
            dev->rules() = {rul->name()};
        }
        fixture.devices[dev->name()] = dev;
        fixture.rules[rul->name()] = rul;

        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);

        QCOMPARE(int(output.skipped.size()), 1);
        const std::string &message = output.skipped.front();
        for (const char c : message) {
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "the message must stay on one printable line");
        }
        QVERIFY2(message.rfind("device \"", 0) == 0, message.c_str());
        if (field != QLatin1String("name")) {
            QVERIFY2(message.rfind("device \"victim\"", 0) == 0, message.c_str());
        }
        if (field.startsWith(QLatin1String("rule"))) {
            QVERIFY2(message.find("\", rule \"") != std::string::npos, message.c_str());
        }

        const std::vector<Line> lines = tokenize(output.rules);
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(toStrings(lines.front()),
            (QStringList{QStringLiteral("KERNEL==\"null\""), firstMatchGuard} + assignmentTokens(*fixture.devices.at("good"), QString())));
        checkOnlyIntendedTokens(lines);

        // What the file leaves out, the writers' check refuses before it is stored; the good
        // records pass it.
        const bool inRule = field == QLatin1String("ruleExpression") || field == QLatin1String("ruleName");
        const std::string refused = inRule ? VEXA::RecordCheck::problem(*rul) : VEXA::RecordCheck::problem(*dev);
        QVERIFY2(!refused.empty(), "a record the file leaves out was not refused");
        if (field == QLatin1String("ruleName")) {
            QVERIFY(!VEXA::RecordCheck::problem(*dev).empty());
        }
        QCOMPARE(VEXA::RecordCheck::problem(*fixture.devices.at("good")), std::string());
        if (field != QLatin1String("ruleExpression") && field != QLatin1String("ruleName")) {
            QCOMPARE(VEXA::RecordCheck::problem(*rul), std::string());
        }
    }

    void controlOffHasNoRules()
    {
        Fixture fixture({device(QStringLiteral("stick"), {QStringLiteral("KERNEL==sd*")})}, {});
        const auto output = VexaAdm::UdevRulesRenderer::render(false, fixture.devices, fixture.rules);
        // The text may not be empty, yet it must contain no rule line, so what is left can only be
        // comments or blank lines. The valid device must not be reported as skipped either.
        QVERIFY(!output.rules.empty());
        QCOMPARE(int(tokenize(output.rules).size()), 0);
        QVERIFY(output.skipped.empty());
    }

    // The late file: with control on exactly one line, which matches the marker every main line
    // sets (short and fixed, so udev always stores it) and replaces the tags; nothing else, and
    // nothing from the database.
    void lateRulesOn()
    {
        const std::string late = VexaAdm::UdevRulesRenderer::lateRules(true);
        const std::vector<Line> lines = tokenize(late);
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(toStrings(lines.front()),
            (QStringList{QStringLiteral("ENV{VEXA_DCC}==\"1\""), QStringLiteral("TAG=\"systemd\""), QStringLiteral("TAG+=\"vexa-dcc\"")}));
        for (const Line &line : lines) {
            for (const Token &token : line) {
                QVERIFY2(!runningKeys.count(token.key), token.toString().c_str());
            }
        }

        // The property it matches is the one each main line sets to that value, after its
        // guard, whatever the names (here as long as writers accept them).
        Fixture fixture({device(QString(255, QLatin1Char('s')), {QStringLiteral("KERNEL==sd*")}),
                            device(QStringLiteral("camera"), {QStringLiteral("SUBSYSTEM==video4linux")}, {QStringLiteral("webcam")})},
            {rule(QStringLiteral("webcam"), {QStringLiteral("ATTRS{idVendor}==046d")})});
        const auto output = VexaAdm::UdevRulesRenderer::render(true, fixture.devices, fixture.rules);
        const std::vector<Line> mainLines = UdevRuleTokenizer::recordLines(tokenize(output.rules));
        QCOMPARE(int(mainLines.size()), 2);
        const Token &lateMatch = lines.front().front();
        for (const Line &line : mainLines) {
            QVERIFY(toStrings(line).contains(firstMatchGuard));
            int setsIt = 0;
            for (const Token &token : line) {
                if (token.key == lateMatch.key && token.attr == lateMatch.attr && token.op != "!=") {
                    QCOMPARE(token.op, std::string("="));
                    QCOMPARE(token.value, lateMatch.value);
                    ++setsIt;
                }
            }
            QCOMPARE(setsIt, 1);
        }
    }

    // The reset file: only devices that carry the tag the late line gives and that a main
    // line marked at their last event, only the non-final assignments a newly plugged device
    // starts from, and the marker dropped so that the main lines can match again.
    void resetRules()
    {
        QList<QStringList> lines;
        for (const Line &line : tokenize(VexaAdm::UdevRulesRenderer::resetRules())) {
            lines << toStrings(line);
        }
        QCOMPARE(lines,
            (QList<QStringList>{{QStringLiteral("TAG==\"vexa-dcc\""), QStringLiteral("IMPORT{db}=\"VEXA_DCC\"")},
                {QStringLiteral("ENV{VEXA_DCC}==\"1\""), QStringLiteral("ENV{DEVMODE}!=\"?*\""), QStringLiteral("MODE=\"0600\"")},
                {QStringLiteral("ENV{VEXA_DCC}==\"1\""),
                    QStringLiteral("OWNER=\"root\""),
                    QStringLiteral("GROUP=\"root\""),
                    QStringLiteral("ENV{VEXA_DCC}=\"\"")}}));
    }

    void lateRulesOff()
    {
        const std::string late = VexaAdm::UdevRulesRenderer::lateRules(false);
        QVERIFY(!late.empty());
        QCOMPARE(int(tokenize(late).size()), 0);
        // The two states must differ as text, not just in their number of rules, and the off state
        // still has to be a written, non-empty file.
        QVERIFY(late != VexaAdm::UdevRulesRenderer::lateRules(true));
    }

    // The checker is only worth something if it sees what udevd would see.
    void tokenizerSeesWhatUdevSees_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("tokens");

        // The escaped quotes belong to the value, so this is one KERNEL token. The expected string
        // looks like two because toString shows the value without escapes; the next row has the
        // real two-token case as separate list elements.
        QTest::newRow("escaped quote hides a RUN") << QByteArray("KERNEL==\"a\\\", RUN+=\\\"x\"\n") << QStringList{QStringLiteral("KERNEL==\"a\", RUN+=\"x\"")};
        QTest::newRow("quote ends the value, RUN follows")
            << QByteArray("KERNEL==\"a\", RUN+=\"x\"\n") << QStringList{QStringLiteral("KERNEL==\"a\""), QStringLiteral("RUN+=\"x\"")};
        QTest::newRow("backslash joins the next line")
            << QByteArray("KERNEL==\"a\", \\\nRUN+=\"x\"\n") << QStringList{QStringLiteral("KERNEL==\"a\""), QStringLiteral("RUN+=\"x\"")};
        QTest::newRow("comment line") << QByteArray("  # RUN+=\"x\"\nKERNEL==\"a\"\n") << QStringList{QStringLiteral("KERNEL==\"a\"")};
        // Only the e"..." form turns \n into a newline, so the expected value contains a real line
        // break.
        QTest::newRow("e-string unescapes") << QByteArray("ENV{A}=e\"x\\ny\"\n") << QStringList{QStringLiteral("ENV{A}=\"x\ny\"")};
        QTest::newRow("white space around operator") << QByteArray("KERNEL == \"a\" ,MODE:=\"0600\"\n")
                                                     << QStringList{QStringLiteral("KERNEL==\"a\""), QStringLiteral("MODE:=\"0600\"")};
    }

    // The tokens of all lines are joined into one list, so these rows check where tokens begin and
    // end, not how they are spread over lines.
    void tokenizerSeesWhatUdevSees()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, tokens);
        const std::vector<Line> lines = tokenize(file.toStdString());
        QStringList all;
        for (const Line &line : lines) {
            all += toStrings(line);
        }
        QCOMPARE(all, tokens);
    }

    void tokenizerRejects_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("unquoted value") << QByteArray("KERNEL==a\n");
        QTest::newRow("unterminated value") << QByteArray("KERNEL==\"a\n");
        QTest::newRow("no operator") << QByteArray("KERNEL\n");
        QTest::newRow("junk after value") << QByteArray("KERNEL==\"a\"b\n");
        // The backslash promises another line but the text ends, so the incomplete rule must be an
        // error and not be accepted as it stands.
        QTest::newRow("continued into end of file") << QByteArray("KERNEL==\"a\" \\\n");
    }

    void tokenizerRejects()
    {
        QFETCH(QByteArray, file);
        std::vector<Line> lines;
        std::string error;
        // Calls the tokenizer directly, because the helper above would turn the failure into a
        // token line and hide the return value.
        QVERIFY(!UdevRuleTokenizer::tokenize(file.toStdString(), &lines, &error));
        QVERIFY(error.rfind("line 1: ", 0) == 0);
    }
};

// Supplies a main function with a QCoreApplication, so the tests need no display. The .moc include
// below is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UdevRulesRendererTest)

#include "udevrulesrenderertest.moc"

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "connectedmatcheswidget.h"
#include "activewindow.h"
#include "auditstorage_testing.h"
#include "connectedmatchesmodel.h"
#include "connectedmatchesmodel_testing.h"
#include "deviceinfowidget.h"
#include "editorfields.h"
#include "editortesting.h"
#include "model/fakeconnecteddevices.h"
#include "ruleinfowidget.h"
#include "shortcutsmanager.h"

#include <KMessageWidget>

#include <quoradmin/mode_testing.h>

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

QList<Expression> expressions(const QStringList &texts)
{
    return EditorFields::parsedExpressions(texts);
}

Device storedDevice(const QString &name, const QStringList &texts, const QList<Rule> &rules = {})
{
    Device device;
    device.setName(name);
    device.setUserName(QStringLiteral("root"));
    device.setGroupName(QStringLiteral("root"));
    device.setPermissions(0600);
    device.setExpressions(expressions(texts));
    device.setRules(rules);
    return device;
}

// What a person sees of a message: shown, and its text's label as high as its wrapped text.
bool readable(KMessageWidget *message)
{
    if (!message->isVisible()) {
        return false;
    }
    for (QLabel *label : message->findChildren<QLabel *>()) {
        if (label->text() == message->text()) {
            return label->isVisible() && label->height() >= label->heightForWidth(label->width()) && message->height() >= label->height();
        }
    }
    return false;
}

} // namespace

class ConnectedMatchesWidgetTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const char *name) const
    {
        return dir.filePath(QString::fromLatin1(name));
    }

    void useFakeDevices()
    {
        ConnectedMatchesModelTesting::setConnectedDevices({
            fakeConnectedDevice(dir.path(), "sda", "block", "Kingston DataTraveler", 0640, true),
            fakeConnectedDevice(dir.path(), "card0", "drm", "Virtio GPU", 0660),
            fakeConnectedDevice(dir.path(), "event3", "input", "AT Translated Set 2 keyboard", 0660),
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useFakeDevices();
        // No MAC tab, and an audit-info file of the test: the page asks no helper.
        QFile mode(dir.filePath(QStringLiteral("mode")));
        QVERIFY(mode.open(QIODevice::WriteOnly) && mode.write("0\n") == 2);
        mode.close();
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(mode.fileName()).toStdString());
        QFile audit(dir.filePath(QStringLiteral("fs-audit-info")));
        QVERIFY(audit.open(QIODevice::WriteOnly) && audit.write("modify:m\n") > 0);
        audit.close();
        AuditStorageTesting::setAuditInfoPath(audit.fileName());
    }

    void cleanupTestCase()
    {
        ConnectedMatchesModelTesting::resetConnectedDevices();
        QuorAdmin::ModeTesting::setModeFile(std::string());
        AuditStorageTesting::resetAuditInfoPath();
        ShortcutsManager::instance()->clear();
    }

    // The device editor lists what the device takes in a tab whose title counts it; an edit
    // is listed after the pause; a seat device brings a warning above the tabs, tall enough
    // to be read, naming it.
    void deviceEditor()
    {
        DeviceInfoWidget page(Utils::TaskId::UpdateDevice, storedDevice(QStringLiteral("stick"), {QStringLiteral("KERNEL==sda")}), {});
        page.resize(700, 600);
        QVERIFY(activate(&page));
        auto *tabs = child<QTabWidget>(&page, "tabWidgetOfDevice");
        auto *list = child<QWidget>(&page, "tabConnected");
        auto *view = child<QTreeView>(list, "treeViewMatches");
        auto *warning = child<KMessageWidget>(&page, "messageSeat");
        QTRY_COMPARE(tabs->tabText(tabs->indexOf(list)), QStringLiteral("Connected devices (1)"));
        QCOMPARE(view->model()->index(0, ConnectedMatchesModel::NodeColumn).data().toString(), path("sda"));
        QCOMPARE(view->model()->index(0, ConnectedMatchesModel::AppliedColumn).data().toString(), QStringLiteral("root:root 0600"));
        QVERIFY(!warning->isVisible());

        // The value cell of the expression, edited as the table's editor would.
        auto *table = child<QTableView>(&page, "tableView");
        QVERIFY(table->model()->setData(table->model()->index(0, 3), QStringLiteral("card0|event3|sda")));
        QTRY_COMPARE(tabs->tabText(tabs->indexOf(list)), QStringLiteral("Connected devices (3)"));
        QTRY_VERIFY(readable(warning));
        QVERIFY(warning->text().contains(path("card0") + QStringLiteral(" (graphics: Virtio GPU)")));
        QVERIFY(warning->text().contains(path("event3") + QStringLiteral(" (input: AT Translated Set 2 keyboard)")));
        QVERIFY(!warning->text().contains(path("sda")));
        QVERIFY(warning->mapTo(&page, QPoint()).y() + warning->height() <= tabs->mapTo(&page, QPoint()).y());

        // Disabled, it takes nothing: the list says so where it stands.
        child<QCheckBox>(&page, "chBoxEnabled")->click();
        QTRY_VERIFY(!warning->isVisible());
        tabs->setCurrentWidget(list);
        auto *state = child<QLabel>(list, "labelMatchesState");
        QTRY_VERIFY(state->isVisible());
        QCOMPARE(state->text(), QStringLiteral("Disabled: it takes no connected device."));
        QCOMPARE(tabs->tabText(tabs->indexOf(list)), QStringLiteral("Connected devices"));
    }

    // A rule takes devices through the devices that link it, with what those give.
    void ruleEditor()
    {
        Rule cards(QStringLiteral("cards"), true);
        cards.setExpressions(expressions({QStringLiteral("KERNEL==sd*")}));
        RuleInfoWidget page(Utils::TaskId::UpdateRule, cards);
        auto *matches = child<ConnectedMatchesWidget>(&page, "matchesWidget");
        matches->setStoredRecords(
            {storedDevice(QStringLiteral("graphics"), {QStringLiteral("SUBSYSTEM==drm|block")}, {Rule(QStringLiteral("cards"), true)})}, {cards});
        page.resize(600, 560);
        QVERIFY(activate(&page));
        auto *view = child<QTreeView>(matches, "treeViewMatches");
        auto *warning = child<KMessageWidget>(matches, "messageSeat");
        QTRY_COMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->model()->index(0, ConnectedMatchesModel::NodeColumn).data().toString(), path("sda"));
        QVERIFY(!warning->isVisible());

        auto *table = child<QTableView>(&page, "tableView");
        QVERIFY(table->model()->setData(table->model()->index(0, 3), QStringLiteral("card*")));
        QTRY_VERIFY(readable(warning));
        QCOMPARE(view->model()->index(0, ConnectedMatchesModel::NodeColumn).data().toString(), path("card0"));
        QCOMPARE(view->model()->index(0, ConnectedMatchesModel::AppliedColumn).data().toString(), QStringLiteral("root:root 0600"));
        QVERIFY(warning->text().contains(path("card0") + QStringLiteral(" (graphics: Virtio GPU)")));
        QCOMPARE(matches->seatDevices(), QStringList{path("card0") + QStringLiteral(" (graphics: Virtio GPU)")});
    }

    // Why the list is empty, in the words the list shows.
    void emptyList_data()
    {
        QTest::addColumn<bool>("rule");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("linksRuleOff");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing matches") << false << true << false << false << "No connected device matches these expressions.";
        QTest::newRow("incomplete") << false << false << false << false
                                    << "Complete the expressions (every value, and a key for ENV, ATTR and ATTRS) to see the connected devices they match.";
        QTest::newRow("rule nobody links") << true << true << false << false << "No device links this rule: it takes no connected device until one does.";
        QTest::newRow("unreadable") << false << true << true << false << "The connected devices cannot be read: no udev here";
        QTest::newRow("no line") << false << true << false << true
                                 << "The rules file would get no line for this device, so it takes no connected device and nothing restricts the devices "
                                    "it describes: none of its linked rules is in force (rule \"off\" is disabled)";
    }

    void emptyList()
    {
        QFETCH(bool, rule);
        QFETCH(bool, complete);
        QFETCH(bool, unreadable);
        QFETCH(bool, linksRuleOff);
        QFETCH(QString, text);
        if (unreadable) {
            ConnectedMatchesModelTesting::setUnreadable("no udev here");
        }
        ConnectedMatchesWidget widget;
        // The model read the devices when it was made.
        useFakeDevices();
        widget.resize(500, 200);
        QVERIFY(activate(&widget));
        Rule off(QStringLiteral("off"), false);
        off.setExpressions(expressions({QStringLiteral("KERNEL==sd*")}));
        widget.setStoredRecords({}, {off});
        if (rule) {
            Rule edited(QStringLiteral("lonely"), true);
            edited.setExpressions(expressions({QStringLiteral("SUBSYSTEM==tty")}));
            widget.setEditedRule(QStringLiteral("lonely"), edited);
        } else if (!complete) {
            widget.setEditedDevice(QString(), std::nullopt);
        } else if (linksRuleOff) {
            // Its own expressions alone would take sda.
            widget.setEditedDevice(
                QString(), storedDevice(QStringLiteral("sticks"), {QStringLiteral("SUBSYSTEM==block")}, {Rule(QStringLiteral("off"), false)}));
        } else {
            widget.setEditedDevice(QString(), storedDevice(QStringLiteral("tty"), {QStringLiteral("SUBSYSTEM==tty")}));
        }
        auto *state = child<QLabel>(&widget, "labelMatchesState");
        QTRY_COMPARE(state->text(), text);
        QVERIFY(state->isVisible());
        QVERIFY(state->height() >= state->heightForWidth(state->width()));
        QCOMPARE(child<QTreeView>(&widget, "treeViewMatches")->model()->rowCount(), 0);
    }
};

QTEST_MAIN(ConnectedMatchesWidgetTest)
#include "connectedmatcheswidgettest.moc"

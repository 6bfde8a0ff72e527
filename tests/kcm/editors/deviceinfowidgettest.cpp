// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "deviceinfowidget.h"
#include "activewindow.h"
#include "auditstorage_testing.h"
#include "connectedmatchesmodel_testing.h"
#include "editortesting.h"
#include "expressionswidget.h"
#include "kauthrunner_testing.h"
#include "selectattrdialog.h"
#include "shortcutsmanager.h"
#include "tablemodel/samples.h"

#include <KMessageWidget>

#include "userlistmodel.h"
#include <quoradmin/mode_testing.h>
#include <zelta/labeldb_testing.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <memory>

namespace {
using Id = Utils::ParameterId;

// NotAvailable is told apart by the mode file alone. Off and On share the same mode file content
// and differ only in the answer the fake helper gives, so setMac has to set up both sources
// together.
enum class Mac {
    NotAvailable, // security mode other than 2
    Off, // mode 2, the helper says MAC is off
    On,
};

// One level per line, number first. The numbers run from 0 without a gap, so in these tests a row
// of the level box and the level value are the same.
const char LevelsFile[] = "0 Unclassified\n1 Confidential\n2 Secret\n";
// The first field is a bit mask in hexadecimal. Bit 2 is left out on purpose of the row checks:
// the third row is rank 3, not 2, so code that mixes up row and rank gives a wrong mask.
const char CategoriesFile[] = "0x1 Staff\n0x2 Finance\n0x8 Legal\n";
// Bits 0 to 3; the key letters m, o, x and c.
const char AuditInfoFile[] = "modify:m\nopen:o\nexec:x\ncreate:c\n";

// The order matters: the rule chooser is expected to offer the unlinked rules in this order, and
// the row for a fully linked device expects it too.
QList<Rule> allRules()
{
    return {Rule(QStringLiteral("usb-keys"), true), Rule(QStringLiteral("printers"), false), Rule(QStringLiteral("cameras"), true)};
}

// A second account and group of this machine, after root.
QString otherUser()
{
    // The name is read from the system's account list, so it differs between machines. Tests
    // compare with this function's result and never with a fixed name.
    UserListModel users(nullptr);
    users.setFilter(UserListModel::Filter(0));
    return users.index(1, 0).data().toString();
}

// The record that the update tests start from. Apart from the group, its values differ from what a
// new device is expected to send, so a page that ignored the record and showed its defaults would
// fail.
Device storedDevice()
{
    Device device;
    device.setName(QStringLiteral("usb-storage"));
    device.setUserName(otherUser());
    device.setGroupName(QStringLiteral("root"));
    // Octal: the owner has read, write and execute (7), the group read and execute (5), others
    // read (4).
    device.setPermissions(0754);
    device.setEnabled(false);
    // Markup and an ampersand, because the description has to come back character for character
    // and must not be turned into formatted text on its way through the editor.
    device.setDescription(QStringLiteral("<p>Sticks</p> & readers"));
    device.setExpressions(
        {Samples::expression(Expression::ExpressionType::Env, QStringLiteral("ID_BUS"), Expression::OperatorType::EqualOperatorType, QStringLiteral("usb")),
            Samples::expression(Expression::ExpressionType::Kernel, QString(), Expression::OperatorType::EqualOperatorType, QStringLiteral("sd*"))});
    // Level 1 is Confidential. Mask 0x9 is bits 0 and 3, that is Staff and Legal.
    device.setAttributes(MacAttributes(1, 0x9));
    // The success mask 0x9 is bits 0 and 3, modify and create, shown as "mc". The failure mask 0x2
    // is bit 1, open, shown as "o".
    device.setAuditStorage(AuditStorage(0x9, 0x2));
    device.setRules({Rule(QStringLiteral("printers"), false)});
    return device;
}

// Reads the display texts of the top-level rows, from top to bottom. A model without rows gives an
// empty list, while a row without text gives an empty string, so the two cases stay distinct in a
// comparison.
QStringList column(const QAbstractItemModel *model, int column = 0)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->index(row, column).data().toString();
    }
    return texts;
}
} // namespace

// QTest stores the values of data columns in QVariant, so each custom column type used below has
// to be known to the meta-type system. The macro must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Mac)
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(QList<Rule>)

class DeviceInfoWidgetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The page under test. Each call of make replaces it, so widget pointers taken from an earlier
    // page must not be used afterwards.
    std::unique_ptr<DeviceInfoWidget> page;
    // Counts how often the fake helper was run. setMac does not reset it, so a test can switch the
    // state and go on counting.
    int macRequests = 0;

    // Creates or overwrites a file in the temporary directory and returns its path, or an empty
    // string when it cannot be opened or is written only in part. The file is closed when the
    // function returns, so its content is on hand once the caller has the path.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            return {};
        }
        return path;
    }

    void setMac(Mac state)
    {
        QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(write(QStringLiteral("mode"), state == Mac::NotAvailable ? "0\n" : "2\n")).toStdString());
        const bool on = state == Mac::On;
        KAuthRunnerTesting::setExecutor([this, on](const KAuth::Action &action) {
            ++macRequests;
            KAuthRunner::Result result;
            result.data.insert(QStringLiteral("enabled"), on);
            return KAuthRunnerTesting::answer(action, result);
        });
    }

    // Builds the page in the state that holds at this moment, so setMac and changes to the label
    // files have to come first. The new page is constructed before the old one is destroyed.
    void make(Utils::TaskId task, const Device &device, const QList<Rule> &rules = allRules())
    {
        page = std::make_unique<DeviceInfoWidget>(task, device, rules);
        page->resize(700, 600);
    }

    // Searches below the current page by object name, so it is of use only after make.
    template<typename T>
    T *find(const char *name) const
    {
        return child<T>(page.get(), name);
    }

    QTabWidget *tabs() const
    {
        return find<QTabWidget>("tabWidgetOfDevice");
    }

    // The notices on the Mac tab, not the page's other messages.
    QList<KMessageWidget *> macNotices() const
    {
        return find<QWidget>("tabMac")->findChildren<KMessageWidget *>();
    }

    // A missing argument becomes the marker text "<nothing>". Without it, a missing argument would
    // look the same as one that is sent with a null value, and the tests need to tell these apart.
    QVariant argument(Id id) const
    {
        const auto value = page->argumentByParamId(id);
        return value ? value->second : QVariant(QStringLiteral("<nothing>"));
    }

    // Asks the view each time instead of keeping a pointer, so the result is right even after a
    // reset that gives the view another model.
    QAbstractItemModel *auditModel() const
    {
        return find<QTreeView>("auditView")->model();
    }

private Q_SLOTS:
    void init()
    {
        // The page's list of connected devices it takes finds none here.
        ConnectedMatchesModelTesting::setConnectedDevices({});
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        const QString levels = write(QStringLiteral("levels"), LevelsFile);
        const QString categories = write(QStringLiteral("categories"), CategoriesFile);
        const QString audit = write(QStringLiteral("fs-audit-info"), AuditInfoFile);
        QVERIFY(!levels.isEmpty() && !categories.isEmpty() && !audit.isEmpty());
        zelta_labeldb_set_files_for_testing(QFile::encodeName(levels).constData(), QFile::encodeName(categories).constData());
        AuditStorageTesting::setAuditInfoPath(audit);
        setMac(Mac::On);
        macRequests = 0;
    }

    void cleanup()
    {
        page.reset();
        ShortcutsManager::instance()->clear();
        KAuthRunnerTesting::resetExecutor();
        QuorAdmin::ModeTesting::setModeFile(std::string());
        zelta_labeldb_set_files_for_testing(nullptr, nullptr);
        AuditStorageTesting::resetAuditInfoPath();
        ConnectedMatchesModelTesting::resetConnectedDevices();
        dir.reset();
    }

    // Builds two rows for each value of the parameter enum, one for a stored device and one for a
    // new one. As the loop walks the enum itself, an id added later gets rows at once. Until it
    // has a case below, an invalid value is expected, and the row fails if the page has no such
    // argument.
    void arguments_data()
    {
        QTest::addColumn<int>("task");
        QTest::addColumn<Device>("device");
        QTest::addColumn<Mac>("mac");
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariant>("expected");

        const QVariant nothing(QStringLiteral("<nothing>"));
        const Device stored = storedDevice();
        const QMetaEnum ids = QMetaEnum::fromType<Id>();
        for (int i = 0; i < ids.keyCount(); ++i) {
            const auto id = Id(ids.value(i));
            QVariant forStored;
            QVariant forNew;
            switch (id) {
            case Id::NewName:
                forStored = QStringLiteral("usb-storage");
                // An empty name is sent as a null value, not as an empty string, so that it counts
                // as missing.
                forNew = QVariant();
                break;
            case Id::DeviceName:
                forStored = QStringLiteral("usb-storage");
                // Empty, but not the null value that means "missing".
                forNew = QStringLiteral("");
                break;
            case Id::RuleName:
                // The page edits a device, so it has no value for the name of a single rule.
                forStored = forNew = nothing;
                break;
            case Id::Username:
                forStored = otherUser();
                forNew = QStringLiteral("root");
                break;
            case Id::Groupname:
                forStored = forNew = QStringLiteral("root");
                break;
            case Id::Permissions:
                // 0754 in decimal: 7 * 64 + 5 * 8 + 4 = 492. The value travels as a plain number,
                // not as octal text.
                forStored = 492; // 0754
                forNew = 0640;
                break;
            case Id::Description:
                forStored = QStringLiteral("<p>Sticks</p> & readers");
                forNew = QStringLiteral("");
                break;
            case Id::Enabled:
                forStored = false;
                forNew = true;
                break;
            case Id::Expressions:
                // One text per expression, in the order of the record.
                forStored = QStringList{QStringLiteral("ENV{ID_BUS}==usb"), QStringLiteral("KERNEL==sd*")};
                // With no expressions the value is null, whereas with no rules it is an empty
                // list. The test checks this difference.
                forNew = QVariant();
                break;
            case Id::MacLevel:
                forStored = 1;
                forNew = 0;
                break;
            case Id::MacCategories:
                // Masks are sent as 64-bit integers and the level as int. The test compares the
                // types as well, so changing one of them breaks these rows.
                forStored = qlonglong(0x9);
                forNew = qlonglong(0);
                break;
            case Id::SuccessAudit:
                // A new device starts with no audit marks, whatever the record held.
                forStored = qlonglong(0x9);
                forNew = qlonglong(0);
                break;
            case Id::FailedAudit:
                forStored = qlonglong(0x2);
                forNew = qlonglong(0);
                break;
            case Id::Rules:
                forStored = QStringList{QStringLiteral("printers")};
                forNew = QStringList();
                break;
            }
            QTest::addRow("stored %s", ids.key(i)) << int(Utils::TaskId::UpdateDevice) << stored << Mac::On << int(id) << forStored;
            QTest::addRow("new %s", ids.key(i)) << int(Utils::TaskId::AddDevice) << Device() << Mac::On << int(id) << forNew;
        }
        // The MAC pair only while MAC is available and on.
        for (const Mac mac : {Mac::Off, Mac::NotAvailable}) {
            const char *state = mac == Mac::Off ? "MAC off" : "no MAC";
            // The other arguments do not depend on MAC, so only these two are repeated for the
            // states without it.
            for (const Id id : {Id::MacLevel, Id::MacCategories}) {
                QTest::addRow("%s %s", state, ids.valueToKey(int(id))) << int(Utils::TaskId::UpdateDevice) << stored << mac << int(id) << nothing;
            }
        }
        // Audit marks of a new device's record are not read.
        Device marked;
        // All four audit bits are set in both masks, so any mark that was read from the record
        // would make the expected 0 fail.
        marked.setAuditStorage(AuditStorage(0xf, 0xf));
        QTest::addRow("new with masks SuccessAudit") << int(Utils::TaskId::AddDevice) << marked << Mac::On << int(Id::SuccessAudit) << QVariant(qlonglong(0));
    }

    void arguments()
    {
        QFETCH(int, task);
        QFETCH(Device, device);
        QFETCH(Mac, mac);
        QFETCH(int, id);
        QFETCH(QVariant, expected);
        // This has to come before make, because the page looks at the MAC state while it is being
        // built.
        setMac(mac);
        make(Utils::TaskId(task), device);
        const auto value = page->argumentByParamId(Id(id));
        if (value) {
            // The first half of the pair is the argument's name and has to match the central
            // table. Rows that expect no argument skip this check.
            QCOMPARE(value->first, Utils::argumentById(Id(id)));
        }
        const QVariant actual = argument(Id(id));
        // Type and null state are compared first because equality of QVariant is too lenient: an
        // int 0 equals a 64-bit 0, and a null string equals an empty one.
        QCOMPARE(actual.userType(), expected.userType());
        QCOMPARE(actual.isNull(), expected.isNull());
        QCOMPARE(actual, expected);
    }

    void inviteConnectedDevice()
    {
        make(Utils::TaskId::AddDevice, Device());
        QString title;
        // Set up before the call that opens the dialog. It closes whatever modal widget appears,
        // so that a wrong one does not hold up the test: the title then stays empty and the last
        // comparison fails.
        ModalAnswer answer([&](QWidget *modal) {
            if (qobject_cast<SelectAttrDialog *>(modal)) {
                title = modal->windowTitle();
            }
            modal->close();
        });
        page->inviteConnectedDevice();
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Adding device"));
    }

    void interfaceAndTask()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        QCOMPARE(page->taskId(), Utils::TaskId::UpdateDevice);
        // qobject_cast finds an interface only if the class declares it to the meta-object system,
        // whereas static_cast needs just the inheritance. Equal pointers show that both are in
        // place.
        QCOMPARE(qobject_cast<ITaskSettings *>(page.get()), static_cast<ITaskSettings *>(page.get()));
    }

    void permissionBoxes()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        QStringList ticked;
        for (const char *name : {"chBoxUserRead",
                 "chBoxUserWrite",
                 "chBoxUserExe",
                 "chBoxGroupRead",
                 "chBoxGroupWrite",
                 "chBoxGroupExe",
                 "chBoxOthersRead",
                 "chBoxOthersWrite",
                 "chBoxOthersExe"}) {
            auto *box = find<QCheckBox>(name);
            QVERIFY(box);
            if (box->isChecked()) {
                ticked << QString::fromLatin1(name);
            }
        }
        // Mode 0754 as boxes: all three for the owner, read and execute for the group, only read
        // for others.
        QCOMPARE(ticked,
            QStringList({QStringLiteral("chBoxUserRead"),
                QStringLiteral("chBoxUserWrite"),
                QStringLiteral("chBoxUserExe"),
                QStringLiteral("chBoxGroupRead"),
                QStringLiteral("chBoxGroupExe"),
                QStringLiteral("chBoxOthersRead")}));

        QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);
        find<QCheckBox>("chBoxOthersRead")->click();
        find<QCheckBox>("chBoxOthersExe")->click();
        // Others lose read (4) and gain execute (1), so the last digit goes from 4 to 1 and 0754
        // becomes 0751. Each click reports one change.
        QCOMPARE(argument(Id::Permissions), QVariant(0751));
        QCOMPARE(modifications(modify), QList<bool>({true, true}));
    }

    void macTab_data()
    {
        QTest::addColumn<Mac>("mac");
        QTest::newRow("not available") << Mac::NotAvailable;
        QTest::newRow("off") << Mac::Off;
        QTest::newRow("on") << Mac::On;
    }

    void macTab()
    {
        QFETCH(Mac, mac);
        setMac(mac);
        make(Utils::TaskId::UpdateDevice, storedDevice());
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto *tab = find<QWidget>("tabMac");
        auto *levels = find<QComboBox>("comboLevels");
        auto *categories = find<QTreeView>("categoryView");
        const QList<KMessageWidget *> notices = macNotices();
        QStringList tabTexts;
        for (int i = 0; i < tabs()->count(); ++i) {
            tabTexts << tabs()->tabText(i);
        }

        switch (mac) {
        case Mac::NotAvailable:
            QCOMPARE(tabTexts, QStringList({QStringLiteral("General"), QStringLiteral("Audit"), QStringLiteral("Rules"), QStringLiteral("Connected devices")}));
            QVERIFY(notices.isEmpty());
            QCOMPARE(macRequests, 0);
            break;
        case Mac::Off:
            QCOMPARE(tabs()->indexOf(tab), 1);
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first()->text(), QStringLiteral("Changing the device's mandatory attributes will be possible after MAC is enabled."));
            QVERIFY(!notices.first()->isCloseButtonVisible());
            QCOMPARE(notices.first()->parentWidget(), tab);
            tabs()->setCurrentWidget(tab);
            QTRY_VERIFY(notices.first()->isVisible());
            QVERIFY(!levels->isVisible());
            QVERIFY(!categories->isVisible());
            QCOMPARE(levels->count(), 0);
            break;
        case Mac::On:
            QCOMPARE(tabTexts,
                QStringList(
                    {QStringLiteral("General"), QStringLiteral("Mac"), QStringLiteral("Audit"), QStringLiteral("Rules"), QStringLiteral("Connected devices")}));
            QVERIFY(notices.isEmpty());
            QCOMPARE(levels->count(), 3);
            QCOMPARE(levels->itemText(2), QStringLiteral("Secret"));
            QCOMPARE(levels->itemData(2).toInt(), 2);
            QCOMPARE(levels->currentText(), QStringLiteral("Confidential"));
            // Ranks 0, 1 and 3; the device has 0 and 3.
            QCOMPARE(column(categories->model(), 1), QStringList({QStringLiteral("Staff"), QStringLiteral("Finance"), QStringLiteral("Legal")}));
            QCOMPARE(column(categories->model(), 0), QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3")}));
            QCOMPARE(categories->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(categories->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            QCOMPARE(categories->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

            QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);
            QVERIFY(categories->model()->setData(categories->model()->index(1, 0), int(Qt::Checked), Qt::CheckStateRole));
            QVERIFY(categories->model()->setData(categories->model()->index(2, 0), int(Qt::Unchecked), Qt::CheckStateRole));
            QCOMPARE(argument(Id::MacCategories), QVariant(qlonglong(0x3)));
            levels->setCurrentIndex(2);
            QCOMPARE(argument(Id::MacLevel), QVariant(2));
            QCOMPARE(modifications(modify), QList<bool>({true, true, true}));
            break;
        }
    }

    void macStateAskedAtEachRequest()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        // Building the page asks the helper exactly once.
        QCOMPARE(macRequests, 1);
        macRequests = 0;
        QCOMPARE(argument(Id::MacLevel), QVariant(1));
        // Switched off since the page was built: neither value is sent.
        setMac(Mac::Off);
        QCOMPARE(argument(Id::MacLevel), QVariant(QStringLiteral("<nothing>")));
        QCOMPARE(argument(Id::MacCategories), QVariant(QStringLiteral("<nothing>")));
        // One request for the level before the switch and one for each of the two arguments after
        // it. The answer is not cached, and setMac has left the count alone.
        QCOMPARE(macRequests, 3);
    }

    // Without a list to choose from, the stored MAC values go back unchanged.
    void macValuesWithoutLists_data()
    {
        QTest::addColumn<bool>("levelsReadable");
        QTest::addColumn<bool>("categoriesReadable");
        QTest::addColumn<bool>("macOnAtSetUp");
        QTest::newRow("level database unreadable") << false << true << true;
        QTest::newRow("category database unreadable") << true << false << true;
        QTest::newRow("MAC switched on after set-up") << true << true << false;
    }

    // Distinguishes an empty list, where the user had no choice, from a choice of the first entry.
    // In the first case sending 0 would silently lower the device's label.
    void macValuesWithoutLists()
    {
        QFETCH(bool, levelsReadable);
        QFETCH(bool, categoriesReadable);
        QFETCH(bool, macOnAtSetUp);
        // A path in the test's own directory at which no file is ever created.
        const QString missing = dir->filePath(QStringLiteral("missing"));
        zelta_labeldb_set_files_for_testing(QFile::encodeName(levelsReadable ? dir->filePath(QStringLiteral("levels")) : missing).constData(),
            QFile::encodeName(categoriesReadable ? dir->filePath(QStringLiteral("categories")) : missing).constData());
        setMac(macOnAtSetUp ? Mac::On : Mac::Off);
        make(Utils::TaskId::UpdateDevice, storedDevice());
        // MAC has to be on when the arguments are read, as otherwise neither would be sent. In the
        // third row the page was built with MAC off, so its lists are still empty here.
        setMac(Mac::On);
        QCOMPARE(argument(Id::MacLevel), QVariant(1));
        QCOMPARE(argument(Id::MacCategories), QVariant(qlonglong(0x9)));
        // With MAC off at set-up the lists stay unfilled anyway, so their content says something
        // about the unreadable file only when MAC was on.
        if (macOnAtSetUp && !levelsReadable) {
            QCOMPARE(find<QComboBox>("comboLevels")->count(), 0);
        }
        if (macOnAtSetUp && !categoriesReadable) {
            // The one empty placeholder row.
            QCOMPARE(column(find<QTreeView>("categoryView")->model(), 1), QStringList{QString()});
        }
    }

    // Stored values the lists lack are shown as such and saved unchanged, until the user
    // changes that field: a save must not rewrite what it did not show.
    void storedLevelNotListed()
    {
        Device device = storedDevice();
        // Category bit 5 and audit bits 6 and 7 have no row.
        device.setAttributes(MacAttributes(7, 0x9 | 0x20));
        device.setAuditStorage(AuditStorage(0x9 | 0x40, 0x2 | 0x80));
        make(Utils::TaskId::UpdateDevice, device);
        auto *levels = find<QComboBox>("comboLevels");
        QCOMPARE(levels->currentText(), QStringLiteral("Level 7 (not in the label database)"));
        QCOMPARE(argument(Id::MacLevel), QVariant(7));
        QCOMPARE(argument(Id::MacCategories), QVariant(qlonglong(0x9 | 0x20)));
        QCOMPARE(argument(Id::SuccessAudit), QVariant(qlonglong(0x9 | 0x40)));
        QCOMPARE(argument(Id::FailedAudit), QVariant(qlonglong(0x2 | 0x80)));

        // Edited fields give what was chosen; the bits without a row stay.
        levels->setCurrentIndex(levels->findText(QStringLiteral("Secret")));
        QCOMPARE(argument(Id::MacLevel), QVariant(2));
        auto *categories = find<QTreeView>("categoryView")->model();
        QVERIFY(categories->setData(categories->index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(argument(Id::MacCategories), QVariant(qlonglong(0x8 | 0x20)));
        const int successColumn = TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("success_audit"));
        QVERIFY(auditModel()->setData(auditModel()->index(0, successColumn), int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(argument(Id::SuccessAudit), QVariant(qlonglong(0x8 | 0x40)));
    }

    void accountThatNoLongerExists()
    {
        Device device = storedDevice();
        device.setUserName(QStringLiteral("no-such-user-zz9"));
        device.setGroupName(QStringLiteral("no-such-group-zz9"));
        make(Utils::TaskId::UpdateDevice, device);
        // The field shows the stored name, added to the list as not found.
        auto *user = find<QComboBox>("comboUser");
        QCOMPARE(user->currentText(), QStringLiteral("no-such-user-zz9 (not found)"));
        QCOMPARE(user->currentIndex(), user->count() - 1);
        QCOMPARE(find<QComboBox>("comboGroup")->currentText(), QStringLiteral("no-such-group-zz9 (not found)"));
        QCOMPARE(argument(Id::Username), QVariant(QStringLiteral("no-such-user-zz9")));
        QCOMPARE(argument(Id::Groupname), QVariant(QStringLiteral("no-such-group-zz9")));
        // An account the user picks replaces it.
        user->setCurrentIndex(0);
        QCOMPARE(argument(Id::Username), QVariant(QStringLiteral("root")));
        page->reset();
        QCOMPARE(argument(Id::Username), QVariant(QStringLiteral("no-such-user-zz9")));
        // Nothing else is lost.
        QCOMPARE(argument(Id::NewName), QVariant(QStringLiteral("usb-storage")));
        QCOMPARE(argument(Id::Permissions), QVariant(0754));
        QCOMPARE(argument(Id::Description), QVariant(QStringLiteral("<p>Sticks</p> & readers")));
        QCOMPARE(argument(Id::Rules), QVariant(QStringList{QStringLiteral("printers")}));
    }

    void auditKeys()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        auto *success = find<QLabel>("successAuditKeys");
        auto *failed = find<QLabel>("failedAuditKeys");
        // The letters follow the bit order: 0x9 gives m (bit 0) and c (bit 3).
        QCOMPARE(success->text(), QStringLiteral("mc"));
        QCOMPARE(failed->text(), QStringLiteral("o"));
        QCOMPARE(success->styleSheet(), QStringLiteral("color:green; font-weight:bold;"));
        QCOMPARE(failed->styleSheet(), QStringLiteral("color:red; font-weight:bold;"));

        // Columns are looked up by field name, so the test does not depend on their order in the
        // table.
        const int successColumn = TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("success_audit"));
        const int failedColumn = TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("failed_audit"));
        QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);
        QVERIFY(auditModel()->setData(auditModel()->index(0, successColumn), int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(success->text(), QStringLiteral("c"));
        // Clearing row 0, modify, takes 0x1 from 0x9 and leaves 0x8. The label has to follow the
        // edit at once.
        QCOMPARE(argument(Id::SuccessAudit), QVariant(qlonglong(8)));
        QVERIFY(auditModel()->setData(auditModel()->index(2, failedColumn), int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(failed->text(), QStringLiteral("ox"));
        // Row 2 is exec, bit 2: 0x2 plus 0x4 gives 0x6, shown as "ox".
        QCOMPARE(argument(Id::FailedAudit), QVariant(qlonglong(0x6)));
        QCOMPARE(modifications(modify), QList<bool>({true, true}));

        // The same record opened for a new device: its marks are ignored and both labels are
        // empty. The labels are looked up again because the earlier pointers belong to the page
        // that was just replaced.
        make(Utils::TaskId::AddDevice, storedDevice());
        QCOMPARE(find<QLabel>("successAuditKeys")->text(), QString());
        QCOMPARE(find<QLabel>("failedAuditKeys")->text(), QString());
    }

    // The offer is the full rule list without the linked ones, in its own order. A chosen rule is
    // appended after those already linked, hence printers before cameras.
    void ruleChooserOffersOnlyUnlinkedRules_data()
    {
        QTest::addColumn<QList<Rule>>("linked");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("one linked, last offered chosen")
            << QList<Rule>{Rule(QStringLiteral("printers"), false)} << QStringList({QStringLiteral("usb-keys"), QStringLiteral("cameras")}) << true
            << QStringList({QStringLiteral("printers"), QStringLiteral("cameras")});
        QTest::newRow("cancelled") << QList<Rule>{Rule(QStringLiteral("printers"), false)}
                                   << QStringList({QStringLiteral("usb-keys"), QStringLiteral("cameras")}) << false
                                   << QStringList({QStringLiteral("printers")});
        QTest::newRow("every rule linked") << allRules() << QStringList() << false
                                           << QStringList({QStringLiteral("usb-keys"), QStringLiteral("printers"), QStringLiteral("cameras")});
    }

    void ruleChooserOffersOnlyUnlinkedRules()
    {
        QFETCH(QList<Rule>, linked);
        QFETCH(QStringList, offered);
        QFETCH(bool, accept);
        QFETCH(QStringList, result);
        Device device = storedDevice();
        device.setRules(linked);
        make(Utils::TaskId::UpdateDevice, device);
        QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);

        QStringList shown;
        ModalAnswer answer([&](QWidget *modal) {
            auto *tree = child<QTreeView>(modal, "treeView");
            // If another dialog opens, the marker text makes the comparison of the offer fail with
            // a readable message.
            shown = tree ? column(tree->model()) : QStringList{QStringLiteral("<not the rule chooser>")};
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (accept && tree && tree->model()->rowCount() > 0) {
                // Picks the last row: with printers linked the offer has two rows, and row 1 is
                // cameras.
                tree->setCurrentIndex(tree->model()->index(tree->model()->rowCount() - 1, 0));
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        find<QPushButton>("buttonAddRule")->click();
        QVERIFY(answer.answered());
        QCOMPARE(shown, offered);
        QCOMPARE(argument(Id::Rules), QVariant(result));
        // A cancelled chooser must not mark the page as changed.
        QCOMPARE(modifications(modify), accept ? QList<bool>{true} : QList<bool>());
    }

    void removeRuleButton()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        // Mouse and key events below need an active window.
        QVERIFY(activate(page.get()));
        auto *remove = find<QPushButton>("buttonRemoveRule");
        auto *rules = find<QTreeView>("rulesView");
        tabs()->setCurrentWidget(find<QWidget>("tabRules"));
        // The device has a rule, but none is current yet, so there is nothing to remove.
        QVERIFY(!remove->isEnabled());
        // A real click in the middle of the row, so the button is enabled by the same selection
        // path that a user takes.
        QTest::mouseClick(rules->viewport(), Qt::LeftButton, {}, rules->visualRect(rules->model()->index(0, 0)).center());
        QVERIFY(remove->isEnabled());
        QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);
        remove->click();
        QCOMPARE(argument(Id::Rules), QVariant(QStringList()));
        QVERIFY(!remove->isEnabled());
        QCOMPARE(modifications(modify), QList<bool>{true});
        // Nothing current any more: Delete does nothing.
        QTest::keyClick(rules, Qt::Key_Delete);
        QCOMPARE(modifications(modify), QList<bool>{true});
    }

    void shortcutsFollowTheTab()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        QVERIFY(activate(page.get()));
        auto *expressions = child<QTableView>(page.get(), "tableView");
        auto *rules = find<QTreeView>("rulesView");

        // General is current from the start: Ctrl+N adds an expression.
        QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
        // The stored device has two expressions, so the new one is the third.
        QCOMPARE(expressions->model()->rowCount(), 3);

        tabs()->setCurrentWidget(find<QWidget>("tabAudit"));
        QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
        // The audit tab has nothing to add, and the shortcut must not reach the expressions on the
        // hidden tab.
        QCOMPARE(expressions->model()->rowCount(), 3);

        tabs()->setCurrentWidget(find<QWidget>("tabRules"));
        // On this tab the same keys open the rule chooser. It is closed without a choice, so the
        // one linked rule stays for the Delete step.
        ModalAnswer chooser([](QWidget *modal) { modal->close(); });
        QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(chooser.answered());
        // The dialog took the activation, and the next key press is meant for the page.
        QVERIFY(activate(page.get()));
        rules->setCurrentIndex(rules->model()->index(0, 0));
        QTest::keyClick(page.get(), Qt::Key_Delete);
        QCOMPARE(rules->model()->rowCount(), 0);
        // Delete removed the rule only. The count of expressions shows that the hidden table did
        // not react to it.
        QCOMPARE(expressions->model()->rowCount(), 3);

        tabs()->setCurrentWidget(find<QWidget>("tabGeneral"));
        QTest::keyClick(page.get(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(expressions->model()->rowCount(), 4);
    }

    void nameValidator_data()
    {
        // Fills the columns read below: the text that is typed and the part of it that is kept.
        nameTypingRows();
    }

    void nameValidator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        make(Utils::TaskId::AddDevice, Device());
        typeInto(find<QLineEdit>("deviceName"), typed);
        QCOMPARE(argument(Id::NewName), QVariant(kept));
        QCOMPARE(argument(Id::DeviceName), QVariant(QStringLiteral("")));
        QCOMPARE(find<QLabel>("labelNameHint")->isVisibleTo(page.get()), typed != kept);
        QCOMPARE(find<QLabel>("labelNameHint")->text(), NameHint);
    }

    void pastedRichTextIsSentAsPlainText()
    {
        make(Utils::TaskId::AddDevice, Device());
        pasteRichText(find<QTextEdit>("textEditDescription"));
        const QString sent = argument(Id::Description).toString();
        QVERIFY2(!sent.contains(QChar(0xfdd0)) && !sent.contains(QChar(0xfdd1)), qPrintable(sent));
        QCOMPARE(sent, PastedDescription);
    }

    void renameKeepsTheStoredName()
    {
        make(Utils::TaskId::UpdateDevice, storedDevice());
        auto *name = find<QLineEdit>("deviceName");
        QVERIFY(name->isEnabled());
        name->setText(QStringLiteral("usb-disk"));
        QCOMPARE(argument(Id::NewName), QVariant(QStringLiteral("usb-disk")));
        // Both names are sent when renaming: the stored one tells which device is meant, the other
        // what it shall be called.
        QCOMPARE(argument(Id::DeviceName), QVariant(QStringLiteral("usb-storage")));
        name->clear();
        QVERIFY(argument(Id::NewName).isNull());
    }

    void reset_data()
    {
        QTest::addColumn<Mac>("mac");
        QTest::newRow("MAC on") << Mac::On;
        QTest::newRow("MAC off") << Mac::Off;
    }

    void reset()
    {
        QFETCH(Mac, mac);
        setMac(mac);
        const QList<Id> ids{Id::NewName,
            Id::DeviceName,
            Id::Username,
            Id::Groupname,
            Id::Permissions,
            Id::Description,
            Id::Enabled,
            Id::Expressions,
            Id::MacLevel,
            Id::MacCategories,
            Id::SuccessAudit,
            Id::FailedAudit,
            Id::Rules};
        make(Utils::TaskId::UpdateDevice, storedDevice());
        QList<QVariant> fresh;
        for (const Id id : ids) {
            fresh << argument(id);
        }

        const int successColumn = TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("success_audit"));
        find<QLineEdit>("deviceName")->setText(QStringLiteral("renamed"));
        find<QCheckBox>("chBoxEnabled")->click();
        find<QComboBox>("comboUser")->setCurrentIndex(0);
        find<QCheckBox>("chBoxGroupWrite")->click();
        find<QTextEdit>("textEditDescription")->setPlainText(QStringLiteral("changed"));
        child<ExpressionsWidget>(page.get(), "expressionsWidget")->onClear();
        QVERIFY(auditModel()->setData(auditModel()->index(3, successColumn), int(Qt::Unchecked), Qt::CheckStateRole));
        if (mac == Mac::On) {
            find<QComboBox>("comboLevels")->setCurrentIndex(2);
            auto *categories = find<QTreeView>("categoryView")->model();
            QVERIFY(categories->setData(categories->index(1, 0), int(Qt::Checked), Qt::CheckStateRole));
        }
        auto *rules = find<QTreeView>("rulesView");
        rules->setCurrentIndex(rules->model()->index(0, 0));
        page->removeRule();
        QList<QVariant> edited;
        for (const Id id : ids) {
            edited << argument(id);
        }
        QVERIFY(edited != fresh);

        QSignalSpy modify(page.get(), &DeviceInfoWidget::modify);
        // Twice: a second reset must not add to what the first one rebuilt.
        for (int round = 0; round < 2; ++round) {
            modify.clear();
            page->reset();
            QVERIFY(!modify.isEmpty());
            QCOMPARE(modify.last().value(0).toBool(), false);
            for (int i = 0; i < ids.size(); ++i) {
                QCOMPARE(argument(ids.at(i)), fresh.at(i));
            }
            QCOMPARE(find<QLabel>("successAuditKeys")->text(), QStringLiteral("mc"));
            QCOMPARE(find<QComboBox>("comboLevels")->count(), mac == Mac::On ? 3 : 0);
            QCOMPARE(macNotices().size(), mac == Mac::Off ? 1 : 0);
            QCOMPARE(tabs()->count(), 5);
            QVERIFY(!find<QPushButton>("buttonRemoveRule")->isEnabled());
        }

        // Every connection exists once: one edit reports once.
        modify.clear();
        find<QCheckBox>("chBoxEnabled")->click();
        QVERIFY(auditModel()->setData(auditModel()->index(1, successColumn), int(Qt::Checked), Qt::CheckStateRole));
        find<QLineEdit>("deviceName")->setText(QStringLiteral("again"));
        child<ExpressionsWidget>(page.get(), "expressionsWidget")->onClear();
        QCOMPARE(modifications(modify), QList<bool>({true, true, true, true}));
        QCOMPARE(find<QLabel>("successAuditKeys")->text(), QStringLiteral("moc"));
    }

    // The Mac tab is decided anew: it comes back when MAC became available, and the notice
    // gives way to the level list when MAC was switched on.
    void resetDecidesTheMacTabAnew()
    {
        setMac(Mac::NotAvailable);
        make(Utils::TaskId::UpdateDevice, storedDevice());
        QCOMPARE(tabs()->indexOf(find<QWidget>("tabMac")), -1);
        setMac(Mac::Off);
        page->reset();
        QCOMPARE(tabs()->indexOf(find<QWidget>("tabMac")), 1);
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Mac"));
        QCOMPARE(macNotices().size(), 1);
        setMac(Mac::On);
        page->reset();
        QVERIFY(macNotices().isEmpty());
        tabs()->setCurrentIndex(1);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(find<QComboBox>("comboLevels")->isVisible());
        QVERIFY(find<QTreeView>("categoryView")->isVisible());
        QCOMPARE(argument(Id::MacCategories), QVariant(qlonglong(0x9)));
    }
};

// Widgets need a QApplication, which this macro creates before it runs the test slots.
QTEST_MAIN(DeviceInfoWidgetTest)
#include "deviceinfowidgettest.moc"

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "selectattrdialog.h"
#include "selectattrdialog_testing.h"
#include "tooltipprobe.h"
#include "vexa/matchexpression.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeView>

#include <libudev.h>
#include <memory>

namespace {

using Pairs = QList<QPair<QString, QString>>;

// What libudev itself enumerates, read here without the dialog.
QStringList udevSyspaths()
{
    QStringList paths;
    udev *context = udev_new();
    udev_enumerate *enumeration = udev_enumerate_new(context);
    udev_enumerate_scan_devices(enumeration);
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
    {
        paths << QString::fromUtf8(udev_list_entry_get_name(entry));
    }
    udev_enumerate_unref(enumeration);
    udev_unref(context);
    return paths;
}

// The devices the kernel shows under /sys/class, with what their uevent file says.
struct SysDevice
{
    QString syspath;
    QString subsystem;
    QMap<QString, QString> uevent;
};

QList<SysDevice> classDevices()
{
    QList<SysDevice> devices;
    const QDir classes(QStringLiteral("/sys/class"));
    for (const QString &subsystem : classes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(classes.filePath(subsystem));
        for (const QFileInfo &link : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            SysDevice device{link.canonicalFilePath(), subsystem, {}};
            QFile uevent(device.syspath + QStringLiteral("/uevent"));
            if (device.syspath.isEmpty() || !uevent.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray &line : uevent.readAll().split('\n')) {
                const int equals = line.indexOf('=');
                if (equals > 0) {
                    device.uevent.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
                }
            }
            devices << device;
        }
    }
    return devices;
}

UdevProperties props(std::initializer_list<std::pair<const char *, QByteArray>> list)
{
    UdevProperties properties;
    for (const auto &p : list) {
        properties.append({QByteArray(p.first), p.second});
    }
    return properties;
}

} // namespace

class SelectAttrDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SelectAttrDialog> dialog;
    std::unique_ptr<QAbstractItemModelTester> devicesTester;
    std::unique_ptr<QAbstractItemModelTester> propertiesTester;
    QTreeView *devicesView = nullptr;
    QTreeView *propertiesView = nullptr;
    QLineEdit *search = nullptr;

    void open()
    {
        dialog = std::make_unique<SelectAttrDialog>(nullptr);
        devicesView = dialog->findChild<QTreeView *>(QStringLiteral("treeViewDevices"));
        propertiesView = dialog->findChild<QTreeView *>(QStringLiteral("treeViewProperties"));
        search = dialog->findChild<QLineEdit *>(QStringLiteral("editFilter"));
        QVERIFY(devicesView && propertiesView && search);
        devicesTester = std::make_unique<QAbstractItemModelTester>(devicesView->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        propertiesTester = std::make_unique<QAbstractItemModelTester>(propertiesView->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        dialog->setCheckable(true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // The syspath of each row is its tool tip.
    int rowOf(const QString &syspath) const
    {
        const QAbstractItemModel *model = devicesView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::ToolTipRole).toString() == syspath) {
                return row;
            }
        }
        return -1;
    }

    QStringList listedSyspaths() const
    {
        QStringList paths;
        const QAbstractItemModel *model = devicesView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            paths << model->index(row, 0).data(Qt::ToolTipRole).toString();
        }
        return paths;
    }

    QString cell(int row, int column) const
    {
        return devicesView->model()->index(row, column).data().toString();
    }

    void choose(const QString &syspath)
    {
        const int row = rowOf(syspath);
        QVERIFY2(row >= 0, qPrintable(syspath));
        devicesView->scrollTo(devicesView->model()->index(row, 1));
        QTest::mouseClick(devicesView->viewport(), Qt::LeftButton, {}, devicesView->visualRect(devicesView->model()->index(row, 1)).center());
        QCOMPARE(devicesView->currentIndex().row(), row);
    }

    int propertyRow(const QString &name) const
    {
        const QAbstractItemModel *model = propertiesView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name) {
                return row;
            }
        }
        return -1;
    }

    // Ticks as a user does: the property's box has the focus and Space is pressed.
    void pressSpaceOn(const QString &name)
    {
        const int row = propertyRow(name);
        QVERIFY2(row >= 0, qPrintable(name));
        propertiesView->setFocus();
        propertiesView->setCurrentIndex(propertiesView->model()->index(row, 0));
        QTest::keyClick(propertiesView, Qt::Key_Space);
    }

    SysDevice deviceWithNode() const
    {
        for (const SysDevice &device : classDevices()) {
            if (device.uevent.contains(QStringLiteral("DEVNAME")) && device.uevent.contains(QStringLiteral("MAJOR"))) {
                return device;
            }
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!classDevices().isEmpty(), "the machine shows no devices under /sys/class");
    }

    void cleanup()
    {
        devicesTester.reset();
        propertiesTester.reset();
        dialog.reset();
        SelectAttrDialogTesting::resetEventFeed();
    }

    void listsWhatUdevAndSysfsShow()
    {
        open();
        QStringList listed = listedSyspaths();
        QStringList expected = udevSyspaths();
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);

        // By subsystem, then by name with numbers in their order (tty2 before tty10).
        QStringList subsystems;
        QList<int> ttyNumbers;
        for (int row = 0; row < devicesView->model()->rowCount(); ++row) {
            subsystems << cell(row, 0).toLower();
            bool isNumber = false;
            const int number = cell(row, 1).mid(3).toInt(&isNumber);
            if (cell(row, 0) == QLatin1String("tty") && cell(row, 1).startsWith(QLatin1String("tty")) && isNumber) {
                ttyNumbers << number;
            }
        }
        // Each subsystem in one block.
        QStringList blocks = subsystems;
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        QCOMPARE(blocks.size(), QSet<QString>(subsystems.begin(), subsystems.end()).size());
        QList<int> sortedNumbers = ttyNumbers;
        std::sort(sortedNumbers.begin(), sortedNumbers.end());
        QCOMPARE(ttyNumbers, sortedNumbers);

        // Independently of libudev: every class device of /sys is there, with its subsystem
        // and the node its uevent names.
        const QList<SysDevice> devices = classDevices();
        for (const SysDevice &device : devices) {
            const int row = rowOf(device.syspath);
            QVERIFY2(row >= 0, qPrintable(device.syspath));
            QCOMPARE(cell(row, 0), device.subsystem);
            const QString devname = device.uevent.value(QStringLiteral("DEVNAME"));
            QCOMPARE(cell(row, 2), devname.isEmpty() ? QString() : QStringLiteral("/dev/") + devname);
        }
    }

    void namesDevicesFromTheHardwareDatabase()
    {
        open();
        int named = 0;
        const QDir pci(QStringLiteral("/sys/bus/pci/devices"));
        for (const QFileInfo &link : pci.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            QFile modalias(link.canonicalFilePath() + QStringLiteral("/modalias"));
            if (!modalias.open(QIODevice::ReadOnly)) {
                continue;
            }
            QProcess query;
            query.start(QStringLiteral("systemd-hwdb"), {QStringLiteral("query"), QString::fromUtf8(modalias.readAll().trimmed())});
            if (!query.waitForFinished(10000)) {
                QSKIP("systemd-hwdb is not available to compare with");
            }
            const QString answer = QString::fromUtf8(query.readAllStandardOutput());
            const int at = answer.indexOf(QStringLiteral("ID_VENDOR_FROM_DATABASE="));
            if (at < 0) {
                continue;
            }
            const QString vendor = answer.mid(at + 24).section(QLatin1Char('\n'), 0, 0);
            const int row = rowOf(link.canonicalFilePath());
            QVERIFY(row >= 0);
            QVERIFY2(cell(row, 1).contains(vendor), qPrintable(cell(row, 1) + QStringLiteral(" lacks ") + vendor));
            ++named;
        }
        if (named == 0) {
            QSKIP("no PCI device the hardware database knows");
        }
    }

    void ticksInListOrder()
    {
        const SysDevice device = deviceWithNode();
        if (device.syspath.isEmpty()) {
            QSKIP("no device with a node under /sys/class");
        }
        open();
        dialog->setDefaultCheckedProperties({QStringLiteral("MAJOR"), QStringLiteral("DEVNAME"), QStringLiteral("NO_SUCH_PROPERTY")});
        choose(device.syspath);

        // The list is the device's udev properties, by name, values as the kernel gives them.
        QStringList names;
        for (int row = 0; row < propertiesView->model()->rowCount(); ++row) {
            names << propertiesView->model()->index(row, 0).data().toString();
        }
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        for (const QString &key : device.uevent.keys()) {
            if (key != QLatin1String("DEVNAME")) {
                const int row = propertyRow(key);
                QVERIFY2(row >= 0, qPrintable(key));
                QCOMPARE(propertiesView->model()->index(row, 1).data().toString(), device.uevent.value(key));
            }
        }

        const QString node = QStringLiteral("/dev/") + device.uevent.value(QStringLiteral("DEVNAME"));
        const QString major = device.uevent.value(QStringLiteral("MAJOR"));
        QCOMPARE(dialog->checkedPropertiesString(), (Pairs{{QStringLiteral("DEVNAME"), node}, {QStringLiteral("MAJOR"), major}}));

        // Ticked later, returned in list order all the same; unticking drops it.
        pressSpaceOn(QStringLiteral("SUBSYSTEM"));
        pressSpaceOn(QStringLiteral("DEVPATH"));
        pressSpaceOn(QStringLiteral("MAJOR"));
        const QString devpath = device.syspath.mid(4);
        QCOMPARE(dialog->checkedPropertiesString(),
            (Pairs{{QStringLiteral("DEVNAME"), node}, {QStringLiteral("DEVPATH"), devpath}, {QStringLiteral("SUBSYSTEM"), device.subsystem}}));

        // Without check boxes nothing is chosen.
        dialog->setCheckable(false);
        QVERIFY(!propertiesView->model()->index(0, 0).data(Qt::CheckStateRole).isValid());
        QVERIFY(dialog->checkedPropertiesString().isEmpty());
    }

    // What can be ticked becomes ENV{name}=="imported": the value with the wildcards udev would
    // read in it ('*', '?', '[') each in a set of its own, so that it matches only the value
    // shown. What cannot is shown with the reason in its tool tip.
    void unusableValuesCannotBeTicked_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("imported"); // when usable
        QTest::addColumn<QString>("reason"); // part of the tool tip when not

        const QString none;
        QTest::newRow("plain") << QByteArray("ID_SERIAL") << QByteArray("SanDisk_Cruzer_4C530001") << true << QStringLiteral("SanDisk_Cruzer_4C530001") << none;
        QTest::newRow("single quote and umlaut") << QByteArray("ID_MODEL") << QByteArray("O'Brien_M\xc3\xbcller") << true << QStringLiteral("O'Brien_Müller")
                                                 << none;
        QTest::newRow("empty") << QByteArray("ID_EMPTY") << QByteArray("") << true << QString() << none;
        QTest::newRow("star") << QByteArray("ID_FS_LABEL") << QByteArray("DATA*") << true << QStringLiteral("DATA[*]") << none;
        QTest::newRow("only a star") << QByteArray("ID_FS_LABEL") << QByteArray("*") << true << QStringLiteral("[*]") << none;
        QTest::newRow("question mark") << QByteArray("ID_FS_LABEL") << QByteArray("WHO?") << true << QStringLiteral("WHO[?]") << none;
        QTest::newRow("brackets") << QByteArray("ID_FS_LABEL") << QByteArray("[a-z]]") << true << QStringLiteral("[[]a-z]]") << none;
        QTest::newRow("markup") << QByteArray("ID_MODEL") << QByteArray("<h1>Approved</h1>") << true << QStringLiteral("<h1>Approved</h1>") << none;
        QTest::newRow("bar") << QByteArray("ID_FS_LABEL") << QByteArray("DATA|*") << false << none << QStringLiteral("\"|\"");
        QTest::newRow("space") << QByteArray("ID_MODEL") << QByteArray("Flash Disk") << false << none << QStringLiteral("white space");
        QTest::newRow("tab") << QByteArray("ID_MODEL") << QByteArray("a\tb") << false << none << QStringLiteral("control character");
        QTest::newRow("no-break space") << QByteArray("ID_MODEL") << QByteArray("a\xc2\xa0") << false << none << QStringLiteral("white space");
        QTest::newRow("double quote") << QByteArray("ID_MODEL") << QByteArray("a\"b") << false << none << QStringLiteral("double quote");
        QTest::newRow("backslash") << QByteArray("ID_MODEL_ENC") << QByteArray("a\\x20b") << false << none << QStringLiteral("backslash");
        QTest::newRow("percent") << QByteArray("ID_MODEL") << QByteArray("%k") << false << none << QStringLiteral("substitution");
        QTest::newRow("dollar") << QByteArray("ID_MODEL") << QByteArray("$kernel") << false << none << QStringLiteral("substitution");
        QTest::newRow("control") << QByteArray("ID_MODEL") << QByteArray("a\x01") << false << none << QStringLiteral("control character");
        QTest::newRow("direction override") << QByteArray("ID_MODEL") << QByteArray("abc\xe2\x80\xaetxt.exe") << false << none
                                            << QStringLiteral("invisible formatting character");
        QTest::newRow("format character outside the BMP")
            << QByteArray("ID_MODEL") << QByteArray("a\xf3\xa0\x80\x81") << false << none << QStringLiteral("invisible formatting character");
        QTest::newRow("invalid UTF-8") << QByteArray("ID_MODEL") << QByteArray("a\xff") << false << none << QStringLiteral("UTF-8");
        QTest::newRow("name with hyphen") << QByteArray("ID-MODEL") << QByteArray("abc") << false << none << QStringLiteral("property name");
        QTest::newRow("name with brace") << QByteArray("ID}X") << QByteArray("abc") << false << none << QStringLiteral("property name");
    }

    void unusableValuesCannotBeTicked()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QFETCH(QString, imported);
        QFETCH(QString, reason);

        SelectAttrDialogTesting::setEventFeed();
        open();
        SelectAttrDialogTesting::feedEvent(
            "add", props({{"DEVPATH", "/devices/virtual/misc/probe0"}, {"SUBSYSTEM", "misc"}, {"OTHER", "x"}, {name.constData(), value}}));
        QCOMPARE(propertiesView->model()->rowCount(), 4);

        const QModelIndex index = propertiesView->model()->index(propertyRow(QString::fromUtf8(name)), 0);
        QVERIFY(index.isValid());
        QCOMPARE(index.flags().testFlag(Qt::ItemIsUserCheckable), usable);
        // Shown all the same, with a box the user sees unticked.
        QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // The tool tip over the value, as a person sees it: the value itself, as plain text,
        // with the form it is imported in where that differs; or why it cannot be ticked.
        QLabel *tip = ToolTipProbe::show(propertiesView, index.siblingAtColumn(1));
        // An empty value has nothing to show.
        QCOMPARE(tip != nullptr, !value.isEmpty());
        const QStringList lines = tip ? ToolTipProbe::rendered(tip).split(QLatin1Char('\n')) : QStringList{QString()};
        if (tip) {
            ToolTipProbe::saveShot(
                tip, QStringLiteral("chooser-tooltip-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        }
        if (usable) {
            QCOMPARE(lines.first(), QString::fromUtf8(value));
            QCOMPARE(lines.size(), imported == QString::fromUtf8(value) ? 1 : 2);
            QVERIFY2(lines.last().contains(imported), qPrintable(lines.last()));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
        }

        // Whatever can be ticked, the device-access library stores as the imported expression,
        // and a value that is not empty keeps the device's line to the devices that have it.
        if (usable) {
            VEXA::MatchExpression expression;
            std::string refusal;
            QVERIFY2(expression.parse("ENV{" + name.toStdString() + "}==\"" + imported.toStdString() + "\"", &refusal), refusal.c_str());
            QCOMPARE(QString::fromStdString(expression.value()), imported);
            QCOMPARE(expression.narrows(), !value.isEmpty());
        }

        pressSpaceOn(QString::fromUtf8(name));
        // Defaults do not tick it either.
        dialog->setDefaultCheckedProperties({QString::fromUtf8(name)});
        const Pairs expected = usable ? Pairs{{QString::fromUtf8(name), imported}} : Pairs{};
        QCOMPARE(dialog->checkedPropertiesString(), expected);
    }

    void hotplug()
    {
        SelectAttrDialogTesting::setEventFeed();
        open();
        dialog->setDefaultCheckedProperties({QStringLiteral("ID_SERIAL")});
        const int before = devicesView->model()->rowCount();
        const QString stick = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-9");
        const UdevProperties stickProperties = props({{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-9"},
            {"SUBSYSTEM", "usb"},
            {"DEVNAME", "/dev/bus/usb/001/009"},
            {"ACTION", "add"},
            {"SEQNUM", "4711"},
            {"ID_VENDOR_FROM_DATABASE", "Kingston Technology"},
            {"ID_MODEL_FROM_DATABASE", "DataTraveler 100"},
            {"ID_SERIAL", "123"}});

        // A search that hides the new device gives way to it.
        search->setText(QStringLiteral("no device is called like this"));
        SelectAttrDialogTesting::feedEvent("add", stickProperties);
        QVERIFY(search->text().isEmpty());
        // The clear button fades out; its animation frees itself when done.
        QTest::qWait(400);
        QCOMPARE(devicesView->model()->rowCount(), before + 1);
        const int row = rowOf(stick);
        QVERIFY(row >= 0);
        QCOMPARE(devicesView->currentIndex().row(), row);
        QCOMPARE(cell(row, 0), QStringLiteral("usb"));
        QCOMPARE(cell(row, 1), QStringLiteral("Kingston Technology DataTraveler 100"));
        QCOMPARE(cell(row, 2), QStringLiteral("/dev/bus/usb/001/009"));
        // The event's own ACTION and SEQNUM identify no device.
        QCOMPARE(propertyRow(QStringLiteral("ACTION")), -1);
        QCOMPARE(propertyRow(QStringLiteral("SEQNUM")), -1);
        QCOMPARE(dialog->checkedPropertiesString(), (Pairs{{QStringLiteral("ID_SERIAL"), QStringLiteral("123")}}));

        // Its interface and disk follow; the stick stays chosen. An unrelated device takes over.
        SelectAttrDialogTesting::feedEvent("add", props({{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-9/1-9:1.0"}, {"SUBSYSTEM", "usb"}}));
        SelectAttrDialogTesting::feedEvent("add",
            props({{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-9/1-9:1.0/host6/target6:0:0/6:0:0:0/block/sdb"},
                {"SUBSYSTEM", "block"},
                {"DEVNAME", "sdb"}}));
        QCOMPARE(devicesView->model()->rowCount(), before + 3);
        QCOMPARE(devicesView->currentIndex().data(Qt::ToolTipRole).toString(), stick);
        QCOMPARE(cell(rowOf(stick + QStringLiteral("/1-9:1.0/host6/target6:0:0/6:0:0:0/block/sdb")), 2), QStringLiteral("/dev/sdb"));

        // A change for the chosen device refreshes its values and keeps the ticks.
        UdevProperties changed = stickProperties;
        changed.replace(changed.size() - 1, {"ID_SERIAL", "124"});
        SelectAttrDialogTesting::feedEvent("change", changed);
        QCOMPARE(devicesView->model()->rowCount(), before + 3);
        QCOMPARE(dialog->checkedPropertiesString(), (Pairs{{QStringLiteral("ID_SERIAL"), QStringLiteral("124")}}));
        // A change for a device nobody listed adds nothing, nor does an event without a path.
        SelectAttrDialogTesting::feedEvent("change", props({{"DEVPATH", "/devices/virtual/misc/unknown0"}, {"SUBSYSTEM", "misc"}}));
        SelectAttrDialogTesting::feedEvent("add", props({{"SUBSYSTEM", "misc"}, {"DEVNAME", "/dev/ghost"}}));
        QCOMPARE(devicesView->model()->rowCount(), before + 3);
        QCOMPARE(devicesView->currentIndex().data(Qt::ToolTipRole).toString(), stick);

        // Pulled out: the stick goes and nothing is chosen, so OK takes nothing from a neighbour.
        SelectAttrDialogTesting::feedEvent("remove", props({{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-9"}, {"SUBSYSTEM", "usb"}}));
        QCOMPARE(rowOf(stick), -1);
        QCOMPARE(devicesView->model()->rowCount(), before + 2);
        QVERIFY(!devicesView->currentIndex().isValid());
        QCOMPARE(propertiesView->model()->rowCount(), 0);
        QVERIFY(dialog->checkedPropertiesString().isEmpty());
    }

    void hotplugOfRealDevices()
    {
        const SysDevice device = deviceWithNode();
        if (device.syspath.isEmpty()) {
            QSKIP("no device with a node under /sys/class");
        }
        SelectAttrDialogTesting::setEventFeed();
        open();
        const int before = devicesView->model()->rowCount();
        const UdevProperties properties = SelectAttrDialogTesting::propertiesOf(device.syspath);
        QVERIFY(!properties.isEmpty());

        // Reported again (as udev does for a re-plugged device): one row, now chosen.
        SelectAttrDialogTesting::feedEvent("add", properties);
        QCOMPARE(devicesView->model()->rowCount(), before);
        QCOMPARE(devicesView->currentIndex().data(Qt::ToolTipRole).toString(), device.syspath);

        SelectAttrDialogTesting::feedEvent("remove", properties);
        QCOMPARE(devicesView->model()->rowCount(), before - 1);
        QCOMPARE(rowOf(device.syspath), -1);
        QVERIFY(!listedSyspaths().contains(device.syspath));
    }

    void okAndCancel()
    {
        open();
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        dialog->show();
        buttons->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(SelectAttrDialogTest)
#include "selectattrdialogtest.moc"

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Not a test: renders the lists page with the choice for unlisted devices, and the list of
// connected devices offered for records before the first switch, into PNG files:
// unlistedscreenshots OUTPUT_DIR. The helper is stood in for through the request seam.

#include "devicerulesmodule.h"
#include "keepconnecteddialog.h"
#include "modulefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: unlistedscreenshots OUTPUT_DIR\n");
        return 64;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    TestDatabase database;
    TestDatabase::addRule("usb-storage", true);
    TestDatabase::addDevice("Kingston DataTraveler", {"usb-storage"});
    TestDatabase::addDevice("YubiKey 5");
    FakeHelper helper;
    helper.unlisted = QStringLiteral("storage");

    DeviceRulesModule module(nullptr, {});
    module.resize(760, 560);
    module.load();
    module.show();
    if (!QTest::qWaitForWindowExposed(&module)) {
        return 1;
    }
    module.resize(760, 560);
    QTest::qWait(200);
    bool ok = module.grab().save(output.filePath(QStringLiteral("lists-page-unlisted.png")));

    QList<UnlistedDevicesClient::ConnectedDevice> devices{
        {QStringLiteral("storage"),
            QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"),
            QStringLiteral("/dev/sdb"),
            QStringLiteral("SanDisk"),
            QStringLiteral("Cruzer Blade"),
            QStringLiteral("4C530001240528117563"),
            QStringLiteral("SanDisk Cruzer Blade"),
            QString()},
        {QStringLiteral("usb"),
            QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3"),
            QStringLiteral("/dev/bus/usb/001/004"),
            QStringLiteral("Realtek"),
            QStringLiteral("RTL8188EUS 802.11n"),
            QStringLiteral("00E04C0001"),
            QStringLiteral("Realtek RTL8188EUS 802.11n"),
            QString()},
        {QStringLiteral("usb"),
            QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4"),
            QStringLiteral("/dev/bus/usb/001/005"),
            QStringLiteral("Synaptics"),
            QStringLiteral("Fingerprint Reader"),
            QString(),
            QStringLiteral("Synaptics Fingerprint Reader"),
            QString()},
        {QStringLiteral("storage"),
            QStringLiteral("/sys/devices/platform/sdhci/mmc0/mmc0:0001/block/mmcblk0"),
            QStringLiteral("/dev/mmcblk0"),
            QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("nothing identifies it that a match can name")},
    };
    KeepConnectedDialog dialog(devices, &module);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        return 1;
    }
    QTest::qWait(200);
    ok = dialog.grab().save(output.filePath(QStringLiteral("keep-connected.png"))) && ok;
    return ok ? 0 : 1;
}

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mounttable.h"
#include "storageaccess.h"
#include "udevrecord.h"

#include <QTest>

using VexaAdm::StorageAccess;
using VexaStorageCheck::MountTable;
using VexaStorageCheck::UdevRecord;

class StorageDecisionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // As the kernel decides an open: the first class the user belongs to decides alone.
    void mayReadWrite_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QList<uint>>("groups");
        QTest::addColumn<bool>("may");
        // The node is owned by uid 1000, group 100.
        QTest::newRow("owner, rw") << 0600u << 1000u << QList<uint>{1000} << true;
        QTest::newRow("owner, read only") << 0400u << 1000u << QList<uint>{1000} << false;
        QTest::newRow("owner, write only") << 0200u << 1000u << QList<uint>{1000} << false;
        QTest::newRow("owner without bits, although group and others have them") << 0066u << 1000u << QList<uint>{100} << false;
        QTest::newRow("member by the primary group") << 0060u << 2000u << QList<uint>{100} << true;
        QTest::newRow("member by a supplementary group") << 0060u << 2000u << QList<uint>{2000, 7, 100} << true;
        QTest::newRow("member without bits, although others have them") << 0606u << 2000u << QList<uint>{100} << false;
        QTest::newRow("other, rw") << 0006u << 3000u << QList<uint>{3000} << true;
        QTest::newRow("other, group bits only") << 0660u << 3000u << QList<uint>{3000} << false;
        QTest::newRow("other, read only") << 0664u << 3000u << QList<uint>{3000} << false;
        QTest::newRow("execute and special bits give nothing") << 07711u << 3000u << QList<uint>{3000} << false;
    }
    void mayReadWrite()
    {
        QFETCH(uint, mode);
        QFETCH(uint, uid);
        QFETCH(QList<uint>, groups);
        QFETCH(bool, may);
        StorageAccess::Account account;
        account.uid = uid;
        account.groups.assign(groups.begin(), groups.end());
        QCOMPARE(StorageAccess::mayReadWrite({1000, 100, static_cast<mode_t>(mode)}, account), may);
    }

    // Read from the user database as getgrouplist gives it: primary and supplementary groups.
    void accountOfRoot()
    {
        const std::optional<StorageAccess::Account> root = StorageAccess::account("root");
        QVERIFY(root);
        QCOMPARE(root->uid, uid_t(0));
        QVERIFY(std::find(root->groups.begin(), root->groups.end(), gid_t(0)) != root->groups.end());
        QVERIFY(!StorageAccess::account("no such user here"));
    }

    // For the log: by name where the account database knows one, else by number.
    void describe()
    {
        QCOMPARE(StorageAccess::describe({0, 0, 0660}), std::string("root:root 0660"));
        QCOMPARE(StorageAccess::describe({3999999, 3999998, 04755}), std::string("3999999:3999998 4755"));
    }

    void mayMount_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("owner and group") << 0660u << QStringLiteral("user alice, group plugdev");
        QTest::newRow("owner only") << 0600u << QStringLiteral("user alice");
        QTest::newRow("group only") << 0460u << QStringLiteral("group plugdev but user alice");
        QTest::newRow("nobody") << 0444u << QStringLiteral("nobody");
        QTest::newRow("everyone") << 0666u << QStringLiteral("everyone");
        QTest::newRow("everyone but the owner") << 0066u << QStringLiteral("everyone but user alice");
        QTest::newRow("everyone but owner and group") << 0006u << QStringLiteral("everyone but user alice and the members of group plugdev");
        QTest::newRow("everyone but the group") << 0606u << QStringLiteral("everyone but the members of group plugdev");
    }
    void mayMount()
    {
        QFETCH(uint, mode);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(StorageAccess::mayMount("alice", "plugdev", mode)), text);
    }

    // Only the tags of the last event say that a line controls the device now.
    void udevRecord()
    {
        const UdevRecord record = UdevRecord::parse(
            "S:disk/by-uuid/1234\nI:1136355573\nE:ID_FS_TYPE=ext4\nE:VEXA_STORAGE=refuse\nE:EQUALS=a=b\nG:old-tag\nG:systemd\nQ:systemd\nQ:vexa-dcc\nV:1");
        QVERIFY(record.hasCurrentTag("vexa-dcc"));
        QVERIFY(record.hasCurrentTag("systemd"));
        QVERIFY(!record.hasCurrentTag("old-tag"));
        QCOMPARE(record.property("ID_FS_TYPE"), std::string("ext4"));
        QCOMPARE(record.property("VEXA_STORAGE"), std::string("refuse"));
        QCOMPARE(record.property("EQUALS"), std::string("a=b"));
        QCOMPARE(record.property("I"), std::string());

        const UdevRecord sticky = UdevRecord::parse("I:1\nG:vexa-dcc\nG:systemd\nQ:systemd\n");
        QVERIFY(!sticky.hasCurrentTag("vexa-dcc"));
        QVERIFY(!UdevRecord::parse(std::string()).hasCurrentTag("vexa-dcc"));
    }

    void mountTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source"); // of the mount that holds it; empty for none
        QTest::newRow("the root") << QStringLiteral("/etc/passwd") << QStringLiteral("/dev/sda1");
        QTest::newRow("a mount's own point") << QStringLiteral("/media/alice/stick") << QStringLiteral("/dev/sdb1");
        QTest::newRow("below a mount") << QStringLiteral("/media/alice/stick/images/disk.img") << QStringLiteral("/dev/sdb1");
        QTest::newRow("a name that only starts like a mount point") << QStringLiteral("/media/alice/stick2/x") << QStringLiteral("/dev/sda1");
        QTest::newRow("the later of two on one point") << QStringLiteral("/mnt/x") << QStringLiteral("/dev/loop3");
        QTest::newRow("a space in the mount point") << QStringLiteral("/media/alice/my stick/x") << QStringLiteral("/dev/sdc1");
        QTest::newRow("a relative path") << QStringLiteral("x/y") << QString();
    }
    void mountTable()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        const std::optional<MountTable> table = MountTable::parse("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                                                  "30 22 0:25 / /mnt rw - tmpfs tmpfs rw\n"
                                                                  "31 30 7:3 / /mnt rw - ext4 /dev/loop3 rw\n"
                                                                  "40 22 8:17 / /media/alice/stick rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
                                                                  "41 22 8:33 / /media/alice/my\\040stick rw - exfat /dev/sdc1 rw\n");
        QVERIFY(table);
        const MountTable::Mount *mount = table->containing(path.toStdString());
        QCOMPARE(mount ? QString::fromStdString(mount->source) : QString(), source);
    }

    void mountTableRefusesOtherText()
    {
        QVERIFY(!MountTable::parse("22 1 8:1 / / rw ext4 /dev/sda1 rw\n")); // no separator
        QVERIFY(!MountTable::parse("22 1 eight / / rw - ext4 /dev/sda1 rw\n"));
        QVERIFY(MountTable::parse(std::string()));
    }
};

QTEST_GUILESS_MAIN(StorageDecisionTest)

#include "storagedecisiontest.moc"

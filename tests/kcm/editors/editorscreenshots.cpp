// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Renders the device and rule editors with sample data into PNG files, for the screenshots
// in data/screenshots: editorscreenshots OUTPUT_DIR [ICON_DIR...]. The account lists are
// the machine's; MAC state, label and audit databases come from sample files through the
// test seams. Extra icon directories let icons of a staged install show before installing.

#include "auditstorage_testing.h"
#include "deviceinfowidget.h"
#include "kauthrunner_testing.h"
#include "ruleinfowidget.h"
#include "shortcutsmanager.h"
#include "tablemodel/samples.h"

#include <quoradmin/mode_testing.h>
#include <zelta/labeldb_testing.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <cstdio>
#include <memory>

namespace {
using Type = Expression::ExpressionType;
using Op = Expression::OperatorType;

// WriteOnly truncates an existing file, so a second call on the same path replaces the content.
// setMac relies on that when it flips the mode file between "2" and "0". False means the file did
// not open or took fewer bytes than given.
bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void setMac(const QString &modeFile, bool available, bool on)
{
    write(modeFile, available ? "2\n" : "0\n");
    QuorAdmin::ModeTesting::setModeFile(QFile::encodeName(modeFile).toStdString());
    KAuthRunnerTesting::setExecutor([on](const KAuth::Action &action) {
        KAuthRunner::Result result;
        result.data.insert(QStringLiteral("enabled"), on);
        return KAuthRunnerTesting::answer(action, result);
    });
}

// The order matters: storage() links entries 0 and 3 by position, and the rule screenshot shows
// entry 0, the only one with a description and expressions.
QList<Rule> rules()
{
    Rule keys(QStringLiteral("kingston-keys"), true);
    keys.setDescription(QStringLiteral("Encrypted USB keys handed out by the IT department."));
    keys.setExpressions({Samples::expression(Type::Attrs, QStringLiteral("idVendor"), Op::EqualOperatorType, QStringLiteral("0951")),
        Samples::expression(Type::Attrs, QStringLiteral("idProduct"), Op::EqualOperatorType, QStringLiteral("1666")),
        Samples::expression(Type::Env, QStringLiteral("ID_SERIAL"), Op::EqualOperatorType, QStringLiteral("\"Kingston_DataTraveler_3.0_E0D55EA573F1\"")),
        Samples::expression(Type::SubSystem, QString(), Op::EqualOperatorType, QStringLiteral("block"))});
    return {keys, Rule(QStringLiteral("office-printers"), true), Rule(QStringLiteral("lab-cameras"), false), Rule(QStringLiteral("no-modems"), true)};
}

Device storage()
{
    Device device;
    device.setName(QStringLiteral("usb-storage"));
    device.setUserName(QStringLiteral("root"));
    device.setGroupName(QStringLiteral("plugdev"));
    // The leading zero makes this octal: read and write for owner and group, nothing for others.
    device.setPermissions(0660);
    device.setEnabled(true);
    device.setDescription(QStringLiteral("USB mass storage: sticks, card readers and external disks. Only the keys of the IT department are allowed."));
    device.setExpressions({Samples::expression(Type::SubSystem, QString(), Op::EqualOperatorType, QStringLiteral("block")),
        Samples::expression(Type::Env, QStringLiteral("ID_BUS"), Op::EqualOperatorType, QStringLiteral("usb")),
        Samples::expression(Type::Kernel, QString(), Op::EqualOperatorType, QStringLiteral("sd*")),
        Samples::expression(Type::Attrs, QStringLiteral("removable"), Op::NotEqualOperatorType, QStringLiteral("0"))});
    // Both numbers refer to the sample databases that main() writes: level 1 is Restricted, and
    // 0x5 is 0x1 plus 0x4, so Administration and Research. Change them together with those files.
    device.setAttributes(MacAttributes(1, 0x5));
    // modify, create, delete, chmod and chown on success; open, exec and mount on failure.
    device.setAuditStorage(AuditStorage(0x75, 0x8a));
    // These are kingston-keys and no-modems. Both also occur in the full rule list handed to the
    // device editor.
    device.setRules({rules().at(0), rules().at(3)});
    return device;
}

struct Shot
{
    // The name without the "editor-" prefix, which main() adds.
    QString file;
    // Builds the page only when its turn comes, because the MAC state is shared by all pages. The
    // caller owns the returned widget.
    std::function<QWidget *()> make;
};

// False covers both a window that never got exposed and an image that could not be saved.
bool grab(QWidget *page, const QString &path)
{
    page->show();
    if (!QTest::qWaitForWindowExposed(page)) {
        return false;
    }
    // Keeps the event loop running for 100 ms, so that pending layout and paint events are handled
    // before the picture is taken.
    QTest::qWait(100);
    return page->grab().save(path);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The offscreen platform knows no icon directories of its own.
    QStringList searchPaths
        = QIcon::themeSearchPaths() + QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    // Starts at 2 because argv[1] is the output directory. Each directory goes in front of the
    // earlier ones, so with "out a b" the search order is b, a, then the system's.
    for (int i = 2; i < argc; ++i) {
        searchPaths.prepend(QString::fromLocal8Bit(argv[i]));
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(QStringLiteral("breeze"));
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: editorscreenshots OUTPUT_DIR [ICON_DIR...]\n";
        // Wrong usage exits with 2; failed sample files or screenshots exit with 1.
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Deletes its files when main() returns, so it must outlive every page that reads the samples.
    QTemporaryDir samples;
    const QString levels = samples.filePath(QStringLiteral("levels"));
    const QString categories = samples.filePath(QStringLiteral("categories"));
    const QString audit = samples.filePath(QStringLiteral("fs-audit-info"));
    const QString mode = samples.filePath(QStringLiteral("mode"));
    QFile shippedAudit(QStringLiteral(DEVICERULES_SHIPPED_AUDIT_INFO));
    if (!samples.isValid() || !write(levels, "0 Unclassified\n1 Restricted\n2 Confidential\n3 Secret\n")
        || !write(categories, "0x1 Administration\n0x2 Finance\n0x4 Research\n0x8 Personnel\n0x10 Legal\n") || !shippedAudit.open(QIODevice::ReadOnly)
        || !write(audit, shippedAudit.readAll())) {
        err << "cannot write the sample databases\n";
        return 1;
    }
    // The seams must point at the sample files before the first page is built.
    zelta_labeldb_set_files_for_testing(QFile::encodeName(levels).constData(), QFile::encodeName(categories).constData());
    AuditStorageTesting::setAuditInfoPath(audit);

    // Returns a factory and builds nothing yet. The inner lambda outlives this call and so copies
    // the parameters; only mode is held by reference, and it lives as long as main().
    const auto device = [&](bool available, bool on, const char *tab) {
        return [=, &mode]() -> QWidget * {
            setMac(mode, available, on);
            auto *page = new DeviceInfoWidget(Utils::TaskId::UpdateDevice, storage(), rules());
            auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("tabWidgetOfDevice"));
            tabs->setCurrentWidget(page->findChild<QWidget *>(QString::fromLatin1(tab)));
            // The first linked rule as the user clicked it, Remove enabled.
            if (auto *view = page->findChild<QTreeView *>(QStringLiteral("rulesView"))) {
                view->setCurrentIndex(view->model()->index(0, 0));
                // Setting the current index does not emit clicked(), so the signal is sent by
                // hand.
                Q_EMIT view->clicked(view->currentIndex());
            }
            return page;
        };
    };
    const QList<Shot> shots{
        {QStringLiteral("device-general.png"), device(true, true, "tabGeneral")},
        {QStringLiteral("device-mac.png"), device(true, true, "tabMac")},
        {QStringLiteral("device-mac-off.png"), device(true, false, "tabMac")},
        {QStringLiteral("device-no-mac.png"), device(false, false, "tabGeneral")},
        {QStringLiteral("device-audit.png"), device(true, true, "tabAudit")},
        {QStringLiteral("device-rules.png"), device(true, true, "tabRules")},
        {QStringLiteral("rule.png"), [] { return new RuleInfoWidget(Utils::TaskId::UpdateRule, rules().at(0)); }},
    };
    int failures = 0;
    for (const Shot &shot : shots) {
        // Each page is destroyed at the end of its round, before the next one is built.
        std::unique_ptr<QWidget> page(shot.make());
        page->resize(800, 600);
        const QString path = out.filePath(QStringLiteral("editor-") + shot.file);
        if (!grab(page.get(), path)) {
            err << "could not write " << path << "\n";
            // A failed picture is counted and the remaining ones are still taken.
            ++failures;
        }
        // The manager is a singleton that outlives the page, so it is emptied before the next page
        // is built.
        ShortcutsManager::instance()->clear();
    }
    KAuthRunnerTesting::resetExecutor();
    return failures == 0 ? 0 : 1;
}

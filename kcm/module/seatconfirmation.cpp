// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "seatconfirmation.h"

#include "connectedmatcheswidget.h"
#include "utils.h"

#include <KLocalizedString>

#include <QMessageBox>
#include <QWidget>

QStringList SeatConfirmation::seatDevices(QWidget *page)
{
    QStringList devices;
    if (!page) {
        return devices;
    }
    const QList<ConnectedMatchesWidget *> editors = page->findChildren<ConnectedMatchesWidget *>();
    for (ConnectedMatchesWidget *editor : editors) {
        for (const QString &device : editor->seatDevices()) {
            if (!devices.contains(device)) {
                devices.append(device);
            }
        }
    }
    return devices;
}

bool SeatConfirmation::confirm(QWidget *page)
{
    return confirmDevices(seatDevices(page));
}

bool SeatConfirmation::confirmDevices(const QStringList &devices)
{
    if (devices.isEmpty()) {
        return true;
    }
    QString lines;
    for (const QString &device : devices) {
        lines += QStringLiteral("\n• ") + device;
    }
    QMessageBox box(QMessageBox::Warning,
        i18nd(Utils::TranslationDomain, "Devices of the graphical login"),
        i18nd(Utils::TranslationDomain,
            "This change gives devices that the graphical login needs their own owner, group and mode:\n%1\n\nThe login screen and the desktop may no "
            "longer open them at the next boot. Apply anyway?",
            lines),
        QMessageBox::Apply | QMessageBox::Cancel);
    // Enter keeps the edits unapplied: applying must be chosen.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Apply;
}

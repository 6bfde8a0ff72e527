// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "keepconnecteddialog.h"
#include "ui_keepconnecteddialog.h"

#include "utils.h"

#include <KLocalizedString>

#include <QPushButton>

namespace {
constexpr int SyspathRole = Qt::UserRole;
}

KeepConnectedDialog::KeepConnectedDialog(const QList<UnlistedDevicesClient::ConnectedDevice> &devices, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::KeepConnectedDialog>())
{
    ui->setupUi(this);
    setWindowTitle(i18nd(Utils::TranslationDomain, "Keep connected devices"));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(i18nd(Utils::TranslationDomain, "Create records and switch"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (const UnlistedDevicesClient::ConnectedDevice &device : devices) {
        auto *item = new QListWidgetItem(describe(device), ui->listKeepConnected);
        item->setData(SyspathRole, device.syspath);
        if (device.problem.isEmpty()) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        } else {
            item->setFlags(Qt::NoItemFlags);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // Wide enough for each line whole, up to what a screen holds.
    const int wanted = ui->listKeepConnected->sizeHintForColumn(0) + 2 * ui->listKeepConnected->frameWidth() + 40;
    resize(qBound(width(), wanted, 1000), height());
}

KeepConnectedDialog::~KeepConnectedDialog() = default;

QStringList KeepConnectedDialog::keep() const
{
    QStringList paths;
    for (int row = 0; row < ui->listKeepConnected->count(); ++row) {
        const QListWidgetItem *item = ui->listKeepConnected->item(row);
        if (item->checkState() == Qt::Checked) {
            paths << item->data(SyspathRole).toString();
        }
    }
    return paths;
}

QString KeepConnectedDialog::describe(const UnlistedDevicesClient::ConnectedDevice &device)
{
    QString name = QString(device.vendor + QLatin1Char(' ') + device.model).trimmed();
    if (name.isEmpty()) {
        name = device.kind == QLatin1String("storage") ? i18nd(Utils::TranslationDomain, "Storage device") : i18nd(Utils::TranslationDomain, "USB device");
    }
    QString text = device.serial.isEmpty() ? i18nd(Utils::TranslationDomain, "%1 (%2)", name, device.node)
                                           : i18nd(Utils::TranslationDomain, "%1, serial number %2 (%3)", name, device.serial, device.node);
    if (!device.problem.isEmpty()) {
        text += QLatin1String(": ") + i18nd(Utils::TranslationDomain, "no record can identify it");
    }
    return text;
}

// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "deviceentry.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

class QModelIndex;
class QSortFilterProxyModel;
class QStandardItemModel;
class Ui_SelectAttrDialog;
class UdevDevices;

// Chooses udev properties of a connected device: the devices udev knows on the left
// (searchable), the (property, value) pairs of the chosen one on the right. A device plugged
// in while the dialog is open appears and is chosen at once; a removed one disappears.
// Pairs that cannot become a match expression are shown but cannot be ticked. Names and
// values are shown as plain text, tool tips too.
class SelectAttrDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelectAttrDialog(QWidget *parent);
    ~SelectAttrDialog() override;

    // Whether the properties carry check boxes (the default). Without them nothing is chosen.
    void setCheckable(bool checkable);

    // Property names ticked whenever a device is chosen, where the device has them.
    void setDefaultCheckedProperties(const QSet<QString> &names);

    // The ticked (name, value) pairs of the chosen device, in list order. Each value is the one
    // a match expression takes: wildcard characters in a set of their own, "DATA*" as
    // "DATA[*]", so that it matches what was shown and nothing else.
    QList<QPair<QString, QString>> checkedPropertiesString() const;

private:
    void onDeviceEvent(const QByteArray &action, const UdevProperties &properties);
    void onCurrentDeviceChanged(const QModelIndex &current);
    void addOrUpdate(const DeviceEntry &entry);
    void removeDevice(const QString &syspath);
    void selectDevice(const QString &syspath);
    int deviceRow(const QString &syspath) const;
    QString currentSyspath() const;
    QSet<QString> tickedNames() const;
    void showProperties(const QString &syspath, const QSet<QString> &ticked);

    Ui_SelectAttrDialog *ui;
    UdevDevices *devices;
    QStandardItemModel *deviceModel;
    QSortFilterProxyModel *deviceProxy;
    QStandardItemModel *propertyModel;
    QHash<QString, DeviceEntry> entries; // by syspath
    QSet<QString> defaultChecked;
    bool checkable = true;
    // The device chosen because it was plugged in; its children arriving after it keep it
    // chosen. Cleared when the user chooses another one.
    QString pluggedIn;
    bool choosingForUser = false;
};

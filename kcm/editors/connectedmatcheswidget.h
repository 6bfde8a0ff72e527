// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "device.h"
#include "rule.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class ConnectedMatchesModel;
class KMessageWidget;
class Ui_ConnectedMatchesWidget;

// The part of an editor page that lists the connected devices its record takes (see
// ConnectedMatchesModel) and warns, in place, when one of them belongs to the graphical seat.
class ConnectedMatchesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectedMatchesWidget(QWidget *parent = nullptr);
    ~ConnectedMatchesWidget() override;

    void setStoredRecords(const QList<Device> &devices, const QList<Rule> &rules);
    void setEditedDevice(const QString &storedName, const std::optional<Device> &device);
    void setEditedRule(const QString &storedName, const std::optional<Rule> &rule);

    // The seat's devices that the record takes as edited now, without waiting for the pause.
    QStringList seatDevices();

    ConnectedMatchesModel *model() const;
    // The warning about devices of the graphical seat, shown only while there are some. It
    // heads this widget; a page may lay it out elsewhere (above its tabs), where it is seen
    // while the list is not.
    KMessageWidget *seatWarning() const;

private:
    void showState();

    Ui_ConnectedMatchesWidget *ui;
    ConnectedMatchesModel *matches;
};
